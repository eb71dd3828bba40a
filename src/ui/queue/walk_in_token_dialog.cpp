#include "ui/queue/walk_in_token_dialog.h"

#include "models/accounts/user_schema.h"
#include "models/booking/patient_intake_rules.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/payments/billing.h"
#include "models/queue/queue_day.h"
#include "models/queue/queue_schema.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_failure_text.h"
#include "services/booking/patient_booking_service.h"
#include "services/booking/patient_identity_service.h"
#include "services/business/business_access_controller.h"
#include "services/queue/queue_service.h"
#include "ui/booking/patient/ensure_patient_booking_age.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/booking/test_charge_rows.h"
#include "ui/booking/test_name_suggestions.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/theme/palette.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/enter_presses_focus.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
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
const QString kNoAccess = u"Reopen your authorized business dashboard before booking."_s;
const QString kBookFailed = u"Could not book the token. Please try again."_s;
const QString kRecoveryFailed = u"The previous booking is not confirmed. Retry to recover it."_s;
const QString kProfileMissing = u"Business profile was not found."_s;

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(u"color: %1;"_s.arg(cssColour(paletteColour(ColourRole::Outline))));
    return line;
}

QString recoveryFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SecureApiException &failure) {
        return failure.message();
    } catch (...) {
        return kRecoveryFailed;
    }
}

void focus(QWidget *widget)
{
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}

} // namespace

WalkInTokenDialog::WalkInTokenDialog(WalkInTokenSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _console(parent)
    , _diagnostic(isDiagnosticCategory(_setup.category))
    , _ageRequired(BusinessCategory::isClinical(Value(_setup.category)) || _diagnostic)
{
    setObjectName(u"walkInTokenDialog"_s);
    setWindowTitle(u"Generate New Token"_s);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);

    auto *title = new QLabel(u"Generate New Token"_s);
    title->setObjectName(u"walkInTokenTitle"_s);
    setTitleFont(*title, 1.25);
    column->addWidget(title);

    _scroll = new QScrollArea;
    _scroll->setObjectName(u"walkInTokenScroll"_s);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_buildContent());
    column->addWidget(_scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    _cancel = new QPushButton(u"Cancel"_s);
    _cancel->setObjectName(u"walkInTokenCancel"_s);
    _cancel->setStyleSheet(outlinedButtonStyle());
    _cancel->setMinimumSize(96, 36);
    connect(_cancel, &QPushButton::clicked, this, &WalkInTokenDialog::reject);
    actions->addWidget(_cancel);
    _mainButton = new BusyButton(u"Book Token"_s);
    _mainButton->setObjectName(u"walkInTokenBook"_s);
    _mainButton->setStyleSheet(primaryButtonStyle(ColourRole::MenuBooking));
    _mainButton->setMinimumSize(160, 36);
    connect(_mainButton, &QPushButton::clicked, this, [this] { detach(_book()); });
    actions->addWidget(_mainButton);
    column->addLayout(actions);
    // Enter on a focused button presses it; Enter in an input only moves on (keyPressEvent).
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }

    // 500 logical pixels where the window leaves room for them, else as wide as it allows.
    const QWidget *window = parent ? parent->window() : nullptr;
    const int windowWidth = window ? window->width() : 1024;
    const int width = windowWidth > 600 ? kContentWidth : std::max(280, windowWidth - 48);
    _scroll->widget()->setMinimumWidth(width);
    _scroll->setMinimumWidth(width + 24);
    const int windowHeight = window ? window->height() : 768;
    resize(width + 48, std::max(360, std::min(720, windowHeight - 40)));

    _refresh();
    focus(_name);
}

WalkInTokenDialog::~WalkInTokenDialog() = default;

QLineEdit *WalkInTokenDialog::_lineInput(const QString &objectName, const QString &label,
                                         QVBoxLayout *column)
{
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setMinimumHeight(34);
    input->setStyleSheet(inputFieldStyle(false));
    column->addWidget(intakeFieldLabel(label, input));
    column->addWidget(input);
    return input;
}

