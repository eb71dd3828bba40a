#include "models/accounts/account_login_identity.h"

#include "platform/auth/auth_user.h"

using namespace Qt::StringLiterals;

namespace parvelo {

AccountLoginIdentity AccountLoginIdentity::fromUser(const AuthUser &user)
{
    AccountLoginIdentity identity;
    identity.uid = user.uid;
    identity.email = user.email;
    // A phone number that is not a linked "phone" provider cannot be used to sign in.
    if (user.hasProvider(u"phone"))
        identity.phone = user.phoneNumber;
    identity.emailVerified = user.emailVerified;
    identity.hasPassword = user.hasProvider(u"password");
    identity.hasGoogle = user.hasProvider(u"google.com");
    return identity;
}

ValueMap AccountLoginIdentity::verifiedProfileFields() const
{
    ValueMap fields;
    // An unverified email could belong to someone else, so it is never copied.
    if (emailVerified) {
        const QString trimmed = email.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            fields.insert(u"email"_s, trimmed);
    }
    const QString trimmedPhone = phone.value_or(QString()).trimmed();
    if (!trimmedPhone.isEmpty())
        fields.insert(u"phone"_s, trimmedPhone);
    return fields;
}

} // namespace parvelo
