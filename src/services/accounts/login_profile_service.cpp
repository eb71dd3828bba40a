/*
 * Asks the back end to prepare the signed-in account and accepts the answer only for an unchanged
 * session. `prepare` notes the uid and phone number, sends the chosen side, compares the session
 * again after the wait and then validates the reply. Its refusals are thrown as StateErrors.
 */
#include "services/accounts/login_profile_service.h"

#include "models/accounts/user_role.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

struct Session
{
    QString uid;
    std::optional<QString> phoneNumber;
};

// The phone number is part of the session: a staff member's access hangs on it, so a
// profile prepared for one number must not be routed under another.
void requireSameSession(const AuthClient &auth, const Session &session)
{
    const std::optional<AuthUser> user = auth.currentUser();
    if (!user || user->uid != session.uid || user->phoneNumber != session.phoneNumber)
        throw StateError(u"Your session changed. Please sign in again."_s);
}

// `status` only has to be text; its value is not judged here. Staff also need a business id that
// is not empty and has no slash, so "staff" with "a/b" is refused, while other known roles pass
// without one.
QString validatedRole(const ValueMap &reply)
{
    const Value &role = reply[u"role"];
    bool valid = isKnownUserRole(role) && reply[u"status"].isText();
    if (valid && role.text() == u"staff") {
        const Value &businessId = reply[u"businessId"];
        valid = businessId.isText() && !businessId.text().isEmpty()
            && !businessId.text().contains(u'/');
    }
    if (!valid)
        throw StateError(u"The server returned an invalid profile. Please contact support."_s);
    return role.text();
}

} // namespace

LoginProfileService::LoginProfileService(AuthClient &auth, SecureActionCall secureAction)
    : _auth(auth)
    , _secureAction(std::move(secureAction))
{ }

QCoro::Task<QString> LoginProfileService::prepare(bool customerLogin) const
{
    const std::optional<AuthUser> user = _auth.currentUser();
    if (!user)
        throw StateError(u"Please sign in again."_s);
    const Session session {user->uid, user->phoneNumber};

    ValueMap payload;
    payload.insert(u"customerLogin"_s, customerLogin);
    auto sending = _secureAction(u"bootstrapProfile"_s, std::move(payload));
    const ValueMap reply = co_await sending;

    // Checked before the reply is read, so a changed session is reported as such even when the
    // reply is invalid too.
    requireSameSession(_auth, session);
    const QString role = validatedRole(reply);
    co_return role;
}

} // namespace parvelo
