/*
 * Builds the staff booking form's inputs, keeps them in step with the form's state and converts
 * them to and from drafts and token data. `_textInputs` ties each line edit to a draft member, and
 * draft(), restore() and the edited() connections all walk that list. Gender and day live in
 * members of their own, and _refresh() carries them, together with the `State` from setState(),
 * into the widgets. Changes by the user are announced through edited() and a press of the main
 * button through generateRequested(); the booking itself is left to whoever listens.
 */
#include "ui/booking/staff_booking_fields.h"

#include "models/billing/billing.h"
#include "models/queue/token_schema.h"
#include "services/booking/patient/patient_identity_service.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/booking/test_charges_box.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kFieldsWidth = 640;

// Says in Hindi that the previous booking is still unconfirmed, and that the main button will
// bring back that booking's result and not create a new token.
const QString kPendingNotice = u"पिछली बुकिंग की पुष्टि बाकी है। मुख्य बटन उसी बुकिंग का परिणाम वापस "
                               u"लाएगा; नया टोकन नहीं बनाएगा।"_s;

// The palette belongs to the screens, which is why the kinds' colours are not among their
// traits. In the order of StaffBookingKind::Kind.
constexpr std::array<ColourRole, StaffBookingKind::values.size()> kKindColours {
    ColourRole::MenuBooking, ColourRole::MenuUrgent, ColourRole::MenuPriority};

QLabel *mutedFieldsLine(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    // Plain text keeps QLabel from reading markup into the text, which its default automatic
    // format could do.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    setTone(label, ColourRole::MutedText);
    return label;
}

/// A line input and the caption above it.
struct CaptionedInput
{
    QLabel *caption = nullptr;
    QLineEdit *input = nullptr;
};

// The caption's object name is derived from the input's: "staffBookingPhone" gives
// "staffBookingPhoneLabel". A `maxLength` of 0 leaves QLineEdit's own limit in place. Both widgets
// come back without a parent, so the caller has to put them into a layout.
CaptionedInput captionedInput(const QString &objectName, const QString &label, int maxLength = 0)
{
    auto *caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    caption->setObjectName(objectName + u"Label"_s);
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setMinimumHeight(34);
    setFieldLook(input);
    if (maxLength > 0)
        input->setMaxLength(maxLength);
    return {caption, input};
}

void focusField(QWidget *widget)
{
    // With this reason a QLineEdit does not select its whole text, as it would when reached by
    // Tab.
    widget->setFocus(Qt::OtherFocusReason);
}

} // namespace

ColourRole staffBookingColour(StaffBookingKind kind)
{
    return kKindColours[std::size_t(kind.index())];
}

