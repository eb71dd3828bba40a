#include "ui/booking/staff_booking_form.h"

#include "models/accounts/phone_number.h"
#include "models/accounts/user_schema.h"
#include "models/booking/patient_intake_rules.h"
#include "models/booking/patient_schema.h"
#include "models/booking/test_charges.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_scope.h"
#include "models/payments/billing.h"
#include "models/queue/queue_schema.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_failure_text.h"
#include "services/booking/patient_booking_service.h"
#include "services/booking/patient_identity_service.h"
#include "services/business/business_access_controller.h"
#include "services/drafts/private_draft_controller.h"
#include "services/payments/payment_ledger_service.h"
#include "services/queue/queue_service.h"
#include "ui/booking/patient/ensure_patient_booking_age.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/booking/test_charge_rows.h"
#include "ui/booking/test_name_suggestions.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/palette.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kFormWidth = 640;
constexpr std::chrono::seconds kMessageTime {4};

const QString kLoadFailed
    = u"Business fees could not be loaded or are not configured correctly. Check the profile and "
      u"retry before issuing a token."_s;
const QString kInvalidPhone = u"Please enter a name and a valid 10-digit mobile number."_s;
const QString kNoAccess = u"Reopen your authorized business dashboard before booking."_s;
const QString kIssueFailed
    = u"Could not issue the token. Your entries are kept; check the connection and retry."_s;
const QString kRecoveryFailed
    = u"The previous booking is not confirmed. Retry to recover it; check the queue before "
      u"starting another booking."_s;
const QString kPendingNotice = u"पिछली बुकिंग की पुष्टि बाकी है। मुख्य बटन उसी बुकिंग का परिणाम वापस "
                               u"लाएगा; नया टोकन नहीं बनाएगा।"_s;
const QString kRestored = u"ड्राफ्ट वापस आया। मरीज और बुकिंग का दिन जाँचकर मुख्य सेव बटन दबाएँ।"_s;

/// The twelve text inputs of the form, in the draft's order.
const QStringList kTextKeys
    = {u"name"_s,  u"phone"_s, u"age"_s,        u"weight"_s, u"bp"_s,       u"address"_s,
       u"pulse"_s, u"spo2"_s,  u"bloodSugar"_s, u"rbs"_s,    u"symptoms"_s, u"testPrice"_s};

ColourRole kindColour(StaffBookingKind kind)
{
    switch (StaffBookingKind::Kind(kind)) {
    case StaffBookingKind::walkIn:
        return ColourRole::MenuBooking;
    case StaffBookingKind::vip:
        return ColourRole::MenuUrgent;
    case StaffBookingKind::emergency:
        return ColourRole::MenuPriority;
    }
    return ColourRole::Accent;
}

QString titleText(StaffBookingKind kind)
{
    switch (StaffBookingKind::Kind(kind)) {
    case StaffBookingKind::walkIn:
        return u"Walk-in Entry"_s;
    case StaffBookingKind::vip:
        return u"VIP / Priority Entry"_s;
    case StaffBookingKind::emergency:
        return u"Emergency Entry"_s;
    }
    return {};
}

QString headingText(StaffBookingKind kind)
{
    switch (StaffBookingKind::Kind(kind)) {
    case StaffBookingKind::walkIn:
        return u"Create New Walk-in Token"_s;
    case StaffBookingKind::vip:
        return u"Create VIP / Priority Token"_s;
    case StaffBookingKind::emergency:
        return u"Create Emergency / Urgent Token"_s;
    }
    return {};
}

QString buttonText(StaffBookingKind kind)
{
    switch (StaffBookingKind::Kind(kind)) {
    case StaffBookingKind::walkIn:
        return u"Generate Token"_s;
    case StaffBookingKind::vip:
        return u"Generate VIP Token"_s;
    case StaffBookingKind::emergency:
        return u"Generate Emergency Token"_s;
    }
    return {};
}

QLabel *mutedLine(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(textStyle(ColourRole::MutedText));
    return label;
}

QString recoveryFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SecureApiException &failure) {
        return failure.message();
    } catch (const StateError &failure) {
        return failure.message();
    } catch (...) {
        return kRecoveryFailed;
    }
}

} // namespace

