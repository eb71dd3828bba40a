/*
 * Keeps the state of the reception current from live streams: the day's session, the visit that
 * session names, one page of visits, and the user's own grant. Binding a day restarts the first
 * three, and the session's answer decides whose visit is followed. These bindings carry generation
 * numbers, so an answer from a replaced one is dropped. User actions run as coroutines that hold
 * the busy flag; their result reaches the shown state through the streams, not from the action
 * itself.
 */
#include "ui/visitors/politician_reception_controller.h"

#include "models/business/business_clock.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/visitor_case.h"
#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/queue/announcement_profile_reader.h"
#include "services/queue/queue_announcement_session.h"
#include "services/shell/live_source.h"
#include "services/shell/live_stream.h"

#include <QPointer>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace politician_reception_controller {
namespace {

using SessionStream = LiveStream<DocumentSnapshot, std::optional<PoliticianVisitSession>>;
using VisitStream = LiveStream<DocumentSnapshot, std::optional<PoliticianVisit>>;
using PageStream = LiveStream<QuerySnapshot, PoliticianVisitPage>;
using GrantStream = LiveStream<DocumentSnapshot, bool>;

const QString kCategory = u"Politician"_s;
// Must be a key of filters(): for a key it does not find, _bindPage passes no statuses, which is
// what “all” does.
const QString kDefaultFilter = u"pending"_s;
const QString kMissingCurrent = u"बुलाए गए विजिटर का रिकॉर्ड नहीं मिला। रीफ्रेश करें।"_s;
const QString kNoAnnouncementRight = u"घोषणा करने की अनुमति उपलब्ध नहीं है।"_s;

/// Whether an answer of `stream` is one to show: a value, or a failure.
template<typename Stream>
bool answered(const Stream &stream)
{
    // In any other phase the watchers return without touching their state, so what is shown stays
    // until a value or a failure arrives.
    switch (stream.phase()) {
    case LivePhase::ready:
    case LivePhase::failed:
    case LivePhase::unreadable:
        return true;
    default:
        return false;
    }
}

/// The text of a change or repeat that failed: a conflict's or a state error's own message,
/// else the register's text for it.
QString changeError(const std::exception_ptr &error)
{
    return readFailure<StateError>(error,
                                   [](const StateError &failure) { return failure.message(); })
        .value_or(visitorCaseError(error));
}

} // namespace
} // namespace politician_reception_controller

namespace receptionctl = politician_reception_controller;

const QString PoliticianReceptionController::voiceFailedText
    = u"विजिटर अंदर बुलाया गया है। आवाज नहीं चल सकी; नाम लेकर बुलाएँ या घोषणा दोबारा चलाएँ।"_s;

const std::vector<PoliticianReceptionController::Filter> &PoliticianReceptionController::filters()
{
    using Status = PoliticianVisitStatus;
    // Built on the first call and kept, so the returned reference stays valid. “pending” covers
    // waiting and held, so a held visit appears under both “pending” and “held”. “all” carries no
    // status list.
    static const std::vector<Filter> table = {
        {u"pending"_s, u"प्रतीक्षा / बाद में"_s, std::vector {Status::waiting, Status::held}},
        {u"held"_s, u"बाद में"_s, std::vector {Status::held}},
        {u"completed"_s, u"मुलाकात पूरी"_s, std::vector {Status::completed}},
        {u"declined"_s, u"प्रवेश नहीं"_s, std::vector {Status::declined}},
        {u"all"_s, u"सभी"_s, std::nullopt},
    };
    return table;
}

// The date, the filter and the announcement session are in place before bindDay() runs, because it
// uses all three. The signals it emits here come before anyone can be connected, so the creator
// has to read the first state itself.
PoliticianReceptionController::PoliticianReceptionController(PoliticianReceptionSetup setup,
                                                             QObject *parent)
    : QObject(parent)
    , _setup(std::move(setup))
    , _service(std::make_unique<PoliticianVisitService>(_setup.session.secureAction,
                                                        _setup.session.firestore,
                                                        _setup.session.auth, _setup.session.clock))
    , _date(businessDate(_setup.session.clock.now()))
    , _filter(receptionctl::kDefaultFilter)
{
    // Without this factory _announcement stays null, and calls change the visit without speaking.
    if (_setup.announcements) {
        // The office's name and template come from the server for every call: a profile edited
        // at another desk is spoken from the next call on.
        _announcement
            = _setup.announcements(serverAnnouncementProfileLoader(_setup.session.firestore),
                                   _setup.businessId, receptionctl::kCategory);
    }
    // Followed once for the controller's lifetime; bindDay() does not restart it, as the grant
    // does not depend on the day.
    _followDetailAccess();
    bindDay();
}

