#include "ui/visitors/visitor_booking_form.h"

#include "models/accounts/phone_number.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_scope.h"
#include "models/visitors/politician_visit.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "services/business/business_access_controller.h"
#include "services/drafts/private_draft_controller.h"
#include "services/visitors/politician_visit_service.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/plain_text_limit.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/screen_guard.h"
#include "ui/widgets/snack_bar.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_booking_form {
namespace {

constexpr int kFormWidth = 640;
constexpr int kNameLimit = 120;
constexpr int kPhoneDigits = 10;
constexpr int kAddressLimit = 300;
constexpr int kReasonLimit = 1000;
constexpr int kCheckSize = 60;
constexpr int kDoneButtonWidth = 280;
constexpr int kDoneButtonHeight = 40;
constexpr std::chrono::seconds kRestoredTime {4};

const QString kPoliticianTitle = u"नया विजिटर रजिस्ट्रेशन"_s;
const QString kPending = u"पिछली बुकिंग की पुष्टि बाकी है। मुख्य बटन उसी बुकिंग का परिणाम वापस लाएगा; नया "
                         u"रजिस्ट्रेशन नहीं बनाएगा।"_s;
const QString kHeading = u"मुलाकात के लिए विजिटर की जानकारी"_s;
const QString kPoliticianNote = u"मिलने का कारण लिखें। जनप्रतिनिधि या अधिकृत स्टाफ तय करेंगे कि किसे कब "
                                u"अंदर बुलाना है।"_s;
const QString kOfficeNote = u"विस्तृत समस्या और आगे का काम मालिक अपने निजी “विजिटर / काम” रिकॉर्ड में "
                            u"लिख सकते हैं।"_s;
const QString kNameMissing = u"नाम भरें"_s;
const QString kPhoneWrong = u"10 अंकों का सही मोबाइल नंबर भरें"_s;
const QString kGenderMissing = u"लिंग चुनें"_s;
const QString kAddressMissing = u"पता भरें"_s;
const QString kReasonMissing = u"मिलने का कारण लिखें"_s;
const QString kSaving = u"सेव हो रहा है…"_s;
const QString kRegister = u"विजिटर रजिस्टर करें"_s;
const QString kIssue = u"टोकन बनाएँ"_s;
const QString kOfficeAccess = u"Reopen your authorized business dashboard before booking."_s;
const QString kSignIn = u"फिर से लॉगिन करके विजिटर रजिस्टर करें।"_s;
const QString kPoliticianFailed = u"विजिटर सेव नहीं हो सका। कनेक्शन जाँचकर फिर कोशिश करें।"_s;
const QString kOfficeFailed = u"टोकन सेव नहीं हो सका। कनेक्शन जाँचकर फिर कोशिश करें।"_s;
const QString kRecoveryFailed = u"पिछली बुकिंग की पुष्टि नहीं हुई। उसी को वापस पाने के लिए फिर कोशिश करें।"_s;
const QString kRestored = u"ड्राफ्ट वापस आया। विजिटर और बुकिंग का दिन जाँचकर सेव करें।"_s;
const QString kRegistered = u"विजिटर रजिस्टर हो गया"_s;
const QString kRegisteredNote = u"मुलाकात सूची से जिसे बुलाना हो, उसे चुनें।"_s;
const QString kToList = u"विजिटर सूची / डैशबोर्ड पर जाएँ"_s;
const QString kViewSlip = u"टोकन देखें / प्रिंट करें"_s;
const QString kToQueue = u"कतार / डैशबोर्ड पर वापस जाएँ"_s;

/// The stored genders with their labels, in the order the choice shows them.
struct GenderChoice
{
    QStringView stored;
    QStringView label;
    QStringView objectName;
};
constexpr std::array<GenderChoice, 3> kGenders {{
    {u"Male", u"पुरुष", u"visitorBookingMale"},
    {u"Female", u"महिला", u"visitorBookingFemale"},
    {u"Other", u"अन्य", u"visitorBookingOther"},
}};

bool isKnownGender(const QString &gender)
{
    return std::any_of(kGenders.begin(), kGenders.end(),
                       [&gender](const GenderChoice &choice) { return choice.stored == gender; });
}

/// A politician's office calls visitors back, so only an Indian mobile number will do.
bool isPoliticianMobile(const QString &phone)
{
    static const QRegularExpression mobile(QRegularExpression::anchoredPattern(u"[6-9][0-9]{9}"_s));
    return mobile.match(phone).hasMatch();
}

QString officeTitle(StaffBookingKind kind)
{
    if (kind == StaffBookingKind::emergency)
        return u"अत्यावश्यक मुलाकात"_s;
    if (kind == StaffBookingKind::vip)
        return u"प्राथमिकता वाला विजिटर"_s;
    return u"नया विजिटर टोकन"_s;
}

/// The message of a state error or of the back end's answer; none for anything else.
std::optional<QString> shownMessage(const std::exception_ptr &failure)
{
    if (std::optional<QString> stated
        = readFailure<StateError>(failure, [](const StateError &error) { return error.message(); }))
        return stated;
    return readFailure<SecureApiException>(
        failure, [](const SecureApiException &error) { return error.message(); });
}

QPushButton *choiceButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    setButtonLook(button, ButtonLook::Segment);
    return button;
}

} // namespace
} // namespace visitor_booking_form

