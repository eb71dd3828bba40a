/*
 * Reads the contact details of an account document and refuses names and accounts that can't be
 * used; fromData() itself refuses nothing, so validateName() and requireUsable() have to be called
 * separately.
 */
#include "models/customer/customer_contact_profile.h"

#include "models/accounts/account_standing.h"
#include "models/accounts/user_schema.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QString contactProfileText(const Value &data, QStringView field)
{
    const Value &value = data[field];
    return value.isText() ? value.text() : QString();
}

} // namespace

CustomerContactProfile CustomerContactProfile::fromData(const Value &data)
{
    namespace F = UserSchema::Field;
    // Filled by position in the order name, email, phone; as all three are QString, a swap would
    // still compile.
    return {
        contactProfileText(data, F::name),
        contactProfileText(data, u"email"),
        contactProfileText(data, F::phone),
    };
}

void CustomerContactProfile::validateName() const
{
    const qsizetype size = name.trimmed().size();
    if (size < 1 || size > nameLimit)
        throw ArgumentError(nameMessage);
}

void CustomerContactProfile::requireUsable(const std::optional<Value> &document, const QString &uid)
{
    // The missing document is ruled out first, because the role test already dereferences it.
    if (!document || (*document)[UserSchema::Field::role] != Value(u"customer"_s))
        throw StateError(unavailableMessage);
    const Value &storedUid = (*document)[u"uid"];
    if ((!storedUid.isNull() && storedUid != Value(uid)) || isAccountSuspended(*document))
        throw StateError(unavailableMessage);
}

} // namespace parvelo
