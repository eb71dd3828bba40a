/*
 * Turns one stored business profile into the texts and flags the care provider's screens show. The
 * category is normalised first, because the bar title, subtitle, heading and medical flag all
 * derive from it.
 */
#include "models/business/provider_profile_summary.h"

#include "models/api/stored_field_text.h"
#include "models/business/business_category.h"
#include "models/business/business_profile.h"

namespace parvelo {

QString profileFieldText(const Value &value)
{
    return storedFieldText(value);
}

ProviderProfileSummary ProviderProfileSummary::fromProfile(const Value &profile)
{
    ProviderProfileSummary summary;
    summary.category = BusinessCategory::normalize(profile[u"category"]);
    const Value &businessName = profile[BusinessProfile::businessName];
    const QString name = profileFieldText(businessName).trimmed();
    // A name of only blanks is empty after trimming, so "Medical" gives "Medical business" here,
    // while the heading below stays empty.
    summary.barTitle = name.isEmpty() ? summary.category + QStringLiteral(" business") : name;
    // Compared with false rather than negated, so a profile without the flag does not count as
    // incomplete.
    summary.profileIncomplete = profile[u"providerProfileComplete"].toBool() == false;
    summary.barSubtitle = summary.profileIncomplete
        ? QStringLiteral("Complete your business profile; existing work remains active.")
        : summary.category;
    if (!businessName.isNull())
        summary.heading = name;
    else if (!summary.category.isEmpty())
        summary.heading = summary.category;
    else
        summary.heading = QStringLiteral("Business");
    summary.ownerName = profileFieldText(profile[BusinessProfile::name]);
    summary.phone = profileFieldText(profile[u"phone"]);
    summary.address = profileFieldText(profile[u"address"]);
    summary.isMedical = summary.category == QStringLiteral("Medical");
    return summary;
}

bool ProviderProfileSummary::hasOwnCounter(const Value &storedCategory)
{
    // Tests the raw text, without normalising; a missing category differs from "Medical" and so
    // gets a counter.
    return storedCategory.toText() != QStringLiteral("Medical");
}

} // namespace parvelo
