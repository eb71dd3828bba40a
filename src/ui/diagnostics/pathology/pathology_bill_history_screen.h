#pragma once

#include "models/diagnostics/pathology_bill.h"
#include "platform/store/snapshots.h"
#include "ui/widgets/screen_guard.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;

namespace parvelo {

class FullHeightList;
class GuardedPageBody;
class PathologyBillingService;
class PathologyBillRows;
class PathologyReaderController;

/// The lab operator's own saved bills of one business day, newest first, 50 at a time, read
/// from the server only, with a search by patient name over the bills loaded so far. A row
/// opens its bill on the page's navigator. The page writes nothing, and shows nothing once the
/// reader's account or session is no longer the one it opened with.
class PathologyBillHistoryScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `reader` and `billing` must outlive the page's reads; `openBill` makes the page that
    /// shows one bill.
    PathologyBillHistoryScreen(PathologyReaderController &reader,
                               const PathologyBillingService &billing,
                               std::function<QWidget *(const PathologyBill &)> openBill,
                               QWidget *parent = nullptr);
    ~PathologyBillHistoryScreen() override;

    /// The business day whose bills are listed.
    QDate billDate() const { return _billDate; }
    /// Every bill loaded so far, newest first; the search hides some of them from the list.
    const std::vector<PathologyBill> &loadedBills() const { return _bills; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }

private:
    bool _current();
    void _guard();
    void _refresh();
    QCoro::Task<> _load(bool more = false);
    QCoro::Task<> _pickDate();
    void _open(const QModelIndex &index);

    QPointer<PathologyReaderController> _reader;
    const PathologyBillingService &_billing;
    std::function<QWidget *(const PathologyBill &)> _openBill;

    std::optional<QString> _uid;
    QDate _billDate;
    std::vector<PathologyBill> _bills;
    std::optional<DocumentSnapshot> _cursor;
    bool _loading = false;
    bool _hasMore = false;
    Generation _loads;
    QString _message;
    bool _disposed = false;

    GuardedPageBody *_body;
    QLineEdit *_search;
    QPushButton *_date;
    QPushButton *_reload;
    QLabel *_messageLine;
    QProgressBar *_progress;
    PathologyBillRows *_rows;
    FullHeightList *_billList;
    QLabel *_empty;
    QPushButton *_loadMore;
};

} // namespace parvelo
