/*
 * Edits the patient fields of one token and hands them to the caller's save callback as trimmed
 * text. The constructor copies the stored values into the inputs and registers the line edits in
 * _fields under their token keys; the address and gender are kept outside that map, in
 * _demographics and _gender. _save checks the required values, collects the rest, waits for the
 * callback and then accepts the dialog or shows the failure. While it waits, _saving locks the
 * form and blocks closing through reject, and _refresh brings the widgets in line with that state.
 */
#include "ui/consultation/patient_details_dialog.h"

#include "models/booking/patient_selection.h"
#include "models/printing/slip_value_text.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kDialogWidth = 440;

const QString kMissingDetails = u"Enter the patient name, gender and address."_s;
const QString kDetailsSaveFailed = u"Could not save patient details. Please retry."_s;

// A stored value as the input shows it: numbers (older tokens keep vitals as numbers) as
// their decimal text, a missing or null value as nothing.
QString storedText(const Value &value)
{
    return value.isNull() ? QString() : slipValueText(value);
}

// Only the message of a StateError is shown as it is; any other exception becomes the general
// text, so its technical wording stays off the screen.
QString failureText(const std::exception_ptr &error)
{
    const std::optional<StateError> refusal = failureAs<StateError>(error);
    return refusal ? refusal->message() : kDetailsSaveFailed;
}

void focus(QWidget *widget)
{
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}

} // namespace

// These keys are both read from the token and sent to the callback. _save looks up each of them
// except the address in _fields without a null check, so a key added here also needs an input
// registered under it. Gender is not listed because it is no text input; _save adds it separately.
const QStringList &PatientDetailsDialog::fieldKeys()
{
    static const QStringList keys {
        u"customerName"_s, u"customerPhone"_s, u"age"_s,  u"weight"_s,     u"bp"_s,
        u"address"_s,      u"pulse"_s,         u"spo2"_s, u"bloodSugar"_s, u"rbs"_s};
    return keys;
}

