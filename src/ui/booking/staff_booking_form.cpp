/*
 * Takes one counter booking from loading the business profile to the issued token and its receipt.
 * The loaded category decides whether the page shows its own fields or a visitor page, and it also
 * names the private draft. A press on the generate action then checks the input, settles the
 * patient, freezes the request, flushes the draft and sends, in that order. CounterBooking holds
 * the busy and pending state that the fields show and the draft stores. The coroutines hold a
 * QPointer to the form and test it after a wait, before they touch members again.
 */
#include "ui/booking/staff_booking_form.h"

#include "models/accounts/phone_number.h"
#include "models/billing/billing.h"
#include "models/booking/patient_intake_rules.h"
#include "models/booking/staff_booking_draft.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/queue_day.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/booking/booking_failure_text.h"
#include "services/booking/counter_booking.h"
#include "services/drafts/private_draft_controller.h"
#include "services/payments/payment_ledger_service.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/settle_counter_patient.h"
#include "ui/booking/staff_booking_fields.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kMessageTime {4};

// Stands for every failure of the profile read, since _fetchBusinessData keeps this text and not
// the error itself.
const QString kLoadFailed
    = u"Business fees could not be loaded or are not configured correctly. Check the profile and "
      u"retry before issuing a token."_s;
const QString kInvalidPhone = u"Please enter a name and a valid 10-digit mobile number."_s;
const QString kIssueFailed
    = u"Could not issue the token. Your entries are kept; check the connection and retry."_s;
const QString kRecoveryFailed
    = u"The previous booking is not confirmed. Retry to recover it; check the queue before "
      u"starting another booking."_s;
// Says that the draft is back and asks the user to check the patient and the booking day before
// pressing the main save button.
const QString kRestored = u"ड्राफ्ट वापस आया। मरीज और बुकिंग का दिन जाँचकर मुख्य सेव बटन दबाएँ।"_s;

} // namespace

StaffBookingForm::StaffBookingForm(SessionContext session, const ScreenOpener &screens,
                                   QString businessId, StaffBookingKind kind, QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _screens(screens)
    , _businessId(std::move(businessId))
    , _kind(kind)
    , _booking(new CounterBooking(_session.firestore, _session.secureAction, _businessId,
                                  {kIssueFailed, kRecoveryFailed}, this))
{
    // The page bar goes on top and the states widget below it; the draft panel with the fields is
    // one page of that widget, and a visitor page can become another.
    setObjectName(u"staffBookingForm"_s);
    const ColourRole colour = staffBookingColour(_kind);

    PageBar bar = pageBar(this, u"staffBooking"_s, _kind.traits().title.toString(), colour);
    _bar = bar.bar;
    _states = new PageStates({.loadingPage = u"staffBookingLoading"_s,
                              .messagePage = u"staffBookingLoadFailed"_s,
                              .message = u"staffBookingLoadError"_s,
                              .retryButton = u"staffBookingRetry"_s});
    connect(_states, &PageStates::retryRequested, this, [this] { detach(_fetchBusinessData()); });
    QWidget *body = layout::panel(
        u"staffBookingBody"_s,
        layout::column({_states}, {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));
    body->setAttribute(Qt::WA_StyledBackground);
    setAccentedSurface(body, SurfaceLook::FaintWash, colour);
    layout::set(this,
                layout::column({bar.bar, layout::Item(body).stretched(1)},
                               {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));

    _fields = new StaffBookingFields(_kind, _session.firestore, _businessId, _session.timers);
    // Restoring a draft may change fields too; _recordDraft ignores edits while _restoring is set.
    connect(_fields, &StaffBookingFields::edited, this, [this] { _recordDraft(); });
    connect(_fields, &StaffBookingFields::generateRequested, this,
            [this] { detach(_generateToken()); });
    // Busy and pending come from the booking, so a change there has to reach the fields through
    // _refresh.
    connect(_booking, &CounterBooking::changed, this, [this] { _refresh(); });
    _panel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &draft) { _restoreDraft(draft); }, _fields);
    _panel->setObjectName(u"staffBookingDraftPanel"_s);
    _states->addPage(_panel);

    // Focus given to the form as a whole lands in the name field.
    setFocusProxy(_fields->nameInput());
    // Stays last: a QCoro task runs at once up to its first suspension, and _fetchBusinessData
    // begins with _showState, which needs _states, and needs _panel and _fields as well if the
    // read ends without suspending.
    detach(_fetchBusinessData());
}

StaffBookingForm::~StaffBookingForm()
{
    // The draft goes first, while the page still counts as shown: its last edits are written.
    if (_draftController)
        _draftController->dispose();
    // The panel was given a bare pointer to the controller, so it is cleared before the controller
    // is freed.
    if (_panel)
        _panel->setController(nullptr);
    _draftController.reset();
}

// Each showing tries to open the draft again; once a controller exists, _initDraft returns at
// once, so repeated showings cost nothing.
void StaffBookingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _initDraft();
}

