/*
 * Trims and limits two texts of a doctor's profile. Each normaliser asks its own validator first,
 * so a text the validator accepts never makes the normaliser throw, and both use the same wording.
 */
#include "models/consultation/doctor_profile_rules.h"

#include "platform/errors.h"
#include "platform/text_length.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The error texts below spell these limits out in digits, so change both together.
constexpr qsizetype kMaxDegreeLength = 120;
constexpr qsizetype kMaxRegistrationNumberLength = 80;

} // namespace

std::optional<QString> doctorDegreeError(const Value &value)
{
    // Surrounding blanks do not count towards the limit, because the text is trimmed first.
    if (hasMoreCharactersThan(value.text().trimmed(), kMaxDegreeLength))
        return u"Doctor degree must be 120 characters or fewer."_s;
    return std::nullopt;
}

QString normalizeDoctorDegree(const QString &degree)
{
    if (const std::optional<QString> error = doctorDegreeError(degree))
        throw ArgumentError(*error);
    return degree.trimmed();
}

std::optional<QString> doctorRegistrationNumberError(const QString &number)
{
    if (hasMoreCharactersThan(number.trimmed(), kMaxRegistrationNumberLength))
        return u"Doctor registration number must be 80 characters or fewer."_s;
    return std::nullopt;
}

QString normalizeDoctorRegistrationNumber(const QString &number)
{
    if (const std::optional<QString> error = doctorRegistrationNumberError(number))
        throw ArgumentError(*error);
    return number.trimmed();
}

} // namespace parvelo