PoliticianReceptionController::~PoliticianReceptionController()
{
    // Late answers of any binding find their generation moved on.
    ++_dayGeneration;
    ++_pageGeneration;
    ++_currentGeneration;
    _sessionWatch.cancel();
    _currentWatch.cancel();
    _pageWatch.cancel();
    _detailWatch.cancel();
    // A coroutine still waiting on the session holds a shared pointer of its own, so the object
    // outlives this call until that wait ends.
    if (_announcement)
        _announcement->dispose();
}

// A signed-in user is required in any case; a setup without its own hasAccess adds no further
// condition.
bool PoliticianReceptionController::hasAccess() const
{
    return _setup.session.auth.currentUser().has_value()
        && (!_setup.hasAccess || _setup.hasAccess());
}

// Compared with the clock on each call. _date does not move by itself, so a reception left open
// into the next business day shows a past day from then on.
bool PoliticianReceptionController::today() const
{
    return queueDateKey(_date) == queueDateKey(businessDate(_setup.session.clock.now()));
}

// The visitor id is also empty before the session has been read, so an empty id alone does not
// mean that nobody is inside.
bool PoliticianReceptionController::callingAllowed() const
{
    return _sessionLoaded && !_sessionError && _currentVisitId.isEmpty();
}

// The confirmation is unset until the server answers, and unset counts as no.
bool PoliticianReceptionController::detailsAllowed() const
{
    return _setup.owner || _detailsConfirmed.value_or(false);
}

// Asked by the page before its prompt and again by change() before the request. Whether the action
// fits the visit's status and the day is left to politicianVisitChangeOpen.
bool PoliticianReceptionController::mayChange(const PoliticianVisit &visit,
                                              PoliticianVisitAction action) const
{
    return !_busy && _setup.mayControl && politicianVisitChangeOpen(action, visit.status, today())
        && hasAccess();
}

// The owner needs no grant, so nothing is followed for them. A user without a phone number is
// settled as not confirmed at once, because the grant's path is built from the number.
void PoliticianReceptionController::_followDetailAccess()
{
    if (_setup.owner)
        return;
    const std::optional<AuthUser> user = _setup.session.auth.currentUser();
    const std::optional<QString> phone = user ? user->phoneNumber : std::nullopt;
    if (!phone || phone->isEmpty()) {
        _detailsConfirmed = false;
        return;
    }
    // Private details show only on a grant the server itself confirmed: a cached copy may
    // still hold a grant the office has since withdrawn.
    const DocumentReference grant = _setup.session.firestore.doc(
        StaffGrantSchema::visitorGrantPath(_setup.businessId, *phone));
    // Metadata changes are included because the server may confirm exactly what the cache held:
    // then the data stays the same, and the confirmation is the one thing that changes.
    _detailWatch = receptionctl::GrantStream::follow(
        liveSource(grant, MetadataChanges::Include),
        [phone = *phone](const DocumentSnapshot &snapshot) {
            return snapshot.exists()
                && isEnabledVisitorGrant(std::optional<Value>(snapshot.data()), phone);
        },
        LiveOptions::confirmed(),
        [this](const receptionctl::GrantStream &stream) {
            const bool *value = stream.value();
            // Written on each call of the handler, so a stream that leaves the ready phase takes
            // back a permission given earlier.
            _detailsConfirmed = stream.phase() == LivePhase::ready && value && *value;
        });
}

