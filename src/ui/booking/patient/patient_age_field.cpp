/*
 * Wraps a line edit with a caption and an error line, and leaves the moment of checking to the
 * form. validate() runs check() and passes its result to _showError(), which sets message and
 * invalid look together; a user's edit clears both. Key presses reach the line edit and not this
 * widget, so an event filter on it catches Enter.
 */
#include "ui/booking/patient/patient_age_field.h"

#include "models/booking/patient_intake_rules.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

PatientAgeField::PatientAgeField(bool required, QWidget *parent)
    : QWidget(parent)
    , _required(required)
    , _input(new QLineEdit)
{
    setObjectName(u"patientAgeField"_s);
    _label = intakeFieldLabel(QString(), _input);
    _label->setObjectName(u"patient-age-label"_s);

    _input->setObjectName(u"patient-age"_s);
    _input->setMinimumHeight(36);
    _input->setInputMethodHints(Qt::ImhDigitsOnly);
    // Owned by the input, so the two go together.
    _input->setValidator(new PatientNumberInputValidator(false, _input));
    setFieldLook(_input);
    _input->installEventFilter(this);

    _error = errorLineLabel(u"patient-age-error"_s);

    // A message about the old text would be wrong about the new one; the form checks again.
    connect(_input, &QLineEdit::textEdited, this, [this] {
        if (!_error->isHidden())
            clearError();
    });
    layout::set(
        this,
        layout::column({_label, _input, _error}, {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));
    // Focus given to the field as a whole lands in the line edit, which the dialog relies on.
    setFocusProxy(_input);
    // The caption was created empty and gets its text here.
    setRequired(required);
}

QString PatientAgeField::text() const
{
    return _input->text();
}

void PatientAgeField::setText(const QString &text)
{
    // Doesn't emit textEdited, so a message already shown stays until the next check or
    // clearError().
    _input->setText(text);
}

void PatientAgeField::setRequired(bool required)
{
    // Affects the next check(); a message already shown isn't re-evaluated.
    _required = required;
    _label->setText(required ? u"Age (years) / उम्र *"_s : u"Age (years) / उम्र"_s);
}

void PatientAgeField::setOnSubmitted(std::function<void()> onSubmitted)
{
    _onSubmitted = std::move(onSubmitted);
}

std::optional<QString> PatientAgeField::check() const
{
    return validatePatientAge(_input->text(), _required);
}

bool PatientAgeField::validate()
{
    const std::optional<QString> error = check();
    // Called on success too, where none removes an earlier message.
    _showError(error);
    return !error;
}

QString PatientAgeField::errorText() const
{
    return _error->text();
}

void PatientAgeField::clearError()
{
    _showError(std::nullopt);
}

void PatientAgeField::_showError(const std::optional<QString> &error)
{
    showIntakeError(*_error, error.value_or(QString()));
    setInvalid(_input, error.has_value());
}

bool PatientAgeField::eventFilter(QObject *watched, QEvent *event)
{
    // Enter belongs to the field: a dialog around it would otherwise press its default button.
    if (watched == _input && isSubmitKey(event)) {
        if (_onSubmitted)
            _onSubmitted();
        else
            focusNextAfter(_input);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace parvelo
