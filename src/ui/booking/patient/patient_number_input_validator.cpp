#include "ui/booking/patient/patient_number_input_validator.h"

namespace parvelo {

PatientNumberInputValidator::PatientNumberInputValidator(bool allowDecimal, QObject *parent)
    : QValidator(parent)
    , _formatter(allowDecimal)
{ }

QValidator::State PatientNumberInputValidator::validate(QString &input, int &position) const
{
    // QLineEdit keeps an input method's pre-edit text apart and validates only committed text,
    // so the edit never composes here. The line edit itself undoes a refused edit; the old
    // value given to the formatter only marks a refusal and is never shown.
    const PatientNumberEdit refused {QString(), -1, -1};
    const PatientNumberEdit edit {input, position, position};
    const PatientNumberEdit kept = _formatter.formatEditUpdate(refused, edit);
    if (kept == refused)
        return Invalid;
    input = kept.text;
    position = kept.selectionEnd;
    return Acceptable;
}

} // namespace parvelo
