#pragma once

#include "models/customer/customer_booking_details.h"
#include "services/api/secure_api.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

struct SessionContext;

/// Asks the back end what the clinic shares about one of the signed-in customer's bookings.
/// The account is checked before the request and again after the answer, so details never
/// reach an account that signed in meanwhile.
class CustomerBookingDetailsRemote final
{
public:
    /// The uid of the account signed in now, none when nobody is.
    using CurrentUid = std::function<std::optional<QString>()>;

    static inline const QString sessionChangedMessage
        = QStringLiteral("Your sign-in session changed. Please sign in again.");

    CustomerBookingDetailsRemote(SecureActionCall call, CurrentUid currentUid);

    /// The program's remote: the session's secure action and signed-in account.
    static CustomerBookingDetailsRemote of(const SessionContext &session);

    /// Sends "getBookingDetails" for `receipt` and reads the answer
    /// (CustomerBookingDetails::fromResponse). Throws StateError sessionChangedMessage for a
    /// receipt that is not valid or not the signed-in account's, before or after the call; a
    /// refusal of the back end comes as its SecureApiException, with its code.
    QCoro::Task<CustomerBookingDetails> load(CustomerBookingReceipt receipt) const;

private:
    static QCoro::Task<CustomerBookingDetails> _load(SecureActionCall call, CurrentUid currentUid,
                                                     CustomerBookingReceipt receipt);

    SecureActionCall _call;
    CurrentUid _currentUid;
};

} // namespace parvelo