StaffBookingForm::StaffBookingForm(SessionContext session, const ScreenOpener &screens,
                                   QString businessId, StaffBookingKind kind, QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _screens(screens)
    , _businessId(std::move(businessId))
    , _kind(kind)
{
    setObjectName(u"staffBookingForm"_s);
    const ColourRole colour = kindColour(_kind);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(u"staffBookingBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#staffBookingBar { background: %1; }"_s.arg(cssColour(colour)));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 16, 6);
    auto *back = new QPushButton(u"←"_s);
    back->setObjectName(u"staffBookingBack"_s);
    back->setToolTip(u"Back"_s);
    back->setStyleSheet(primaryButtonStyle(colour));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    barRow->addWidget(back);
    auto *title = new QLabel(titleText(_kind));
    title->setObjectName(u"staffBookingTitle"_s);
    title->setStyleSheet(textStyle(ColourRole::OnAccent));
    setTitleFont(*title, 1.3);
    barRow->addWidget(title, 1);
    layout->addWidget(bar);

    auto *body = new QWidget;
    body->setObjectName(u"staffBookingBody"_s);
    body->setAttribute(Qt::WA_StyledBackground);
    QColor shade = paletteColour(colour);
    shade.setAlpha(18);
    body->setStyleSheet(u"#staffBookingBody { background: %1; }"_s.arg(cssColour(shade)));
    _stack = new QStackedLayout(body);
    layout->addWidget(body, 1);

    _loadingPage = busyPage(u"staffBookingLoading"_s);
    _stack->addWidget(_loadingPage);

    _errorPage = new QWidget;
    _errorPage->setObjectName(u"staffBookingLoadFailed"_s);
    auto *errorColumn = new QVBoxLayout(_errorPage);
    errorColumn->addStretch();
    _errorText = new QLabel;
    _errorText->setObjectName(u"staffBookingLoadError"_s);
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(_errorText);
    auto *retry = new QPushButton(u"Retry"_s);
    retry->setObjectName(u"staffBookingRetry"_s);
    retry->setStyleSheet(outlinedButtonStyle());
    connect(retry, &QPushButton::clicked, this, [this] { detach(_fetchBusinessData()); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    _stack->addWidget(_errorPage);

    _form = _buildForm();
    _panel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &draft) { _restoreDraft(draft); }, _form);
    _panel->setObjectName(u"staffBookingDraftPanel"_s);
    _stack->addWidget(_panel);

    setFocusProxy(_input(u"name"_s));
    _form->setFocusProxy(_input(u"name"_s));
    detach(_fetchBusinessData());
}

StaffBookingForm::~StaffBookingForm()
{
    // The draft goes first, while the page still counts as shown: its last edits are written.
    if (_draftController)
        _draftController->dispose();
    if (_panel)
        _panel->setController(nullptr);
    _draftController.reset();
}

void StaffBookingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _initDraft();
}

QString StaffBookingForm::pageState() const
{
    if (_loading)
        return u"loading"_s;
    if (_loadError)
        return u"loadFailed"_s;
    if (_visitorWorkflow())
        return u"visitor"_s;
    return u"ready"_s;
}

Value StaffBookingForm::testTotal() const
{
    return _tests.total();
}

ValueMap StaffBookingForm::draftData() const
{
    return _draftData();
}

QLineEdit *StaffBookingForm::_lineInput(const QString &objectName, const QString &label,
                                        QVBoxLayout *column, int maxLength)
{
    auto *caption = new QLabel(label);
    caption->setObjectName(objectName + u"Label"_s);
    column->addWidget(caption);
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setMinimumHeight(34);
    input->setStyleSheet(inputFieldStyle(false));
    if (maxLength > 0)
        input->setMaxLength(maxLength);
    column->addWidget(input);
    return input;
}

