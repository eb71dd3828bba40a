#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "services/pharmacy/pharmacy_reader_service.h"
#include "ui/pharmacy/pharmacy_screen_deps.h"
#include "ui/widgets/screen_guard.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QStandardItemModel;

namespace parvelo {

class FirestorePharmacyBillingStore;
class FullHeightList;
class GuardedPageBody;
class PharmacyMessageCard;
class PharmacyReaderController;

/// The medical store operator's own bills over a range of India days, newest first, 30 at a
/// time, read from the server only, with a search by patient name over the bills loaded so far.
/// A row opens the saved bill. The page writes nothing, and shows nothing once the reader's
/// session or the account's confirmation is no longer the one it opened with.
class PharmacyBillHistoryScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `controller` and `store` must outlive the page's work (the medical store's home holds
    /// both beneath it).
    PharmacyBillHistoryScreen(PharmacyReaderController &controller,
                              const FirestorePharmacyBillingStore &store, PharmacyScreenDeps deps,
                              QWidget *parent = nullptr);
    ~PharmacyBillHistoryScreen() override;

    QDate from() const { return _from; }
    QDate to() const { return _to; }
    /// Every bill loaded so far, newest first; the search hides some of them from the list.
    const QList<PharmacyBill> &loadedBills() const { return _bills; }
    /// The bills the list shows, in its order.
    const QList<PharmacyBill> &shownBills() const { return _shown; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }

    static const QString deniedText;
    static const QString loadFailedText;
    static const QString noMatchText;
    static const QString searchNoteText;

private:
    bool _allowed() const;
    QCoro::Task<> _load(bool more = false);
    QCoro::Task<> _dates();
    void _readerChanged();
    void _refresh();
    void _open(const QModelIndex &index);
    QCoro::Task<> _openLedger();

    QPointer<PharmacyReaderController> _controller;
    const FirestorePharmacyBillingStore &_store;
    PharmacyScreenDeps _deps;
    std::optional<PharmacyReaderSession> _session;
    QDate _from;
    QDate _to;
    QList<PharmacyBill> _bills;
    QList<PharmacyBill> _shown;
    bool _loading = false;
    bool _hasMore = false;
    std::optional<QString> _error;
    Generation _loads;
    bool _disposed = false;

    GuardedPageBody *_body = nullptr;
    QPushButton *_ledger = nullptr;
    QPushButton *_reload = nullptr;
    QPushButton *_range = nullptr;
    QLineEdit *_search = nullptr;
    PharmacyMessageCard *_errorCard = nullptr;
    QLabel *_empty = nullptr;
    QStandardItemModel *_rows = nullptr;
    FullHeightList *_billList = nullptr;
    QProgressBar *_progress = nullptr;
    QPushButton *_loadMore = nullptr;
    QLabel *_searchNote = nullptr;
};

} // namespace parvelo
