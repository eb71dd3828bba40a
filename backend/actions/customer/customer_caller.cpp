#include "backend/actions/customer/customer_caller.h"

#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

#include <QRegularExpression>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kProfileUnavailable
    = u"This customer profile is unavailable. Please sign in again."_s;

} // namespace

QCoro::Task<Value> requireCustomer(ActionRequest request)
{
    // The uid becomes a path: only one the token verified, never one from the body.
    const QString uid = request.caller.uid;
    if (uid.isEmpty() || uid.contains(u'/') || !request.transaction || !request.store)
        refuse(ActionErrorCode::PermissionDenied, kProfileUnavailable);
    Transaction transaction = *request.transaction;
    auto reading = transaction.get(request.store->doc(UserSchema::path(uid)));
    const DocumentSnapshot profile = co_await reading;
    if (!profile.exists() || profile[UserSchema::Field::role] != Value(u"customer"_s)
        || profile[UserSchema::Field::accountDeactivated].isTrue()
        || profile[UserSchema::Field::adminAccessBlocked].isTrue())
        refuse(ActionErrorCode::PermissionDenied, kProfileUnavailable);
    co_return profile.data();
}

QCoro::Task<QString> customerKeyOwner(ActionRequest request)
{
    const QString uid = request.caller.uid;
    auto checking = requireCustomer(std::move(request));
    co_await checking;
    co_return uid;
}

bool provesBookingPhone(const ActionCaller &caller, const QString &customerPhone, Timestamp now)
{
    static const QRegularExpression tenDigits(QRegularExpression::anchoredPattern(u"[0-9]{10}"_s));
    if (!caller.phoneNumber || !tenDigits.match(customerPhone).hasMatch()
        || *caller.phoneNumber != u"+91"_s + customerPhone)
        return false;
    const qint64 ageMSecs = now.msecs() - caller.authTime.msecs();
    return ageMSecs <= kBookingPhoneProofSeconds * 1000;
}

bool hasFreshPhoneProof(const ActionCaller &caller, Timestamp now)
{
    static const QRegularExpression indian(
        QRegularExpression::anchoredPattern(u"\\+91[0-9]{10}"_s));
    return caller.phoneNumber && indian.match(*caller.phoneNumber).hasMatch()
        && provesBookingPhone(caller, caller.phoneNumber->mid(3), now);
}

bool keepsBookingPhoneProof(const Value &token)
{
    const QString &phone = token[TokenSchema::Field::customerPhone].text();
    const Value &kept = token[u"customerVerifiedPhone"];
    return !phone.isEmpty() && kept.isText() && kept.text() == u"+91"_s + phone;
}

} // namespace parvelo
