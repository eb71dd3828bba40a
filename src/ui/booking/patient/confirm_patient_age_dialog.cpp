#include "ui/booking/patient/confirm_patient_age_dialog.h"

#include "models/booking/patient_intake_rules.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

ConfirmPatientAgeDialog::ConfirmPatientAgeDialog(const PatientSelection &selection,
                                                 const PatientAgeConfirmation &confirmation,
                                                 QWidget *parent)
    : QDialog(parent)
    , _ageField(new PatientAgeField(true))
    , _confirmButton(new QPushButton(u"Save and continue"_s))
{
    setObjectName(u"confirmPatientAgeDialog"_s);
    setWindowTitle(u"Confirm patient age / मरीज की उम्र"_s);
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);

    auto *title = new QLabel(u"Confirm patient age / मरीज की उम्र"_s);
    title->setObjectName(u"confirmPatientAgeTitle"_s);
    setTitleFont(*title, 1.2);
    column->addWidget(title);

    auto *patient = new QLabel(selection.name() + u"\n"_s + selection.phone());
    patient->setObjectName(u"confirmPatientAgePatient"_s);
    column->addWidget(patient);

    auto *message = new QLabel(confirmation.message);
    message->setObjectName(u"confirmPatientAgeMessage"_s);
    message->setWordWrap(true);
    column->addWidget(message);

    _ageField->setObjectName(u"patient-age-completion"_s);
    _ageField->setText(confirmation.initialAge);
    _ageField->setOnSubmitted([this] { _confirmButton->setFocus(Qt::TabFocusReason); });
    column->addWidget(_ageField);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"confirmPatientAgeCancel"_s);
    cancel->setStyleSheet(outlinedButtonStyle());
    buttons->addWidget(cancel);
    _confirmButton->setObjectName(u"confirmPatientAgeSave"_s);
    _confirmButton->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    buttons->addWidget(_confirmButton);
    column->addLayout(buttons);

    for (QPushButton *button : {cancel, _confirmButton}) {
        button->setMinimumHeight(34);
        // The outlined style leaves no padding of its own around the label.
        button->setMinimumWidth(
            std::max(96, button->fontMetrics().horizontalAdvance(button->text()) + 24));
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirmButton, &QPushButton::clicked, this, &ConfirmPatientAgeDialog::_confirm);
    _ageField->setFocus(Qt::OtherFocusReason);
    _ageField->input()->selectAll();
}

void ConfirmPatientAgeDialog::_confirm()
{
    if (!_ageField->validate()) {
        _ageField->setFocus(Qt::OtherFocusReason);
        return;
    }
    _confirmedAge = normalizePatientNumericInput(_ageField->text().trimmed());
    accept();
}

QCoro::Task<std::optional<QString>> showConfirmPatientAgeDialog(QWidget *parent,
                                                                PatientSelection selection,
                                                                PatientAgeConfirmation confirmation)
{
    auto *dialog = new ConfirmPatientAgeDialog(selection, confirmation, parent);
    return openDialog<QString>(dialog, [dialog] { return dialog->confirmedAge(); });
}

} // namespace parvelo
