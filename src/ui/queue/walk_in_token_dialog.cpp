/*
 * Shows the form for booking a token at the counter and takes one booking from the typed fields to
 * the issued token. _book() checks the input, settles the patient, freezes the request in the
 * CounterBooking and sends it; if a request is still pending, the same button recovers that one
 * instead. _refresh() derives what is shown and enabled from the dialog's own choices and the
 * booking's state. The coroutines can outlast the dialog, so they test a guarded pointer after
 * waiting, and report a result only while the dialog is shown and its setup is current.
 */
#include "ui/queue/walk_in_token_dialog.h"

#include "models/accounts/user_schema.h"
#include "models/billing/billing.h"
#include "models/booking/patient_intake_rules.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/booking/counter_booking.h"
#include "services/booking/patient/patient_identity_service.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/booking/patient/settle_counter_patient.h"
#include "ui/booking/test_charges_box.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kMessageTime {4};
constexpr int kContentWidth = 500;

const QString kInvalidPhone
    = u"Enter the patient name, gender, address and a valid 10-digit mobile number."_s;
const QString kBookFailed = u"Could not book the token. Please try again."_s;
const QString kRecoveryFailed = u"The previous booking is not confirmed. Retry to recover it."_s;

// Qt::OtherFocusReason leaves the cursor of a line edit where it was; a Tab reason would select
// the whole text.
void focus(QWidget *widget)
{
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}

QLineEdit *walkInInput(const QString &objectName)
{
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setMinimumHeight(34);
    setFieldLook(input);
    return input;
}

} // namespace

// `setup` is moved from at the start, so the later initialisers read `_setup`. Members are
// initialised in the order of their declaration, hence `_setup` must be declared before the
// members that read it, and `_diagnostic` before `_ageRequired`.
WalkInTokenDialog::WalkInTokenDialog(WalkInTokenSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _console(parent)
    , _diagnostic(isDiagnosticCategory(_setup.category))
    , _ageRequired(BusinessCategory::isClinical(Value(_setup.category)) || _diagnostic)
    , _booking(new CounterBooking(_setup.session.firestore, _setup.session.secureAction,
                                  _setup.day.businessId(), {kBookFailed, kRecoveryFailed}, this))
{
    setObjectName(u"walkInTokenDialog"_s);
    setWindowTitle(u"Generate New Token"_s);

    auto *title = new QLabel(u"Generate New Token"_s);
    title->setObjectName(u"walkInTokenTitle"_s);
    setTitleFont(*title, 1.25);

    // Only the fields scroll; the title and the two buttons lie outside the scroll area and stay
    // in sight on a low window.
    _scroll = new QScrollArea;
    _scroll->setObjectName(u"walkInTokenScroll"_s);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_buildContent());

    _cancel = new QPushButton(u"Cancel"_s);
    _cancel->setObjectName(u"walkInTokenCancel"_s);
    setButtonLook(_cancel, ButtonLook::Outlined);
    _cancel->setMinimumSize(96, 36);
    connect(_cancel, &QPushButton::clicked, this, &WalkInTokenDialog::reject);
    _mainButton = new BusyButton(u"Book Token"_s);
    _mainButton->setObjectName(u"walkInTokenBook"_s);
    setButtonLook(_mainButton, ButtonLook::Primary, ColourRole::MenuBooking);
    _mainButton->setMinimumSize(160, 36);
    // The click does not wait for the booking. _book() goes on by itself and reports through the
    // dialog.
    connect(_mainButton, &QPushButton::clicked, this, [this] { detach(_book()); });

    // The layout has to come before the loop below: the buttons are created without a parent, and
    // findChildren() finds only widgets already inside the dialog.
    layout::set(this,
                layout::column({title, layout::Item(_scroll).stretched(1),
                                layout::row({layout::stretch(0), _cancel, _mainButton})},
                               {.spacing = 8, .margins = {}}));
    // Enter on a focused button presses it; Enter in an input only moves on (keyPressEvent).
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }

    // 500 logical pixels where the window leaves room for them, else as wide as it allows.
    const QWidget *window = parent ? parent->window() : nullptr;
    // Examples: a window 1000 wide gives content of 500 and a dialog of 548; one 500 wide gives
    // 452 and 500. Below 328 the content stays at 280. Without a parent the window counts as 1024
    // by 768, which makes the dialog 720 high.
    const int windowWidth = window ? window->width() : 1024;
    const int width = windowWidth > 600 ? kContentWidth : std::max(280, windowWidth - 48);
    _scroll->widget()->setMinimumWidth(width);
    _scroll->setMinimumWidth(width + 24);
    const int windowHeight = window ? window->height() : 768;
    resize(width + 48, std::max(360, std::min(720, windowHeight - 40)));

    // The signal reports later changes only, so _refresh() is also called once by hand for the
    // first state. It needs the widgets made by _buildContent() and the buttons, and so comes
    // after them.
    connect(_booking, &CounterBooking::changed, this, &WalkInTokenDialog::_refresh);
    _refresh();
    focus(_name);
}