void StaffBookingForm::closeEvent(QCloseEvent *event)
{
    // The visitor form in this page's place decides whether it may be left now (not while
    // its request runs).
    if (_visitorPage && _states->currentPage() == _visitorPage) {
        // sendEvent delivers synchronously, so the visitor page's answer can be read from this
        // local event right away and copied to the real one.
        QCloseEvent asked;
        QCoreApplication::sendEvent(_visitorPage, &asked);
        event->setAccepted(asked.isAccepted());
        return;
    }
    QWidget::closeEvent(event);
}

// The order of the tests matters. During a load _category still holds its default or the value of
// an earlier load, so the category is asked only after loading and failure are ruled out.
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

bool StaffBookingForm::submitting() const
{
    return _booking->busy();
}

const BookingSubmission &StaffBookingForm::bookingSubmission() const
{
    return _booking->submission();
}

const std::optional<PatientSelection> &StaffBookingForm::previewPatient() const
{
    return _fields->previewPatient();
}

const std::optional<QString> &StaffBookingForm::gender() const
{
    return _fields->gender();
}

Value StaffBookingForm::testTotal() const
{
    return _fields->tests().total();
}

// Joins the fields' entries with the frozen booking, if there is one. The business date of the
// moment goes along because _restoreDraft reads the choice of today or tomorrow back through
// tomorrowOn, against the date at that time.
ValueMap StaffBookingForm::draftData() const
{
    StaffBookingDraft draft = _fields->draft();
    draft.writtenOn = businessDate(_session.clock.now());
    draft.bookingSubmission = _booking->toDraft();
    return draft.toMap();
}

// Decides both whether the fields ask for an age and whether settling the patient insists on one,
// so the two cannot disagree.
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

// Asked before the draft is opened and again after waits, since the user may leave the page while
// a request runs. A page no longer open sends no request and shows no message or receipt.
bool StaffBookingForm::_shown() const
{
    return BusinessAccessScope::isScreenOpen(this);
}

// Runs at construction and again on each retry. Afterwards either the category and fee are set or
// _loadError is; _loading is true in between.
QCoro::Task<> StaffBookingForm::_fetchBusinessData()
{
    QPointer<StaffBookingForm> guard {this};
    _loading = true;
    _loadError.reset();
    // Without a fee _generateToken returns early, so a fee from an earlier load can't be used
    // while a new one is under way or after it failed.
    _consultationFee.reset();
    _showState();

    auto reading = attempt(readCounterBookingProfile(_session.firestore, _businessId));
    const Outcome<CounterBookingProfile> profile = co_await reading;
    if (!guard)
        co_return;
    if (profile) {
        _category = profile.value().category.orClinic();
        _consultationFee = profile.value().billing.consultationFee();
    } else {
        _loadError = kLoadFailed;
    }
    // Cleared before _initDraft, which refuses to start during a load. The category must be in
    // place by then too, because the draft's document id contains it.
    _loading = false;
    _initDraft();
    _showState();
}