// Members are initialized in the order of their declaration, so _token has to stay declared before
// _linked, which reads it.
PatientDetailsDialog::PatientDetailsDialog(Value token, PatientDetailsSave onSave, QWidget *parent)
    : QDialog(parent)
    , _token(TokenDocument::fromMap(token))
    , _onSave(std::move(onSave))
    , _linked(!_token.patientId().isNull())
{
    setObjectName(u"patientDetailsDialog"_s);
    setWindowTitle(u"Update Patient Info"_s);

    auto *title = new QLabel(u"Update Patient Info"_s);
    title->setObjectName(u"patientDetailsTitle"_s);
    setTitleFont(*title, 1.25);

    QLabel *note = nullptr;
    if (_linked) {
        note = new QLabel(
            u"This visit is linked to a patient. Name and mobile are fixed for this visit."_s);
        note->setObjectName(u"patientDetailsLinkedNote"_s);
        note->setWordWrap(true);
        setTone(note, ColourRole::MutedText);
    }

    QLineEdit *name = _addLine(u"customerName"_s);
    QLineEdit *phone = _addLine(u"customerPhone"_s);
    phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    for (QLineEdit *identity : {name, phone}) {
        identity->setReadOnly(_linked);
        // A fixed identity still takes the focus for reading, but never looks editable.
        if (_linked)
            setTone(identity, ColourRole::MutedText);
    }
    QLineEdit *age = _addLine(u"age"_s);
    age->setInputMethodHints(Qt::ImhDigitsOnly);

    _demographics = new PatientDemographicsFields(false);
    _demographics->setObjectName(u"patientDetailsDemographics"_s);
    const Value &gender = _token.gender();
    // A stored gender that is not text, or not one of the accepted values, is dropped: _gender
    // stays empty and one must be chosen before saving.
    if (gender.isText() && isPatientGender(gender.text()))
        _gender = gender.text();
    _demographics->setGender(_gender);
    _demographics->setAddress(storedText(_token.address()));
    // _save reads _gender and not the widget, so every change has to be copied here. The focus
    // moves on to the address only when the change is reported as coming from the list.
    _demographics->setOnGenderChanged([this](const std::optional<QString> &chosen, bool fromList) {
        _gender = chosen;
        if (fromList)
            focus(_demographics->addressInput());
    });

    QLineEdit *weight = _addLine(u"weight"_s);
    weight->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QLineEdit *bp = _addLine(u"bp"_s);

    _vitals = new PatientVitalsFields;
    _vitals->setObjectName(u"patientDetailsVitals"_s);
    const std::pair<QString, QLineEdit *> vitals[] = {
        {u"pulse"_s, _vitals->pulseInput()},
        {u"spo2"_s, _vitals->spo2Input()},
        {u"bloodSugar"_s, _vitals->bloodSugarInput()},
        {u"rbs"_s, _vitals->rbsInput()},
    };
    // The vitals block creates its own inputs, so they are filled and registered here the way
    // _addLine does it for the others.
    for (const auto &[key, input] : vitals) {
        input->setText(storedText(_token.toValue()[key]));
        _fields.insert(key, input);
    }

    _errorLine = errorLineLabel(u"patientDetailsError"_s);

    auto *content = new QWidget;
    content->setObjectName(u"patientDetailsFields"_s);
    layout::set(content,
                layout::column({note,
                                intakeFieldLabel(u"Name"_s, name),
                                name,
                                layout::spacing(10),
                                intakeFieldLabel(u"Mobile"_s, phone),
                                phone,
                                layout::spacing(10),
                                intakeFieldLabel(u"Age"_s, age),
                                age,
                                layout::spacing(10),
                                _demographics,
                                intakeFieldLabel(u"Weight (KG)"_s, weight),
                                weight,
                                layout::spacing(10),
                                intakeFieldLabel(u"B.P."_s, bp),
                                bp,
                                layout::spacing(10),
                                _vitals,
                                _errorLine,
                                layout::stretch(0)},
                               {.spacing = 4, .margins = QMargins(4, 4, 4, 4)}));
    _scroll = formScrollArea(u"patientDetailsScroll"_s, content);

    const CancelSaveRow actions = cancelSaveRow(u"patientDetails"_s);
    _cancelButton = actions.cancel;
    _saveButton = actions.save;
    connect(_cancelButton, &QPushButton::clicked, this, &PatientDetailsDialog::reject);
    // A slot cannot await the coroutine, so it is detached and runs on by itself; _save turns a
    // failure of the callback into the error line.
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });
    layout::set(this,
                layout::column({title, layout::Item(_scroll).stretched(1), actions.row},
                               {.spacing = 8, .margins = {}}));

    // Enter walks the form top to bottom and ends on "Save", which Enter then presses.
    for (QLineEdit *input : {name, phone, weight})
        connect(input, &QLineEdit::returnPressed, this, [input] { focusNextAfter(input); });
    // Age leads into the demographics block. There a gender picked from the list moves on to the
    // address, and submitting the address moves on to the weight.
    connect(age, &QLineEdit::returnPressed, this, [this] { focus(_demographics->genderInput()); });
    _demographics->setOnAddressSubmitted([weight] { focus(weight); });
    connect(bp, &QLineEdit::returnPressed, this, [this] { focus(_vitals->pulseInput()); });
    _vitals->setOnLastSubmitted([this] { focus(_saveButton); });

    content->setMinimumWidth(kDialogWidth - 48);
    const QWidget *window = parent ? parent->window() : nullptr;
    const int windowHeight = window ? window->height() : 768;
    // The height is the window's less 40, kept between 360 and 720: without a parent 768 gives 728
    // and so 720, a window of 600 gives 560, and one of 300 still gives 360.
    resize(kDialogWidth, std::max(360, std::min(720, windowHeight - 40)));

    _refresh();
    // The name of a linked visit is read-only, so typing starts at the age, the first input that
    // can be changed.
    focus(_linked ? age : name);
}

PatientDetailsDialog::~PatientDetailsDialog() = default;