WalkInTokenDialog::~WalkInTokenDialog() = default;

// Creates the inputs and wires Enter to lead from one to the next: name, phone, age, gender,
// address, then wherever _focusAfterAddress() points. The widgets start without a parent and are
// taken over by the panel's layout.
QWidget *WalkInTokenDialog::_buildContent()
{
    _todayChip = new QPushButton(u"Today"_s);
    _todayChip->setObjectName(u"walkInTokenToday"_s);
    _tomorrowChip = new QPushButton(u"Tomorrow"_s);
    _tomorrowChip->setObjectName(u"walkInTokenTomorrow"_s);
    for (QPushButton *chip : {_todayChip, _tomorrowChip}) {
        chip->setMinimumHeight(32);
        setButtonLook(chip, ButtonLook::Chip, ColourRole::MenuBooking);
    }
    connect(_todayChip, &QPushButton::clicked, this, [this] { _setDay(false); });
    connect(_tomorrowChip, &QPushButton::clicked, this, [this] { _setDay(true); });

    _name = walkInInput(u"walkInTokenName"_s);
    _name->setInputMethodHints(Qt::ImhNoPredictiveText);
    // Names are typed in capitals at the counter as on the slips: each word starts with one.
    connect(_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        // "ravi kumar" becomes "Ravi Kumar", while capitals typed inside a word are kept. The
        // signal is textEdited, which setText() does not emit, so the correction below does not
        // call this handler again.
        QString capitalised = text;
        for (qsizetype i = 0; i < capitalised.size(); ++i) {
            if ((i == 0 || capitalised[i - 1].isSpace()) && capitalised[i].isLower())
                capitalised[i] = capitalised[i].toUpper();
        }
        if (capitalised != text) {
            // setText() puts the cursor at the end, which would disturb typing in the middle of a
            // name. Changing case one character at a time keeps the length, so the old position
            // still fits.
            const int cursor = _name->cursorPosition();
            _name->setText(capitalised);
            _name->setCursorPosition(cursor);
        }
    });

    _phone = walkInInput(u"walkInTokenPhone"_s);
    _phone->setMaxLength(10);
    _phone->setValidator(new PatientNumberInputValidator(false, _phone));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneCounter = new QLabel(u"0/10"_s);
    _phoneCounter->setObjectName(u"walkInTokenPhoneCounter"_s);
    _phoneCounter->setAlignment(Qt::AlignRight);
    setTone(_phoneCounter, ColourRole::MutedText);
    // textChanged also fires when code sets the text, so the counter stays right after the phone
    // is filled in from a patient's record.
    connect(_phone, &QLineEdit::textChanged, this,
            [this](const QString &text) { _phoneCounter->setText(u"%1/10"_s.arg(text.size())); });

    _ageField = new PatientAgeField(_ageRequired);
    _ageField->setObjectName(u"walkInTokenAge"_s);

    _demographics = new PatientDemographicsFields(false);
    _demographics->setObjectName(u"walkInTokenDemographics"_s);
    // The gender is stored for every change, but the focus moves on to the address only when it
    // was picked from the list.
    _demographics->setOnGenderChanged([this](const std::optional<QString> &gender, bool fromList) {
        _setGender(gender);
        if (fromList)
            focus(_demographics->addressInput());
    });
    _demographics->setOnAddressSubmitted([this] { _focusAfterAddress(); });

    // The autofill works on the name, phone and age inputs directly, and reaches address and
    // gender through functions because the demographics fields and `_gender` hold those. The
    // patient it previews is kept in `_previewPatient` for _book() to pass on when the patient is
    // settled.
    _autofill = new PatientBookingAutofill(
        {.service = PatientIdentityService(_setup.session.firestore),
         .businessId = _setup.day.businessId(),
         .name = _name,
         .phone = _phone,
         .age = _ageField->input(),
         .address = [this] { return _demographics->address(); },
         .setAddress = [this](const QString &text) { _demographics->setAddress(text); },
         .onPreviewPatient
         = [this](
               std::optional<PatientSelection> patient) { _previewPatient = std::move(patient); },
         .gender = [this] { return _gender; },
         .onGenderChanged = [this](std::optional<QString> gender) { _setGender(gender); }},
        _setup.session.timers);
    _autofill->setObjectName(u"walkInTokenAutofill"_s);
    setTone(_autofill, ColourRole::MutedText);

    _priorityBox = new QCheckBox(u"Emergency / VIP"_s);
    _priorityBox->setObjectName(u"walkInTokenPriority"_s);
    setTone(_priorityBox, ColourRole::Danger);
    // The tick is remembered even while the box is hidden for tomorrow; _tokenData() decides
    // whether it counts.
    connect(_priorityBox, &QCheckBox::toggled, this, [this](bool ticked) { _priority = ticked; });

    _testBox = new TestChargesBox(TestChargesBox::Style::dialog, u"walkInToken"_s,
                                  ColourRole::MenuBooking);
    QWidget *otherInfo = _buildOtherInfo();

    connect(_name, &QLineEdit::returnPressed, this, [this] { focus(_phone); });
    connect(_phone, &QLineEdit::returnPressed, this, [this] { focus(_ageField->input()); });
    _ageField->setOnSubmitted([this] { focus(_demographics->genderInput()); });

    return layout::panel(u"walkInTokenFields"_s,
                         layout::column(
                             {
                                 layout::row({_todayChip, _tomorrowChip, layout::stretch(0)}),
                                 intakeFieldLabel(u"Patient / Customer Name *"_s, _name),
                                 _name,
                                 intakeFieldLabel(u"Mobile Number *"_s, _phone),
                                 _phone,
                                 _phoneCounter,
                                 _autofill,
                                 _ageField,
                                 _demographics,
                                 _priorityBox,
                                 intakeDivider(),
                                 _testBox,
                                 otherInfo,
                                 layout::stretch(0),
                             },
                             {.spacing = 6, .margins = QMargins(4, 4, 4, 4)}));
}

