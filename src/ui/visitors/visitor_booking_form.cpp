/*
 * Shows the visitor booking page: the form inside its draft panel, and a result view that takes
 * its place once the controller is done. Clicks and edits go to the controller, whose `changed()`
 * comes back to `_refresh`, which redraws the page from the controller's state and from
 * `politician()`. Setup takes two steps: the constructor builds and connects the widgets, and a
 * showing below a business scope starts to follow the access and opens the draft. On the way out
 * the draft is disposed first, while the widgets still exist.
 */
#include "ui/visitors/visitor_booking_form.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "platform/async/detach.h"
#include "services/business/business_access_controller.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QCloseEvent>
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

#include <array>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_booking_form {
namespace {

constexpr int kFormWidth = 640;
constexpr int kNameLimit = 120;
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
const QString kSaving = u"सेव हो रहा है…"_s;
const QString kRegister = u"विजिटर रजिस्टर करें"_s;
const QString kIssue = u"टोकन बनाएँ"_s;
const QString kRestored = u"ड्राफ्ट वापस आया। विजिटर और बुकिंग का दिन जाँचकर सेव करें।"_s;
const QString kRegistered = u"विजिटर रजिस्टर हो गया"_s;
const QString kRegisteredNote = u"मुलाकात सूची से जिसे बुलाना हो, उसे चुनें।"_s;
const QString kToList = u"विजिटर सूची / डैशबोर्ड पर जाएँ"_s;
const QString kViewSlip = u"टोकन देखें / प्रिंट करें"_s;
const QString kToQueue = u"कतार / डैशबोर्ड पर वापस जाएँ"_s;

/// The labels of the stored genders (VisitorBookingController::kGenders), in their order.
struct GenderChoice
{
    QStringView label;
    QStringView objectName;
};
// Matched by index with the controller's stored genders and with the button arrays in `_build` and
// `_refresh`: index 1 labels the button that stores `Female`. Reordering one list alone would
// store a gender other than the one shown.
constexpr std::array<GenderChoice, 3> kGenders {{
    {u"पुरुष", u"visitorBookingMale"},
    {u"महिला", u"visitorBookingFemale"},
    {u"अन्य", u"visitorBookingOther"},
}};

QString officeTitle(StaffBookingKind kind)
{
    if (kind == StaffBookingKind::emergency)
        return u"अत्यावश्यक मुलाकात"_s;
    if (kind == StaffBookingKind::vip)
        return u"प्राथमिकता वाला विजिटर"_s;
    return u"नया विजिटर टोकन"_s;
}

/// Shows the slip over `page` while it is there.
QCoro::Task<> openSlipOver(QPointer<QWidget> page, VisitorSlipOpener open, IssuedToken token)
{
    // The page may have been destroyed between the issue of the token and this call; there is then
    // nothing to show the slip over.
    if (!page)
        co_return;
    // `open` and `token` were taken by value, so they live in this coroutine's frame while the
    // slip is open and do not depend on the lambda that started it.
    auto opening = open(page.data(), std::move(token));
    co_await opening;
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
    , _category(std::move(category))
{
    // The controller's coroutines may call the functions below at a later time, so they hold the
    // page weakly and check it at each call.
    const QPointer<VisitorBookingForm> self {this};
    VisitorBookingController::SlipOpener slip;
    // Without an opener `slip` stays an empty function, which the controller's `openSlip()` tests
    // for. Wrapping it regardless would hide that and end in a call to an empty function.
    if (openSlip) {
        slip = [self, openSlip](IssuedToken token) {
            return booking_form::openSlipOver(self.data(), openSlip, std::move(token));
        };
    }
    // Each press asks the scope above the page: outside one, its refusal is what is shown.
    _controller = std::make_unique<VisitorBookingController>(
        _session, std::move(businessId), kind,
        [self] {
            // With the page gone the access is refused, so `_freeze` throws before it prepares a
            // request.
            if (!self)
                return BusinessAccess::refused(BusinessAccess::defaultMessage.toString());
            return BusinessAccessScope::of(self.data()).access();
        },
        std::move(slip));
    // Comes before the connections and the first `_refresh()`, which uses the widgets made here
    // without checking them.
    _build();
    connect(_controller.get(), &VisitorBookingController::changed, this, [this] { _refresh(); });
    connect(_controller.get(), &VisitorBookingController::requestStarted, this, [this] {
        if (QWidget *focused = focusWidget())
            focused->clearFocus();
    });
    _refresh();
}

VisitorBookingForm::~VisitorBookingForm()
{
    // The draft goes first, while the page still counts as shown: its last edits are written.
    _controller->disposeDraft();
    // The panel is a child widget, deleted only by the base class's destructor, whereas the draft
    // goes with the controller just below. The panel has to let go of it first, or it would be
    // left pointing at a deleted draft.
    if (_panel)
        _panel->setController(nullptr);
    _controller.reset();
}

bool VisitorBookingForm::politician() const
{
    // Worked out at each call and not stored, because the business profile can arrive or change
    // after the page is built. The category given to the constructor holds until the profile names
    // one.
    QString category = _category.value_or(QString());
    // Outside a scope (not yet on its navigator) the given category decides.
    if (const BusinessAccessController *scope = BusinessAccessScope::find(this)) {
        const Value profile = scope->businessProfile();
        if (const std::optional<QString> stored = profile[UserSchema::Field::category].toText())
            category = *stored;
    }
    return BusinessCategory::isPolitician(Value(category));
}

void VisitorBookingForm::_build()
{
    setObjectName(u"visitorBookingForm"_s);
    PageBar bar = pageBar(this, u"visitorBooking"_s, booking_form::kPoliticianTitle);
    // Looked up by its object name, which builds on the `visitorBooking` key passed above;
    // `_refresh` passes over a title that was not found.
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
    _phone = _textField(u"Phone"_s, u"मोबाइल नंबर *"_s, 1, VisitorBookingController::kPhoneDigits);
    // Accepts partial input, from nothing up to ten ASCII digits, so typing is not blocked midway.
    // Whether the number is right is judged at saving: `5000000000` can be typed, and `refusals`
    // turns it down on a politician's path.
    _phone.line->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,10}"_s), _phone.line));
    // A hint to on-screen keyboards only; it is the validator that restricts what is typed.
    _phone.line->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *prefix = new QLabel(u"+91 "_s);
    prefix->setObjectName(u"visitorBookingPhonePrefix"_s);
    prefix->setTextFormat(Qt::PlainText);
    // The prefix goes in front of the number, inside the field's own column.
    auto *phoneColumn = static_cast<QBoxLayout *>(_phone.panel->layout());
    // The line leaves the column before the new row takes its place at index 1. This relies on the
    // field's panel having a box layout with the line as its second item; a change to that order
    // in the shared field would put the number in the wrong place.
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
        // Copied into the lambda by value, since this string ends with each turn of the loop.
        const QString stored = VisitorBookingController::kGenders.at(i).toString();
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
    // Gender and reason are both built whatever the path, because the category can change while
    // the page is open; `_refresh` shows the one that applies.
    _reason = _textField(u"Reason"_s, u"मिलने का कारण *"_s, 4, booking_form::kReasonLimit);

    _errorLine = wrappedLine({}, u"visitorBookingError"_s, ColourRole::Danger);
    // Lets the user select the message and copy it, for instance to pass it on.
    _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _mainButton = new BusyButton(booking_form::kRegister);
    _mainButton->setObjectName(u"visitorBookingSave"_s);
    _mainButton->setBusyLabel(booking_form::kSaving);
    setButtonLook(_mainButton, ButtonLook::Primary);
    connect(_mainButton, &QPushButton::clicked, this, [this] { _save(); });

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
    // The content follows the width of the scroll area, so long texts wrap instead of running off
    // to the side.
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
    // Starts without a draft: `_initDraft` hands one over once the page is shown below its scope.
    // The callback is how a kept draft gets back into the fields.
    _panel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &draft) { _restoreDraft(draft); }, scroll);
    _panel->setObjectName(u"visitorBookingDraftPanel"_s);

    _done = _doneView();
    auto *body = new QWidget;
    // The first widget added to a QStackedLayout becomes the current one, so the page opens on the
    // form. `_refresh` is the one place that changes over to the result, and nothing changes back.
    _stack = new QStackedLayout(body);
    _stack->addWidget(_panel);
    _stack->addWidget(_done);
    layout::set(this,
                layout::column({bar.bar, layout::Item(body).stretched(1)},
                               {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));
    pressButtonsWithEnter(this);
    // Through the draft's panel: while it asks about a kept draft, the question has the focus.
    setFocusProxy(_panel);
}

