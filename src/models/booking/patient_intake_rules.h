#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// Every Devanagari digit (U+0966 to U+096F) turned into the ASCII digit of the same value;
/// every other character unchanged.
QString normalizePatientNumericInput(QStringView text);

/// Whether `text` is ASCII digits only whose value is a whole number of years from 0 to 130
/// (leading zeros allowed). No trimming, no digit conversion.
bool isPatientAgeText(QStringView text);

/// The age rule of every patient form: the trimmed, normalised text must be a whole number
/// from 0 to 130, or may be empty when not `required`. Gives the error text, or none.
std::optional<QString> validatePatientAge(QStringView text, bool required = true);

/// A line edit's text as one edit leaves it: the selection and, while an input method is
/// composing, the range it composes (-1 when none).
struct PatientNumberEdit
{
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    int composingStart = -1;
    int composingEnd = -1;

    bool isComposing() const { return composingStart >= 0 && composingEnd > composingStart; }
    bool operator==(const PatientNumberEdit &) const = default;
};

/// The filter of the numeric patient inputs: Devanagari digits become ASCII digits, anything
/// else that is not a number leaves the old value in place.
class PatientNumberInputFormatter final
{
public:
    explicit PatientNumberInputFormatter(bool allowDecimal = false)
        : _allowDecimal(allowDecimal)
    { }

    bool allowDecimal() const { return _allowDecimal; }

    /// The value to keep after an edit from `oldValue` to `newValue`.
    PatientNumberEdit formatEditUpdate(const PatientNumberEdit &oldValue,
                                       const PatientNumberEdit &newValue) const;

private:
    bool _allowDecimal;
};

} // namespace parvelo