void StaffBookingForm::_showState()
{
    const QString state = pageState();
    if (state == u"loading"_s) {
        _states->showLoading();
        return;
    }
    if (state == u"loadFailed"_s) {
        _states->showRetry(_loadError.value_or(QString()));
        return;
    }
    if (state == u"visitor"_s) {
        // The visitor page is built once and reused when a later load ends in the same state.
        if (!_visitorPage) {
            const PageRequest request {.page = ConsolePage::VisitorBooking,
                                       .scope
                                       = {.businessId = _businessId,
                                          .category = BusinessCategory::normalize(Value(_category)),
                                          .embedded = true},
                                       .arguments = VisitorBookingOpening {.kind = _kind}};
            _visitorPage = _screens.page(request);
            // Without a registered form the bar's Back is still the way out.
            if (!_visitorPage)
                _visitorPage = new QWidget;
            _states->addPage(_visitorPage);
        }
        _bar->hide();
        _states->showPage(_visitorPage);
        return;
    }
    _states->showPage(_panel);
    _refresh();
    // Focus is left alone while a booking runs or once a token is issued, as there is nothing to
    // type then.
    if (!_booking->busy() && !_issuedTokenNumber)
        _fields->nameInput()->setFocus(Qt::OtherFocusReason);
}

// Hands the fields their whole state in one call, computed afresh. Call it after a change to the
// category, the fee or the issued number; the booking's own changes arrive through its changed
// signal.
void StaffBookingForm::_refresh()
{
    _fields->setState({.consultationFee = _consultationFee,
                       .requiresAge = _requiresPatientAge(),
                       .diagnostic = _diagnostic(),
                       .busy = _booking->busy(),
                       .pending = _booking->hasPending(),
                       .issued = _issuedTokenNumber.has_value()});
}

void StaffBookingForm::_initDraft()
{
    // The draft's access guard takes the business scope above the page: a page not on its
    // navigator yet (a load that ended before the push) waits for its first showing.
    if (_draftController || _loading || _loadError || _visitorWorkflow() || !_shown())
        return;
    // Without a uid there is no draft, but the form still works: the other methods test
    // _draftController before they use it.
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!uid)
        return;
    // The document id joins category and kind, so each kind of booking in each category keeps a
    // draft of its own. With the category "Clinic" the id is "Clinic_" followed by the kind's
    // name.
    _draftController = startPrivateDraft(this, _session,
                                         {.uid = *uid,
                                          .businessId = _businessId,
                                          .kind = PrivateDraftKind::staffBooking.toString(),
                                          .documentId = _category + u"_"_s + _kind.name()},
                                         draftData());
    if (!_draftController)
        return;
    // The panel is connected before the load starts, so it is ready for a draft that the load
    // finds.
    _panel->setController(_draftController.get());
    detach(_draftController->load());
}

void StaffBookingForm::_recordDraft()
{
    // Once a token is issued its draft is completed, and a late edit must not write it again.
    // During a restore the form is only partly filled, and a record made then would replace the
    // stored draft with that half.
    if (!_draftController || _issuedTokenNumber || _restoring)
        return;
    _draftController->record(draftData());
}

void StaffBookingForm::_restoreDraft(const ValueMap &stored)
{
    const StaffBookingDraft draft = StaffBookingDraft::fromMap(stored);
    // The booking comes back before the fields, so the _refresh below already sees whether a
    // frozen request is pending.
    _booking->restore(draft.bookingSubmission);
    _restoring = true;
    _fields->restore(draft, draft.tomorrowOn(businessDate(_session.clock.now())));
    _restoring = false;
    _refresh();
    // Recorded again once _restoring is off, which stamps the draft with today's business date in
    // place of the stored one.
    _recordDraft();
    showSnackBar(this, kRestored, SnackBarKind::Info, kMessageTime);
}

