/*
 * Decides who the calling customer is and which mobile they have proved. requireCustomer() reads
 * the caller's profile in the request's transaction and refuses anyone who may not act, while the
 * phone checks look only at the caller's sign-in or at a token already read. provesBookingPhone()
 * and hasFreshPhoneProof() share freshMobileDigits(), so both apply the same age limit and number
 * format.
 */
#include "backend/actions/customer/customer_caller.h"

#include "backend/host/action_error.h"
#include "models/accounts/phone_number.h"
#include "models/accounts/user_schema.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kProfileUnavailable
    = u"This customer profile is unavailable. Please sign in again."_s;

/// The ten digits of the caller's verified Indian mobile while its sign-in is at most
/// kBookingPhoneProofSeconds old (a sign-in dated after `now` by clock skew counts as fresh).
std::optional<QString> freshMobileDigits(const ActionCaller &caller, Timestamp now)
{
    // The three characters of "+91" are tested here and cut off below, leaving the ten digits that
    // bookings store.
    if (!caller.phoneNumber || !caller.phoneNumber->startsWith(u"+91"_s))
        return std::nullopt;
    const QString digits = caller.phoneNumber->mid(3);
    // 300 seconds are 300000 ms: a sign-in exactly that old still passes, one of 300001 ms does
    // not. A later sign-in gives a negative age and passes.
    if (digits.size() != 10 || !isValidPhone(digits)
        || now.msecs() - caller.authTime.msecs() > kBookingPhoneProofSeconds * 1000)
        return std::nullopt;
    return digits;
}

} // namespace

QCoro::Task<Value> requireCustomer(ActionRequest request)
{
    // The uid becomes a path: only one the token verified, never one from the body.
    const QString uid = request.caller.uid;
    // A slash would add a segment to the document path and point it at another document.
    if (uid.isEmpty() || uid.contains(u'/') || !request.transaction || !request.store)
        refuse(ActionErrorCode::PermissionDenied, kProfileUnavailable);
    Transaction transaction = *request.transaction;
    auto reading = transaction.get(request.store->doc(UserSchema::path(uid)));
    const DocumentSnapshot profile = co_await reading;
    // The two flags block only when they are true; a profile without them passes.
    if (!profile.exists() || profile[UserSchema::Field::role] != Value(u"customer"_s)
        || profile[UserSchema::Field::accountDeactivated].isTrue()
        || profile[UserSchema::Field::adminAccessBlocked].isTrue())
        refuse(ActionErrorCode::PermissionDenied, kProfileUnavailable);
    co_return profile.data();
}

QCoro::Task<QString> customerKeyOwner(ActionRequest request)
{
    // Taken before the request is moved away on the next line.
    const QString uid = request.caller.uid;
    auto checking = requireCustomer(std::move(request));
    co_await checking;
    co_return uid;
}

bool provesBookingPhone(const ActionCaller &caller, const QString &customerPhone, Timestamp now)
{
    const std::optional<QString> digits = freshMobileDigits(caller, now);
    return digits && *digits == customerPhone;
}

bool hasFreshPhoneProof(const ActionCaller &caller, Timestamp now)
{
    return freshMobileDigits(caller, now).has_value();
}

bool keepsBookingPhoneProof(const Value &token)
{
    const QString &phone = token[TokenSchema::Field::customerPhone].text();
    const Value &kept = token[TokenSchema::Field::customerVerifiedPhone];
    // Without the test for an empty phone, a kept value of just "+91" would match a token that has
    // no mobile.
    return !phone.isEmpty() && kept.isText() && kept.text() == u"+91"_s + phone;
}

} // namespace parvelo