// Serves as both the change of day and the refresh. The old watches are cancelled and their
// generations passed before the state is cleared, so a late answer cannot fill it again.
void PoliticianReceptionController::bindDay()
{
    const int day = ++_dayGeneration;
    _sessionWatch.cancel();
    _currentWatch.cancel();
    ++_currentGeneration;
    cancelAnnouncement();
    _currentVisitId.clear();
    _current.reset();
    _sessionLoaded = false;
    _sessionError.reset();
    // One entry for each page opened so far, the last being where the shown page starts; the empty
    // one stands for the beginning. Two steps forward give {none, a, b}.
    _cursors = {std::nullopt};
    // Emits changed, so the session's state must already be cleared: otherwise the new day would
    // be drawn with the old day's visitor inside.
    _bindPage();

    PoliticianVisitService::SessionFeed feed = _service->watchSession(_date, _setup.businessId);
    _sessionWatch = receptionctl::SessionStream::follow(
        std::move(feed.source), std::move(feed.read), {},
        [this, day](const receptionctl::SessionStream &stream) {
            if (day != _dayGeneration || !receptionctl::answered(stream))
                return;
            if (isLiveFailure(stream.phase())) {
                // _currentVisitId is left standing. When the session comes back with the same id,
                // the second branch below sees that the visit is missing and binds it again.
                _current.reset();
                _sessionLoaded = false;
                _sessionError = visitorCaseError(stream.error());
                cancelAnnouncement();
                Q_EMIT changed();
                return;
            }
            _sessionLoaded = true;
            // Cleared before _bindCurrent() runs, which may set it anew for an id that names no
            // document.
            _sessionError.reset();
            const std::optional<PoliticianVisitSession> &session = *stream.value();
            const QString id = session ? session->currentVisitId : QString();
            // From “v1” to “v2” the call for v1 is stopped and v2 is read. From empty to “v1” the
            // voice is left alone, since change() may already be announcing v1 when this answer
            // arrives.
            if (id != _currentVisitId) {
                // The visitor who was inside has left: their call must not go on playing.
                if (!_currentVisitId.isEmpty())
                    cancelAnnouncement();
                _currentVisitId = id;
                _current.reset();
                _bindCurrent(id, day);
            } else if (!id.isEmpty() && !_current) {
                // The session failed and came back naming the same visitor, whose visit the
                // failure took away: read it again, or the reception would wait for ever.
                _bindCurrent(id, day);
            }
            Q_EMIT changed();
        });
    Q_EMIT changed();
}

// Follows the visit of the visitor inside. An empty id just ends the old watch: the generation has
// moved on and the watch is cancelled before the return.
void PoliticianReceptionController::_bindCurrent(const QString &visitId, int dayGeneration)
{
    const int current = ++_currentGeneration;
    _currentWatch.cancel();
    if (visitId.isEmpty())
        return;
    std::optional<PoliticianVisitService::VisitFeed> feed;
    try {
        feed = _service->watchVisit(_setup.businessId, visitId);
    } catch (const FormatError &) {
        // A session that names no document: the visitor inside cannot be found.
        _sessionError = receptionctl::kMissingCurrent;
        // No signal is needed here, because the session's handler emits changed after this method
        // returns.
        return;
    }
    _currentWatch = receptionctl::VisitStream::follow(
        std::move(feed->source), std::move(feed->read), {},
        [this, current, dayGeneration](const receptionctl::VisitStream &stream) {
            if (current != _currentGeneration || dayGeneration != _dayGeneration
                || !receptionctl::answered(stream))
                return;
            if (isLiveFailure(stream.phase())) {
                _current.reset();
                // The visit's failure shares _sessionError with the session's own, so the page
                // shows either in the same message card.
                _sessionError = visitorCaseError(stream.error());
                cancelAnnouncement();
            } else {
                _current = *stream.value();
                if (_current)
                    _sessionError.reset();
                else
                    _sessionError = receptionctl::kMissingCurrent;
                // The visit can leave the called status, for instance by being completed, before
                // the session drops its id; the voice must not go on until then.
                if (!_current || _current->status != PoliticianVisitStatus::called)
                    cancelAnnouncement();
            }
            Q_EMIT changed();
        });
}