QWidget *WalkInTokenDialog::_buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(u"walkInTokenFields"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(6);

    auto *days = new QHBoxLayout;
    _todayChip = new QPushButton(u"Today"_s);
    _todayChip->setObjectName(u"walkInTokenToday"_s);
    _tomorrowChip = new QPushButton(u"Tomorrow"_s);
    _tomorrowChip->setObjectName(u"walkInTokenTomorrow"_s);
    for (QPushButton *chip : {_todayChip, _tomorrowChip}) {
        chip->setMinimumHeight(32);
        days->addWidget(chip);
    }
    days->addStretch();
    connect(_todayChip, &QPushButton::clicked, this, [this] { _setDay(false); });
    connect(_tomorrowChip, &QPushButton::clicked, this, [this] { _setDay(true); });
    column->addLayout(days);

    _name = _lineInput(u"walkInTokenName"_s, u"Patient / Customer Name *"_s, column);
    _name->setInputMethodHints(Qt::ImhNoPredictiveText);
    // Names are typed in capitals at the counter as on the slips: each word starts with one.
    connect(_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        QString capitalised = text;
        for (qsizetype i = 0; i < capitalised.size(); ++i) {
            if ((i == 0 || capitalised[i - 1].isSpace()) && capitalised[i].isLower())
                capitalised[i] = capitalised[i].toUpper();
        }
        if (capitalised != text) {
            const int cursor = _name->cursorPosition();
            _name->setText(capitalised);
            _name->setCursorPosition(cursor);
        }
    });

    _phone = _lineInput(u"walkInTokenPhone"_s, u"Mobile Number *"_s, column);
    _phone->setMaxLength(10);
    _phone->setValidator(new PatientNumberInputValidator(false, _phone));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneCounter = new QLabel(u"0/10"_s);
    _phoneCounter->setObjectName(u"walkInTokenPhoneCounter"_s);
    _phoneCounter->setAlignment(Qt::AlignRight);
    _phoneCounter->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(_phoneCounter);
    connect(_phone, &QLineEdit::textChanged, this,
            [this](const QString &text) { _phoneCounter->setText(u"%1/10"_s.arg(text.size())); });

    _ageField = new PatientAgeField(_ageRequired);
    _ageField->setObjectName(u"walkInTokenAge"_s);
    column->addWidget(_ageField);

    _demographics = new PatientDemographicsFields(false);
    _demographics->setObjectName(u"walkInTokenDemographics"_s);
    _demographics->setOnGenderChanged([this](const std::optional<QString> &gender, bool fromList) {
        _setGender(gender);
        if (fromList)
            focus(_demographics->addressInput());
    });
    _demographics->setOnAddressSubmitted([this] { _focusAfterAddress(); });
    column->addWidget(_demographics);

    _autofill = new PatientBookingAutofill(
        {.service = PatientIdentityService(_setup.session.firestore),
         .businessId = _setup.businessId,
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
    _autofill->setStyleSheet(textStyle(ColourRole::MutedText));
    column->insertWidget(column->indexOf(_phoneCounter) + 1, _autofill);

    _priorityBox = new QCheckBox(u"Emergency / VIP"_s);
    _priorityBox->setObjectName(u"walkInTokenPriority"_s);
    _priorityBox->setStyleSheet(textStyle(ColourRole::Danger));
    connect(_priorityBox, &QCheckBox::toggled, this, [this](bool ticked) { _priority = ticked; });
    column->addWidget(_priorityBox);
    column->addWidget(divider());

    column->addWidget(_buildTestBox());
    column->addWidget(_buildOtherInfo());
    column->addStretch();

    connect(_name, &QLineEdit::returnPressed, this, [this] { focus(_phone); });
    connect(_phone, &QLineEdit::returnPressed, this, [this] { focus(_ageField->input()); });
    _ageField->setOnSubmitted([this] { focus(_demographics->genderInput()); });
    return content;
}

QWidget *WalkInTokenDialog::_buildTestBox()
{
    _testBox = new QWidget;
    _testBox->setObjectName(u"walkInTokenTestBox"_s);
    _testBox->setAttribute(Qt::WA_StyledBackground);
    _testBox->setStyleSheet(
        u"#walkInTokenTestBox { border: 1px solid %1; border-radius: 8px; }"_s.arg(
            cssColour(paletteColour(ColourRole::Outline))));
    auto *column = new QVBoxLayout(_testBox);
    column->setContentsMargins(12, 10, 12, 10);
    auto *title = new QLabel(u"Test & Charges"_s);
    title->setObjectName(u"walkInTokenTestTitle"_s);
    setTitleFont(*title, 1.05);
    column->addWidget(title);

    auto *row = new QHBoxLayout;
    auto *nameColumn = new QVBoxLayout;
    _testName = _lineInput(u"walkInTokenTestName"_s, u"Test Name (e.g. CBC)"_s, nameColumn);
    QCompleter *completer = addTestNameSuggestions(_testName);
    row->addLayout(nameColumn, 3);
    auto *priceColumn = new QVBoxLayout;
    _testPrice = _lineInput(u"walkInTokenTestPrice"_s, u"Price (₹)"_s, priceColumn);
    _testPrice->setValidator(new PatientNumberInputValidator(true, _testPrice));
    _testPrice->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addLayout(priceColumn, 1);
    auto *add = new QPushButton(u"Add"_s);
    add->setObjectName(u"walkInTokenAddTest"_s);
    add->setStyleSheet(primaryButtonStyle(ColourRole::MenuBooking));
    add->setMinimumHeight(34);
    row->addWidget(add, 0, Qt::AlignBottom);
    column->addLayout(row);

    _testList = new QWidget;
    auto *list = new QVBoxLayout(_testList);
    list->setContentsMargins(0, 0, 0, 0);
    list->addWidget(divider());
    _testRows = new QVBoxLayout;
    list->addLayout(_testRows);
    list->addWidget(divider());
    _testTotal = new QLabel;
    _testTotal->setObjectName(u"walkInTokenTestTotal"_s);
    setTitleFont(*_testTotal, 1.0);
    list->addWidget(_testTotal);
    column->addWidget(_testList);

    connect(_testName, &QLineEdit::textEdited, this,
            [this](const QString &text) { _currentTestName = text; });
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &text) {
                _currentTestName = text;
                focus(_testPrice);
            });
    connect(_testName, &QLineEdit::returnPressed, this, [this] { focus(_testPrice); });
    connect(_testPrice, &QLineEdit::returnPressed, this, [this] { _testPrice->clearFocus(); });
    connect(add, &QPushButton::clicked, this, [this] { _addTest(); });
    return _testBox;
}