QWidget *StaffBookingForm::_buildForm()
{
    const ColourRole colour = kindColour(_kind);
    auto *content = new QWidget;
    content->setObjectName(u"staffBookingFields"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);

    _pendingNotice = new QLabel(kPendingNotice);
    _pendingNotice->setObjectName(u"staffBookingPendingNotice"_s);
    _pendingNotice->setWordWrap(true);
    _pendingNotice->setStyleSheet(textStyle(ColourRole::Danger));
    column->addWidget(_pendingNotice);

    auto *heading = new QLabel(headingText(_kind));
    heading->setObjectName(u"staffBookingHeading"_s);
    heading->setStyleSheet(textStyle(colour));
    setTitleFont(*heading, 1.3);
    column->addWidget(heading);

    if (_kind == StaffBookingKind::walkIn) {
        _daySwitch = new QWidget;
        auto *days = new QHBoxLayout(_daySwitch);
        days->setContentsMargins(0, 0, 0, 0);
        _todayButton = new QPushButton(u"Today"_s);
        _todayButton->setObjectName(u"staffBookingToday"_s);
        _tomorrowButton = new QPushButton(u"Tomorrow"_s);
        _tomorrowButton->setObjectName(u"staffBookingTomorrow"_s);
        _todayButton->setAutoDefault(true);
        _tomorrowButton->setAutoDefault(true);
        days->addWidget(_todayButton);
        days->addWidget(_tomorrowButton);
        connect(_todayButton, &QPushButton::clicked, this, [this] { _setDay(false); });
        connect(_tomorrowButton, &QPushButton::clicked, this, [this] { _setDay(true); });
        column->addWidget(_daySwitch);
    } else {
        column->addWidget(mutedLine(
            _kind == StaffBookingKind::vip
                ? u"This token is for VIPs or priority cases. It places the patient at the front "
                  u"of the queue."_s
                : u"This token is for urgent cases (Emergency). It will place the patient at the "
                  u"front of the queue."_s,
            u"staffBookingKindNote"_s));
    }

    _feeLine = new QLabel;
    _feeLine->setObjectName(u"staffBookingFee"_s);
    column->addWidget(_feeLine);
    column->addWidget(mutedLine(
        u"Enter a mobile number to load saved patient details. Shared numbers need a person "
        u"selected. Final fees and follow-up eligibility are checked when the token is saved."_s,
        u"staffBookingNote"_s));

    const auto add = [this](const QString &key, QLineEdit *input) {
        _textInputs.push_back({key, input});
    };
    auto *name = _lineInput(u"staffBookingName"_s,
                            _kind == StaffBookingKind::vip ? u"VIP / Patient Name *"_s
                                                           : u"Patient / Customer Name *"_s,
                            column);
    add(u"name"_s, name);
    auto *phone = _lineInput(u"staffBookingPhone"_s, u"Mobile Number *"_s, column, 10);
    phone->setValidator(new PatientNumberInputValidator(false, phone));
    add(u"phone"_s, phone);

    _ageField = new PatientAgeField(true);
    column->addWidget(_ageField);
    QLineEdit *age = _ageField->input();
    add(u"age"_s, age);
    _ageField->setOnSubmitted(
        [this] { _demographics->genderInput()->setFocus(Qt::OtherFocusReason); });

    _demographics = new PatientDemographicsFields(false);
    _demographics->setOnGenderChanged([this](const std::optional<QString> &gender, bool fromList) {
        _setGender(gender);
        if (fromList)
            _demographics->addressInput()->setFocus(Qt::OtherFocusReason);
    });
    _demographics->setOnAddressSubmitted([this] { _focusAfterAddress(); });
    column->addWidget(_demographics);
    connect(_demographics->addressInput(), &QPlainTextEdit::textChanged, this,
            [this] { _recordDraft(); });

    column->addWidget(_buildTestBox());
    column->addWidget(_buildOtherInfo());
    column->addStretch();

    // The autofill watches the inputs above; it sits right under the mobile number.
    _autofill = new PatientBookingAutofill(
        {.service = PatientIdentityService(_session.firestore),
         .businessId = _businessId,
         .name = name,
         .phone = phone,
         .age = age,
         .address = [this] { return _demographics->address(); },
         .setAddress = [this](const QString &text) { _demographics->setAddress(text); },
         .onPreviewPatient
         = [this](
               std::optional<PatientSelection> patient) { _previewPatient = std::move(patient); },
         .gender = [this] { return _gender; },
         .onGenderChanged = [this](std::optional<QString> gender) { _setGender(gender); }},
        _session.timers);
    _autofill->setStyleSheet(textStyle(ColourRole::MutedText));
    column->insertWidget(column->indexOf(phone) + 1, _autofill);

    for (const TextInput &text : _textInputs)
        connect(text.input, &QLineEdit::textChanged, this, [this] { _recordDraft(); });

    // Enter walks the form in reading order; the last field reaches the main button.
    connect(name, &QLineEdit::returnPressed, this,
            [phone] { phone->setFocus(Qt::OtherFocusReason); });
    connect(phone, &QLineEdit::returnPressed, this, [age] { age->setFocus(Qt::OtherFocusReason); });

    auto *scroll = centredScrollPage(content, kFormWidth);
    auto *host = new QWidget;
    host->setObjectName(u"staffBookingFormHost"_s);
    auto *hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->addWidget(scroll, 1);
    _mainButton = new BusyButton(buttonText(_kind));
    _mainButton->setObjectName(u"staffBookingGenerate"_s);
    _mainButton->setStyleSheet(primaryButtonStyle(colour));
    _mainButton->setMinimumHeight(44);
    // Enter on the focused button presses it, as everywhere else in the program.
    _mainButton->setAutoDefault(true);
    connect(_mainButton, &QPushButton::clicked, this, [this] { detach(_generateToken()); });
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 8, 16, 12);
    buttonRow->addWidget(_mainButton);
    hostColumn->addLayout(buttonRow);
    return host;
}