// Short for this file's own helpers: the unity build joins it with other pages' files.
namespace booking_form = visitor_booking_form;

VisitorBookingForm::VisitorBookingForm(SessionContext session, QString businessId,
                                       StaffBookingKind kind, std::optional<QString> category,
                                       VisitorSlipOpener openSlip, QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _kind(kind)
    , _category(std::move(category))
    , _openSlipFor(std::move(openSlip))
{
    _build();
    _refresh();
}

VisitorBookingForm::~VisitorBookingForm()
{
    // The draft goes first, while the page still counts as shown: its last edits are written.
    if (_draftController)
        _draftController->dispose();
    if (_panel)
        _panel->setController(nullptr);
    _draftController.reset();
}

bool VisitorBookingForm::politician() const
{
    QString category = _category.value_or(QString());
    try {
        const Value profile = BusinessAccessScope::of(this).businessProfile();
        if (const std::optional<QString> stored = profile[u"category"].toText())
            category = *stored;
        // Outside a scope (not yet on its navigator) the given category decides.
    } catch (const StateError &) { }
    return BusinessCategory::isPolitician(Value(category));
}

void VisitorBookingForm::_build()
{
    setObjectName(u"visitorBookingForm"_s);
    PageBar bar = pageBar(this, u"visitorBooking"_s, booking_form::kPoliticianTitle);
    _title = bar.bar->findChild<QLabel *>(u"visitorBookingTitle"_s);

    _pendingNote = wrappedLine(booking_form::kPending, u"visitorBookingPending"_s);
    setSurface(_pendingNote, SurfaceLook::WarmBand);
    auto *heading = new QLabel(booking_form::kHeading);
    heading->setObjectName(u"visitorBookingHeading"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    setTitleFont(*heading, 1.5);
    _note = wrappedLine({}, u"visitorBookingNote"_s, ColourRole::SecondaryText);

    _today = booking_form::choiceButton(u"आज"_s, u"visitorBookingToday"_s);
    _tomorrow = booking_form::choiceButton(u"कल"_s, u"visitorBookingTomorrow"_s);
    connect(_today, &QPushButton::clicked, this, [this] { _setDay(0); });
    connect(_tomorrow, &QPushButton::clicked, this, [this] { _setDay(1); });
    _dayRow = layout::panel(u"visitorBookingDay"_s,
                            layout::row({_today, _tomorrow, layout::stretch(1)},
                                        {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));

    _name = _textField(u"Name"_s, u"विजिटर का नाम *"_s, 1, booking_form::kNameLimit);
    _phone = _textField(u"Phone"_s, u"मोबाइल नंबर *"_s, 1, booking_form::kPhoneDigits);
    _phone.line->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,10}"_s), _phone.line));
    _phone.line->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *prefix = new QLabel(u"+91 "_s);
    prefix->setObjectName(u"visitorBookingPhonePrefix"_s);
    prefix->setTextFormat(Qt::PlainText);
    // The prefix goes in front of the number, inside the field's own column.
    auto *phoneColumn = static_cast<QBoxLayout *>(_phone.panel->layout());
    phoneColumn->removeWidget(_phone.line);
    phoneColumn->insertLayout(1,
                              layout::row({prefix, layout::Item(_phone.line).stretched(1)},
                                          {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));

    auto *genderCaption = new QLabel(u"लिंग *"_s);
    genderCaption->setObjectName(u"visitorBookingGenderLabel"_s);
    genderCaption->setTextFormat(Qt::PlainText);
    _male = booking_form::choiceButton(booking_form::kGenders[0].label.toString(),
                                       booking_form::kGenders[0].objectName.toString());
    _female = booking_form::choiceButton(booking_form::kGenders[1].label.toString(),
                                         booking_form::kGenders[1].objectName.toString());
    _other = booking_form::choiceButton(booking_form::kGenders[2].label.toString(),
                                        booking_form::kGenders[2].objectName.toString());
    const std::array<QPushButton *, 3> genderButtons {_male, _female, _other};
    for (std::size_t i = 0; i < genderButtons.size(); ++i) {
        const QString stored = booking_form::kGenders.at(i).stored.toString();
        connect(genderButtons.at(i), &QPushButton::clicked, this,
                [this, stored] { _setGender(stored); });
    }
    genderCaption->setBuddy(_male);
    _genderError = errorLineLabel(u"visitorBookingGenderError"_s);
    _genderPanel = layout::panel(
        u"visitorBookingGenderField"_s,
        layout::column({genderCaption,
                        layout::row({_male, _female, _other, layout::stretch(1)},
                                    {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}),
                        _genderError},
                       {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));

    _address = _textField(u"Address"_s, u"पता / क्षेत्र *"_s, 3, booking_form::kAddressLimit);
    _reason = _textField(u"Reason"_s, u"मिलने का कारण *"_s, 4, booking_form::kReasonLimit);

    _errorLine = wrappedLine({}, u"visitorBookingError"_s, ColourRole::Danger);
    _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _mainButton = new BusyButton(booking_form::kRegister);
    _mainButton->setObjectName(u"visitorBookingSave"_s);
    _mainButton->setBusyLabel(booking_form::kSaving);
    setButtonLook(_mainButton, ButtonLook::Primary);
    connect(_mainButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    auto *form = new QWidget;
    form->setObjectName(u"visitorBookingFields"_s);
    layout::set(form,
                layout::column({_pendingNote, heading, _note, _dayRow, _name.panel, _phone.panel,
                                _genderPanel, _address.panel, _reason.panel, _errorLine,
                                layout::row({layout::stretch(1), _mainButton},
                                            {.margins = QMargins(0, 0, 0, 0)}),
                                layout::stretch(1)},
                               {.spacing = 8, .margins = QMargins(16, 12, 16, 16)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"visitorBookingScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *viewport = new QWidget;
    layout::set(viewport,
                layout::column({layout::Item(centredColumn(form, booking_form::kFormWidth))
                                    .aligned(Qt::AlignHCenter | Qt::AlignTop),
                                layout::stretch(1)},
                               {.margins = QMargins(0, 0, 0, 0)}));
    scroll->setWidget(viewport);
    // The draft panel hands the keyboard back to the first field once the draft is settled.
    scroll->setFocusProxy(_name.line);
    _panel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &draft) { _restoreDraft(draft); }, scroll);
    _panel->setObjectName(u"visitorBookingDraftPanel"_s);

    _done = _doneView();
    auto *body = new QWidget;
    _stack = new QStackedLayout(body);
    _stack->addWidget(_panel);
    _stack->addWidget(_done);
    layout::set(this,
                layout::column({bar.bar, layout::Item(body).stretched(1)},
                               {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));
    setFocusProxy(_name.line);
}

VisitorBookingForm::Field VisitorBookingForm::_textField(const QString &key, const QString &label,
                                                         int lines, int limit)
{
    Field field;
    const QString name = u"visitorBooking"_s + key;
    field.caption = new QLabel(label);
    field.caption->setObjectName(name + u"Label"_s);
    field.caption->setTextFormat(Qt::PlainText);
    if (lines <= 1) {
        field.line = new QLineEdit;
        field.line->setObjectName(name);
        field.line->setMaxLength(limit);
        setFieldLook(field.line);
        connect(field.line, &QLineEdit::textChanged, this, [this] { _edited(); });
        // Enter moves on to the next field; the main button is pressed on purpose.
        connect(field.line, &QLineEdit::returnPressed, this, [this] { focusNextPrevChild(true); });
    } else {
        field.box = new QPlainTextEdit;
        field.box->setObjectName(name);
        field.box->setTabChangesFocus(true);
        const QFontMetrics metrics(field.box->font());
        field.box->setFixedHeight(metrics.lineSpacing() * lines + 16);
        setFieldLook(field.box);
        auto *bounded = new PlainTextLimit(field.box, limit);
        connect(bounded, &PlainTextLimit::edited, this, [this] { _edited(); });
    }
    field.caption->setBuddy(field.input());
    field.error = errorLineLabel(name + u"Error"_s);
    field.panel = layout::panel(name + u"Field"_s,
                                layout::column({field.caption, field.input(), field.error},
                                               {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));
    return field;
}

QWidget *VisitorBookingForm::_doneView()
{
    auto *check = new QLabel;
    check->setObjectName(u"visitorBookingDoneCheck"_s);
    check->setPixmap(
        signPixmap(Sign::Check, paletteColour(ColourRole::Success), booking_form::kCheckSize));
    check->setAlignment(Qt::AlignHCenter);
    _doneTitle = new QLabel;
    _doneTitle->setObjectName(u"visitorBookingDoneTitle"_s);
    _doneTitle->setTextFormat(Qt::PlainText);
    _doneTitle->setAlignment(Qt::AlignHCenter);
    setTitleFont(*_doneTitle);
    _doneNote = wrappedLine(booking_form::kRegisteredNote, u"visitorBookingDoneNote"_s,
                            ColourRole::SecondaryText);
    _doneNote->setAlignment(Qt::AlignHCenter);
    _viewSlip = new QPushButton(booking_form::kViewSlip);
    _viewSlip->setObjectName(u"visitorBookingViewSlip"_s);
    _viewSlip->setIcon(signIcon(Sign::Print, paletteColour(ColourRole::Accent)));
    setButtonLook(_viewSlip, ButtonLook::Outlined);
    connect(_viewSlip, &QPushButton::clicked, this, [this] { detach(_openSlip()); });
    _leave = new QPushButton(booking_form::kToList);
    _leave->setObjectName(u"visitorBookingLeave"_s);
    setButtonLook(_leave, ButtonLook::Primary);
    // The look draws no room around the text: the two ways on get the size of the form's own
    // main button, one as wide as the other.
    for (QPushButton *button : {_viewSlip, _leave})
        button->setMinimumSize(booking_form::kDoneButtonWidth, booking_form::kDoneButtonHeight);
    connect(_leave, &QPushButton::clicked, this, [this] { _close(); });

    auto *content = new QWidget;
    layout::set(content,
                layout::column({check, _doneTitle, _doneNote,
                                layout::Item(_viewSlip).aligned(Qt::AlignHCenter),
                                layout::Item(_leave).aligned(Qt::AlignHCenter)},
                               {.spacing = 12, .margins = QMargins(16, 16, 16, 16)}));
    auto *view = new QWidget;
    view->setObjectName(u"visitorBookingDone"_s);
    layout::set(view,
                layout::column({layout::stretch(1),
                                layout::Item(centredColumn(content, booking_form::kFormWidth))
                                    .aligned(Qt::AlignHCenter),
                                layout::stretch(1)},
                               {.margins = QMargins(0, 0, 0, 0)}));
    return view;
}

ValueMap VisitorBookingForm::draftData() const
{
    return ValueMap {
        {u"name"_s, _name.text()},
        {u"phone"_s, _phone.text()},
        {u"address"_s, _address.text()},
        {u"reason"_s, _reason.text()},
        {u"gender"_s, _gender ? Value(*_gender) : Value()},
        {u"day"_s, Value(qint64(_day))},
        {u"date"_s, queueDateKey(businessDate(_session.clock.now()))},
        {u"bookingSubmission"_s, _submission.toDraft()},
    };
}

void VisitorBookingForm::closeEvent(QCloseEvent *event)
{
    // A request on its way must reach its outcome on this page: leaving now would lose the
    // answer that tells whether the visitor was registered.
    if (_busy)
        event->ignore();
    else
        event->accept();
}

void VisitorBookingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_followsAccess) {
        try {
            // The path follows the business profile as it arrives or changes.
            connect(&BusinessAccessScope::of(this), &BusinessAccessController::accessChanged, this,
                    [this] { _refresh(); });
            _followsAccess = true;
            // Not below a scope yet: the next showing tries again.
        } catch (const StateError &) { }
    }
    _refresh();
    _initDraft();
}

void VisitorBookingForm::_refresh()
{
    const bool onPolitician = politician();
    const bool done = _visitId.has_value() || _issuedToken.has_value();
    if (_title)
        _title->setText(onPolitician ? booking_form::kPoliticianTitle
                                     : booking_form::officeTitle(_kind));
    _pendingNote->setVisible(_submission.pendingPayload().has_value());
    _note->setText(onPolitician ? booking_form::kPoliticianNote : booking_form::kOfficeNote);
    _dayRow->setVisible(_kind.traits().picksDay);
    setChosen(_today, _day == 0);
    setChosen(_tomorrow, _day == 1);
    _genderPanel->setVisible(!onPolitician);
    _reason.panel->setVisible(onPolitician);
    const std::array<QPushButton *, 3> genderButtons {_male, _female, _other};
    for (std::size_t i = 0; i < genderButtons.size(); ++i) {
        setChosen(genderButtons.at(i), _gender == booking_form::kGenders.at(i).stored);
        genderButtons.at(i)->setEnabled(!_busy);
    }
    for (const Field *field : {&_name, &_phone, &_address, &_reason})
        field->input()->setEnabled(!_busy);
    _today->setEnabled(!_busy);
    _tomorrow->setEnabled(!_busy);
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    _mainButton->setLabel(onPolitician ? booking_form::kRegister : booking_form::kIssue);
    _mainButton->setIcon(onPolitician
                             ? signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent))
                             : signIcon(Sign::QrCode, paletteColour(ColourRole::OnAccent)));
    _mainButton->setBusy(_busy);
    _mainButton->setEnabled(!_busy);

    if (done) {
        _doneTitle->setText(_issuedToken ? u"टोकन "_s + QString::number(_issuedToken->tokenNumber())
                                    + u" सेव हो गया"_s
                                         : booking_form::kRegistered);
        _doneNote->setVisible(!_issuedToken);
        _viewSlip->setVisible(_issuedToken.has_value());
        _viewSlip->setEnabled(!_busy);
        _leave->setText(_issuedToken ? booking_form::kToQueue : booking_form::kToList);
        _leave->setEnabled(!_busy);
        if (_stack->currentWidget() != _done) {
            _stack->setCurrentWidget(_done);
            _leave->setFocus(Qt::OtherFocusReason);
        }
    }
    _recordDraft();
}

void VisitorBookingForm::_edited()
{
    if (_filling)
        return;
    _refresh();
}

void VisitorBookingForm::_setGender(std::optional<QString> gender)
{
    if (_busy)
        return;
    _gender = std::move(gender);
    _genderError->hide();
    _refresh();
}

void VisitorBookingForm::_setDay(int day)
{
    if (_busy)
        return;
    _day = _kind.traits().picksDay ? day : 0;
    _refresh();
}

bool VisitorBookingForm::_validate()
{
    const bool onPolitician = politician();
    QWidget *first = nullptr;
    const auto judge = [&first](QLabel *error, QWidget *input, const QString &refusal) {
        error->setText(refusal);
        error->setVisible(!refusal.isEmpty());
        if (input != nullptr)
            setInvalid(input, !refusal.isEmpty());
        if (!refusal.isEmpty() && !first)
            first = input;
    };
    const QString phone = _phone.text().trimmed();
    const bool phoneValid
        = onPolitician ? booking_form::isPoliticianMobile(phone) : isValidPhone(phone);
    judge(_name.error, _name.input(),
          _name.text().trimmed().isEmpty() ? booking_form::kNameMissing : QString());
    judge(_phone.error, _phone.input(), phoneValid ? QString() : booking_form::kPhoneWrong);
    judge(_genderError, _male,
          !onPolitician && !_gender ? booking_form::kGenderMissing : QString());
    judge(_address.error, _address.input(),
          _address.text().trimmed().isEmpty() ? booking_form::kAddressMissing : QString());
    judge(_reason.error, _reason.input(),
          onPolitician && _reason.text().trimmed().isEmpty() ? booking_form::kReasonMissing
                                                             : QString());
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    return !first;
}

void VisitorBookingForm::_initDraft()
{
    // The draft's access guard takes the business scope above the page: a page not on its
    // navigator yet waits for its first showing.
    if (_draftStarted || !isVisible() || !BusinessAccessScope::isScreenOpen(this))
        return;
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!uid)
        return;
    _draftStarted = true;
    _draftController = startPrivateDraft(
        this, _session,
        {.uid = *uid,
         .businessId = _businessId,
         .kind = PrivateDraftKind::visitorBooking.toString(),
         .documentId = (politician() ? u"Politician"_s : u"Office"_s) + u"_"_s + _kind.name()},
        draftData());
    if (!_draftController)
        return;
    _panel->setController(_draftController.get());
    detach(_draftController->load());
}

void VisitorBookingForm::_recordDraft()
{
    if (!_draftController || _filling || _visitId || _issuedToken)
        return;
    _draftController->record(draftData());
}

void VisitorBookingForm::_restoreDraft(const ValueMap &stored)
{
    const Value record(stored);
    _submission.restore(record[u"bookingSubmission"]);
    const auto text
        = [&record](QStringView key) { return record[key].toText().value_or(QString()); };
    _filling = true;
    _name.setText(text(u"name"));
    // The number as typed, cut back to what the field itself would take.
    QString phone = text(u"phone");
    phone.removeIf([](QChar c) { return c < u'0' || c > u'9'; });
    _phone.setText(phone.left(booking_form::kPhoneDigits));
    _address.setText(text(u"address"));
    _reason.setText(text(u"reason"));
    _filling = false;
    const QString gender = text(u"gender");
    _gender = booking_form::isKnownGender(gender) ? std::optional(gender) : std::nullopt;
    // A "tomorrow" kept since an earlier day is that day's tomorrow: it becomes today.
    const bool sameDay = text(u"date") == queueDateKey(businessDate(_session.clock.now()));
    _day = sameDay && record[u"day"].toInt() == 1 && _kind.traits().picksDay ? 1 : 0;
    _refresh();
    showSnackBar(this, booking_form::kRestored, SnackBarKind::Info, booking_form::kRestoredTime);
}

QCoro::Task<> VisitorBookingForm::_save()
{
    const bool draftWaiting = _draftController
        && (_draftController->loading() || _draftController->pending().has_value());
    if (_busy || draftWaiting || _issuedToken || _visitId)
        co_return;
    if (_submission.pendingPayload()) {
        auto recovering = _recoverPendingBooking();
        co_await recovering;
        co_return;
    }
    if (!_validate())
        co_return;

    const ScreenGuard guard(this);
    const bool onPolitician = politician();
    _startBusy();
    // Every failure of the attempt is shown under the form, which keeps the typing.
    auto submitting = attempt(_submitTyped(onPolitician, businessDate(_session.clock.now(), _day)));
    const Outcome<bool> sent = co_await submitting;
    if (!guard.alive())
        co_return;
    auto settling = _settle(
        sent.error(), onPolitician ? booking_form::kPoliticianFailed : booking_form::kOfficeFailed);
    co_await settling;
}

std::optional<QString> VisitorBookingForm::_freeze(bool onPolitician, QDate date)
{
    const QString name = _name.text().trimmed();
    const QString phone = _phone.text().trimmed();
    const QString address = _address.text().trimmed();
    const BusinessAccess access = BusinessAccessScope::of(this).access();
    const bool forThisBusiness
        = access.allowed() && access.canControlQueue() && access.businessId() == _businessId;
    if (onPolitician) {
        if (!forThisBusiness || access.registrationPending())
            throw StateError(PoliticianVisitText::notAuthorised);
        const std::optional<QString> uid = privateDraftUid(_session.auth);
        if (!uid)
            throw StateError(booking_form::kSignIn);
        _submission.prepare(ValueMap {{u"businessId"_s, _businessId},
                                      {u"date"_s, queueDateKey(date)},
                                      {u"name"_s, name},
                                      {u"phone"_s, phone},
                                      {u"address"_s, address},
                                      {u"reason"_s, _reason.text().trimmed()}});
        return uid;
    }
    if (!forThisBusiness)
        throw StateError(booking_form::kOfficeAccess);
    ValueMap tokenData {{u"customerName"_s, name},
                        {u"customerPhone"_s, phone},
                        {u"gender"_s, _gender.value_or(QString())},
                        {u"address"_s, address}};
    if (_kind.traits().isVip)
        tokenData.insert(u"isVip"_s, true);
    if (_kind.traits().isEmergency)
        tokenData.insert(u"isEmergency"_s, true);
    _submission.prepare(ValueMap {{u"businessId"_s, _businessId},
                                  {u"date"_s, queueDateKey(date)},
                                  {u"tokenData"_s, tokenData}});
    return std::nullopt;
}

QCoro::Task<bool> VisitorBookingForm::_submitTyped(bool onPolitician, QDate date)
{
    const ScreenGuard guard(this);
    const std::optional<QString> actorUid = _freeze(onPolitician, date);
    // The frozen request and its key reach the device before the request leaves it.
    _recordDraft();
    if (_draftController) {
        auto flushing = _draftController->flush();
        co_await flushing;
    }
    if (!guard.alive())
        co_return false;
    auto sending = _sendFrozen(actorUid);
    const bool sent = co_await sending;
    co_return sent;
}

QCoro::Task<> VisitorBookingForm::_recoverPendingBooking()
{
    const std::optional<ValueMap> payload = _submission.pendingPayload();
    if (!payload || (*payload)[u"businessId"].toText() != _businessId)
        co_return;
    const ScreenGuard guard(this);
    _startBusy();
    // Exactly the frozen request goes again, whatever the fields show now: the back end
    // answers a known key with the outcome of its first request. Every failure of the
    // recovery keeps the request for the next press.
    auto sending = attempt(_sendFrozen(std::nullopt));
    const Outcome<bool> sent = co_await sending;
    if (!guard.alive())
        co_return;
    auto settling = _settle(sent.error(), booking_form::kRecoveryFailed);
    co_await settling;
}

void VisitorBookingForm::_startBusy()
{
    _busy = true;
    _error.reset();
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _refresh();
}

QCoro::Task<> VisitorBookingForm::_settle(std::exception_ptr failure, QString failedText)
{
    if (failure) {
        _failed(failure, failedText);
        co_return;
    }
    _busy = false;
    _refresh();
    if (_issuedToken) {
        auto opening = _openSlip();
        co_await opening;
    }
}

QCoro::Task<bool> VisitorBookingForm::_sendFrozen(std::optional<QString> actorUid)
{
    const ScreenGuard guard(this);
    const Value frozen(_submission.pendingPayload().value_or(ValueMap()));
    const QDate date
        = parseQueueDateKey(frozen[u"date"].toText().value_or(QString())).value_or(QDate());
    const auto text
        = [&frozen](QStringView key) { return frozen[key].toText().value_or(QString()); };
    if (frozen[u"tokenData"].isMap()) {
        QueueService queue(_session.firestore, _session.secureAction);
        auto issuing = queue.issueTokenWithReceipt(date, _submission.requestId(), _businessId,
                                                   frozen[u"tokenData"].map(), true);
        const IssuedToken token = co_await issuing;
        if (!guard.alive())
            co_return false;
        _submission.succeeded();
        auto completing = _completeDraft();
        co_await completing;
        if (!guard.alive())
            co_return false;
        _issuedToken = token;
        co_return true;
    }
    const PoliticianVisitService service(_session.secureAction, _session.firestore, _session.auth,
                                         _session.clock);
    auto registering = service.registerVisit({.actorUid = std::move(actorUid),
                                              .businessId = _businessId,
                                              .date = date,
                                              .idempotencyKey = _submission.requestId(),
                                              .name = text(u"name"),
                                              .phone = text(u"phone"),
                                              .address = text(u"address"),
                                              .reason = text(u"reason")});
    const QString visitId = co_await registering;
    if (!guard.alive())
        co_return false;
    _submission.succeeded();
    auto completing = _completeDraft();
    co_await completing;
    if (!guard.alive())
        co_return false;
    _visitId = visitId;
    co_return true;
}

void VisitorBookingForm::_failed(std::exception_ptr failure, const QString &text)
{
    _submission.rejected(failure);
    _error = booking_form::shownMessage(failure).value_or(text);
    _busy = false;
    _refresh();
}

QCoro::Task<> VisitorBookingForm::_completeDraft()
{
    if (!_draftController)
        co_return;
    auto completing = _draftController->complete();
    co_await completing;
}

QCoro::Task<> VisitorBookingForm::_openSlip()
{
    if (!_issuedToken || !_openSlipFor || _busy)
        co_return;
    const ScreenGuard guard(this);
    _busy = true;
    _refresh();
    // The slip shows its own failures; the token stays issued either way.
    auto opening = attempt(_openSlipFor, static_cast<QWidget *>(this), *_issuedToken);
    co_await opening;
    if (!guard.alive())
        co_return;
    _busy = false;
    _refresh();
}

void VisitorBookingForm::_close()
{
    if (_busy)
        return;
    // After the click that led here has returned: the page is disposed by its navigator.
    QTimer::singleShot(0, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (navigator && navigator->currentPage() == this)
            navigator->pop();
    });
}

} // namespace parvelo