// Creates an input, fills it from the token and registers it under `key`, which is how _save finds
// it again. Call it once per key: a second call would replace the first input in _fields.
QLineEdit *PatientDetailsDialog::_addLine(const QString &key)
{
    auto *input = new QLineEdit;
    input->setObjectName(u"patientDetails_"_s + key);
    input->setMinimumHeight(34);
    setFieldLook(input);
    input->setText(storedText(_token.toValue()[key]));
    _fields.insert(key, input);
    return input;
}

// The focused button gets Enter first; left to QDialog, Enter could press the default button
// instead. Other keys go to the base class, which turns Escape into reject().
void PatientDetailsDialog::keyPressEvent(QKeyEvent *event)
{
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

// Cancel, Escape and the window's close button all arrive here. Ignoring them during a save keeps
// the dialog open to show how it ended.
void PatientDetailsDialog::reject()
{
    if (_saving)
        return;
    QDialog::reject();
}

void PatientDetailsDialog::_refresh()
{
    // The content is disabled, not the scroll area, so the form can still be scrolled while the
    // save runs.
    _scroll->widget()->setEnabled(!_saving);
    _cancelButton->setEnabled(!_saving);
    _saveButton->setEnabled(!_saving);
    _saveButton->setText(_saving ? u"Saving..."_s : u"Save"_s);
    showIntakeError(*_errorLine, _error.value_or(QString()));
}

QCoro::Task<> PatientDetailsDialog::_save()
{
    if (_saving)
        co_return;
    const QString name = _fields.value(u"customerName"_s)->text().trimmed();
    // Only name, gender and address are required; the other fields may be blank and are then sent
    // as empty text.
    if (name.isEmpty() || !_gender || _demographics->address().trimmed().isEmpty()) {
        _error = kMissingDetails;
        _refresh();
        // The keyboard goes to the first of the fields the message names, or it would stay on
        // "Save" with nothing telling where to type.
        QWidget *missing = _fields.value(u"customerName"_s);
        // The checks go in the order name, gender, address: with a name but no gender the gender
        // gets the focus, and with both present only the address can be missing.
        if (!name.isEmpty())
            missing = _gender ? static_cast<QWidget *>(_demographics->addressInput())
                              : _demographics->genderInput();
        focus(missing);
        co_return;
    }
    QMap<QString, QString> values;
    // The address is the one key without an entry in _fields, so it is taken from the demographics
    // block. The name and phone of a linked visit are sent along too, as the read-only inputs hold
    // them.
    for (const QString &key : fieldKeys()) {
        values.insert(key,
                      key == u"address" ? _demographics->address().trimmed()
                                        : _fields.value(key)->text().trimmed());
    }
    // The check above has made sure that _gender holds a value.
    values.insert(u"gender"_s, *_gender);

    // The dialog can be destroyed during the wait, for instance together with its parent. After
    // the co_await no member may be touched until this pointer has been checked.
    const QPointer<PatientDetailsDialog> guard(this);
    _saving = true;
    _error.reset();
    _refresh();
    // An exception from the callback comes back as an Outcome. If it escaped here instead, _saving
    // would stay true and the dialog could no longer be cancelled.
    auto saving = attempt(_onSave, std::move(values));
    const Outcome<> saved = co_await saving;
    if (!guard)
        co_return;
    _saving = false;
    if (saved) {
        // A dialog that was hidden during the wait is not accepted afterwards.
        if (isVisible())
            accept();
        co_return;
    }
    // The typed values stay for another try.
    _error = failureText(saved.error());
    _refresh();
}

// The result is a plain true because the edited values have already gone out through onSave; the
// dialog accepts only after that callback has succeeded.
QCoro::Task<std::optional<bool>> showPatientDetailsDialog(QWidget *parent, Value token,
                                                          PatientDetailsSave onSave)
{
    auto *dialog = new PatientDetailsDialog(std::move(token), std::move(onSave), parent);
    return openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
}

} // namespace parvelo