QWidget *StaffBookingForm::_buildTestBox()
{
    const ColourRole colour = kindColour(_kind);
    _testBox = new QWidget;
    _testBox->setObjectName(u"staffBookingTestBox"_s);
    _testBox->setAttribute(Qt::WA_StyledBackground);
    _testBox->setStyleSheet(
        u"#staffBookingTestBox { border: 1px solid %1; border-radius: 8px; }"_s.arg(
            cssColour(colour)));
    auto *column = new QVBoxLayout(_testBox);
    column->setContentsMargins(12, 10, 12, 10);
    auto *title = new QLabel(u"Diagnostic Test & Charges"_s);
    title->setObjectName(u"staffBookingTestTitle"_s);
    title->setStyleSheet(textStyle(colour));
    setTitleFont(*title, 1.1);
    column->addWidget(title);

    auto *row = new QHBoxLayout;
    auto *nameColumn = new QVBoxLayout;
    nameColumn->addWidget(new QLabel(u"Test Name (e.g. CBC / USG)"_s));
    _testName = new QLineEdit;
    _testName->setObjectName(u"staffBookingTestName"_s);
    _testName->setMinimumHeight(34);
    _testName->setStyleSheet(inputFieldStyle(false));
    QCompleter *completer = addTestNameSuggestions(_testName);
    nameColumn->addWidget(_testName);
    row->addLayout(nameColumn, 3);

    auto *priceColumn = new QVBoxLayout;
    priceColumn->addWidget(new QLabel(u"Price (₹)"_s));
    auto *price = new QLineEdit;
    price->setObjectName(u"staffBookingTestPrice"_s);
    price->setMinimumHeight(34);
    price->setStyleSheet(inputFieldStyle(false));
    _textInputs.push_back({u"testPrice"_s, price});
    priceColumn->addWidget(price);
    row->addLayout(priceColumn, 1);

    auto *add = new QPushButton(u"Add"_s);
    add->setObjectName(u"staffBookingAddTest"_s);
    add->setStyleSheet(primaryButtonStyle(colour));
    add->setMinimumHeight(34);
    add->setAutoDefault(true);
    row->addWidget(add, 0, Qt::AlignBottom);
    column->addLayout(row);

    _testRows = new QVBoxLayout;
    column->addLayout(_testRows);
    _testTotalLine = new QLabel;
    _testTotalLine->setObjectName(u"staffBookingTestTotal"_s);
    setTitleFont(*_testTotalLine, 1.05);
    column->addWidget(_testTotalLine);

    connect(_testName, &QLineEdit::textEdited, this, [this](const QString &text) {
        _currentTestName = text;
        _recordDraft();
    });
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this, price](const QString &text) {
                _currentTestName = text;
                _recordDraft();
                price->setFocus(Qt::OtherFocusReason);
            });
    connect(_testName, &QLineEdit::returnPressed, this,
            [price] { price->setFocus(Qt::OtherFocusReason); });
    connect(price, &QLineEdit::returnPressed, this, [this] { _addTest(); });
    connect(add, &QPushButton::clicked, this, [this] { _addTest(); });
    return _testBox;
}

QWidget *StaffBookingForm::_buildOtherInfo()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 0);
    _otherInfoToggle = new QPushButton(u"Other Medical Info (Optional)"_s);
    _otherInfoToggle->setObjectName(u"staffBookingOtherInfo"_s);
    _otherInfoToggle->setStyleSheet(outlinedButtonStyle());
    column->addWidget(_otherInfoToggle);

    _otherInfo = new QWidget;
    _otherInfo->setObjectName(u"staffBookingOtherInfoFields"_s);
    auto *fields = new QVBoxLayout(_otherInfo);
    fields->setContentsMargins(0, 4, 0, 0);
    _symptomsRow = new QWidget;
    auto *symptomsColumn = new QVBoxLayout(_symptomsRow);
    symptomsColumn->setContentsMargins(0, 0, 0, 0);
    auto *symptoms
        = _lineInput(u"staffBookingSymptoms"_s, u"Symptoms / Complaints"_s, symptomsColumn);
    symptoms->setPlaceholderText(u"Ex: Fever, Cough, Stomach Pain..."_s);
    fields->addWidget(_symptomsRow);

    auto *pair = new QHBoxLayout;
    auto *weightColumn = new QVBoxLayout;
    auto *weight = _lineInput(u"staffBookingWeight"_s, u"Weight (KG)"_s, weightColumn);
    weight->setValidator(new PatientNumberInputValidator(true, weight));
    auto *bpColumn = new QVBoxLayout;
    auto *bp = _lineInput(u"staffBookingBp"_s, u"B.P. (e.g. 120/80)"_s, bpColumn);
    pair->addLayout(weightColumn);
    pair->addLayout(bpColumn);
    fields->addLayout(pair);

    auto *vitalsFields = new PatientVitalsFields;
    vitalsFields->setOnLastSubmitted([this] { _mainButton->setFocus(Qt::OtherFocusReason); });
    fields->addWidget(vitalsFields);
    const QList<QLineEdit *> vitalInputs
        = {vitalsFields->pulseInput(), vitalsFields->spo2Input(), vitalsFields->bloodSugarInput(),
           vitalsFields->rbsInput()};
    column->addWidget(_otherInfo);
    _otherInfo->hide();

    _textInputs.push_back({u"weight"_s, weight});
    _textInputs.push_back({u"bp"_s, bp});
    _textInputs.push_back({u"pulse"_s, vitalInputs[0]});
    _textInputs.push_back({u"spo2"_s, vitalInputs[1]});
    _textInputs.push_back({u"bloodSugar"_s, vitalInputs[2]});
    _textInputs.push_back({u"rbs"_s, vitalInputs[3]});
    _textInputs.push_back({u"symptoms"_s, symptoms});

    connect(_otherInfoToggle, &QPushButton::clicked, this, [this] {
        _otherInfoExpanded = !_otherInfoExpanded;
        _refresh();
    });
    const QList<QLineEdit *> chain
        = {symptoms, weight, bp, vitalInputs[0], vitalInputs[1], vitalInputs[2], vitalInputs[3]};
    for (qsizetype i = 0; i < chain.size(); ++i) {
        if (i + 1 == chain.size())
            break;
        QLineEdit *next = chain[i + 1];
        connect(chain[i], &QLineEdit::returnPressed, this,
                [next] { next->setFocus(Qt::OtherFocusReason); });
    }
    return section;
}

