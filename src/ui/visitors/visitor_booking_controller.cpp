/*
 * Takes one visitor booking from typed values to a registered visit or an issued token, without
 * touching a widget. A press takes one of two ways: `_submitTyped` freezes the typing into the
 * submission and sends it, while `_recoverPendingBooking` sends a payload that is already pending.
 * Both go through `_sendFrozen` and end in `_settle`, with `_busy` raised in between. State
 * changes leave through `_notify`, which records the draft and then emits `changed()`. The
 * coroutines can outlive the controller, so code that touches members after a wait checks a
 * QPointer first.
 */
#include "ui/visitors/visitor_booking_controller.h"

#include "models/accounts/phone_number.h"
#include "models/booking/patient_selection.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_scope.h"
#include "models/visitors/politician_visit.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/booking/booking_failure_text.h"
#include "services/drafts/private_draft_controller.h"
#include "services/visitors/politician_visit_service.h"
#include "ui/drafts/private_draft_panel.h"

#include <QPointer>
#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_booking_controller {
namespace {

const QString kOfficeAccess = u"Reopen your authorized business dashboard before booking."_s;
const QString kSignIn = u"फिर से लॉगिन करके विजिटर रजिस्टर करें।"_s;
const QString kPoliticianFailed = u"विजिटर सेव नहीं हो सका। कनेक्शन जाँचकर फिर कोशिश करें।"_s;
const QString kOfficeFailed = u"टोकन सेव नहीं हो सका। कनेक्शन जाँचकर फिर कोशिश करें।"_s;
// Shown when a resend fails on either path, so it speaks of the earlier booking and names neither
// a visit nor a token.
const QString kRecoveryFailed = u"पिछली बुकिंग की पुष्टि नहीं हुई। उसी को वापस पाने के लिए फिर कोशिश करें।"_s;
const QString kNameMissing = u"नाम भरें"_s;
const QString kPhoneWrong = u"10 अंकों का सही मोबाइल नंबर भरें"_s;
const QString kGenderMissing = u"लिंग चुनें"_s;
const QString kAddressMissing = u"पता भरें"_s;
const QString kReasonMissing = u"मिलने का कारण लिखें"_s;

/// A politician's office calls visitors back, so only an Indian mobile number will do.
bool isPoliticianMobile(const QString &phone)
{
    // Anchored, so the whole text has to match: `9000000000` passes, `5000000000` fails on its
    // first digit and `+919000000000` on its prefix.
    static const QRegularExpression mobile(QRegularExpression::anchoredPattern(u"[6-9][0-9]{9}"_s));
    return mobile.match(phone).hasMatch();
}

} // namespace
} // namespace visitor_booking_controller

