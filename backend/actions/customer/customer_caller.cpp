#include "backend/actions/customer/customer_caller.h"

#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "platform/store/firestore.h"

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

} // namespace parvelo