VisitorBookingForm::Field VisitorBookingForm::_textField(const QString &key, const QString &label,
                                                         int lines, int limit)
{
    // The key ends the object name, so `Phone` gives `visitorBookingPhone`. Neither callback needs
    // to know which field it came from: `_edited` reads all four again, and `focusNextPrevChild`
    // moves on from whichever widget has the focus.
    return makeFormTextField(
        {.objectName = u"visitorBooking"_s + key, .label = label, .lines = lines, .limit = limit},
        this, [this](const QString &) { _edited(); }, [this] { focusNextPrevChild(true); });
}

QWidget *VisitorBookingForm::_doneView()
{
    auto *check = new QLabel;
    check->setObjectName(u"visitorBookingDoneCheck"_s);
    check->setPixmap(
        signPixmap(Sign::Check, paletteColour(ColourRole::Success), booking_form::kCheckSize));
    check->setAlignment(Qt::AlignHCenter);
    // Left empty here: `_refresh` fills it once the outcome is known, with the token's number or
    // the words for a registered visit.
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
    // The click does not wait for the slip to close. While one is open the controller is busy, and
    // `openSlip()` ignores a further call.
    connect(_viewSlip, &QPushButton::clicked, this, [this] { detach(_controller->openSlip()); });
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

// Busy also covers an open slip, not just a request, so the page cannot be closed from under the
// slip it is showing.
void VisitorBookingForm::closeEvent(QCloseEvent *event)
{
    // A request on its way must reach its outcome on this page: leaving now would lose the
    // answer that tells whether the visitor was registered.
    if (_controller->busy())
        event->ignore();
    else
        event->accept();
}

void VisitorBookingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The path follows the business profile as it arrives or changes; not below a scope yet,
    // the next showing tries again.
    if (BusinessAccessController *scope = BusinessAccessScope::find(this);
        scope && !_followsAccess) {
        // Connected once only, which `_followsAccess` ensures: a page can be shown many times, and
        // each further connection would add another refresh to every change of access.
        connect(scope, &BusinessAccessController::accessChanged, this, [this] { _refresh(); });
        _followsAccess = true;
    }
    _refresh();
    // Tried at each showing, since the page may first be shown without a scope or a signed-in
    // user; once the draft has started the call returns at once.
    _initDraft();
}