QLineEdit *StaffBookingForm::_input(const QString &key) const
{
    for (const TextInput &text : _textInputs) {
        if (text.key == key)
            return text.input;
    }
    return nullptr;
}

QString StaffBookingForm::_text(const QString &key) const
{
    if (key == u"address"_s)
        return _demographics->address();
    const QLineEdit *input = _input(key);
    return input ? input->text() : QString();
}

void StaffBookingForm::_setText(const QString &key, const QString &text)
{
    if (key == u"address"_s)
        _demographics->setAddress(text);
    else if (QLineEdit *input = _input(key))
        input->setText(text);
}

bool StaffBookingForm::_requiresPatientAge() const
{
    return BusinessCategory::isClinical(Value(_category)) || isDiagnosticCategory(_category);
}

bool StaffBookingForm::_diagnostic() const
{
    return isDiagnosticCategory(_category);
}

bool StaffBookingForm::_visitorWorkflow() const
{
    return BusinessCategory::usesVisitorWorkflow(Value(_category));
}

bool StaffBookingForm::_tomorrow() const
{
    return _kind == StaffBookingKind::walkIn && _dayTomorrow;
}

bool StaffBookingForm::_shown() const
{
    return BusinessAccessScope::isScreenOpen(this);
}

QCoro::Task<> StaffBookingForm::_fetchBusinessData()
{
    QPointer<StaffBookingForm> guard {this};
    _loading = true;
    _loadError.reset();
    _consultationFee.reset();
    _showState();

    std::optional<Value> profile;
    std::optional<Value> fee;
    try {
        // The id comes from the access decision; a path of another shape is never read.
        if (!PatientSchema::isValidPathId(_businessId))
            throw StateError(kLoadFailed);
        auto reading = _session.firestore.doc(UserSchema::path(_businessId)).get(Source::Server);
        const DocumentSnapshot snapshot = co_await reading;
        if (!snapshot.exists() || !snapshot.data().isMap())
            throw StateError(kLoadFailed);
        profile = snapshot.data();
        if (BusinessCategory::usesVisitorWorkflow((*profile)[u"category"]))
            fee = Value(qint64(0));
        else
            fee = BillingSettings::fromMap(*profile).consultationFee();
    } catch (...) {
        profile.reset();
    }
    if (!guard)
        co_return;
    if (profile && fee) {
        const Value &category = (*profile)[u"category"];
        _category = category.isText() ? category.text() : u"Clinic"_s;
        _consultationFee = fee;
    } else {
        _loadError = kLoadFailed;
    }
    _loading = false;
    _initDraft();
    _showState();
}

void StaffBookingForm::_showState()
{
    const QString state = pageState();
    if (state == u"loading"_s) {
        _stack->setCurrentWidget(_loadingPage);
        return;
    }
    if (state == u"loadFailed"_s) {
        _errorText->setText(_loadError.value_or(QString()));
        _stack->setCurrentWidget(_errorPage);
        return;
    }
    if (state == u"visitor"_s) {
        if (!_visitorPage) {
            ConsolePageRequest request;
            request.page = ConsolePage::VisitorBooking;
            request.businessId = _businessId;
            request.embedded = true;
            _visitorPage = _screens.page(request);
            // Without a registered form the bar's Back is still the way out.
            if (!_visitorPage)
                _visitorPage = new QWidget;
            _stack->addWidget(_visitorPage);
        }
        _stack->setCurrentWidget(_visitorPage);
        return;
    }
    _stack->setCurrentWidget(_panel);
    _refresh();
    if (!_submitting && !_issuedTokenNumber)
        _input(u"name"_s)->setFocus(Qt::OtherFocusReason);
}