// Each change of day, filter or page comes through here, so one generation number covers them all.
// The old page is dropped at once, and the reception shows loading rather than visits of another
// choice.
void PoliticianReceptionController::_bindPage()
{
    const int generation = ++_pageGeneration;
    _pageWatch.cancel();
    _page.reset();
    _pageError.reset();
    std::optional<std::vector<PoliticianVisitStatus>> statuses;
    for (const Filter &filter : filters()) {
        if (filter.key == _filter)
            statuses = filter.statuses;
    }
    PoliticianVisitService::PageFeed feed
        = _service->watchPage(_cursors.back(), _date, _setup.businessId, statuses);
    _pageWatch = receptionctl::PageStream::follow(
        std::move(feed.source), std::move(feed.read), {},
        [this, generation](const receptionctl::PageStream &stream) {
            if (generation != _pageGeneration || !receptionctl::answered(stream))
                return;
            if (isLiveFailure(stream.phase())) {
                _page.reset();
                _pageError = visitorCaseError(stream.error());
            } else {
                // Each answer replaces the whole page; the reception finds the unchanged visits by
                // comparing them with its cards.
                _page = *stream.value();
                _pageError.reset();
            }
            Q_EMIT changed();
        });
    Q_EMIT changed();
}

void PoliticianReceptionController::showDay(QDate date)
{
    if (_busy || !date.isValid())
        return;
    // Set before bindDay(), which reads it. Choosing the day already shown is not skipped and
    // works as a refresh.
    _date = date;
    bindDay();
}

void PoliticianReceptionController::showToday()
{
    showDay(businessDate(_setup.session.clock.now()));
}

void PoliticianReceptionController::chooseFilter(const QString &key)
{
    if (_busy)
        return;
    _filter = key;
    // The old cursors mark places in the previous filter's list, so the new one starts from its
    // beginning.
    _cursors = {std::nullopt};
    _bindPage();
}

void PoliticianReceptionController::previousPage()
{
    if (_busy || !hasPreviousPage())
        return;
    // Removing the last cursor uncovers the start of the page before: {none, a, b} becomes {none,
    // a}. The check above matters, as _bindPage() takes the last entry and needs at least one.
    _cursors.pop_back();
    _bindPage();
}

void PoliticianReceptionController::nextPage()
{
    if (_busy || !hasNextPage())
        return;
    // Must come before _bindPage(), which drops the page this cursor is taken from.
    _cursors.push_back(_page->last);
    _bindPage();
}

void PoliticianReceptionController::setMayControl(bool mayControl)
{
    if (mayControl == _setup.mayControl)
        return;
    _setup.mayControl = mayControl;
    // Losing the right also cuts off a call that is being spoken, not just later ones.
    if (!mayControl)
        cancelAnnouncement();
    Q_EMIT changed();
}

void PoliticianReceptionController::_setBusy(bool busy)
{
    _busy = busy;
    Q_EMIT changed();
}

// Starts the stop without waiting for it; quiet() is for callers that must not go on until it is
// done.
void PoliticianReceptionController::cancelAnnouncement()
{
    if (_announcement)
        _announcement->cancel();
}

QCoro::Task<> PoliticianReceptionController::quiet()
{
    if (!_announcement)
        co_return;
    // The session is held: the wait may outlive this reception.
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const Completion<> stopping = session->cancel();
    co_await stopping;
}

// Sends one change of a visit and handles the voice that belongs to it. The visit passed in is the
// state the user acted on, and its revision goes along as the expected one.
QCoro::Task<> PoliticianReceptionController::change(PoliticianVisit visit,
                                                    PoliticianVisitAction action)
{
    const QPointer<PoliticianReceptionController> guard(this);
    if (!mayChange(visit, action))
        co_return;
    const std::optional<AuthUser> user = _setup.session.auth.currentUser();
    if (!user)
        co_return;
    // From here each path on which the controller is still alive must reach _setBusy(false) at the
    // end; the returns in between are for a controller already gone.
    _setBusy(true);
    PoliticianVisitTransition request;
    request.action = action;
    request.actorUid = user->uid;
    request.expectedRevision = visit.revision;
    request.businessId = _setup.businessId;
    request.visitId = visit.id;
    // attempt() turns a thrown error into an outcome, so a failed change still runs on to the end
    // and clears busy.
    auto changing = attempt(_service->transition(request));
    Outcome<PoliticianVisit> outcome = co_await changing;
    if (!guard)
        co_return;
    if (!outcome) {
        if (hasAccess())
            Q_EMIT notice(receptionctl::changeError(outcome.error()), true);
    } else if (hasAccess()) {
        // The visit from the outcome is announced, not the copy passed in, which still has the
        // status from before the call. Busy lasts until the announcement is over.
        if (action == PoliticianVisitAction::call) {
            auto announcing = _announce(outcome.value());
            co_await announcing;
        } else if (visit.status == PoliticianVisitStatus::called) {
            // `visit` still holds the status from before the change: called means that this
            // visitor was inside and has now been moved on, so their call is stopped.
            auto quieting = quiet();
            co_await quieting;
        }
        if (!guard)
            co_return;
    }
    _setBusy(false);
}