void VisitorBookingForm::_refresh()
{
    const VisitorBookingController &booking = *_controller;
    // Read once for the whole pass, so the title, the visible fields and the main button agree on
    // one path.
    const bool onPolitician = politician();
    const bool busy = booking.busy();
    const std::optional<IssuedToken> &issued = booking.issuedToken();
    if (_title)
        _title->setText(onPolitician ? booking_form::kPoliticianTitle
                                     : booking_form::officeTitle(booking.kind()));
    _pendingNote->setVisible(booking.bookingSubmission().pendingPayload().has_value());
    _note->setText(onPolitician ? booking_form::kPoliticianNote : booking_form::kOfficeNote);
    // Kinds that do not pick a day are held at today by the controller, so the choice is hidden
    // for them.
    _dayRow->setVisible(booking.kind().traits().picksDay);
    setChosen(_today, booking.day() == 0);
    setChosen(_tomorrow, booking.day() == 1);
    _genderPanel->setVisible(!onPolitician);
    _reason.panel->setVisible(onPolitician);
    const std::array<QPushButton *, 3> genderButtons {_male, _female, _other};
    for (std::size_t i = 0; i < genderButtons.size(); ++i) {
        // An empty optional equals none of the stored genders, so no button is marked until one is
        // chosen.
        setChosen(genderButtons.at(i),
                  booking.gender() == VisitorBookingController::kGenders.at(i));
        genderButtons.at(i)->setEnabled(!busy);
    }
    // Locked while a request runs, so the typing cannot drift from it; the refresh after a failure
    // unlocks the fields with their text intact.
    for (const Field *field : {&_name, &_phone, &_address, &_reason})
        field->input()->setEnabled(!busy);
    _today->setEnabled(!busy);
    _tomorrow->setEnabled(!busy);
    _errorLine->setVisible(booking.error().has_value());
    _errorLine->setText(booking.error().value_or(QString()));
    _mainButton->setLabel(onPolitician ? booking_form::kRegister : booking_form::kIssue);
    _mainButton->setIcon(onPolitician
                             ? signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent))
                             : signIcon(Sign::QrCode, paletteColour(ColourRole::OnAccent)));
    _mainButton->setBusy(busy);
    _mainButton->setEnabled(!busy);

    if (booking.done()) {
        // Token number 12 gives "टोकन 12 सेव हो गया"; without a token the outcome was a registered
        // visit.
        _doneTitle->setText(issued ? u"टोकन "_s + QString::number(issued->tokenNumber())
                                    + u" सेव हो गया"_s
                                   : booking_form::kRegistered);
        _doneNote->setVisible(!issued);
        _viewSlip->setVisible(issued.has_value());
        // Disabled while the slip is open, and usable again after it closes for another look or
        // print.
        _viewSlip->setEnabled(!busy);
        _leave->setText(issued ? booking_form::kToQueue : booking_form::kToList);
        _leave->setEnabled(!busy);
        // Done on the first refresh after the outcome only. Opening and closing the slip refresh
        // the page again, and those passes must not pull the focus back to the leave button.
        if (_stack->currentWidget() != _done) {
            _stack->setCurrentWidget(_done);
            _leave->setFocus(Qt::OtherFocusReason);
        }
    }
    // The business day in the draft moves on with the clock, not only with the typing.
    if (!_filling)
        _controller->recordDraft();
}

