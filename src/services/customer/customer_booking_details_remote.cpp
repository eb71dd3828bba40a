/*
 * Fetches the details of one booking for the customer who holds its receipt. load() hands copies
 * of its collaborators to the static coroutine _load, which checks the owner, sends the request,
 * checks the owner again and only then decodes the answer. Both checks ask for the uid afresh, so
 * a change of account during the wait is noticed.
 */
#include "services/customer/customer_booking_details_remote.h"

#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/shell/session_context.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Throws StateError unless `receipt` is sound and belongs to the account signed in now.
void requireBookingDetailsOwner(const CustomerBookingDetailsRemote::CurrentUid &currentUid,
                                const CustomerBookingReceipt &receipt)
{
    // An invalid receipt, nobody signed in and another account's receipt all end in the same
    // message.
    const std::optional<QString> uid = currentUid();
    if (!receipt.valid() || !uid || *uid != receipt.ownerUid())
        throw StateError(CustomerBookingDetailsRemote::sessionChangedMessage);
}

} // namespace

CustomerBookingDetailsRemote::CustomerBookingDetailsRemote(SecureActionCall call,
                                                           CurrentUid currentUid)
    : _call(std::move(call))
    , _currentUid(std::move(currentUid))
{ }

CustomerBookingDetailsRemote CustomerBookingDetailsRemote::of(const SessionContext &session)
{
    // The lambda keeps a reference and asks for the uid at each check instead of storing it now,
    // so the AuthClient must outlive the remote and its running loads.
    AuthClient &auth = session.auth;
    return CustomerBookingDetailsRemote(session.secureAction,
                                        [&auth] { return auth.currentUid(); });
}

QCoro::Task<CustomerBookingDetails>
CustomerBookingDetailsRemote::load(CustomerBookingReceipt receipt) const
{
    // The coroutine is static and takes everything by value, so a load goes on correctly even if
    // this object is destroyed while it waits.
    return _load(_call, _currentUid, std::move(receipt));
}

QCoro::Task<CustomerBookingDetails>
CustomerBookingDetailsRemote::_load(SecureActionCall call, CurrentUid currentUid,
                                    CustomerBookingReceipt receipt)
{
    // Thrown inside the coroutine, so the error reaches the caller when the task is awaited, not
    // from the call to load() itself.
    requireBookingDetailsOwner(currentUid, receipt);
    // The token number travels as text: 12 is sent as "12".
    const ValueMap payload {{u"queueId"_s, receipt.queueId()},
                            {u"tokenId"_s, QString::number(receipt.tokenNumber())}};
    auto sending = call(u"getBookingDetails"_s, payload);
    const ValueMap answer = co_await sending;
    // An account that signed in during the wait must never see the other account's visit.
    requireBookingDetailsOwner(currentUid, receipt);
    co_return CustomerBookingDetails::fromResponse(receipt, Value(answer));
}

} // namespace parvelo