QWidget *WalkInTokenDialog::_buildOtherInfo()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 0);
    _otherInfoToggle = new QPushButton;
    _otherInfoToggle->setObjectName(u"walkInTokenOtherInfo"_s);
    _otherInfoToggle->setStyleSheet(outlinedButtonStyle());
    _otherInfoToggle->setMinimumHeight(32);
    column->addWidget(_otherInfoToggle);
    connect(_otherInfoToggle, &QPushButton::clicked, this, [this] {
        _otherInfoExpanded = !_otherInfoExpanded;
        _refresh();
    });

    _otherInfo = new QWidget;
    _otherInfo->setObjectName(u"walkInTokenOtherInfoFields"_s);
    auto *fields = new QVBoxLayout(_otherInfo);
    fields->setContentsMargins(0, 4, 0, 0);
    _symptomsRow = new QWidget;
    auto *symptomsColumn = new QVBoxLayout(_symptomsRow);
    symptomsColumn->setContentsMargins(0, 0, 0, 0);
    _symptoms = _lineInput(u"walkInTokenSymptoms"_s, u"Symptoms / Complaints"_s, symptomsColumn);
    _symptoms->setPlaceholderText(u"Ex: Fever, Cough, Stomach Pain..."_s);
    fields->addWidget(_symptomsRow);

    auto *vitals = new PatientVitalsFields;
    vitals->setLastAction(PatientVitalsFields::LastAction::Next);
    fields->addWidget(vitals);
    _pulse = vitals->pulseInput();
    _spo2 = vitals->spo2Input();
    _bloodSugar = vitals->bloodSugarInput();
    _rbs = vitals->rbsInput();

    auto *pair = new QHBoxLayout;
    auto *weightColumn = new QVBoxLayout;
    _weight = _lineInput(u"walkInTokenWeight"_s, u"Weight (KG)"_s, weightColumn);
    _weight->setValidator(new PatientNumberInputValidator(true, _weight));
    _weight->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *bpColumn = new QVBoxLayout;
    _bp = _lineInput(u"walkInTokenBp"_s, u"B.P. (120/80)"_s, bpColumn);
    pair->addLayout(weightColumn);
    pair->addLayout(bpColumn);
    fields->addLayout(pair);
    column->addWidget(_otherInfo);

    connect(_symptoms, &QLineEdit::returnPressed, this, [this] { focus(_pulse); });
    vitals->setOnLastSubmitted([this] { focus(_weight); });
    connect(_weight, &QLineEdit::returnPressed, this, [this] { focus(_bp); });
    connect(_bp, &QLineEdit::returnPressed, this, [this] { focus(_mainButton); });
    return section;
}

