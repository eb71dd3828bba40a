/*
 * Turns a stored account document into a `UserProfile`, field by field, without rejecting
 * anything: a field of the wrong type is simply left empty or false. `read` adds the case of a
 * missing document and otherwise hands over to `fromMap`.
 */
#include "models/accounts/user_profile.h"

#include "models/accounts/user_schema.h"

namespace parvelo {

namespace {

std::optional<QString> textOf(const Value &document, QStringView field)
{
    // A number stored as `phone` gives none, not its digits as text.
    return document[field].toText();
}

} // namespace

UserProfile UserProfile::fromMap(const Value &document)
{
    namespace F = UserSchema::Field;
    UserProfile profile;
    profile.role = textOf(document, F::role);
    profile.status = textOf(document, F::status);
    profile.businessId = textOf(document, F::businessId);
    // Only a stored true counts: a damaged flag ("true" as text, 1) is not an administrator's
    // act.
    profile.accountDeactivated = document[F::accountDeactivated].isTrue();
    profile.adminAccessBlocked = document[F::adminAccessBlocked].isTrue();
    profile.name = textOf(document, F::name);
    profile.businessName = textOf(document, F::businessName);
    profile.doctorDegree = textOf(document, F::doctorDegree);
    profile.doctorRegistrationNumber = textOf(document, F::doctorRegistrationNumber);
    profile.address = textOf(document, F::address);
    profile.phone = textOf(document, F::phone);
    return profile;
}

std::optional<UserProfile> UserProfile::read(const std::optional<Value> &document)
{
    // Keeps a missing account distinct from an existing document with no usable fields, which
    // gives an empty profile.
    if (!document)
        return std::nullopt;
    return fromMap(*document);
}

} // namespace parvelo