QCoro::Task<> PoliticianReceptionController::_announce(PoliticianVisit visit)
{
    // Tested here and not just by the callers, because they have waited for the server meanwhile:
    // the window may have gone out of sight, the right been withdrawn or the day ended. A setup
    // without inSight counts as in sight.
    if (!_announcement || (_setup.inSight && !_setup.inSight()) || !_setup.mayControl
        || !hasAccess() || !today() || visit.date != queueDateKey(_date))
        co_return;
    // Another visitor is inside by now: calling this one aloud would bring two in.
    if (!_currentVisitId.isEmpty() && _currentVisitId != visit.id)
        co_return;
    const QPointer<PoliticianReceptionController> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    ValueMap call;
    call.insert(u"customerName"_s, visit.name);
    call.insert(u"workflow"_s, u"politician_visit"_s);
    auto announcing = session->announce(std::move(call));
    const AnnouncementResult result = co_await announcing;
    // The notice is information, not an error: the visitor is already called, whether or not the
    // voice plays. Other results, such as those of a stopped call, bring no notice.
    if (guard && result == AnnouncementResult::failed)
        Q_EMIT notice(voiceFailedText, false);
}

QCoro::Task<> PoliticianReceptionController::repeat()
{
    if (_busy || !_setup.mayControl || !today() || !_current || !hasAccess())
        co_return;
    const QPointer<PoliticianReceptionController> guard(this);
    _setBusy(true);
    // Speaking again changes no visit, so no transaction would notice an outdated state; the
    // server is asked first instead.
    auto confirming = attempt(_confirmRepeat(_current->id));
    Outcome<std::optional<PoliticianVisit>> confirmed = co_await confirming;
    if (!guard)
        co_return;
    if (!confirmed) {
        Q_EMIT notice(receptionctl::changeError(confirmed.error()), true);
    } else if (const std::optional<PoliticianVisit> &visit = confirmed.value()) {
        // An empty answer skips this branch: nothing is spoken, no notice appears, and busy is
        // cleared.
        auto announcing = _announce(*visit);
        co_await announcing;
        if (!guard)
            co_return;
    }
    _setBusy(false);
}

// Reads the grant, unless the user is the owner, and then the visit, both from the server and not
// from the cache. An empty result means that the repeat no longer applies; a missing right is
// thrown.
QCoro::Task<std::optional<PoliticianVisit>>
PoliticianReceptionController::_confirmRepeat(QString visitId)
{
    const QPointer<PoliticianReceptionController> guard(this);
    Firestore &store = _setup.session.firestore;
    const QString businessId = _setup.businessId;
    if (!_setup.owner) {
        const std::optional<AuthUser> user = _setup.session.auth.currentUser();
        const QString phone = user ? user->phoneNumber.value_or(QString()) : QString();
        if (phone.isEmpty())
            co_return std::nullopt;
        auto reading
            = store.doc(StaffGrantSchema::visitorGrantPath(businessId, phone)).get(Source::Server);
        const DocumentSnapshot grant = co_await reading;
        const std::optional<Value> data
            = grant.exists() ? std::optional<Value>(grant.data()) : std::nullopt;
        // The error is caught by attempt() in repeat(), and changeError() shows its text as it
        // stands.
        if (!visitorGrantControlsVisits(data, phone))
            throw StateError(receptionctl::kNoAnnouncementRight);
    }
    auto reading
        = store.doc(PoliticianVisitSchema::visitPath(businessId, visitId)).get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    // `guard` is tested first, as the other conditions read members. They are looked at after the
    // reads because the visitor may have left or the right been withdrawn in the meantime.
    if (!guard || !hasAccess() || !_setup.mayControl || !stored.exists()
        || stored.data()[PoliticianVisitSchema::Field::status] != Value(u"called"_s)
        || _currentVisitId != visitId)
        co_return std::nullopt;
    // Built from the server's copy, so a name corrected since the first call is spoken as it is
    // now stored.
    co_return PoliticianVisit::fromData(visitId, stored.data());
}

} // namespace parvelo
