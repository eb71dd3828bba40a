/*
 * Maps the free-text category of a business to workflow answers and field labels. Every category
 * query runs the raw value through normalize(), directly or by way of another query, and then
 * compares it with canonical spellings. A known category therefore matches in any letter case,
 * while an unknown one falls through to the general answer. The two designation functions stand
 * apart: normalizeProfessionalDesignation() runs the validator and throws the text it returns.
 */
#include "models/business/business_category.h"

#include "platform/errors.h"
#include "platform/text_length.h"

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The refusal text in professionalDesignationError() spells this number out, so the two must
// change together.
constexpr qsizetype kMaxDesignationLength = 120;

// Compares exactly, letter case included, so callers pass the result of normalize() and never the
// raw field.
bool isOneOf(const QString &category, std::initializer_list<QStringView> candidates)
{
    for (QStringView candidate : candidates) {
        if (category == candidate)
            return true;
    }
    return false;
}

} // namespace

QString BusinessCategory::normalize(const Value &value)
{
    const QString trimmed = value.text().trimmed();
    // Lower-casing rather than case folding, so that look-alikes such as a long s do not match.
    const QString lowered = trimmed.toLower();
    for (QStringView canonical : values) {
        if (lowered == canonical.toString().toLower())
            return canonical.toString();
    }
    // An unknown category keeps its letter case: " Bakery " comes back as "Bakery". Empty text
    // matches no canonical value and comes back empty.
    return trimmed;
}

bool BusinessCategory::isClinical(const Value &value)
{
    const QString category = normalize(value);
    // Only the empty category defaults to clinical; "Other" and unknown texts do not.
    return category.isEmpty()
        || isOneOf(category, {u"Clinic", u"Hospital", u"Pathology", u"Sonography"});
}

bool BusinessCategory::isCareProvider(const Value &value)
{
    // Overlaps with isClinical(): "Pathology" and "Sonography" are in both sets, "Medical" only in
    // this one.
    return isOneOf(normalize(value), {u"Medical", u"Pathology", u"Sonography"});
}

bool BusinessCategory::isPolitician(const Value &value)
{
    return normalize(value) == u"Politician";
}

bool BusinessCategory::isOffice(const Value &value)
{
    return normalize(value) == u"Office";
}

bool BusinessCategory::usesVisitorWorkflow(const Value &value)
{
    return isPolitician(value) || isOffice(value);
}

QString BusinessCategory::businessLabel(const Value &value)
{
    const QString category = normalize(value);
    if (category == u"Clinic")
        return u"Clinic Name"_s;
    if (category == u"Hospital")
        return u"Hospital Name"_s;
    if (category == u"Medical")
        return u"Medical Store Name"_s;
    if (category == u"Pathology" || category == u"Sonography")
        return u"Diagnostic Centre Name"_s;
    if (category == u"Politician")
        return u"Public Office Name / जनसंपर्क कार्यालय"_s;
    if (category == u"Office")
        return u"Office / Organisation Name"_s;
    if (category == u"Salon")
        return u"Salon Name"_s;
    // Also the label for an empty category, although isClinical() counts that one as clinical.
    return u"Business Name"_s;
}

QString BusinessCategory::ownerLabel(const Value &value)
{
    const QString category = normalize(value);
    if (category == u"Clinic" || category == u"Hospital")
        return u"Doctor Name"_s;
    if (category == u"Politician")
        return u"Politician Name / जनप्रतिनिधि का नाम"_s;
    if (category == u"Office")
        return u"Officer / Owner Name"_s;
    return u"Owner Name"_s;
}

QString BusinessCategory::designationLabel(const Value &value)
{
    return isPolitician(value) ? u"Designation / पद (Optional)"_s
                               : u"Designation / Department (Optional)"_s;
}

QString BusinessCategory::personLabel(const Value &value)
{
    return isClinical(value) ? u"Patient"_s : u"Visitor"_s;
}

std::optional<QString> professionalDesignationError(const Value &value)
{
    // Trimming comes first, so 120 characters with blanks around them still pass.
    if (hasMoreCharactersThan(value.text().trimmed(), kMaxDesignationLength))
        return u"Designation must be 120 characters or fewer."_s;
    return std::nullopt;
}

QString normalizeProfessionalDesignation(const Value &value)
{
    if (const std::optional<QString> error = professionalDesignationError(value))
        throw ArgumentError(*error);
    return value.text().trimmed();
}

} // namespace parvelo
