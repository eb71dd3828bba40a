#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "platform/async/completion.h"
#include "services/customer/customer_booking_remote.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class CustomerReceiptStorage;

/// The signed-in customer's booking history for the dashboard: the cloud's pages and the
/// bookings handed over after a request or a claim, newest first, each booking once. After
/// every first page it keeps the newest receipts in the device's receipts file.
///
/// The dashboard shows its state and redraws on changed(). Nothing is told after dispose(),
/// whatever the loads still running return.
class CustomerBookingSession final : public QObject
{
    Q_OBJECT

public:
    /// Reads one page of the cloud history; no cursor: the first page.
    using PageReader = std::function<QCoro::Task<CloudBookingPage>(std::optional<QString> cursor)>;

    static inline const QString invalidIdentityMessage
        = QStringLiteral("Invalid booking history identity.");
    static inline const QString invalidPageMessage
        = QStringLiteral("Invalid booking history page.");
    static inline const QString foreignReceiptMessage
        = QStringLiteral("This receipt belongs to a different sign-in session.");

    /// `storage` is shared so that a save still running when the session goes keeps it.
    CustomerBookingSession(QString uid, PageReader loadPage,
                           std::shared_ptr<CustomerReceiptStorage> storage,
                           QObject *parent = nullptr);
    ~CustomerBookingSession() override;

    const QString &uid() const { return _uid; }
    /// Date descending, then token number descending; no two with one key.
    const QList<CustomerBookingReceipt> &receipts() const { return _receipts; }
    /// A first page has been merged at least once.
    bool loaded() const { return _loaded; }
    /// The failure of the latest first page; none after a successful one.
    std::exception_ptr error() const { return _error; }
    /// The failure of the latest older page (a failed first page sets it too).
    std::exception_ptr loadMoreError() const { return _loadMoreError; }
    bool loadingMore() const { return _loadingMore; }
    /// A cursor for an older page is held.
    bool hasMore() const { return _cursor.has_value(); }

    /// Loads the first page; while one loads, gives that one instead of starting another.
    Completion<> load();
    /// Waits for load().
    QCoro::Task<> retry();
    /// Loads the older page of the held cursor when one may start; else returns at once.
    QCoro::Task<> loadMore();
    /// Puts `receipt` at the head of the history (not into the file). Throws StateError
    /// foreignReceiptMessage for an invalid receipt or one of another account.
    void remember(const CustomerBookingReceipt &receipt);
    /// Ends the session's notifications.
    void dispose();

Q_SIGNALS:
    /// After every change of the state above.
    void changed();

private:
    QCoro::Task<> _load();
    void _sort();
    void _notify();

    const QString _uid;
    PageReader _loadPage;
    std::shared_ptr<CustomerReceiptStorage> _storage;
    QList<CustomerBookingReceipt> _receipts;
    bool _loaded = false;
    std::exception_ptr _error;
    std::exception_ptr _loadMoreError;
    bool _loadingMore = false;
    std::optional<QString> _cursor;
    std::optional<Completion<>> _inFlight;
    bool _disposed = false;
    quint64 _rememberCount = 0;
    QHash<QString, quint64> _rememberedAt;
    quint64 _loadGeneration = 0;
};

} // namespace parvelo