void StaffBookingForm::_refresh()
{
    const ColourRole colour = kindColour(_kind);
    const bool idle = !_submitting;
    _pendingNotice->setVisible(_bookingSubmission.pendingPayload().has_value());
    if (_todayButton) {
        _todayButton->setStyleSheet(segmentStyle(!_dayTomorrow, colour));
        _tomorrowButton->setStyleSheet(segmentStyle(_dayTomorrow, colour));
    }
    _feeLine->setText(_consultationFee
                          ? u"Current consultation fee: ₹"_s + formatMoney(*_consultationFee)
                          : QString());
    _ageField->setRequired(_requiresPatientAge());
    _demographics->setGender(_gender);
    _testBox->setVisible(_diagnostic());
    _testTotalLine->setText(u"Total Bill: ₹ "_s + formatMoney(testTotal()));
    _testTotalLine->setVisible(!_tests.empty());
    _otherInfo->setVisible(_otherInfoExpanded);
    _symptomsRow->setVisible(!_diagnostic());
    _otherInfoToggle->setText((_otherInfoExpanded ? u"▾ "_s : u"▸ "_s)
                              + u"Other Medical Info (Optional)"_s);

    // While a submission runs the form takes no input at all.
    _form->findChild<QScrollArea *>()->setEnabled(idle);
    _mainButton->setBusy(_submitting);
    _mainButton->setEnabled(idle && !_issuedTokenNumber);
    _autofill->setConfiguration(idle && !_issuedTokenNumber);
}

void StaffBookingForm::_setGender(std::optional<QString> gender)
{
    _gender = std::move(gender);
    _refresh();
    _recordDraft();
}

void StaffBookingForm::_setDay(bool tomorrow)
{
    _dayTomorrow = tomorrow;
    _refresh();
    _recordDraft();
}

void StaffBookingForm::_focusAfterAddress()
{
    if (_diagnostic())
        _testName->setFocus(Qt::OtherFocusReason);
    else if (_otherInfoExpanded && !_diagnostic())
        _input(u"symptoms"_s)->setFocus(Qt::OtherFocusReason);
    else
        _mainButton->setFocus(Qt::OtherFocusReason);
}

void StaffBookingForm::_rebuildTests()
{
    fillTestChargeRows(_testRows, _tests, u"staffBooking"_s,
                       [this](int index) { _removeTest(index); });
    _refresh();
}

void StaffBookingForm::_addTest()
{
    _currentTestName = _testName->text();
    QLineEdit *price = _input(u"testPrice"_s);
    try {
        if (!_tests.add(_testName->text(), price->text()))
            return;
    } catch (const UserFacingError &error) {
        showSnackBar(this, error.message(), SnackBarKind::Error, kMessageTime);
        return;
    }
    _currentTestName.clear();
    _testName->clear();
    price->clear();
    _rebuildTests();
    _recordDraft();
    _testName->setFocus(Qt::OtherFocusReason);
}

void StaffBookingForm::_removeTest(int index)
{
    if (index < 0)
        return;
    _tests.remove(std::size_t(index));
    _rebuildTests();
    _recordDraft();
}

void StaffBookingForm::_initDraft()
{
    // The draft's access guard takes the business scope above the page: a page not on its
    // navigator yet (a load that ended before the push) waits for its first showing.
    if (_draftController || _loading || _loadError || _visitorWorkflow() || !_shown())
        return;
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!uid)
        return;
    const std::function<bool()> accessGuard
        = privateDraftAccessGuard(this, _session.auth, *uid, _businessId);
    QPointer<StaffBookingForm> page {this};
    // Held only while the page lives: the controller is disposed in the destructor, before
    // the page stops counting as alive.
    const auto mayContinue = [page, accessGuard] { return page && accessGuard(); };
    try {
        _draftController = std::make_unique<PrivateDraftController>(
            _draftData(), mayContinue,
            PrivateDraftScope(*uid, _businessId, PrivateDraftKind::staffBooking.toString(),
                              _category + u"_"_s + _kind.name(), 0),
            _session.drafts, _session.timers);
    } catch (const UserFacingError &) {
        // An identity the draft store refuses (an overlong category): the form goes on
        // without a draft.
        return;
    }
    _panel->setController(_draftController.get());
    detach(_draftController->load());
}

