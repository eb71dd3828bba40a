#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace parvelo {

/// Reads the free-text "category" of a business profile and answers which workflow and which
/// wording the business gets. Every routine takes the raw field value; anything that is not
/// a text counts as the empty category.
class BusinessCategory final
{
public:
    BusinessCategory() = delete;

    /// The canonical categories, in the order the registration screen offers them.
    static constexpr std::array<QStringView, 9> values = {
        u"Clinic",     u"Hospital", u"Medical", u"Pathology", u"Sonography",
        u"Politician", u"Office",   u"Salon",   u"Other",
    };

    /// The canonical spelling of a known category (any letter case, blanks around it
    /// ignored); an unknown category comes back trimmed but otherwise as typed.
    static QString normalize(const Value &value);

    /// Patients rather than visitors; an empty or missing category counts as clinical.
    static bool isClinical(const Value &value);
    /// Medical store or diagnostic centre.
    static bool isCareProvider(const Value &value);
    static bool isPolitician(const Value &value);
    static bool isOffice(const Value &value);
    static bool usesVisitorWorkflow(const Value &value);

    /// Labels of the registration and profile fields that depend on the category.
    static QString businessLabel(const Value &value);
    static QString ownerLabel(const Value &value);
    static QString designationLabel(const Value &value);
    /// "Patient" or "Visitor".
    static QString personLabel(const Value &value);
};

/// Form validator of the designation: none when valid. Counts the characters a user sees
/// after trimming, as the doctor's degree does. A value that is not a text counts as no
/// designation, which is valid.
std::optional<QString> professionalDesignationError(const Value &value);

/// The trimmed designation ("" for a value that is not a text); an ArgumentError with the
/// validator's text when it is too long.
QString normalizeProfessionalDesignation(const Value &value);

} // namespace parvelo