// Everything the request needs is read from the fields before the first wait. The later steps work
// on those copies, and settling compares them with the fields to notice edits made meanwhile.
QCoro::Task<> StaffBookingForm::_generateToken()
{
    QPointer<StaffBookingForm> guard {this};
    // While the draft is still settling a restore may yet replace the entries, so the press is
    // ignored.
    const bool draftWaiting = _draftController && _draftController->settling();
    if (_booking->busy() || draftWaiting || _issuedTokenNumber || _loading || _loadError
        || !_consultationFee)
        co_return;
    // A pending request is recovered before a new one can be made, whatever the fields now hold.
    // Sending a new one here could issue a second token for the same patient.
    if (_booking->hasPending()) {
        auto recovering = _recoverPendingBooking();
        co_await recovering;
        co_return;
    }

    QLineEdit *nameInput = _fields->nameInput();
    QLineEdit *phoneInput = _fields->phoneInput();
    PatientAgeField *ageField = _fields->ageField();
    const QString phone = phoneInput->text().trimmed();
    if (!isValidPhone(phone)) {
        showSnackBar(this, kInvalidPhone, SnackBarKind::Info, kMessageTime);
        phoneInput->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    const QString name = nameInput->text().trimmed();
    const QString age = normalizePatientNumericInput(ageField->text().trimmed());
    // The normalized age is written back because canContinue later compares the field's text with
    // this value; a field left in another form would count as edited.
    ageField->setText(age);
    ageField->clearError();
    // A phone number alone passes on to the patient step without an age check. As soon as a name
    // or an age is typed, the age field has to validate.
    if ((!name.isEmpty() || !age.isEmpty()) && !ageField->validate()) {
        ageField->input()->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    const std::optional<QString> gender = _fields->gender();
    const QString address = _fields->address().trimmed();
    ValueMap tokenData = _fields->tokenData();
    // The day is fixed at the press, with offset 1 for tomorrow and 0 for today, so a booking that
    // runs past midnight keeps the day the user chose.
    const QueueDay day(_businessId,
                       businessDate(_session.clock.now(), _fields->tomorrow() ? 1 : 0));

    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // From here on, an exit with the form still alive has to end the attempt: stop for a quiet
    // end, _failed for one with a message.
    _booking->start();
    const StaffBookingFields *fields = _fields;
    auto settling = attempt(settleCounterPatient(
        this,
        {.typed = {name, phone, age, gender, address},
         .firestore = _session.firestore,
         .businessId = _businessId,
         .timers = _session.timers,
         .bookingDraft = _patientBookingDraft,
         .canContinue =
             [guard, fields, name, phone, age, gender, address] {
                 // The guard is tested first because fields is a bare pointer that is valid only
                 // while the form lives. The rest turns false when an entry differs from its copy,
                 // for example when the phone number is edited during the lookup.
                 return guard && BusinessAccessScope::isScreenOpen(guard)
                     && fields->nameInput()->text().trimmed() == name
                     && fields->phoneInput()->text().trimmed() == phone
                     && fields->ageField()->text().trimmed() == age && fields->gender() == gender
                     && fields->address().trimmed() == address;
             },
         .stillShown = [guard] { return guard && guard->_shown(); },
         .previewPatient = _fields->previewPatient(),
         .ageRequired = _requiresPatientAge()}));
    Outcome<std::optional<PatientSelection>> settled = co_await settling;
    if (!guard)
        co_return;
    if (!settled) {
        _failed(settled.error());
        co_return;
    }
    const std::optional<PatientSelection> patient = std::move(settled).value();
    // No patient and no error means that settling ended without a choice, so the attempt stops
    // without a message.
    if (!patient) {
        _booking->stop();
        co_return;
    }

    // The token carries the saved record's details, so the fields show them too.
    _fields->showPatient(*patient);
    for (const auto &[key, value] : patient->toTokenData())
        tokenData.insert(key, value);
    if (!_booking->freeze({day, tokenData, patient->expectedPatientAddress()})) {
        _failed(nullptr);
        co_return;
    }

    // The frozen request and its key reach the device before the request leaves it.
    _recordDraft();
    if (_draftController) {
        auto flushing = _draftController->flush();
        co_await flushing;
    }
    if (!guard)
        co_return;
    // The last point at which nothing has been sent: a page left during the flush stops here
    // quietly.
    if (!_shown()) {
        _booking->stop();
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
    auto finishing = _finish(*token, false);
    co_await finishing;
}

QCoro::Task<> StaffBookingForm::_recoverPendingBooking()
{
    QPointer<StaffBookingForm> guard {this};
    auto recovering = _booking->recover();
    const std::optional<IssuedToken> token = co_await recovering;
    if (!guard)
        co_return;
    if (token) {
        auto finishing = _finish(*token, true);
        co_await finishing;
        co_return;
    }
    // Nothing was sent: the frozen request is another business's.
    if (!_booking->failureText())
        co_return;
    // Stores the booking as the failed recovery left it, even when the page is no longer shown;
    // only the message depends on that.
    _recordDraft();
    if (_shown())
        showSnackBar(this, *_booking->failureText(), SnackBarKind::Info, kMessageTime);
}

void StaffBookingForm::_failed(std::exception_ptr error)
{
    // An error of its own ends the attempt here; else the booking has ended it already.
    if (error)
        _booking->fail(error);
    // The draft is recorded before the test for visibility, so a failure on a page already left is
    // still kept.
    _recordDraft();
    if (!_shown() || !_booking->failureText())
        return;
    showSnackBar(this, *_booking->failureText(), SnackBarKind::Error, kMessageTime);
    if (const std::optional<PatientDetail> detail = invalidPatientDetail(error))
        _fields->focusDetail(*detail);
}

// Errors after the token exists end here and not in _failed, which would mark the booking itself
// as failed. A hidden page and a success both stay silent.
QCoro::Task<> StaffBookingForm::_finish(IssuedToken token, bool recovery)
{
    QPointer<StaffBookingForm> guard {this};
    auto issuing = attempt(_issued(std::move(token)));
    const Outcome<> issued = co_await issuing;
    if (!guard || issued || !_shown())
        co_return;
    // The token exists whatever failed after it: the text says where to find it.
    const QString text = recovery
        ? bookingRecoveryFailureText(issued.error(), kRecoveryFailed)
        : u"Token #%1 is saved. Return to the dashboard to reprint it."_s.arg(
            _issuedTokenNumber.value_or(0));
    showSnackBar(this, text, recovery ? SnackBarKind::Info : SnackBarKind::Error, kMessageTime);
}

QCoro::Task<> StaffBookingForm::_issued(IssuedToken token)
{
    QPointer<StaffBookingForm> guard {this};
    // Set before the first wait: from now on _generateToken and _recordDraft refuse to run, and
    // _finish can name the number even if the next step throws. Token 27 with a failed receipt
    // gives "Token #27 is saved".
    _issuedTokenNumber = token.tokenNumber();
    _refresh();
    // The draft is completed before the receipt opens, so closing the app with the receipt on
    // screen does not bring the entries back.
    if (_draftController) {
        auto completing = _draftController->complete();
        co_await completing;
    }
    if (!guard || !_shown())
        co_return;
    auto service = std::make_shared<PaymentLedgerService>(
        _session.firestore, _session.auth, _session.timers, _session.clock, _session.secureAction);
    auto receipt = showStaffBookingReceipt(this, _kind, std::move(service), std::move(token),
                                           _session.timers, &_screens);
    co_await receipt;
    if (!guard || !_shown())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The form may sit inside the page that the navigator knows, so the search climbs through the
    // parents. It pops only if one of them is the current page; if another page is on top by now,
    // nothing is removed.
    for (QWidget *page = this; page; page = page->parentWidget()) {
        if (navigator->currentPage() == page) {
            navigator->pop();
            co_return;
        }
    }
}

} // namespace parvelo
