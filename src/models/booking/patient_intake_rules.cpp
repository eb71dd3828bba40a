/*
 * Checks patient numbers at two moments, using the same digit conversion for both.
 * formatEditUpdate filters each edit and is the looser one, since an empty field or a half-typed
 * "12." (where decimals are allowed) must pass on the way to a number. validatePatientAge judges
 * the whole text and leaves the range to isPatientAgeText.
 */
#include "models/booking/patient_intake_rules.h"

#include <QRegularExpression>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t kDevanagariZero = 0x0966;
constexpr char16_t kDevanagariNine = 0x096F;
constexpr int kMaxPatientAge = 130;

} // namespace

QString normalizePatientNumericInput(QStringView text)
{
    QString normalized = text.toString();
    for (QChar &c : normalized) {
        if (c.unicode() >= kDevanagariZero && c.unicode() <= kDevanagariNine)
            c = QChar(u'0' + (c.unicode() - kDevanagariZero));
    }
    return normalized;
}

bool isPatientAgeText(QStringView text)
{
    if (text.isEmpty())
        return false;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        // Leading zeros are allowed, so the length alone does not bound the value.
        value = value * 10 + (c.unicode() - u'0');
        // Stopping here also keeps long input from overflowing: the value never exceeds 1309.
        // "0130" runs through 0, 1, 13 and 130 and passes.
        if (value > kMaxPatientAge)
            return false;
    }
    return true;
}

std::optional<QString> validatePatientAge(QStringView text, bool required)
{
    // isPatientAgeText neither trims nor converts, so both happen first.
    const QString age = normalizePatientNumericInput(text.trimmed());
    if (age.isEmpty()) {
        if (required)
            return u"Enter the patient age."_s;
        return std::nullopt;
    }
    if (!isPatientAgeText(age))
        return u"Patient age must be a whole number from 0 to 130."_s;
    return std::nullopt;
}

PatientNumberEdit
PatientNumberInputFormatter::formatEditUpdate(const PatientNumberEdit &oldValue,
                                              const PatientNumberEdit &newValue) const
{
    // An input method's half-composed word is not a number yet; it is checked once committed.
    if (newValue.isComposing())
        return newValue;
    static const QRegularExpression whole(u"\\A[0-9]*\\z"_s);
    static const QRegularExpression decimal(u"\\A[0-9]*(?:\\.[0-9]*)?\\z"_s);
    // The copied selection stays correct because each converted digit replaces exactly one
    // character.
    PatientNumberEdit kept = newValue;
    kept.text = normalizePatientNumericInput(newValue.text);
    const QRegularExpression &pattern = _allowDecimal ? decimal : whole;
    return pattern.match(kept.text).hasMatch() ? kept : oldValue;
}

} // namespace parvelo
