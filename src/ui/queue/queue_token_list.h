#pragma once

#include "platform/value.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/widgets/full_height_list.h"

#include <QRect>

#include <optional>
#include <utility>
#include <vector>

namespace parvelo {

class QueueTokenRowDelegate;

/// The console's token rows at their full height, for the column's own scroll area to
/// scroll: the list never scrolls itself. Presses on a row's painted controls come out as
/// actionTriggered().
class QueueTokenList final : public FullHeightList
{
    Q_OBJECT

public:
    explicit QueueTokenList(QWidget *parent = nullptr);

    void setTokens(const std::vector<TokenDocument> &tokens);
    void setContext(const QueueRowContext &context);

    QueueTokenRows *rows() const { return _rows; }
    /// Where the control `action` of token `tokenNumber` lies in the viewport; empty when the
    /// row or the control is not shown.
    QRect actionRect(qint64 tokenNumber, QueueRowAction action) const;
    /// Whether that control may be pressed now.
    bool actionEnabled(qint64 tokenNumber, QueueRowAction action) const;

Q_SIGNALS:
    void actionTriggered(qint64 tokenNumber, parvelo::QueueRowAction action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Hit
    {
        qint64 number = 0;
        QueueRowAction action = QueueRowAction::payments;
        bool enabled = false;
    };

    std::optional<Hit> _hitAt(const QPoint &position) const;
    void _setPressed(std::optional<std::pair<qint64, QueueRowAction>> pressed);

    QueueTokenRows *_rows;
    QueueTokenRowDelegate *_delegate;
    std::optional<std::pair<qint64, QueueRowAction>> _pressed;
};

} // namespace parvelo