ValueMap StaffBookingForm::_draftData() const
{
    ValueMap draft;
    for (const QString &key : kTextKeys)
        draft.insert(key, _text(key));
    draft.insert(u"gender"_s, _gender ? Value(*_gender) : Value());
    draft.insert(u"day"_s, _dayTomorrow ? u"tomorrow"_s : u"today"_s);
    draft.insert(u"tests"_s, _tests.toList());
    draft.insert(u"currentTestName"_s, _currentTestName);
    draft.insert(u"date"_s, queueDateKey(businessDate(_session.clock.now())));
    draft.insert(u"bookingSubmission"_s, _bookingSubmission.toDraft());
    return draft;
}

void StaffBookingForm::_recordDraft()
{
    if (!_draftController || _issuedTokenNumber || _restoring)
        return;
    _draftController->record(_draftData());
}

void StaffBookingForm::_restoreDraft(const ValueMap &draft)
{
    _bookingSubmission.restore(draft[u"bookingSubmission"]);
    _restoring = true;
    for (const QString &key : kTextKeys) {
        const Value &value = draft[key];
        _setText(key, value.isText() ? value.text() : QString());
    }
    const Value &gender = draft[u"gender"];
    _gender = gender.isText() && isPatientGender(gender.text())
        ? std::optional<QString>(gender.text())
        : std::nullopt;
    _dayTomorrow = draft[u"date"] == Value(queueDateKey(businessDate(_session.clock.now())))
        && draft[u"day"] == Value(u"tomorrow"_s);
    _tests.restore(draft[u"tests"]);
    const Value &testName = draft[u"currentTestName"];
    _currentTestName = testName.isText() ? testName.text() : QString();
    _testName->setText(_currentTestName);
    _previewPatient.reset();
    _restoring = false;
    _rebuildTests();
    _recordDraft();
    showSnackBar(this, kRestored, SnackBarKind::Info, kMessageTime);
}