VisitorBookingController::VisitorBookingController(SessionContext session, QString businessId,
                                                   StaffBookingKind kind, AccessReader access,
                                                   SlipOpener openSlip, QObject *parent)
    : QObject(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _kind(kind)
    , _access(std::move(access))
    , _openSlip(std::move(openSlip))
{ }

VisitorBookingController::~VisitorBookingController()
{
    // The form disposes the draft itself before it drops the controller, so on that way out this
    // is the second call.
    disposeDraft();
}

ValueMap VisitorBookingController::draftData() const
{
    // `restoreDraft` reads these same keys, so renaming one loses that value from drafts already
    // stored. `date` is the business date at the time of writing, not the day booked: together
    // with `day` it lets a later restore tell whether the chosen tomorrow is still tomorrow.
    return ValueMap {
        {u"name"_s, _typing.name},
        {u"phone"_s, _typing.phone},
        {u"address"_s, _typing.address},
        {u"reason"_s, _typing.reason},
        {u"gender"_s, _gender ? Value(*_gender) : Value()},
        {u"day"_s, Value(qint64(_day))},
        {u"date"_s, queueDateKey(businessDate(_session.clock.now()))},
        {u"bookingSubmission"_s, _submission.toDraft()},
    };
}

bool VisitorBookingController::_draftWaiting() const
{
    // Having no draft counts as not waiting, so a form whose draft was refused or not started can
    // still be sent.
    return _draft && _draft->settling();
}

VisitorBookingRefusals VisitorBookingController::refusals(bool onPolitician) const
{
    namespace texts = visitor_booking_controller;
    // Trimmed just as `_freeze` trims it, so the number checked is the number sent.
    const QString phone = _typing.phone.trimmed();
    const bool phoneValid = onPolitician ? texts::isPoliticianMobile(phone) : isValidPhone(phone);
    // An empty string means accepted; the form hides the error line of a field for it.
    const auto unless
        = [](bool valid, const QString &refusal) { return valid ? QString() : refusal; };
    // A visit's payload carries no gender and a token's no reason, so each of the two is accepted
    // unchecked on the path that does not send it.
    return {.name = unless(!_typing.name.trimmed().isEmpty(), texts::kNameMissing),
            .phone = unless(phoneValid, texts::kPhoneWrong),
            .gender = unless(onPolitician || _gender.has_value(), texts::kGenderMissing),
            .address = unless(!_typing.address.trimmed().isEmpty(), texts::kAddressMissing),
            .reason
            = unless(!onPolitician || !_typing.reason.trimmed().isEmpty(), texts::kReasonMissing)};
}

bool VisitorBookingController::mayPress() const
{
    // Nothing here clears a visit id or a token once set, so a controller that has reached its
    // outcome sends no second booking; another visitor needs another controller.
    return !_busy && !_draftWaiting() && !done();
}

void VisitorBookingController::_notify()
{
    // Recorded before the signal, so a listener that reacts to `changed()` finds the draft already
    // told of the new state.
    recordDraft();
    Q_EMIT changed();
}

PrivateDraftController *VisitorBookingController::startDraft(const QString &uid,
                                                             std::function<bool()> accessGuard,
                                                             bool onPolitician)
{
    // A repeated call gets the draft already running; its uid, guard and path are ignored.
    if (_draft)
        return _draft.get();
    // The document id joins the path and the kind, such as `Office_` followed by the kind's name,
    // so a half-typed visit and a half-typed token do not overwrite each other.
    _draft = startPrivateDraft(
        this, std::move(accessGuard), _session,
        {.uid = uid,
         .businessId = _businessId,
         .kind = PrivateDraftKind::visitorBooking.toString(),
         .documentId = (onPolitician ? u"Politician"_s : u"Office"_s) + u"_"_s + _kind.name()},
        draftData());
    // An identity the draft store refuses: the visitor is booked without a draft.
    if (!_draft)
        return nullptr;
    // Not awaited: the caller gets the draft at once, and `mayPress()` stays false for as long as
    // the draft reports that it is settling.
    detach(_draft->load());
    return _draft.get();
}

void VisitorBookingController::disposeDraft()
{
    if (_draft)
        _draft->dispose();
}

void VisitorBookingController::recordDraft()
{
    // A finished booking has had its draft completed. The form's refresh still calls here
    // afterwards, and recording then would write the finished booking back.
    if (!_draft || done())
        return;
    _draft->record(draftData());
}

VisitorBookingTyping VisitorBookingController::restoreDraft(const ValueMap &stored)
{
    const Value record(stored);
    // Restored before `_notify()` below, which records the draft; in the other order the stored
    // copy would be replaced by one without the pending request.
    _submission.restore(record[u"bookingSubmission"]);
    const auto text
        = [&record](QStringView key) { return record[key].toText().value_or(QString()); };
    // The number as typed, cut back to what the field itself would take.
    QString phone = text(u"phone");
    // Separators go before the cut to ten places, so they use none of them up: `90000 00000` comes
    // back as the full `9000000000`, not as nine digits.
    phone.removeIf([](QChar c) { return c < u'0' || c > u'9'; });
    _typing = {.name = text(u"name"),
               .phone = phone.left(kPhoneDigits),
               .address = text(u"address"),
               .reason = text(u"reason")};
    const QString gender = text(u"gender");
    // A missing or unknown gender comes back as none chosen, which `refusals` then asks for on the
    // office's path.
    _gender = isPatientGender(gender) ? std::optional(gender) : std::nullopt;
    // A "tomorrow" kept since an earlier day is that day's tomorrow: it becomes today.
    const bool sameDay = text(u"date") == queueDateKey(businessDate(_session.clock.now()));
    // Stored on Monday, day 1 means Tuesday. Reopened on Monday it stays 1; reopened on Tuesday it
    // becomes 0, which is Tuesday again; reopened on Wednesday it becomes Wednesday. A pending
    // request is not affected, as its payload holds its own date.
    _day = sameDay && record[u"day"].toInt() == 1 && _kind.traits().picksDay ? 1 : 0;
    _notify();
    return _typing;
}

void VisitorBookingController::setTyping(VisitorBookingTyping typing)
{
    // There is no busy check as for gender and day: the typing is read for sending in `_freeze`
    // alone, so a later edit cannot alter a request already frozen.
    _typing = std::move(typing);
    _notify();
}

void VisitorBookingController::setGender(std::optional<QString> gender)
{
    if (_busy)
        return;
    _gender = std::move(gender);
    _notify();
}

void VisitorBookingController::setDay(int day)
{
    if (_busy)
        return;
    // A kind that does not pick its day stays on today, whatever is passed in.
    _day = _kind.traits().picksDay ? day : 0;
    _notify();
}

QCoro::Task<> VisitorBookingController::press(bool onPolitician)
{
    if (!mayPress())
        co_return;
    // A pending request may already have been booked, so it is settled before anything new is
    // frozen. A fresh request under another key could book the same visitor twice.
    if (_submission.pendingPayload()) {
        auto recovering = _recoverPendingBooking();
        co_await recovering;
        co_return;
    }
    const QPointer<VisitorBookingController> guard {this};
    // Raised before the first wait, so a second press finds `mayPress()` false.
    _startBusy();
    // Every failure of the attempt is shown under the form, which keeps the typing.
    auto submitting = attempt(_submitTyped(onPolitician, businessDate(_session.clock.now(), _day)));
    const Outcome<> sent = co_await submitting;
    if (!guard)
        co_return;
    // A null error means success, so the one call ends both outcomes.
    auto settling = _settle(sent.error(),
                            onPolitician ? visitor_booking_controller::kPoliticianFailed
                                         : visitor_booking_controller::kOfficeFailed);
    co_await settling;
}

std::optional<QString> VisitorBookingController::_freeze(bool onPolitician, QDate date)
{
    const QString name = _typing.name.trimmed();
    const QString phone = _typing.phone.trimmed();
    const QString address = _typing.address.trimmed();
    // Read anew at each attempt, since a grant can change while the form is open. The reader may
    // throw; like the refusals below, that ends up in the `attempt` around `_submitTyped`.
    const BusinessAccess access = _access();
    // Access to another business does not count, even when it is allowed: the scope may have moved
    // on since this form was opened.
    const bool forThisBusiness
        = access.allowed() && access.canControlQueue() && access.businessId() == _businessId;
    if (onPolitician) {
        // The checks come before `prepare` on both paths, so a refused press freezes nothing.
        if (!forThisBusiness || access.registrationPending())
            throw StateError(PoliticianVisitText::notAuthorised);
        const std::optional<QString> uid = privateDraftUid(_session.auth);
        if (!uid)
            throw StateError(visitor_booking_controller::kSignIn);
        _submission.prepare(ValueMap {{u"businessId"_s, _businessId},
                                      {u"date"_s, queueDateKey(date)},
                                      {u"name"_s, name},
                                      {u"phone"_s, phone},
                                      {u"address"_s, address},
                                      {u"reason"_s, _typing.reason.trimmed()}});
        return uid;
    }
    if (!forThisBusiness)
        throw StateError(visitor_booking_controller::kOfficeAccess);
    ValueMap tokenData {{u"customerName"_s, name},
                        {u"customerPhone"_s, phone},
                        {u"gender"_s, _gender.value_or(QString())},
                        {u"address"_s, address}};
    // The flags are added only when they hold; an ordinary token carries neither key.
    if (_kind.traits().isVip)
        tokenData.insert(u"isVip"_s, true);
    if (_kind.traits().isEmergency)
        tokenData.insert(u"isEmergency"_s, true);
    // The date is frozen as a calendar day: a token asked for on Monday for tomorrow and sent
    // again on Tuesday still asks for Tuesday. The presence of `tokenData` is what later tells
    // `_sendFrozen` that this is a token and not a visit.
    _submission.prepare(ValueMap {{u"businessId"_s, _businessId},
                                  {u"date"_s, queueDateKey(date)},
                                  {u"tokenData"_s, tokenData}});
    return std::nullopt;
}

QCoro::Task<> VisitorBookingController::_submitTyped(bool onPolitician, QDate date)
{
    const QPointer<VisitorBookingController> guard {this};
    const std::optional<QString> actorUid = _freeze(onPolitician, date);
    // The frozen request and its key reach the device before the request leaves it.
    recordDraft();
    // Recording alone waits for the draft's debounce, so the write is forced and awaited. If the
    // app ended after sending but before writing, the key would be lost and the next try would
    // count as a new booking. A flush that throws ends the attempt with nothing sent.
    if (_draft) {
        auto flushing = _draft->flush();
        co_await flushing;
    }
    if (!guard)
        co_return;
    auto sending = _sendFrozen(actorUid);
    co_await sending;
}

QCoro::Task<> VisitorBookingController::_recoverPendingBooking()
{
    const std::optional<ValueMap> payload = _submission.pendingPayload();
    // A payload frozen for another business stays untouched: `_sendFrozen` passes `_businessId`,
    // which would pair that request's key with the wrong business.
    if (!payload || (*payload)[u"businessId"].toText() != _businessId)
        co_return;
    const QPointer<VisitorBookingController> guard {this};
    _startBusy();
    // Exactly the frozen request goes again, whatever the fields show now: the back end
    // answers a known key with the outcome of its first request. Every failure of the
    // recovery keeps the request for the next press.
    auto sending = attempt(_sendFrozen(std::nullopt));
    const Outcome<> sent = co_await sending;
    if (!guard)
        co_return;
    auto settling = _settle(sent.error(), visitor_booking_controller::kRecoveryFailed);
    co_await settling;
}

void VisitorBookingController::_startBusy()
{
    _busy = true;
    _error.reset();
    // Emitted before `_notify()`, so the form drops the focus while its fields are still enabled;
    // the refresh that follows disables them.
    Q_EMIT requestStarted();
    _notify();
}

QCoro::Task<> VisitorBookingController::_settle(std::exception_ptr failure, QString failedText)
{
    if (failure) {
        _failed(failure, failedText);
        co_return;
    }
    // Has to be lowered before `openSlip()`, which returns at once while busy and raises the flag
    // again for as long as the slip is open.
    _busy = false;
    _notify();
    if (_issuedToken) {
        auto opening = openSlip();
        co_await opening;
    }
}

QCoro::Task<> VisitorBookingController::_sendFrozen(std::optional<QString> actorUid)
{
    const QPointer<VisitorBookingController> guard {this};
    const Value frozen(_submission.pendingPayload().value_or(ValueMap()));
    // An unreadable date becomes a null QDate and does not fall back to today, which would quietly
    // move the visitor to another day.
    const QDate date
        = parseQueueDateKey(frozen[u"date"].toText().value_or(QString())).value_or(QDate());
    const auto text
        = [&frozen](QStringView key) { return frozen[key].toText().value_or(QString()); };
    // The payload decides the path, not the business's present category: a visit frozen earlier is
    // sent as a visit even if the category has changed since.
    if (frozen[u"tokenData"].isMap()) {
        QueueService queue(_session.firestore, _session.secureAction);
        auto issuing = queue.issueTokenWithReceipt(date, _submission.requestId(), _businessId,
                                                   frozen[u"tokenData"].map(), true);
        // A failure throws here and skips the rest, so the submission is not told of a success and
        // no token is kept.
        const IssuedToken token = co_await issuing;
        if (!guard)
            co_return;
        auto completing = _succeeded();
        co_await completing;
        if (!guard)
            co_return;
        // `done()` turns true here, and `_settle` opens the slip because it finds this token.
        _issuedToken = token;
        co_return;
    }
    const PoliticianVisitService service(_session.secureAction, _session.firestore, _session.auth,
                                         _session.clock);
    // On a resend `actorUid` is empty, as `_freeze` did not run; the visitor's details come from
    // the payload and the key is the one first used.
    auto registering = service.registerVisit({.actorUid = std::move(actorUid),
                                              .businessId = _businessId,
                                              .date = date,
                                              .idempotencyKey = _submission.requestId(),
                                              .name = text(u"name"),
                                              .phone = text(u"phone"),
                                              .address = text(u"address"),
                                              .reason = text(u"reason")});
    const QString visitId = co_await registering;
    if (!guard)
        co_return;
    auto completing = _succeeded();
    co_await completing;
    if (!guard)
        co_return;
    _visitId = visitId;
}

void VisitorBookingController::_failed(std::exception_ptr failure, const QString &text)
{
    // The submission learns of the failure before `_notify()` records the draft, so the stored
    // copy shows what is still pending after it.
    _submission.rejected(failure);
    _error = bookingRecoveryFailureText(failure, text);
    _busy = false;
    _notify();
}

QCoro::Task<> VisitorBookingController::_succeeded()
{
    _submission.succeeded();
    if (!_draft)
        co_return;
    auto completing = _draft->complete();
    co_await completing;
}

QCoro::Task<> VisitorBookingController::openSlip()
{
    // Without an opener this ends before busy is raised, and the form just shows the token as
    // issued.
    if (!_issuedToken || !_openSlip || _busy)
        co_return;
    const QPointer<VisitorBookingController> guard {this};
    // Keeps the form from being closed, and a second slip from being opened, until this one is
    // done.
    _busy = true;
    _notify();
    // The slip shows its own failures; the token stays issued either way.
    auto opening = attempt(_openSlip, *_issuedToken);
    co_await opening;
    if (!guard)
        co_return;
    _busy = false;
    _notify();
}

} // namespace parvelo