// The order of construction matters. The autofill takes pointers to the name, phone and age
// inputs, so those come first, and `_textInputs` must be complete before the loop that connects it
// to edited(). Callbacks that name a widget created further down are fine, because they read the
// member when they run, not when they are set.
StaffBookingFields::StaffBookingFields(StaffBookingKind kind, Firestore &firestore,
                                       QString businessId, TimerFactory &timers, QWidget *parent)
    : QWidget(parent)
    , _kind(kind)
{
    setObjectName(u"staffBookingFormHost"_s);
    const StaffBookingTraits &traits = _kind.traits();
    const ColourRole colour = staffBookingColour(_kind);

    _pendingNotice = new QLabel(kPendingNotice);
    _pendingNotice->setObjectName(u"staffBookingPendingNotice"_s);
    _pendingNotice->setWordWrap(true);
    setTone(_pendingNotice, ColourRole::Danger);

    auto *heading = new QLabel(traits.heading.toString());
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(u"staffBookingHeading"_s);
    setTone(heading, colour);
    setTitleFont(*heading, 1.3);

    // Only a kind that picks a day gets the two buttons. For the others both pointers stay null,
    // which _refresh() tests for, and the kind's note takes the place of the switch.
    QWidget *dayLine = nullptr;
    if (traits.picksDay) {
        _todayButton = new QPushButton(u"Today"_s);
        _todayButton->setObjectName(u"staffBookingToday"_s);
        _tomorrowButton = new QPushButton(u"Tomorrow"_s);
        _tomorrowButton->setObjectName(u"staffBookingTomorrow"_s);
        for (QPushButton *day : {_todayButton, _tomorrowButton}) {
            setButtonLook(day, ButtonLook::Segment, colour);
            day->setAutoDefault(true);
        }
        connect(_todayButton, &QPushButton::clicked, this, [this] { _setDay(false); });
        connect(_tomorrowButton, &QPushButton::clicked, this, [this] { _setDay(true); });
        dayLine = layout::panel(QString(),
                                layout::row({_todayButton, _tomorrowButton},
                                            {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));
    } else {
        dayLine = mutedFieldsLine(traits.note.toString(), u"staffBookingKindNote"_s);
    }

    _feeLine = new QLabel;
    _feeLine->setTextFormat(Qt::PlainText);
    _feeLine->setObjectName(u"staffBookingFee"_s);

    const CaptionedInput name = captionedInput(u"staffBookingName"_s, traits.nameLabel.toString());
    _name = name.input;
    // An entry here is all a text field needs to be saved, restored and watched for edits. A line
    // edit left out of the list would be lost from the draft without any error.
    _textInputs.push_back({&StaffBookingDraft::name, _name});
    const CaptionedInput phone = captionedInput(u"staffBookingPhone"_s, u"Mobile Number *"_s, 10);
    _phone = phone.input;
    // The limit of 10 characters comes from captionedInput(); the validator is the whole-number
    // kind, as for the pulse.
    _phone->setValidator(new PatientNumberInputValidator(false, _phone));
    _textInputs.push_back({&StaffBookingDraft::phone, _phone});

    _ageField = new PatientAgeField(true);
    QLineEdit *age = _ageField->input();
    _textInputs.push_back({&StaffBookingDraft::age, age});
    _ageField->setOnSubmitted([this] { focusField(_demographics->genderInput()); });

    _demographics = new PatientDemographicsFields(false);
    // Every gender change is stored, but only a choice from the list moves the keyboard on to the
    // address, so a change from elsewhere does not pull the focus away.
    _demographics->setOnGenderChanged([this](const std::optional<QString> &gender, bool fromList) {
        _setGender(gender);
        if (fromList)
            focusField(_demographics->addressInput());
    });
    _demographics->setOnAddressSubmitted([this] { _focusAfterAddress(); });
    // The address is a multi-line editor and cannot stand in `_textInputs`, so it is connected
    // here and handled separately in draft() and restore().
    connect(_demographics->addressInput(), &QPlainTextEdit::textChanged, this,
            &StaffBookingFields::edited);

    _testBox = new TestChargesBox(TestChargesBox::Style::page, u"staffBooking"_s, colour);
    // The price being typed is part of the draft like any other text; the list of tests and the
    // current test name are saved through the box itself.
    _textInputs.push_back({&StaffBookingDraft::testPrice, _testBox->priceInput()});
    connect(_testBox, &TestChargesBox::changed, this, &StaffBookingFields::edited);
    // Has to run before the loop over `_textInputs` below, since it appends the seven medical
    // inputs to that list.
    QWidget *otherInfo = _buildOtherInfo();

    // The autofill watches the inputs above; it sits right under the mobile number.
    _autofill = new PatientBookingAutofill(
        {.service = PatientIdentityService(firestore),
         .businessId = std::move(businessId),
         .name = _name,
         .phone = _phone,
         .age = age,
         .address = [this] { return _demographics->address(); },
         .setAddress = [this](const QString &text) { _demographics->setAddress(text); },
         .onPreviewPatient
         = [this](
               std::optional<PatientSelection> patient) { _previewPatient = std::move(patient); },
         .gender = [this] { return _gender; },
         .onGenderChanged = [this](std::optional<QString> gender) { _setGender(gender); }},
        timers);
    setTone(_autofill, ColourRole::MutedText);

    // Covers the medical inputs too, whether or not their section is unfolded.
    for (const TextInput &text : _textInputs)
        connect(text.input, &QLineEdit::textChanged, this, &StaffBookingFields::edited);

    // Enter walks the form in reading order; the last field reaches the main button.
    connect(_name, &QLineEdit::returnPressed, this, [this] { focusField(_phone); });
    // Only these two steps are wired here. From the age on, the age field, the demographics fields
    // and _focusAfterAddress() pass the keyboard along through their callbacks.
    connect(_phone, &QLineEdit::returnPressed, this, [age] { focusField(age); });

    _mainButton = new BusyButton(traits.buttonText.toString());
    _mainButton->setObjectName(u"staffBookingGenerate"_s);
    setButtonLook(_mainButton, ButtonLook::Primary, colour);
    _mainButton->setMinimumHeight(44);
    // Enter on the focused button presses it, as everywhere else in the program.
    _mainButton->setAutoDefault(true);
    // One signal serves both a new booking and the recovery of a pending one; the listener has to
    // tell them apart.
    connect(_mainButton, &QPushButton::clicked, this, &StaffBookingFields::generateRequested);

    _scroll = centredScrollPage(
        layout::panel(
            u"staffBookingFields"_s,
            layout::column(
                {_pendingNotice, heading, dayLine, _feeLine,
                 mutedFieldsLine(u"Enter a mobile number to load saved patient details. Shared "
                                 u"numbers need a person selected. Final fees and follow-up "
                                 u"eligibility are checked when the token is saved."_s,
                                 u"staffBookingNote"_s),
                 name.caption, name.input, phone.caption, phone.input, _autofill, _ageField,
                 _demographics, _testBox, otherInfo, layout::stretch()},
                {.spacing = 6, .margins = QMargins(16, 16, 16, 16)})),
        kFieldsWidth);
    // The button sits outside the scroll area, so it stays in view while the fields scroll, and
    // disabling `_scroll` does not disable it. That is why _refresh() sets the two separately.
    layout::set(this,
                layout::column({layout::Item(_scroll).stretched(1),
                                layout::row({_mainButton},
                                            {.spacing = {}, .margins = QMargins(16, 8, 16, 12)})},
                               {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));
    setFocusProxy(_name);
    // Comes last because _refresh() touches nearly all the widgets made above. It shows the
    // default `State` until the form calls setState().
    _refresh();
}

// Returns the toggle and the folding section as one widget and, on the way, registers the medical
// inputs in `_textInputs`. The symptoms have a row of their own so that a diagnostic business can
// hide them without hiding the rest.
QWidget *StaffBookingFields::_buildOtherInfo()
{
    _otherInfoToggle = new QPushButton(u"Other Medical Info (Optional)"_s);
    _otherInfoToggle->setObjectName(u"staffBookingOtherInfo"_s);
    setButtonLook(_otherInfoToggle, ButtonLook::Outlined);

    const CaptionedInput symptoms
        = captionedInput(u"staffBookingSymptoms"_s, u"Symptoms / Complaints"_s);
    _symptoms = symptoms.input;
    _symptoms->setPlaceholderText(u"Ex: Fever, Cough, Stomach Pain..."_s);
    _symptomsRow = layout::panel(QString(),
                                 layout::column({symptoms.caption, _symptoms},
                                                {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));

    const CaptionedInput weight = captionedInput(u"staffBookingWeight"_s, u"Weight (KG)"_s);
    weight.input->setValidator(new PatientNumberInputValidator(true, weight.input));
    const CaptionedInput bp = captionedInput(u"staffBookingBp"_s, u"B.P. (e.g. 120/80)"_s);

    auto *vitals = new PatientVitalsFields;
    // The vitals offer their last input's Enter through this callback, so the chain below needs no
    // connection for the RBS.
    vitals->setOnLastSubmitted([this] { focusField(_mainButton); });

    _otherInfo
        = layout::panel(u"staffBookingOtherInfoFields"_s,
                        layout::column({_symptomsRow,
                                        layout::row({layout::column({weight.caption, weight.input}),
                                                     layout::column({bp.caption, bp.input})}),
                                        vitals},
                                       {.spacing = {}, .margins = QMargins(0, 4, 0, 0)}));
    _otherInfo->hide();
    auto *section = layout::panel(QString(),
                                  layout::column({_otherInfoToggle, _otherInfo},
                                                 {.spacing = {}, .margins = QMargins(0, 8, 0, 0)}));

    const std::array<TextInput, 7> inputs {{
        {&StaffBookingDraft::symptoms, _symptoms},
        {&StaffBookingDraft::weight, weight.input},
        {&StaffBookingDraft::bp, bp.input},
        {&StaffBookingDraft::pulse, vitals->pulseInput()},
        {&StaffBookingDraft::spo2, vitals->spo2Input()},
        {&StaffBookingDraft::bloodSugar, vitals->bloodSugarInput()},
        {&StaffBookingDraft::rbs, vitals->rbsInput()},
    }};
    // Enter steps through them in this order, which is also the order they are shown in.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        _textInputs.push_back(inputs[i]);
        if (i + 1 < inputs.size()) {
            QLineEdit *next = inputs[i + 1].input;
            connect(inputs[i].input, &QLineEdit::returnPressed, this, [next] { focusField(next); });
        }
    }
    // Folding is a matter of view and not part of the draft, so it refreshes the widgets without
    // emitting edited(). Text in a folded section is still saved and sent.
    connect(_otherInfoToggle, &QPushButton::clicked, this, [this] {
        _otherInfoExpanded = !_otherInfoExpanded;
        _refresh();
    });
    return section;
}

// Replaces the whole state, so a member the caller leaves out falls back to its default and does
// not keep its former value. What is typed stays as it is.
void StaffBookingFields::setState(const State &state)
{
    _state = state;
    _refresh();
}

QString StaffBookingFields::address() const
{
    return _demographics->address();
}

bool StaffBookingFields::tomorrow() const
{
    // restore() sets `_dayTomorrow` whatever the kind, so the kind is tested here; one without a
    // day switch reports today even if the flag is set.
    return _kind.traits().picksDay && _dayTomorrow;
}

const TestCharges &StaffBookingFields::tests() const
{
    return _testBox->tests();
}

StaffBookingDraft StaffBookingFields::draft() const
{
    StaffBookingDraft draft;
    // Texts are copied exactly as typed, blanks included, so that restore() can put them back
    // unchanged. Trimming is left to tokenData().
    for (const TextInput &text : _textInputs)
        draft.*text.field = text.input->text();
    draft.address = _demographics->address();
    draft.gender = _gender;
    draft.tomorrow = _dayTomorrow;
    draft.tests = Value(_testBox->tests().toList());
    draft.currentTestName = _testBox->currentTestName();
    return draft;
}

// The day comes from `tomorrow`; the draft's own flag is not read. That leaves it to the caller to
// work out which day an older draft now means.
void StaffBookingFields::restore(const StaffBookingDraft &draft, bool tomorrow)
{
    // Blocks only the signals of this object, up to the end of the function. The inputs still emit
    // theirs, so whatever listens to them directly follows the new text, while edited() stays
    // silent and the draft just read does not count as a change.
    const QSignalBlocker quiet(this);
    for (const TextInput &text : _textInputs)
        text.input->setText(draft.*text.field);
    _demographics->setAddress(draft.address);
    _gender = draft.gender;
    _dayTomorrow = tomorrow;
    _testBox->restore(draft.tests, draft.currentTestName);
    // draft() saves no preview patient, so the one found for the earlier inputs must not stay
    // beside the restored ones.
    _previewPatient.reset();
    _refresh();
}

// Holds the medical texts, the tests, the priority flags and the payment status. Name, phone, age,
// gender and address are not included, so the caller has to supply them.
ValueMap StaffBookingFields::tokenData() const
{
    using namespace TokenSchema;
    const StaffBookingDraft typed = draft();
    // The entries point into `typed`, which therefore has to be a named local that lives as long
    // as the loop.
    const std::array<std::pair<QStringView, const QString *>, 7> medical {{
        {Field::pulse, &typed.pulse},
        {Field::spo2, &typed.spo2},
        {Field::bloodSugar, &typed.bloodSugar},
        {Field::rbs, &typed.rbs},
        {Field::weight, &typed.weight},
        {Field::bp, &typed.bp},
        {Field::symptoms, &typed.symptoms},
    }};
    ValueMap token;
    // An empty input is sent as an empty string and not left out; " 98 " becomes "98".
    for (const auto &[field, text] : medical)
        token.insert(field.toString(), text->trimmed());
    // A diagnostic business hides the symptoms; whatever a draft left there is not sent.
    if (_state.diagnostic)
        token.insert(Field::symptoms.toString(), QString());
    token.insert(Field::tests.toString(), _testBox->tests().toList());
    // The two flags are written only when true, so an ordinary booking carries neither key.
    if (_kind.traits().isEmergency)
        token.insert(Field::isEmergency.toString(), true);
    if (_kind.traits().isVip)
        token.insert(Field::isVip.toString(), true);
    token.insert(Field::paymentStatus.toString(), u"unpaid"_s);
    return token;
}

// Unlike restore(), this leaves signals on, so each text that really changes emits edited(). The
// gender is assigned directly and reaches its widget through _refresh().
void StaffBookingFields::showPatient(const PatientSelection &patient)
{
    _name->setText(patient.name());
    _phone->setText(patient.phone());
    _ageField->input()->setText(patient.age());
    _demographics->setAddress(patient.address());
    _gender = patient.gender();
    _refresh();
}

void StaffBookingFields::focusDetail(PatientDetail detail)
{
    // Indexed by the value of `detail`, so the order here must stay that of PatientDetail; a new
    // detail needs an entry at its own place.
    const std::array<QWidget *, 3> inputs {_name, _demographics->genderInput(),
                                           _demographics->addressInput()};
    focusField(inputs[std::size_t(detail)]);
}

// The one place where `_state`, the gender, the day and the folding become visible. Code that
// changes one of them calls this afterwards, or the widgets go on showing the old value.
void StaffBookingFields::_refresh()
{
    const bool idle = !_state.busy;
    _pendingNotice->setVisible(_state.pending);
    // The two buttons are created together, so testing one of them covers both.
    if (_todayButton) {
        setChosen(_todayButton, !_dayTomorrow);
        setChosen(_tomorrowButton, _dayTomorrow);
    }
    // An unknown fee empties the line, so a fee shown earlier does not linger.
    _feeLine->setText(_state.consultationFee
                          ? u"Current consultation fee: ₹"_s + formatMoney(*_state.consultationFee)
                          : QString());
    _ageField->setRequired(_state.requiresAge);
    _demographics->setGender(_gender);
    _testBox->setVisible(_state.diagnostic);
    _otherInfo->setVisible(_otherInfoExpanded);
    _symptomsRow->setVisible(!_state.diagnostic);
    _otherInfoToggle->setText((_otherInfoExpanded ? u"▾ "_s : u"▸ "_s)
                              + u"Other Medical Info (Optional)"_s);

    // While a submission runs the form takes no input at all.
    _scroll->setEnabled(idle);
    _mainButton->setBusy(_state.busy);
    // Once a token is issued the button and the autofill go off while the fields stay enabled:
    // busy = false with issued = true gives an enabled `_scroll` and a disabled button.
    _mainButton->setEnabled(idle && !_state.issued);
    _autofill->setConfiguration(idle && !_state.issued);
}

// Shared by the gender list and the autofill. The signal comes last, so a listener that calls
// draft() already gets the new gender.
void StaffBookingFields::_setGender(std::optional<QString> gender)
{
    _gender = std::move(gender);
    _refresh();
    Q_EMIT edited();
}

// Emits edited() even when the day already chosen is clicked again.
void StaffBookingFields::_setDay(bool tomorrow)
{
    _dayTomorrow = tomorrow;
    _refresh();
    Q_EMIT edited();
}

// Picks the next field that is actually shown. The diagnostic case is tested first because the
// symptoms are hidden there even with the section unfolded; with the section folded, Enter goes
// straight to the main button.
void StaffBookingFields::_focusAfterAddress()
{
    if (_state.diagnostic)
        focusField(_testBox->nameInput());
    else if (_otherInfoExpanded)
        focusField(_symptoms);
    else
        focusField(_mainButton);
}

} // namespace parvelo