QCoro::Task<> StaffBookingForm::_generateToken()
{
    QPointer<StaffBookingForm> guard {this};
    const bool draftWaiting = _draftController
        && (_draftController->loading() || _draftController->pending().has_value());
    if (_submitting || draftWaiting || _issuedTokenNumber || _loading || _loadError
        || !_consultationFee)
        co_return;
    if (_bookingSubmission.pendingPayload()) {
        auto recovering = _recoverPendingBooking();
        co_await recovering;
        co_return;
    }

    const QString phone = _text(u"phone"_s).trimmed();
    if (!isValidPhone(phone)) {
        showSnackBar(this, kInvalidPhone, SnackBarKind::Info, kMessageTime);
        co_return;
    }
    const QString name = _text(u"name"_s).trimmed();
    const QString age = normalizePatientNumericInput(_text(u"age"_s).trimmed());
    _input(u"age"_s)->setText(age);
    _ageField->clearError();
    if (!name.isEmpty() || !age.isEmpty()) {
        if (!_ageField->validate()) {
            _input(u"age"_s)->setFocus(Qt::OtherFocusReason);
            co_return;
        }
    }
    const std::optional<QString> gender = _gender;
    const QString address = _text(u"address"_s).trimmed();
    const std::optional<PatientSelection> preview = _previewPatient;
    const auto canContinue = [guard, name, phone, age, gender, address] {
        return guard && BusinessAccessScope::isScreenOpen(guard)
            && guard->_text(u"name"_s).trimmed() == name
            && guard->_text(u"phone"_s).trimmed() == phone
            && guard->_text(u"age"_s).trimmed() == age && guard->_gender == gender
            && guard->_text(u"address"_s).trimmed() == address;
    };

    ValueMap tokenData;
    for (const QString &key :
         {u"pulse"_s, u"spo2"_s, u"bloodSugar"_s, u"rbs"_s, u"weight"_s, u"bp"_s, u"symptoms"_s})
        tokenData.insert(key, _text(key).trimmed());
    // A diagnostic business hides the symptoms; whatever a draft left there is not sent.
    if (_diagnostic())
        tokenData.insert(u"symptoms"_s, QString());
    tokenData.insert(u"tests"_s, _tests.toList());
    if (_kind == StaffBookingKind::emergency)
        tokenData.insert(u"isEmergency"_s, true);
    if (_kind == StaffBookingKind::vip)
        tokenData.insert(u"isVip"_s, true);
    tokenData.insert(u"paymentStatus"_s, u"unpaid"_s);
    const bool tomorrow = _tomorrow();

    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _submitting = true;
    _refresh();

    std::exception_ptr failure;
    try {
        const BusinessAccess access = BusinessAccessScope::of(this).access();
        if (!access.allowed() || !access.canControlQueue() || access.businessId() != _businessId)
            throw StateError(kNoAccess);

        auto selecting = selectPatient(
            this, TypedPatientDetails {name, phone, age, gender, address}, _session.firestore,
            _businessId, _session.timers, _patientBookingDraft, canContinue, preview, true);
        const std::optional<PatientSelection> selected = co_await selecting;
        if (!guard)
            co_return;
        std::optional<PatientSelection> patient;
        if (selected && _shown() && _requiresPatientAge()) {
            auto confirming = ensurePatientBookingAge(this, canContinue, _session.firestore, age,
                                                      name, *selected, preview);
            patient = co_await confirming;
            if (!guard)
                co_return;
        } else {
            patient = selected;
        }
        if (!patient || !_shown()) {
            _submitting = false;
            _refresh();
            co_return;
        }

        // The token carries the saved record's details, so the fields show them too.
        _input(u"name"_s)->setText(patient->name());
        _input(u"phone"_s)->setText(patient->phone());
        _input(u"age"_s)->setText(patient->age());
        _setText(u"address"_s, patient->address());
        _gender = patient->gender();

        for (const auto &[key, value] : patient->toTokenData())
            tokenData.insert(key, value);
        const ValueMap request {
            {u"businessId"_s, _businessId},
            {u"date"_s, queueDateKey(businessDate(_session.clock.now(), tomorrow ? 1 : 0))},
            {u"tokenData"_s, tokenData},
            {u"expectedPatientAddress"_s, patient->expectedPatientAddress()}};
        const ValueMap prepared = _bookingSubmission.prepare(request);
        _refresh();

        // The frozen request and its key reach the device before the request leaves it.
        _recordDraft();
        if (_draftController) {
            auto flushing = _draftController->flush();
            co_await flushing;
        }
        if (!guard)
            co_return;
        if (!_shown()) {
            _submitting = false;
            co_return;
        }

        const std::optional<QDate> date = parseQueueDateKey(prepared[u"date"].text());
        if (!date)
            throw StateError(kIssueFailed);
        QueueService queue(_session.firestore, _session.secureAction);
        auto issuing = queue.issueTokenWithReceipt(*date, prepared[u"idempotencyKey"].text(),
                                                   _businessId, prepared[u"tokenData"].map(), false,
                                                   patient->expectedPatientAddress());
        const IssuedToken token = co_await issuing;
        if (!guard)
            co_return;
        auto finishing = _issued(token);
        co_await finishing;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    _bookingSubmission.rejected(failure);
    _recordDraft();
    if (_shown()) {
        const QString text = _issuedTokenNumber
            ? u"Token #%1 is saved. Return to the dashboard to reprint it."_s.arg(
                *_issuedTokenNumber)
            : bookingFailureText(failure, kIssueFailed);
        showSnackBar(this, text, SnackBarKind::Error, kMessageTime);
    }
    _submitting = false;
    _refresh();
}

QCoro::Task<> StaffBookingForm::_recoverPendingBooking()
{
    QPointer<StaffBookingForm> guard {this};
    const std::optional<ValueMap> payload = _bookingSubmission.pendingPayload();
    if (!payload || (*payload)[u"businessId"] != Value(_businessId))
        co_return;
    _submitting = true;
    _refresh();

    std::exception_ptr failure;
    try {
        const std::optional<PendingTokenRequest> pending = readPendingTokenRequest(*payload);
        if (!pending)
            throw StateError(kRecoveryFailed);
        QueueService queue(_session.firestore, _session.secureAction);
        auto issuing = queue.issueTokenWithReceipt(pending->day, _bookingSubmission.requestId(),
                                                   _businessId, pending->tokenData, false,
                                                   pending->expectedPatientAddress);
        const IssuedToken token = co_await issuing;
        if (!guard)
            co_return;
        auto finishing = _issued(token);
        co_await finishing;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    _bookingSubmission.rejected(failure);
    _recordDraft();
    if (_shown())
        showSnackBar(this, recoveryFailureText(failure), SnackBarKind::Info, kMessageTime);
    _submitting = false;
    _refresh();
}

QCoro::Task<> StaffBookingForm::_issued(IssuedToken token)
{
    QPointer<StaffBookingForm> guard {this};
    _issuedTokenNumber = token.tokenNumber();
    // The request is answered: nothing is left to recover while the receipt is open.
    _bookingSubmission.succeeded();
    if (_draftController) {
        auto completing = _draftController->complete();
        co_await completing;
    }
    if (!guard || !_shown())
        co_return;
    _submitting = false;
    _refresh();
    auto service = std::make_shared<PaymentLedgerService>(
        _session.firestore, _session.auth, _session.timers, _session.clock, _session.secureAction);
    auto receipt = showStaffBookingReceipt(this, _kind, std::move(service), std::move(token),
                                           _session.timers);
    co_await receipt;
    if (!guard || !_shown())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    for (QWidget *page = this; page; page = page->parentWidget()) {
        if (navigator->currentPage() == page) {
            navigator->pop();
            co_return;
        }
    }
}

} // namespace parvelo
