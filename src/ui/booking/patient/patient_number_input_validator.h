#pragma once

#include "models/booking/patient_intake_rules.h"

#include <QValidator>

namespace parvelo {

/// Puts PatientNumberInputFormatter on a QLineEdit: Devanagari digits typed or pasted become
/// ASCII digits, and an edit that would leave something other than a number is refused (the
/// line edit keeps its old text).
class PatientNumberInputValidator final : public QValidator
{
    Q_OBJECT

public:
    explicit PatientNumberInputValidator(bool allowDecimal = false, QObject *parent = nullptr);

    const PatientNumberInputFormatter &formatter() const { return _formatter; }
    State validate(QString &input, int &position) const override;

private:
    PatientNumberInputFormatter _formatter;
};

} // namespace parvelo
