/*
 * Reads business profile documents into typed values and derives the directory search keys from
 * the stored names. The view and the stored category keep texts as they are; only the directory
 * keys are normalised.
 */
#include "models/business/business_profile.h"

namespace parvelo {

BusinessProfileView BusinessProfileView::fromMap(const Value &profile)
{
    BusinessProfileView view;
    view.category = profile[BusinessProfile::category].text();
    view.name = profile[BusinessProfile::name].text();
    view.businessName = profile[BusinessProfile::businessName].toText();
    view.doctorDegree = profile[BusinessProfile::doctorDegree].text();
    view.professionalDesignation = profile[BusinessProfile::professionalDesignation].text();
    view.address = profile[BusinessProfile::address].text();
    view.state = profile[BusinessProfile::state].text();
    view.district = profile[BusinessProfile::district].text();
    view.tehsil = profile[BusinessProfile::tehsil].text();
    view.profileImageUrl = profile[BusinessProfile::profileImageUrl].toText();
    return view;
}

StoredBusinessCategory StoredBusinessCategory::of(const Value &profile)
{
    const Value &category = profile[BusinessProfile::category];
    if (category.isText())
        return {category.text(), false};
    // A missing or null category gives no text and is not malformed; a number, for instance, gives
    // no text and is malformed.
    return {std::nullopt, !category.isNull()};
}

QString StoredBusinessCategory::orClinic() const
{
    // Only an absent text is replaced: a stored "" stays "". A malformed category also reads as
    // "Clinic" here, so `malformed` must be checked separately where that matters.
    return text.value_or(QStringLiteral("Clinic"));
}

QString normalizeDirectoryName(const Value &value)
{
    // simplified() trims and joins white space runs, tabs, new lines and no-break spaces
    // included, so two spellings that look alike give one key.
    return value.text().simplified().toLower();
}

ValueMap clinicDirectoryFields(const Value &profile)
{
    QString clinic = normalizeDirectoryName(profile[BusinessProfile::businessName]);
    // Tested after normalising, so a business name of nothing but blanks also falls back to the
    // older field.
    if (clinic.isEmpty())
        clinic = normalizeDirectoryName(profile[BusinessProfile::shopName]);
    return ValueMap {
        {BusinessProfile::directoryClinicName.toString(), std::move(clinic)},
        {BusinessProfile::directoryDoctorName.toString(),
         normalizeDirectoryName(profile[BusinessProfile::name])},
    };
}

} // namespace parvelo