void VisitorBookingForm::_edited()
{
    // While a draft is being put back the fields are filled one by one. With the name set and the
    // phone still empty, reading all four would hand the controller, and through it the draft, a
    // booking without its phone.
    if (_filling)
        return;
    _controller->setTyping({.name = _name.text(),
                            .phone = _phone.text(),
                            .address = _address.text(),
                            .reason = _reason.text()});
}

void VisitorBookingForm::_setGender(std::optional<QString> gender)
{
    // The controller refuses a change while busy as well; checking here keeps the error line from
    // being hidden for a choice that is not taken.
    if (_controller->busy())
        return;
    _genderError->hide();
    _controller->setGender(std::move(gender));
}

void VisitorBookingForm::_setDay(int day)
{
    _controller->setDay(day);
}

bool VisitorBookingForm::_validate(bool onPolitician)
{
    // All values are judged in one go, so the user sees each missing or wrong one at once and not
    // one per attempt.
    const VisitorBookingRefusals refusals = _controller->refusals(onPolitician);
    QWidget *first = nullptr;
    const auto judge = [&first](QLabel *error, QWidget *input, const QString &refusal) {
        error->setText(refusal);
        error->setVisible(!refusal.isEmpty());
        if (input != nullptr)
            setInvalid(input, !refusal.isEmpty());
        // Keeps the earliest refused input. The calls below follow the order of the fields on the
        // page, so with phone and address both refused the focus goes to the phone.
        if (!refusal.isEmpty() && !first)
            first = input;
    };
    judge(_name.error, _name.input(), refusals.name);
    judge(_phone.error, _phone.input(), refusals.phone);
    // The gender has no single input, so its first button stands for the group and takes the mark
    // and the focus.
    judge(_genderError, _male, refusals.gender);
    judge(_address.error, _address.input(), refusals.address);
    // On an office's path this field is hidden, but its refusal is then empty, so the focus is not
    // sent to a field the user cannot see. The same holds for the gender on a politician's path.
    judge(_reason.error, _reason.input(), refusals.reason);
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
    // With nobody signed in this returns before the flag below is set, so a later showing can
    // still start the draft.
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!uid)
        return;
    // Set before the outcome is known: when the store refuses the identity, later showings do not
    // ask again and the page works without a draft.
    _draftStarted = true;
    // The path given here goes into the draft's document id, and `startDraft` keeps the first
    // draft it made. A category that changes later therefore does not move the typing to another
    // document.
    PrivateDraftController *draft = _controller->startDraft(
        *uid, privateDraftAccessGuard(this, _session.auth, *uid, _controller->businessId()),
        politician());
    if (draft)
        _panel->setController(draft);
}

void VisitorBookingForm::_restoreDraft(const ValueMap &stored)
{
    // Holds back two things until the fields are filled: `_edited`, and the recording in
    // `_refresh`, which `restoreDraft` sets off through `changed()`.
    _filling = true;
    const VisitorBookingTyping typing = _controller->restoreDraft(stored);
    _name.setText(typing.name);
    _phone.setText(typing.phone);
    _address.setText(typing.address);
    _reason.setText(typing.reason);
    _filling = false;
    // What the fields took of it, should they have cut anything.
    _edited();
    // Asks the user to check the day because `restoreDraft` may have turned a kept tomorrow into
    // today.
    showSnackBar(this, booking_form::kRestored, SnackBarKind::Info, booking_form::kRestoredTime);
}

void VisitorBookingForm::_save()
{
    // `press` checks this too. Checking before the validation keeps a click that can do nothing
    // from marking fields and moving the focus.
    if (!_controller->mayPress())
        return;
    // Read once, so the path whose fields are checked is also the path that is sent, even if the
    // profile changes in between.
    const bool onPolitician = politician();
    // A pending request goes again as it was frozen, whatever the fields show now.
    if (!_controller->bookingSubmission().pendingPayload() && !_validate(onPolitician))
        return;
    // The click returns while the request is still on its way; the outcome or the error reaches
    // the page through `changed()`.
    detach(_controller->press(onPolitician));
}

void VisitorBookingForm::_close()
{
    if (_controller->busy())
        return;
    // After the click that led here has returned: the page is disposed by its navigator.
    QTimer::singleShot(0, this, [this] {
        // Two quick clicks queue two of these calls. By the second the page may no longer be on
        // top, and popping then would take away the page beneath it. With `this` as the timer's
        // context, a page already destroyed gets no call.
        Navigator *navigator = Navigator::of(this);
        if (navigator && navigator->currentPage() == this)
            navigator->pop();
    });
}

} // namespace parvelo