// Builds the optional medical fields that the toggle folds away. Folding only hides them: what was
// typed stays in the inputs, and _tokenData() still sends it. Enter leads from the symptoms
// through the vitals, weight and blood pressure to the main button.
QWidget *WalkInTokenDialog::_buildOtherInfo()
{
    _otherInfoToggle = new QPushButton;
    _otherInfoToggle->setObjectName(u"walkInTokenOtherInfo"_s);
    setButtonLook(_otherInfoToggle, ButtonLook::Outlined);
    _otherInfoToggle->setMinimumHeight(32);
    // The handler flips only the flag. _refresh() then sets both the visibility and the arrow on
    // the button, so the two cannot disagree.
    connect(_otherInfoToggle, &QPushButton::clicked, this, [this] {
        _otherInfoExpanded = !_otherInfoExpanded;
        _refresh();
    });

    _symptoms = walkInInput(u"walkInTokenSymptoms"_s);
    _symptoms->setPlaceholderText(u"Ex: Fever, Cough, Stomach Pain..."_s);
    _symptomsRow = layout::panel(
        {},
        layout::column({intakeFieldLabel(u"Symptoms / Complaints"_s, _symptoms), _symptoms},
                       {.spacing = {}, .margins = QMargins()}));

    auto *vitals = new PatientVitalsFields;
    vitals->setLastAction(PatientVitalsFields::LastAction::Next);
    _pulse = vitals->pulseInput();
    _spo2 = vitals->spo2Input();
    _bloodSugar = vitals->bloodSugarInput();
    _rbs = vitals->rbsInput();

    _weight = walkInInput(u"walkInTokenWeight"_s);
    _weight->setValidator(new PatientNumberInputValidator(true, _weight));
    _weight->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _bp = walkInInput(u"walkInTokenBp"_s);

    _otherInfo = layout::panel(
        u"walkInTokenOtherInfoFields"_s,
        layout::column(
            {_symptomsRow, vitals,
             layout::row({layout::column({intakeFieldLabel(u"Weight (KG)"_s, _weight), _weight}),
                          layout::column({intakeFieldLabel(u"B.P. (120/80)"_s, _bp), _bp})})},
            {.spacing = {}, .margins = QMargins(0, 4, 0, 0)}));

    connect(_symptoms, &QLineEdit::returnPressed, this, [this] { focus(_pulse); });
    vitals->setOnLastSubmitted([this] { focus(_weight); });
    connect(_weight, &QLineEdit::returnPressed, this, [this] { focus(_bp); });
    connect(_bp, &QLineEdit::returnPressed, this, [this] { focus(_mainButton); });
    return layout::panel({},
                         layout::column({_otherInfoToggle, _otherInfo},
                                        {.spacing = {}, .margins = QMargins(0, 8, 0, 0)}));
}

