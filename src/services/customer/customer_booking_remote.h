#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "platform/async/completion.h"
#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class SecureStorage;
struct SessionContext;

/// One page of a customer's booking history as the back end sends it.
struct CloudBookingPage
{
    QList<CustomerBookingReceipt> receipts;
    /// Where the next page starts; none on the last page.
    std::optional<QString> nextCursor;
};

/// Everything a customer asks the back end about their bookings: a request, the history's
/// pages, a claim of a counter or web booking and the re-check of one already held. A customer
/// never writes a booking to the store.
///
/// The account is checked before the first step and after every wait, so an answer that
/// arrives after a sign-out or an account switch fails instead of reaching the other account.
/// A remote holds no state of its own and may be made wherever one is needed; identical
/// booking requests that overlap share one send through a process-wide table.
class CustomerBookingRemote final
{
public:
    /// The uid of the account signed in now, none when nobody is.
    using CurrentUid = std::function<std::optional<QString>()>;

    struct Operations
    {
        SecureActionCall call;
        CurrentUid currentUid;
        /// Where each request's idempotency key waits until its answer is accepted. Must
        /// outlive every operation started.
        SecureStorage &secureStorage;
    };

    static inline const QString sessionChangedMessage
        = QStringLiteral("Your sign-in session changed. Please sign in again.");

    explicit CustomerBookingRemote(Operations operations);

    /// The program's remote: the session's secure action and signed-in account.
    static CustomerBookingRemote of(const SessionContext &session, SecureStorage &secureStorage);

    /// Sends "book" for `businessId` on `dateKey` ("yyyy-MM-dd") with `fields` ("customerName",
    /// "customerPhone", "gender", "address" and, when asked, "age") and gives the token
    /// number. A repeat with the same details sends the same idempotency key until an answer
    /// has been accepted.
    QCoro::Task<qint64> book(QString businessId, QString dateKey, ValueMap fields) const;
    /// One page of "myBookings" after `cursor` (none: the first page).
    QCoro::Task<CloudBookingPage> page(QString uid, std::optional<QString> cursor) const;
    /// Attaches the booking a typed claim code names (decodeBookingClaim()) to `uid`.
    QCoro::Task<CustomerBookingReceipt> claim(QString uid, QString code) const;
    /// Asks the back end again about a booking `uid` holds; gives its fresh receipt.
    QCoro::Task<CustomerBookingReceipt> verifyOwned(QString uid,
                                                    CustomerBookingReceipt receipt) const;
    /// A receipt map of an answer read for `uid` (CustomerBookingReceipt::fromServerMap()).
    static CustomerBookingReceipt receipt(const QString &uid, const Value &map);

private:
    /// A booking request being sent now, shared by the identical requests that overlap it.
    struct InFlightBooking
    {
        /// Tells this send's entry apart from a later one under the same request key.
        quint64 serial = 0;
        Completion<qint64> tokenNumber;
    };

    // Each operation runs on its own copy of the operations, so a remote made for one call
    // may go before the call ends.
    static QCoro::Task<qint64> _book(Operations operations, QString businessId, QString dateKey,
                                     ValueMap fields);
    static QCoro::Task<qint64> _bookRequest(Operations operations, QString uid, QString businessId,
                                            QString dateKey, ValueMap payload, QString requestKey);
    static QCoro::Task<CloudBookingPage> _page(Operations operations, QString uid,
                                               std::optional<QString> cursor);
    static QCoro::Task<CustomerBookingReceipt> _claim(Operations operations, QString uid,
                                                      QString code);
    static QCoro::Task<CustomerBookingReceipt> _verifyOwned(Operations operations, QString uid,
                                                            CustomerBookingReceipt receipt);
    /// Throws StateError sessionChangedMessage unless `uid` is set and signed in now.
    static void _session(const Operations &operations, const QString &uid);
    /// Request key → the send under way; process-wide, used on the UI thread only.
    static QHash<QString, InFlightBooking> &_inFlightBookings();

    Operations _operations;
};

} // namespace parvelo
