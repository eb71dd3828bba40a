/*
 * Saves three trimmed business details and the directory keys derived from them in a single
 * update, without reading the profile first. toFields() does the trimming, so the derived keys and
 * the stored texts come from the same values.
 */
#include "services/business/provider_profile_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_profile.h"
#include "platform/store/firestore.h"

namespace parvelo {

ValueMap ProviderDetails::toFields() const
{
    return ValueMap {
        {BusinessProfile::name.toString(), name.trimmed()},
        {BusinessProfile::businessName.toString(), businessName.trimmed()},
        {QStringLiteral("address"), address.trimmed()},
    };
}

ProviderProfileService::ProviderProfileService(Firestore &firestore)
    : _firestore(&firestore)
{ }

QCoro::Task<> ProviderProfileService::saveDetails(QString uid, ProviderDetails details) const
{
    ValueMap fields = details.toFields();
    // Derived into a separate map and merged afterwards, so a directory key would win over a
    // detail of the same name.
    const ValueMap directory = clinicDirectoryFields(Value(fields));
    for (const auto &[key, value] : directory)
        fields.insert(key, value);
    auto updating = _firestore->doc(UserSchema::path(uid)).update(Value(std::move(fields)));
    co_await updating;
}

} // namespace parvelo