// A focused button gets Enter first. Other keys go to QDialog, whose handling of Escape ends in
// reject() below.
void WalkInTokenDialog::keyPressEvent(QKeyEvent *event)
{
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

// Cancel, Escape and the window's close button all arrive here, so this one check keeps the user
// from closing the dialog while a booking runs.
void WalkInTokenDialog::reject()
{
    if (_booking->busy())
        return;
    QDialog::reject();
}

const TestCharges &WalkInTokenDialog::tests() const
{
    return _testBox->tests();
}

// Once accept() has set the result the dialog counts as gone, even if it is still visible.
bool WalkInTokenDialog::_shown() const
{
    return isVisible() && result() != QDialog::Accepted;
}

// False once the console is gone, when no isCurrent function was given, or when that function says
// the setup no longer applies.
bool WalkInTokenDialog::_current() const
{
    return _console && _setup.isCurrent && _setup.isCurrent();
}

QString WalkInTokenDialog::_trimmed(QLineEdit *input) const
{
    return input->text().trimmed();
}

// The one place that puts state into the widgets. Code that changes `_tomorrow`, `_gender` or
// `_otherInfoExpanded` sets the member first and then calls this, and the booking's changed signal
// calls it too. It may run at any time after construction, so it must not start or end a booking.
void WalkInTokenDialog::_refresh()
{
    const bool idle = !_booking->busy();
    setChosen(_todayChip, !_tomorrow);
    setChosen(_tomorrowChip, _tomorrow);
    _priorityBox->setVisible(!_tomorrow);
    _demographics->setGender(_gender);
    _testBox->setVisible(_diagnostic);
    _symptomsRow->setVisible(!_diagnostic);
    _otherInfo->setVisible(_otherInfoExpanded);
    _otherInfoToggle->setText((_otherInfoExpanded ? u"▾ "_s : u"▸ "_s)
                              + u"Other Medical Info (Optional)"_s);

    // While a booking runs the fields take neither clicks nor the keyboard.
    _scroll->setEnabled(idle);
    _cancel->setEnabled(idle);
    // A pending request changes what the button does as well as its label: _book() tests the same
    // hasPending() and goes to _recover().
    _mainButton->setLabel(_booking->hasPending() ? u"Recover pending token"_s : u"Book Token"_s);
    _mainButton->setBusy(_booking->busy());
    _mainButton->setEnabled(idle);
    // The autofill is switched off during a booking, so it does not change the fields that _book()
    // is comparing with what was typed.
    _autofill->setConfiguration(idle && _current());
}

void WalkInTokenDialog::_setDay(bool tomorrow)
{
    _tomorrow = tomorrow;
    _refresh();
}

void WalkInTokenDialog::_setGender(std::optional<QString> gender)
{
    _gender = std::move(gender);
    _refresh();
}

// With a test list to fill in, Enter goes on to the test's name. Otherwise it lands on the main
// button, where the next Enter books.
void WalkInTokenDialog::_focusAfterAddress()
{
    if (_diagnostic)
        focus(_testBox->nameInput());
    else
        focus(_mainButton);
}

// Input errors found before start() only show a message and set the focus. From start() on, each
// early exit with the dialog still alive has to end the attempt, through _failed() or stop(); a
// booking left busy would keep the fields disabled and make reject() refuse to close.
QCoro::Task<> WalkInTokenDialog::_book()
{
    QPointer<WalkInTokenDialog> guard {this};
    if (_booking->busy())
        co_return;
    // The outcome of a pending request is still open, so it is recovered before the fields are
    // read for another booking.
    if (_booking->hasPending()) {
        auto recovering = _recover();
        co_await recovering;
        co_return;
    }

    const QString name = _trimmed(_name);
    const QString phone = _trimmed(_phone);
    // The pattern is anchored, so the whole text must be ten digits: "9876543210" passes,
    // "987654321" does not. Without the Unicode option \d takes only the digits 0 to 9.
    static const QRegularExpression tenDigits(QRegularExpression::anchoredPattern(u"\\d{10}"_s));
    if (!tenDigits.match(phone).hasMatch()) {
        showSnackBar(this, kInvalidPhone, SnackBarKind::Error, kMessageTime);
        focus(_phone);
        co_return;
    }
    const QString age = normalizePatientNumericInput(_ageField->text()).trimmed();
    // An age is demanded here only once a name is present. With the name empty a missing age is
    // let through, and settleCounterPatient() gets `_ageRequired` itself.
    if (const std::optional<QString> error
        = validatePatientAge(age, _ageRequired && !name.isEmpty())) {
        showSnackBar(this, *error, SnackBarKind::Error, kMessageTime);
        focus(_ageField->input());
        co_return;
    }

    // The normalised age goes back into the field because canContinue below compares the field
    // with `age`. Left as typed, an age altered by normalising would look like an edit and stop
    // the booking.
    _ageField->setText(age);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _booking->start();
    // Gender and day are copied now, so the steps after the waits use what was chosen when the
    // button was pressed.
    const std::optional<QString> gender = _gender;
    const bool tomorrow = _tomorrow;
    const QString address = _demographics->address().trimmed();
    const QString businessId = _setup.day.businessId();
    // Both days are read when the button is pressed, never when the console opened: "Today"
    // is the console's own queue, which the back end refuses once that day is over.
    const std::optional<QueueDay> day = tomorrow
        ? QueueDay(businessId, businessDate(_setup.session.clock.now(), 1))
        : std::optional(_setup.day);
    if (!day) {
        _failed(std::make_exception_ptr(StateError(kBookFailed)));
        co_return;
    }
    // The vitals, tests and priority are read before the first wait and not again. Only the
    // patient's own details are replaced later, from the settled record.
    ValueMap tokenData = _tokenData(tomorrow);

    // The patient is settled for exactly what was typed; an edit meanwhile stops the booking.
    auto settling = attempt(settleCounterPatient(
        this,
        {.typed = {name, phone, age, gender, address},
         .firestore = _setup.session.firestore,
         .businessId = businessId,
         .timers = _setup.session.timers,
         .bookingDraft = _patientBookingDraft,
         .canContinue =
             [guard, name, phone, age, gender, address] {
                 // The guard is tested first because this may be called after the dialog has been
                 // destroyed. Each field is trimmed just as when it was read, so a space at the
                 // end does not count as an edit.
                 return guard && guard->_current() && guard->_trimmed(guard->_name) == name
                     && guard->_trimmed(guard->_phone) == phone
                     && guard->_ageField->text().trimmed() == age
                     && guard->_demographics->address().trimmed() == address
                     && guard->_gender == gender;
             },
         .stillShown = [guard] { return guard && guard->_shown() && guard->_current(); },
         .previewPatient = _previewPatient,
         .ageRequired = _ageRequired}));
    Outcome<std::optional<PatientSelection>> settled = co_await settling;
    // No member may be touched before this test, as the dialog can be destroyed during the wait.
    if (!guard)
        co_return;
    if (!settled) {
        _failed(settled.error());
        co_return;
    }
    const std::optional<PatientSelection> patient = std::move(settled).value();
    // Settling can end without an error and without a patient. The attempt is then stopped with no
    // message, and the form stays open for another try.
    if (!patient) {
        _booking->stop();
        co_return;
    }

    // The token carries the saved record's details, so the fields show them too.
    _name->setText(patient->name());
    _phone->setText(patient->phone());
    _ageField->setText(patient->age());
    _demographics->setAddress(patient->address());
    // An empty gender in the record becomes "none chosen", the same state as a form in which none
    // was picked.
    _gender
        = patient->gender().isEmpty() ? std::nullopt : std::optional<QString>(patient->gender());
    _refresh();
    // The last check before the request is frozen: if the dialog or its setup has gone by now,
    // nothing is sent.
    if (!_shown() || !_current()) {
        _booking->stop();
        co_return;
    }
    for (const auto &[key, value] : patient->toTokenData())
        tokenData.insert(key, value);
    // From here the booking holds its own copy of day, token data and expected address, which a
    // recovery can send again whatever the fields say by then. A refusal to freeze is reported
    // with null, as the booking carries its own failure text.
    if (!_booking->freeze({*day, tokenData, patient->expectedPatientAddress()})) {
        _failed(nullptr);
        co_return;
    }
    auto sending = _booking->send();
    const std::optional<IssuedToken> token = co_await sending;
    if (!guard)
        co_return;
    if (!token) {
        _failed(nullptr);
        co_return;
    }
    // The token exists by now, whether or not anyone is looking. If the dialog is no longer shown
    // or current, only the message and the closing are left out.
    if (_shown() && _current())
        _issued(u"✅ Token #%1 booked for %2!"_s.arg(token->tokenNumber())
                    .arg(tomorrow ? u"Tomorrow"_s : u"Today"_s));
}

// Every field is included, with an empty string for one left blank. The priority counts for today
// only: tick it, switch to Tomorrow and false is sent; switch back to Today and the tick holds
// again.
ValueMap WalkInTokenDialog::_tokenData(bool tomorrow) const
{
    using namespace TokenSchema;
    const auto key = [](QStringView field) { return field.toString(); };
    return {{key(Field::customerName), _trimmed(_name)},
            {key(Field::customerPhone), _trimmed(_phone)},
            {key(Field::isVip), _priority && !tomorrow},
            {key(Field::addedBy), _setup.addedBy},
            {key(Field::age), _ageField->text().trimmed()},
            {key(Field::gender), _gender.value_or(QString())},
            {key(Field::weight), _trimmed(_weight)},
            {key(Field::bp), _trimmed(_bp)},
            {key(Field::address), _demographics->address().trimmed()},
            {key(Field::pulse), _trimmed(_pulse)},
            {key(Field::spo2), _trimmed(_spo2)},
            {key(Field::bloodSugar), _trimmed(_bloodSugar)},
            {key(Field::rbs), _trimmed(_rbs)},
            {key(Field::symptoms), _trimmed(_symptoms)},
            {key(Field::tests), tests().toList()},
            // Kept in the frozen request for the counter's own records; the back end drops it.
            {u"totalAmount"_s, tests().total()}};
}

// Sends the pending request again for _book(). A token closes the dialog as a new booking does,
// while no token goes to _failed().
QCoro::Task<> WalkInTokenDialog::_recover()
{
    QPointer<WalkInTokenDialog> guard {this};
    // The frozen request goes out unchanged: the inputs are not read again.
    auto recovering = _booking->recover();
    const std::optional<IssuedToken> token = co_await recovering;
    if (!guard)
        co_return;
    if (token && _shown() && _current())
        _issued(u"Token #%1 is saved."_s.arg(token->tokenNumber()));
    else if (!token)
        _failed(nullptr);
}

// Takes the error of a step outside the booking, or null when the booking itself has recorded the
// failure. The message comes from the booking in both cases, so fail() has to run before
// failureText() is read.
void WalkInTokenDialog::_failed(std::exception_ptr error)
{
    // An error of its own ends the attempt here; else the booking has ended it already.
    if (error)
        _booking->fail(error);
    if (!_shown() || !_current() || !_booking->failureText())
        return;
    showSnackBar(this, *_booking->failureText(), SnackBarKind::Error, kMessageTime);
    if (const std::optional<PatientDetail> detail = invalidPatientDetail(error)) {
        // The detail serves as the index, so the order here must match the values of
        // PatientDetail. A value added to that enum needs its field here, or the access runs past
        // the array.
        const std::array<QWidget *, 3> fields {_name, _demographics->genderInput(),
                                               _demographics->addressInput()};
        // Qt gives no focus to a disabled widget, so this has to come after the attempt has ended
        // and the fields are enabled again.
        focus(fields[std::size_t(*detail)]);
    }
}

void WalkInTokenDialog::_issued(const QString &message)
{
    // The console is copied out first so that nothing after accept() reads a member, should
    // closing destroy the dialog. The message goes to the console because the dialog is closing.
    const QPointer<QWidget> console = _console;
    accept();
    showSnackBar(console.data(), message, SnackBarKind::Success, kMessageTime);
}

// `businessId` is taken by value, so the coroutine keeps its own copy across the wait. Firestore
// is held only by reference and must live until the task ends.
QCoro::Task<QString> readWalkInBookingCategory(std::reference_wrapper<Firestore> firestore,
                                               QString businessId)
{
    auto reading = readCounterBookingProfile(firestore, std::move(businessId));
    const CounterBookingProfile profile = co_await reading;
    // A malformed category ends in an exception here, so no dialog setup is built on a guessed
    // one.
    if (profile.category.malformed)
        throw StateError(UserSchema::profileMissingMessage);
    co_return profile.category.orClinic();
}

// The setup is moved into the dialog, which keeps it for its lifetime. The only value handed to
// openDialog() is true; there is no false result to tell apart.
QCoro::Task<std::optional<bool>> showWalkInTokenDialog(QWidget *parent, WalkInTokenSetup setup)
{
    auto *dialog = new WalkInTokenDialog(std::move(setup), parent);
    return openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
}

} // namespace parvelo
