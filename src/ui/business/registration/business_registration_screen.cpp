#include "ui/business/registration/business_registration_screen.h"

#include "models/business/business_category.h"
#include "models/business/location_directory.h"
#include "models/consultation/doctor_profile_rules.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "ui/accounts/account_login_identity_section.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/picker_field.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kFormWidth = 560;

const QString kRequired = u"This field is required"_s;

QLabel *fieldLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

QLineEdit *lineField(const QString &objectName, const QString &hint = {})
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setMinimumHeight(36);
    setFieldLook(field);
    return field;
}

/// Shows `error` under its field, or hides the line; true when there is none.
bool showFieldError(QLabel *label, const std::optional<QString> &error)
{
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
    return !error;
}

std::optional<QString> requiredError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return kRequired;
    return std::nullopt;
}

QStringList stateNames()
{
    QStringList names;
    for (const LocationState &state : locationDirectory().states())
        names.append(state.name);
    return names;
}

} // namespace

BusinessRegistrationScreen::BusinessRegistrationScreen(Deps deps,
                                                       const BusinessProfileView &profile,
                                                       std::function<void()> onDone,
                                                       QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _onDone(std::move(onDone))
    , _session(_deps.session.auth, _deps.session.secureAction)
    , _loginIdentity(_session.currentIdentity())
{
    setObjectName(u"businessRegistrationScreen"_s);
    layout::set(this,
                layout::column({centredScrollPage(_buildForm(), kFormWidth)},
                               {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));
    _fillFrom(profile);
    _refresh();
    // Whoever shows the screen and focuses it lands on its first control.
    setFocusProxy(_categoryPicker);
    _categoryPicker->setFocus(Qt::OtherFocusReason);
}

BusinessRegistrationScreen::~BusinessRegistrationScreen() = default;

QString BusinessRegistrationScreen::errorText() const
{
    return _error->text();
}

QWidget *BusinessRegistrationScreen::_buildForm()
{
    auto *content = new QWidget;
    content->setObjectName(u"registrationForm"_s);

    auto *title = new QLabel(u"Business Registration"_s);
    title->setObjectName(u"registrationTitle"_s);
    setTitleFont(*title, 1.5);

    auto *heading = new QLabel(u"First choose your business category"_s);
    heading->setObjectName(u"registrationCategoryHeading"_s);
    setTitleFont(*heading, 1.1);

    _categoryPicker = new PickerField(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                      u"Select Business Category"_s);
    _categoryPicker->setObjectName(u"registrationCategoryPicker"_s);
    _categoryError = errorLineLabel(u"registrationCategoryError"_s);

    _hint = new QLabel;
    _hint->setObjectName(u"registrationCategoryHint"_s);
    _hint->setWordWrap(true);
    setTone(_hint, ColourRole::MutedText);

    _loginSection = new AccountLoginIdentitySection({});
    _loginSection->setObjectName(u"registrationLoginSection"_s);

    _fields = new QWidget;
    _fields->setObjectName(u"registrationFields"_s);

    _nameLabel = fieldLabel(QString(), u"registrationOwnerNameLabel"_s);
    _nameController = lineField(u"registration-owner-name"_s);
    _nameError = errorLineLabel(u"registrationOwnerNameError"_s);

    _degreeRow = new QWidget;
    QLabel *degreeLabel = fieldLabel(u"Doctor Degree (Optional)"_s, u"registrationDegreeLabel"_s);
    _degreeController = lineField(u"registrationDegree"_s, u"e.g. MBBS, MD"_s);
    _degreeError = errorLineLabel(u"registrationDegreeError"_s);
    layout::set(_degreeRow,
                layout::column({degreeLabel, _degreeController, _degreeError},
                               {.spacing = 6, .margins = QMargins(0, 0, 0, 0)}));

    _designationRow = new QWidget;
    _designationLabel = fieldLabel(QString(), u"registrationDesignationLabel"_s);
    _designationController = lineField(u"registration-designation"_s);
    _designationError = errorLineLabel(u"registrationDesignationError"_s);
    layout::set(_designationRow,
                layout::column({_designationLabel, _designationController, _designationError},
                               {.spacing = 6, .margins = QMargins(0, 0, 0, 0)}));

    _businessNameLabel = fieldLabel(QString(), u"registrationBusinessNameLabel"_s);
    _businessNameController = lineField(u"registrationBusinessName"_s);
    _businessNameError = errorLineLabel(u"registrationBusinessNameError"_s);

    const QIcon place = style()->standardIcon(QStyle::SP_DirHomeIcon);
    _statePicker = new PickerField(place, u"Select State"_s);
    _statePicker->setObjectName(u"registrationStatePicker"_s);
    _stateError = errorLineLabel(u"registrationStateError"_s);
    _districtPicker = new PickerField(place, u"Select District"_s);
    _districtPicker->setObjectName(u"registrationDistrictPicker"_s);
    _districtError = errorLineLabel(u"registrationDistrictError"_s);
    _tehsilPicker = new PickerField(place, u"Select Tehsil"_s);
    _tehsilPicker->setObjectName(u"registrationTehsilPicker"_s);
    _tehsilError = errorLineLabel(u"registrationTehsilError"_s);

    QLabel *addressLabel = fieldLabel(u"Full Address"_s, u"registrationAddressLabel"_s);
    _addressController = new QPlainTextEdit;
    _addressController->setObjectName(u"registrationAddress"_s);
    _addressController->setTabChangesFocus(true);
    setFieldLook(_addressController);
    const int lineHeight = QFontMetrics(_addressController->font()).lineSpacing();
    _addressController->setFixedHeight(lineHeight * 2 + 22);
    _addressController->installEventFilter(this);
    _addressError = errorLineLabel(u"registrationAddressError"_s);

    layout::set(
        _fields,
        layout::column({_nameLabel, _nameController, _nameError, _degreeRow, _designationRow,
                        _businessNameLabel, _businessNameController, _businessNameError,
                        _statePicker, _stateError, _districtPicker, _districtError, _tehsilPicker,
                        _tehsilError, addressLabel, _addressController, _addressError},
                       {.spacing = 6, .margins = QMargins(0, 8, 0, 0)}));

    _error = errorLineLabel(u"registrationError"_s);

    _completeButton = new BusyButton(u"Complete Registration"_s);
    _completeButton->setObjectName(u"completeRegistrationButton"_s);
    setButtonLook(_completeButton, ButtonLook::Primary);
    _completeButton->setAutoDefault(true);

    layout::set(content,
                layout::column({title, layout::spacing(10), heading, _categoryPicker,
                                _categoryError, _hint, layout::spacing(8), _loginSection, _fields,
                                layout::spacing(8), _error, _completeButton, layout::stretch(0)},
                               {.spacing = 6, .margins = QMargins(16, 16, 16, 24)}));

    connect(_categoryPicker, &QPushButton::clicked, this, [this] { detach(_onCategoryTapped()); });
    connect(_statePicker, &QPushButton::clicked, this, [this] { detach(_onStateTapped()); });
    connect(_districtPicker, &QPushButton::clicked, this, [this] { detach(_onDistrictTapped()); });
    connect(_tehsilPicker, &QPushButton::clicked, this, [this] { detach(_onTehsilTapped()); });
    for (QLineEdit *field :
         {_nameController, _degreeController, _designationController, _businessNameController})
        connect(field, &QLineEdit::returnPressed, this, [this, field] { _focusNext(field); });
    connect(_completeButton, &QPushButton::clicked, this, [this] { detach(_saveRegistration()); });
    return content;
}

void BusinessRegistrationScreen::_fillFrom(const BusinessProfileView &profile)
{
    _nameController->setText(profile.name);
    _degreeController->setText(profile.doctorDegree);
    _businessNameController->setText(profile.businessName.value_or(QString()));
    _addressController->setPlainText(profile.address);

    const RegistrationChoices choices = RegistrationChoices::fromProfile(profile);
    _selectedCategory = choices.category;
    _selectedState = choices.state;
    _selectedDistrict = choices.district;
    _selectedTehsil = choices.tehsil;
}

void BusinessRegistrationScreen::_refresh()
{
    const bool busy = _busy();
    const Value category = _selectedCategory ? Value(*_selectedCategory) : Value();

    if (!_selectedCategory)
        _hint->setText(u"Your category determines the details and tools available to you."_s);
    else if (BusinessCategory::usesVisitorWorkflow(category))
        _hint->setText(u"Manage visitors, requests, resolutions and reminders for your office."_s);
    else if (BusinessCategory::isClinical(category))
        _hint->setText(u"Add your healthcare practice details below."_s);
    else
        _hint->setText(u"Add your business details below."_s);

    AccountLoginIdentitySection::Inputs login;
    login.identity = _loginIdentity;
    login.onOpenLoginSettings = [this] { detach(_openAccountSecurity()); };
    login.busy = busy;
    _loginSection->setInputs(std::move(login));

    _fields->setVisible(_selectedCategory.has_value());
    if (_selectedCategory) {
        _nameLabel->setText(BusinessCategory::ownerLabel(category));
        _businessNameLabel->setText(BusinessCategory::businessLabel(category));
        _designationLabel->setText(BusinessCategory::designationLabel(category));
        _designationController->setPlaceholderText(
            BusinessCategory::isPolitician(category)
                ? u"e.g. MLA, MP, Councillor / विधायक, सांसद, पार्षद"_s
                : u"e.g. Manager, Public Services Officer"_s);
        _degreeRow->setVisible(BusinessCategory::isClinical(category));
        _designationRow->setVisible(BusinessCategory::usesVisitorWorkflow(category));
    }

    _categoryPicker->setValue(_selectedCategory);
    _statePicker->setValue(_selectedState);
    _districtPicker->setValue(_selectedDistrict);
    _tehsilPicker->setValue(_selectedTehsil);
    _categoryPicker->setEnabled(!busy);
    _statePicker->setEnabled(!busy);
    _districtPicker->setEnabled(!busy && _selectedState);
    _tehsilPicker->setEnabled(!busy && _selectedDistrict);
    for (QWidget *field :
         {static_cast<QWidget *>(_nameController), static_cast<QWidget *>(_degreeController),
          static_cast<QWidget *>(_designationController),
          static_cast<QWidget *>(_businessNameController),
          static_cast<QWidget *>(_addressController)})
        field->setEnabled(!busy);

    _error->setVisible(!_error->text().isEmpty());
    _completeButton->setBusy(_saving);
    _completeButton->setEnabled(_selectedCategory && !busy);
}

bool BusinessRegistrationScreen::_validate()
{
    QWidget *firstInvalid = nullptr;
    const auto check
        = [&firstInvalid](QWidget *field, QLabel *label, const std::optional<QString> &error) {
              showFieldError(label, error);
              if (auto *picker = qobject_cast<PickerField *>(field))
                  picker->setInvalid(error.has_value());
              else
                  setInvalid(field, error.has_value());
              if (error && !firstInvalid)
                  firstInvalid = field;
          };
    const auto choice = [](const std::optional<QString> &value, const QString &text) {
        return value ? std::nullopt : std::optional<QString>(text);
    };

    check(_categoryPicker, _categoryError,
          choice(_selectedCategory, u"Please select a category"_s));
    if (_selectedCategory) {
        const Value category(*_selectedCategory);
        check(_nameController, _nameError, requiredError(_nameController->text()));
        if (BusinessCategory::isClinical(category))
            check(_degreeController, _degreeError, doctorDegreeError(_degreeController->text()));
        if (BusinessCategory::usesVisitorWorkflow(category))
            check(_designationController, _designationError,
                  professionalDesignationError(_designationController->text()));
        check(_businessNameController, _businessNameError,
              requiredError(_businessNameController->text()));
        check(_statePicker, _stateError, choice(_selectedState, u"Please select a state"_s));
        check(_districtPicker, _districtError,
              choice(_selectedDistrict, u"Please select a district"_s));
        check(_tehsilPicker, _tehsilError, choice(_selectedTehsil, u"Please select a tehsil"_s));
        check(_addressController, _addressError, requiredError(_addressController->toPlainText()));
    }
    if (firstInvalid && firstInvalid->isEnabled())
        firstInvalid->setFocus(Qt::OtherFocusReason);
    return !firstInvalid;
}

QWidget *BusinessRegistrationScreen::_nextField(const QWidget *field) const
{
    const QWidget *order[] = {_categoryPicker,        _nameController,         _degreeController,
                              _designationController, _businessNameController, _statePicker,
                              _districtPicker,        _tehsilPicker,           _addressController};
    bool after = false;
    for (const QWidget *candidate : order) {
        if (after && candidate->isVisibleTo(this) && candidate->isEnabled())
            return const_cast<QWidget *>(candidate);
        after = after || candidate == field;
    }
    return nullptr;
}

void BusinessRegistrationScreen::_focusNext(const QWidget *field)
{
    if (QWidget *next = _nextField(field))
        next->setFocus(Qt::TabFocusReason);
}

bool BusinessRegistrationScreen::event(QEvent *event)
{
    // The navigator pops on Back through a shortcut; claiming the key here keeps the page while
    // a registration or the login settings are under way.
    if (event->type() == QEvent::ShortcutOverride && _busy()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Back)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void BusinessRegistrationScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !_busy())
        _categoryPicker->setFocus(Qt::OtherFocusReason);
}

bool BusinessRegistrationScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The address is the last field: Enter completes the registration, Shift+Enter starts its
    // second line.
    if (watched == _addressController && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                _addressController->insertPlainText(u"\n"_s);
            else if (_completeButton->isEnabled())
                _completeButton->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> BusinessRegistrationScreen::_onCategoryTapped()
{
    if (_busy())
        co_return;
    const QPointer<BusinessRegistrationScreen> guard(this);
    QStringList categories;
    for (QStringView category : BusinessCategory::values)
        categories.append(category.toString());
    auto picking = showSearchableListDialog(this, u"Select Business Category"_s, categories);
    const std::optional<QString> chosen = co_await picking;
    if (!guard || !chosen)
        co_return;
    if (chosen != _selectedCategory) {
        // Texts typed for fields the new category hides stay, and are not sent.
        _selectedCategory = chosen;
        _refresh();
    }
    _focusNext(_categoryPicker);
}

QCoro::Task<> BusinessRegistrationScreen::_onStateTapped()
{
    if (_busy())
        co_return;
    const QPointer<BusinessRegistrationScreen> guard(this);
    auto picking = showSearchableListDialog(this, u"Select State"_s, stateNames());
    const std::optional<QString> chosen = co_await picking;
    if (!guard || !chosen || chosen == _selectedState)
        co_return;
    _selectedState = chosen;
    _selectedDistrict.reset();
    _selectedTehsil.reset();
    _refresh();
    auto next = _onDistrictTapped();
    co_await next;
}

QCoro::Task<> BusinessRegistrationScreen::_onDistrictTapped()
{
    if (_busy() || !_selectedState)
        co_return;
    const LocationState *state = locationDirectory().state(*_selectedState);
    if (!state)
        co_return;
    QStringList districts;
    for (const LocationDistrict &district : state->districts)
        districts.append(district.name);
    const QPointer<BusinessRegistrationScreen> guard(this);
    auto picking = showSearchableListDialog(this, u"Select District"_s, districts);
    const std::optional<QString> chosen = co_await picking;
    if (!guard || !chosen || chosen == _selectedDistrict)
        co_return;
    _selectedDistrict = chosen;
    _selectedTehsil.reset();
    _refresh();
    auto next = _onTehsilTapped();
    co_await next;
}

QCoro::Task<> BusinessRegistrationScreen::_onTehsilTapped()
{
    if (_busy() || !_selectedState || !_selectedDistrict)
        co_return;
    const LocationState *state = locationDirectory().state(*_selectedState);
    const LocationDistrict *district = state ? state->district(*_selectedDistrict) : nullptr;
    if (!district)
        co_return;
    const QPointer<BusinessRegistrationScreen> guard(this);
    auto picking = showSearchableListDialog(this, u"Select Tehsil"_s, district->tehsils);
    const std::optional<QString> chosen = co_await picking;
    if (!guard || !chosen)
        co_return;
    if (chosen != _selectedTehsil) {
        _selectedTehsil = chosen;
        _refresh();
    }
    _focusNext(_tehsilPicker);
}

QCoro::Task<> BusinessRegistrationScreen::_openAccountSecurity()
{
    if (_busy())
        co_return;
    const QPointer<BusinessRegistrationScreen> guard(this);
    _openingLoginSettings = true;
    _error->clear();
    _refresh();

    auto opening = attempt(_showAccountSecurity());
    const Outcome<> outcome = co_await opening;
    if (!guard)
        co_return;
    _openingLoginSettings = false;
    if (!outcome)
        _error->setText(registrationFailureText(
            outcome.error(), u"Could not open login settings. Please try again."_s));
    _refresh();
    if (auto *button = _loginSection->findChild<QPushButton *>(u"profile-login-security"_s))
        button->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> BusinessRegistrationScreen::_showAccountSecurity()
{
    const QPointer<BusinessRegistrationScreen> guard(this);
    _session.check();
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        throw StateError(u"No navigator holds the registration page."_s);
    const PageRequest request {
        .page = DashboardScreen::AccountSecurity,
        .scope = {.businessId = _session.uid().value_or(QString()), .role = u"owner"_s}};
    QWidget *page = _deps.screens.page(request);
    if (!page)
        throw StateError(u"No page is registered for login settings."_s);
    auto closing = navigator->pushForResult<bool>(page);
    co_await closing;
    if (!guard)
        co_return;
    const std::optional<AccountLoginIdentity> identity = _session.currentIdentity();
    _session.check();
    if (identity && identity->uid != _session.uid())
        throw RegistrationException(BusinessRegistrationService::sessionChangedText);
    // The summary shows an email or mobile linked on that page.
    if (identity)
        _loginIdentity = identity;
}

QCoro::Task<> BusinessRegistrationScreen::_saveRegistration()
{
    if (_busy() || !_validate())
        co_return;
    const QPointer<BusinessRegistrationScreen> guard(this);
    _saving = true;
    _error->clear();
    _refresh();

    BusinessRegistrationDetails details;
    details.name = _nameController->text();
    details.businessName = _businessNameController->text();
    details.category = _selectedCategory.value_or(QString());
    details.state = _selectedState.value_or(QString());
    details.district = _selectedDistrict.value_or(QString());
    details.tehsil = _selectedTehsil.value_or(QString());
    details.address = _addressController->toPlainText();
    details.doctorDegree = _degreeController->text();
    details.professionalDesignation = _designationController->text();
    RegistrationPageHooks hooks;
    hooks.pageOpen = [guard] { return !guard.isNull(); };
    hooks.confirmRecentLogin = [guard, auth = &_deps.session.auth, clock = &_deps.session.clock] {
        return ReauthenticationService::ensureRecent(guard.data(), *auth, *clock);
    };
    hooks.identityRead = [guard](std::optional<AccountLoginIdentity> identity) {
        if (guard)
            guard->_loginIdentity = std::move(identity);
    };
    auto submitting = attempt(&BusinessRegistrationSession::submit, _session, std::move(details),
                              std::move(hooks));
    const Outcome<RegistrationEnd> outcome = co_await submitting;
    std::optional<QString> failure;
    if (!outcome)
        failure = registrationFailureText(
            outcome.error(),
            u"Registration could not be confirmed. Your entries are kept. Check "
            u"your connection and retry safely."_s);
    const bool registered = outcome && outcome.value() == RegistrationEnd::registered;
    if (!guard)
        co_return;
    _saving = false;
    if (failure)
        _error->setText(*failure);
    _refresh();
    if (failure)
        _completeButton->setFocus(Qt::OtherFocusReason);
    // Last: the caller may close this page from here.
    if (registered && _onDone) {
        const std::function<void()> onDone = _onDone;
        onDone();
    }
}

} // namespace parvelo