void WalkInTokenDialog::keyPressEvent(QKeyEvent *event)
{
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

void WalkInTokenDialog::reject()
{
    if (_submitting)
        return;
    QDialog::reject();
}

bool WalkInTokenDialog::_shown() const
{
    return isVisible() && result() != QDialog::Accepted;
}

bool WalkInTokenDialog::_current() const
{
    return _console && _setup.isCurrent && _setup.isCurrent();
}

QString WalkInTokenDialog::_trimmed(QLineEdit *input) const
{
    return input->text().trimmed();
}

void WalkInTokenDialog::_refresh()
{
    const bool idle = !_submitting;
    _todayChip->setStyleSheet(chipStyle(!_tomorrow, ColourRole::MenuBooking));
    _tomorrowChip->setStyleSheet(chipStyle(_tomorrow, ColourRole::MenuBooking));
    _priorityBox->setVisible(!_tomorrow);
    _demographics->setGender(_gender);
    _testBox->setVisible(_diagnostic);
    _testList->setVisible(!_tests.empty());
    _testTotal->setText(u"Total Bill: ₹ "_s + TestCharges::storedPrice(_tests.total()));
    _symptomsRow->setVisible(!_diagnostic);
    _otherInfo->setVisible(_otherInfoExpanded);
    _otherInfoToggle->setText((_otherInfoExpanded ? u"▾ "_s : u"▸ "_s)
                              + u"Other Medical Info (Optional)"_s);

    // While a booking runs the fields take neither clicks nor the keyboard.
    _scroll->setEnabled(idle);
    _cancel->setEnabled(idle);
    _mainButton->setLabel(_bookingSubmission.pendingPayload() ? u"Recover pending token"_s
                                                              : u"Book Token"_s);
    _mainButton->setBusy(_submitting);
    _mainButton->setEnabled(idle);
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

void WalkInTokenDialog::_focusAfterAddress()
{
    if (_diagnostic && _testName)
        focus(_testName);
    else
        focus(_mainButton);
}

void WalkInTokenDialog::_addTest()
{
    _currentTestName = _testName->text();
    try {
        if (!_tests.add(_currentTestName, _testPrice->text()))
            return;
    } catch (const UserFacingError &error) {
        showSnackBar(this, error.message(), SnackBarKind::Error, kMessageTime);
        return;
    }
    _currentTestName.clear();
    _testName->clear();
    _testPrice->clear();
    _rebuildTests();
    focus(_testName);
}

void WalkInTokenDialog::_removeTest(int index)
{
    if (index < 0)
        return;
    _tests.remove(std::size_t(index));
    _rebuildTests();
}

void WalkInTokenDialog::_rebuildTests()
{
    fillTestChargeRows(_testRows, _tests, u"walkInToken"_s,
                       [this](int index) { _removeTest(index); });
    _refresh();
}

QCoro::Task<> WalkInTokenDialog::_book()
{
    QPointer<WalkInTokenDialog> guard {this};
    if (_submitting)
        co_return;
    if (_bookingSubmission.pendingPayload()) {
        auto recovering = _recover();
        co_await recovering;
        co_return;
    }

    const QString name = _trimmed(_name);
    const QString phone = _trimmed(_phone);
    static const QRegularExpression tenDigits(u"^\\d{10}$"_s);
    if (!tenDigits.match(phone).hasMatch()) {
        showSnackBar(this, kInvalidPhone, SnackBarKind::Error, kMessageTime);
        co_return;
    }
    const QString age = normalizePatientNumericInput(_ageField->text()).trimmed();
    if (const std::optional<QString> error
        = validatePatientAge(age, _ageRequired && !name.isEmpty())) {
        showSnackBar(this, *error, SnackBarKind::Error, kMessageTime);
        focus(_ageField->input());
        co_return;
    }

    _ageField->setText(age);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _submitting = true;
    _refresh();
    const std::optional<QString> gender = _gender;
    const std::optional<PatientSelection> preview = _previewPatient;
    const bool tomorrow = _tomorrow;
    const QString address = _demographics->address().trimmed();
    const QString businessId = _setup.businessId;

    // The patient is settled for exactly what was typed; an edit meanwhile stops the booking.
    const auto canContinue = [guard, name, phone, age, gender, address] {
        return guard && guard->_current() && guard->_trimmed(guard->_name) == name
            && guard->_trimmed(guard->_phone) == phone && guard->_ageField->text().trimmed() == age
            && guard->_demographics->address().trimmed() == address && guard->_gender == gender;
    };
    const auto stop = [guard] {
        if (!guard)
            return;
        guard->_submitting = false;
        guard->_refresh();
    };

    std::exception_ptr failure;
    try {
        // Both days are read when the button is pressed, never when the console opened:
        // "Today" is the console's own queue, which the back end refuses once that day is over.
        QDate queueDate;
        if (tomorrow) {
            queueDate = businessDate(_setup.session.clock.now(), 1);
        } else {
            const std::optional<QueueDay> shown = QueueDay::ofBusiness(_setup.queueId, businessId);
            if (!shown)
                throw StateError(kBookFailed);
            queueDate = shown->date();
        }
        ValueMap request {{u"customerName"_s, name},
                          {u"customerPhone"_s, phone},
                          {u"isVip"_s, _priority && !tomorrow},
                          {u"addedBy"_s, _setup.addedBy},
                          {u"age"_s, age},
                          {u"gender"_s, gender.value_or(QString())},
                          {u"weight"_s, _trimmed(_weight)},
                          {u"bp"_s, _trimmed(_bp)},
                          {u"address"_s, address},
                          {u"pulse"_s, _trimmed(_pulse)},
                          {u"spo2"_s, _trimmed(_spo2)},
                          {u"bloodSugar"_s, _trimmed(_bloodSugar)},
                          {u"rbs"_s, _trimmed(_rbs)},
                          {u"symptoms"_s, _trimmed(_symptoms)},
                          {u"tests"_s, _tests.toList()},
                          {u"totalAmount"_s, _tests.total()}};
        if (!_shown() || !_current()) {
            stop();
            co_return;
        }
        const BusinessAccess access = BusinessAccessScope::of(this).access();
        if (!access.allowed() || !access.canControlQueue() || access.businessId() != businessId)
            throw StateError(kNoAccess);
        if (!_current()) {
            stop();
            co_return;
        }

        auto selecting = selectPatient(
            this, TypedPatientDetails {name, phone, age, gender, address}, _setup.session.firestore,
            businessId, _setup.session.timers, _patientBookingDraft, canContinue, preview, true);
        std::optional<PatientSelection> patient = co_await selecting;
        if (!guard)
            co_return;
        if (!patient || !_shown() || !_current()) {
            stop();
            co_return;
        }
        if (_ageRequired) {
            const auto stillShown
                = [guard, canContinue] { return guard && guard->_shown() && canContinue(); };
            auto confirming = ensurePatientBookingAge(this, stillShown, _setup.session.firestore,
                                                      age, name, *patient, preview);
            patient = co_await confirming;
            if (!guard)
                co_return;
            if (!patient || !_shown() || !_current()) {
                stop();
                co_return;
            }
        }

        // The token carries the saved record's details, so the fields show them too.
        _name->setText(patient->name());
        _phone->setText(patient->phone());
        _ageField->setText(patient->age());
        _demographics->setAddress(patient->address());
        _gender = patient->gender().isEmpty() ? std::nullopt
                                              : std::optional<QString>(patient->gender());
        _refresh();
        if (!_shown() || !_current()) {
            stop();
            co_return;
        }

        ValueMap tokenData = request;
        for (const auto &[key, value] : patient->toTokenData())
            tokenData.insert(key, value);
        _bookingSubmission.prepare(
            {{u"businessId"_s, businessId},
             {u"date"_s, queueDateKey(queueDate)},
             {u"tokenData"_s, tokenData},
             {u"expectedPatientAddress"_s, patient->expectedPatientAddress()}});
        _refresh();

        QueueService queue(_setup.session.firestore, _setup.session.secureAction);
        auto issuing = queue.issueToken(queueDate, patient->expectedPatientAddress(),
                                        _bookingSubmission.requestId(), businessId, tokenData);
        const qint64 number = co_await issuing;
        if (!guard)
            co_return;
        if (_shown() && _current()) {
            _issued(u"✅ Token #%1 booked for %2!"_s.arg(number).arg(tomorrow ? u"Tomorrow"_s
                                                                             : u"Today"_s));
            co_return;
        }
        stop();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    _bookingSubmission.rejected(failure);
    if (_shown() && _current())
        showSnackBar(this, bookingFailureText(failure, kBookFailed), SnackBarKind::Error,
                     kMessageTime);
    stop();
}

QCoro::Task<> WalkInTokenDialog::_recover()
{
    QPointer<WalkInTokenDialog> guard {this};
    const std::optional<ValueMap> payload = _bookingSubmission.pendingPayload();
    if (_submitting || !payload)
        co_return;
    _submitting = true;
    _refresh();

    std::exception_ptr failure;
    try {
        // The frozen request goes out unchanged: the inputs are not read again.
        const std::optional<PendingTokenRequest> pending = readPendingTokenRequest(*payload);
        if (!pending)
            throw StateError(kRecoveryFailed);
        QueueService queue(_setup.session.firestore, _setup.session.secureAction);
        auto issuing = queue.issueToken(pending->day, pending->expectedPatientAddress,
                                        _bookingSubmission.requestId(), _setup.businessId,
                                        pending->tokenData);
        const qint64 number = co_await issuing;
        if (!guard)
            co_return;
        if (_shown() && _current()) {
            _issued(u"Token #%1 is saved."_s.arg(number));
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure) {
        _bookingSubmission.rejected(failure);
        if (_shown() && _current())
            showSnackBar(this, recoveryFailureText(failure), SnackBarKind::Error, kMessageTime);
    }
    _submitting = false;
    _refresh();
}

void WalkInTokenDialog::_issued(const QString &message)
{
    const QPointer<QWidget> console = _console;
    _submitting = false;
    accept();
    showSnackBar(console.data(), message, SnackBarKind::Success, kMessageTime);
}

QCoro::Task<QString> readWalkInBookingCategory(std::reference_wrapper<Firestore> firestore,
                                               QString businessId)
{
    // The id comes from the console; a path of another shape is never read.
    if (!PatientSchema::isValidPathId(businessId))
        throw StateError(kProfileMissing);
    auto reading = firestore.get().doc(UserSchema::path(businessId)).get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    if (!snapshot.exists() || !snapshot.data().isMap())
        throw StateError(kProfileMissing);
    const Value profile = snapshot.data();
    const Value &category = profile[u"category"];
    if (!category.isNull() && !category.isText())
        throw StateError(kProfileMissing);
    BillingSettings::fromMap(profile);
    co_return category.isText() ? category.text() : u"Clinic"_s;
}

QCoro::Task<std::optional<bool>> showWalkInTokenDialog(QWidget *parent, WalkInTokenSetup setup)
{
    auto *dialog = new WalkInTokenDialog(std::move(setup), parent);
    return openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
}

} // namespace parvelo
