#pragma once

#include "models/queue/console/token_action.h"
#include "models/queue/token_document.h"
#include "platform/value.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace parvelo {

/// The rows offer the token actions from payments to testCounter, in that order.
using QueueRowAction = TokenAction;

/// What every row of the console is drawn for besides its own token.
struct QueueRowContext
{
    bool clinical = false;
    bool visitorWorkflow = false;
    bool owner = false;
    bool canControlQueue = false;
    bool canManagePayments = false;
    /// The queue document's status, "active" when it has none.
    QString status;
    bool queueBusy = false;

    bool operator==(const QueueRowContext &) const = default;
};

/// The console's waiting and skipped tokens, one row each, keyed by token number. A new
/// snapshot is applied as moves, inserts, removals and changes of single rows, so that the
/// view keeps its scroll position and a row held under the mouse across snapshots.
class QueueTokenRows final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    /// `tokens` in the order shown; one without a valid number, or with a number already
    /// shown, is left out.
    void setTokens(const std::vector<TokenDocument> &tokens);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    qint64 numberAt(int row) const { return _rows[std::size_t(row)].number; }
    const TokenDocument &tokenAt(int row) const { return _rows[std::size_t(row)].token; }
    /// The row of token `number`, or -1.
    int rowOf(qint64 number) const;

private:
    struct Row
    {
        qint64 number = 0;
        TokenDocument token;
    };

    std::vector<Row> _rows;
};

} // namespace parvelo
