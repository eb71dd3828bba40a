/*
 * Asks for one age through a PatientAgeField and hands it back as a coroutine result. The
 * constructor prefills the field and routes the save button to _confirm(), which validates, stores
 * the normalized text and accepts. openDialog() gets a callback that reads the stored value.
 * Cancel rejects without storing, so the optional stays empty.
 */
#include "ui/booking/patient/confirm_patient_age_dialog.h"

#include "models/booking/patient_intake_rules.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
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

    auto *title = new QLabel(u"Confirm patient age / मरीज की उम्र"_s);
    title->setObjectName(u"confirmPatientAgeTitle"_s);
    setTitleFont(*title, 1.2);

    auto *patient = new QLabel(selection.name() + u"\n"_s + selection.phone());
    // Name and phone come from a record: as plain text, QLabel doesn't interpret markup in them.
    patient->setTextFormat(Qt::PlainText);
    patient->setObjectName(u"confirmPatientAgePatient"_s);

    auto *message = new QLabel(confirmation.message);
    message->setTextFormat(Qt::PlainText);
    message->setObjectName(u"confirmPatientAgeMessage"_s);
    message->setWordWrap(true);

    _ageField->setObjectName(u"patient-age-completion"_s);
    _ageField->setText(confirmation.initialAge);
    // Enter in the field only moves on to the save button, so a single key press doesn't store the
    // prefilled age.
    _ageField->setOnSubmitted([this] { _confirmButton->setFocus(Qt::TabFocusReason); });

    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"confirmPatientAgeCancel"_s);
    setButtonLook(cancel, ButtonLook::Outlined);
    _confirmButton->setObjectName(u"confirmPatientAgeSave"_s);
    setButtonLook(_confirmButton, ButtonLook::Primary, ColourRole::Accent);

    layout::set(this,
                layout::column({title, patient, message, _ageField,
                                layout::row({layout::stretch(), cancel, _confirmButton})},
                               {.spacing = 8, .margins = {}}));
    // Text 100 pixels wide gives a button of 124; text of 50 would give 74 and is raised to 96.
    for (QPushButton *button : {cancel, _confirmButton}) {
        button->setMinimumHeight(34);
        // Measured in the look's own font: the primary look is bold.
        button->ensurePolished();
        // The outlined style leaves no padding of its own around the label.
        button->setMinimumWidth(
            std::max(96, button->fontMetrics().horizontalAdvance(button->text()) + 24));
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirmButton, &QPushButton::clicked, this, &ConfirmPatientAgeDialog::_confirm);
    _ageField->setFocus(Qt::OtherFocusReason);
    // Selected, so that typing replaces the prefilled age.
    _ageField->input()->selectAll();
}

void ConfirmPatientAgeDialog::_confirm()
{
    // A failed check has already put its message under the field, so the dialog just stays open.
    if (!_ageField->validate()) {
        _ageField->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before accept(), because the dialog's result is taken from this member.
    _confirmedAge = normalizePatientNumericInput(_ageField->text().trimmed());
    accept();
}

QCoro::Task<std::optional<QString>> showConfirmPatientAgeDialog(QWidget *parent,
                                                                PatientSelection selection,
                                                                PatientAgeConfirmation confirmation)
{
    // The constructor copies what it shows into its widgets, so the dialog keeps no reference to
    // these parameters, which end with this call.
    auto *dialog = new ConfirmPatientAgeDialog(selection, confirmation, parent);
    return openDialog<QString>(dialog, [dialog] { return dialog->confirmedAge(); });
}

} // namespace parvelo
