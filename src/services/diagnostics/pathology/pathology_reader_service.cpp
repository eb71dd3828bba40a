/*
 * Drives a lab's list of referred tests through a chain of live watches. The signed-in user starts
 * the account and link watches, the chosen link starts the clinic watch, and the order watch
 * starts only while `allowed()` holds. Answers update the shared state, such as `_loading`,
 * `_message` and the lists, and then emit `changed`. Losing an earlier step clears the orders and
 * cancels their watch. Generation numbers are captured when a watch starts, so a late answer from
 * a replaced watch is recognised and dropped.
 */
#include "services/diagnostics/pathology/pathology_reader_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/shell/session_context.h"

#include <algorithm>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pathology_reader_detail {
namespace {

const QString kLoadingAccess = u"Loading pathology access…"_s;
const QString kSignInAgain = u"Sign in again to open pathology."_s;
const QString kPhoneRequired = u"Sign in with the mobile number linked by your doctor."_s;
const QString kAccountUnconfirmed
    = u"Account permission is not confirmed. Check your connection."_s;
const QString kAccountInactive = u"Your account is not active. Contact support or sign in again."_s;
const QString kAccountFailed = u"Could not confirm account access."_s;
const QString kConfirmingLinks = u"Confirming laboratory access…"_s;
const QString kNoLink = u"No active clinic link. Saved bills are available in history."_s;
const QString kLinksFailed = u"Could not load clinic links. Check access and connection."_s;
const QString kClinicUnconfirmed
    = u"Clinic access could not be confirmed. Refresh or choose another clinic."_s;
const QString kClinicFailed = u"Clinic permission changed. Reopen or refresh the dashboard."_s;
const QString kLoadingOrders = u"Loading referred tests…"_s;
const QString kWaiting = u"Waiting for server confirmation…"_s;
const QString kNoOrders = u"No tests referred for this date."_s;
const QString kOrderReview = u"A saved test order needs review. Contact the clinic."_s;
const QString kOrdersFailed
    = u"Could not load referred tests. Check the connection and clinic access."_s;
const QString kIdentityInvalid = u"The referred test identity is invalid."_s;

PathologyReaderController::Connections connectionsOf(AuthClient &auth)
{
    PathologyReaderController::Connections connections;
    // Both callbacks hold the client by reference, so it must outlive the controller that uses
    // them.
    connections.currentUser = [&auth] { return auth.currentUser(); };
    // This client's user stream neither fails nor ends.
    connections.userChanges
        = [&auth](PathologyReaderController::UserCallback onChange, std::function<void()>,
                  std::function<void()>) { return auth.userChanges(std::move(onChange)); };
    return connections;
}

/// A referral that names itself as the document, the clinic and the day it was asked for,
/// shared with labs by a stored true and stamped by the server; anything else is refused.
DiagnosticReferral checkedOrder(const DocumentSnapshot &document, const QString &businessId,
                                const QString &dateKey)
{
    DiagnosticReferral order = DiagnosticReferral::fromMap(document.data());
    const Value &shared = order.field(u"pathologyShared");
    // `isBool` is asked first so that another stored type cannot count as shared. A missing
    // `createdAt` is refused because the sort in `_watchOrders` dereferences it.
    if (order.orderId() != document.id() || order.businessId() != businessId
        || order.date() != dateKey || !shared.isBool() || !shared.isTrue() || !order.createdAt())
        throw StateError(kIdentityInvalid);
    return order;
}

} // namespace
} // namespace pathology_reader_detail

using namespace pathology_reader_detail;

// Each source holds the store by reference, so the store must outlive them. Metadata changes are
// included because a cached answer that the server confirms unchanged differs in metadata alone,
// and the watches here wait for that confirmation.
PathologyReaderController::Sources PathologyReaderController::Sources::of(Firestore &firestore)
{
    Sources sources;
    sources.account = [&firestore](const QString &uid) {
        return liveSource(firestore.doc(UserSchema::path(uid)), MetadataChanges::Include);
    };
    sources.links = [&firestore](const QString &phoneE164) {
        // Selects by phone alone, so inactive links can be among the results. `_sessionChanged`
        // filters them through `activeFor`.
        const Query links = firestore.collection(PathologyMembershipSchema::collection.toString())
                                .where(PathologyMembershipSchema::Field::phoneE164.toString(),
                                       WhereOp::isEqualTo, Value(phoneE164));
        return liveSource(links, MetadataChanges::Include);
    };
    sources.clinic = [&firestore](const QString &businessId) {
        return liveSource(firestore.doc(PharmacyBusinessSchema::path(businessId)),
                          MetadataChanges::Include);
    };
    sources.orders = [&firestore](const QString &businessId, const QString &dateKey, int limit) {
        // Takes the newest `limit` shared orders of one day. The same conditions are checked again
        // on each document by `checkedOrder`.
        const Query orders = firestore.collection(DiagnosticPaths::orders(businessId))
                                 .where(u"pathologyShared"_s, WhereOp::isEqualTo, Value(true))
                                 .where(u"date"_s, WhereOp::isEqualTo, Value(dateKey))
                                 .orderBy(u"createdAt"_s, true)
                                 .limit(limit);
        return liveSource(orders, MetadataChanges::Include);
    };
    return sources;
}

PathologyReaderController::PathologyReaderController(const SessionContext &session, QObject *parent)
    : PathologyReaderController(Deps {.sources = Sources::of(session.firestore),
                                      .connections = connectionsOf(session.auth),
                                      .timers = session.timers,
                                      .clock = session.clock},
                                parent)
{ }

PathologyReaderController::PathologyReaderController(Deps deps, QObject *parent)
    : QObject(parent)
    , _deps(std::move(deps))
    , _message(kLoadingAccess)
{
    // Set in the body because `today()` reads the clock in `_deps`, which has to be in place
    // first.
    _selectedDate = today();
    // Must exist before the user stream is followed, since a user event leads to `_clearSession`,
    // which stops this timer.
    _rollOverTimer = _deps.timers.createTimer(this);
    _rollOverTimer->setSingleShot(true);
    connect(_rollOverTimer, &Timer::timeout, this, &PathologyReaderController::_rollOver);
    // The stream reports the signed-in user first, later on the event loop: that event starts
    // the session.
    _userWatch = _deps.connections.userChanges(
        [this](const std::optional<AuthUser> &user) { _userEvent(user); },
        [this] { _userStreamFailed(); }, [this] { _userStreamFailed(); });
}

PathologyReaderController::~PathologyReaderController()
{
    dispose();
}

bool PathologyReaderController::sessionCurrent() const
{
    if (_disposed || !_uid)
        return false;
    // Asks the client directly instead of relying on the stream, so a switch of account counts at
    // once, even before its event arrives. A changed phone also ends the session, because the
    // links were looked up by that number.
    const std::optional<AuthUser> current = _deps.connections.currentUser();
    return current && current->uid == *_uid && current->phoneNumber == _phoneE164;
}

bool PathologyReaderController::allowed() const
{
    // Needs a confirmed active account, an unchanged sign-in, a confirmed clinic and a current
    // link to it. The answers arrive in no fixed order, so this is asked again whenever one of
    // them could complete or break the set.
    if (!_accountActive || !sessionCurrent() || !_clinic || !_businessId)
        return false;
    return std::any_of(
        _memberships.begin(), _memberships.end(),
        [this](const PathologyMembership &link) { return link.businessId == *_businessId; });
}

QString PathologyReaderController::dateKey() const
{
    return queueDateKey(_selectedDate);
}

QDate PathologyReaderController::today() const
{
    return businessDate(_deps.clock.now());
}

void PathologyReaderController::selectDate(QDate date)
{
    if (_disposed || !date.isValid())
        return;
    _selectedDate = date;
    // Picking today's date turns following back on, so the list moves on at midnight. Any other
    // date stays as chosen.
    _followsToday = date == today();
    _limit = pageSize;
    _watchOrders();
    _notify();
}

void PathologyReaderController::selectClinic(const QString &businessId)
{
    if (_disposed || _businessId == businessId)
        return;
    // An id that is not among the current links is ignored, so a page still showing an old list
    // cannot select a clinic whose link is gone.
    const bool linked = std::any_of(
        _memberships.begin(), _memberships.end(),
        [&businessId](const PathologyMembership &link) { return link.businessId == businessId; });
    if (!linked)
        return;
    _businessId = businessId;
    _limit = pageSize;
    _watchClinic();
    _notify();
}

void PathologyReaderController::loadMore()
{
    if (_disposed || !allowed() || !_hasMore)
        return;
    // Paging widens the query instead of adding a second one. With a page size of 20, the next
    // watch asks for 40 and brings the first 20 again, so the whole list stays live under a single
    // watch.
    _limit += pageSize;
    _watchOrders();
    _notify();
}

void PathologyReaderController::retry()
{
    if (_disposed)
        return;
    // Goes past `_userEvent`, which would ignore an unchanged user, so that a retry rebuilds every
    // watch.
    _sessionChanged(_deps.connections.currentUser());
}

void PathologyReaderController::dispose()
{
    if (_disposed)
        return;
    // Set before anything is cancelled, so a callback that still arrives returns early and
    // `_notify` stays silent. It also makes the destructor's call harmless after an explicit one.
    _disposed = true;
    _rollOverTimer->stop();
    _userWatch.cancel();
    _clearSession(QString());
}

void PathologyReaderController::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

void PathologyReaderController::_userEvent(const std::optional<AuthUser> &user)
{
    if (_disposed)
        return;
    // A token refresh or a profile change of the account already followed must not restart
    // the session: that would drop the pages opened over it.
    if (_sessionRunning && user && _uid == user->uid && _phoneE164 == user->phoneNumber)
        return;
    _sessionChanged(user);
}

void PathologyReaderController::_userStreamFailed()
{
    if (_disposed)
        return;
    // `_clearSession` leaves `_loading` true, so the flag has to be lowered after it and not
    // before.
    _clearSession(kSignInAgain);
    _loading = false;
    _notify();
}

void PathologyReaderController::_clearSession(const QString &text)
{
    // Raised before the watches are cancelled, so that account, link and clinic answers carrying
    // the old number no longer match.
    ++_sessionGeneration;
    ++_accountGeneration;
    _sessionRunning = false;
    _rollOverTimer->stop();
    _accountWatch.cancel();
    _linksWatch.cancel();
    _clinicWatch.cancel();
    _stopOrders();
    _clinic.reset();
    _uid.reset();
    _phoneE164.reset();
    _businessId.reset();
    _memberships.clear();
    _accountActive = false;
    // Assumes that a new session follows. Callers that stop here, such as a sign-out, set
    // `_loading` to false themselves.
    _loading = true;
    _message = text;
}

void PathologyReaderController::_stopOrders()
{
    ++_accessGeneration;
    // Makes answers of the cancelled order watch stale. `_loading` and `_message` are left alone,
    // because just the caller knows why the orders stopped.
    ++_ordersGeneration;
    _ordersWatch.cancel();
    _orders.clear();
    _hasMore = false;
}

void PathologyReaderController::_sessionChanged(const std::optional<AuthUser> &user)
{
    // Everything of the previous user is dropped before the new uid is stored, so no clinic or
    // order of one account can show under the next.
    _clearSession(kLoadingAccess);
    if (user) {
        _uid = user->uid;
        _phoneE164 = user->phoneNumber;
    }
    if (!_uid) {
        _message = kSignInAgain;
        _loading = false;
        _notify();
        return;
    }
    _sessionRunning = true;
    // Read after `_clearSession` has raised it, so the watches below carry the number of the new
    // session.
    const std::uint64_t generation = _sessionGeneration;
    _accountWatch = AccountStream::follow(
        _deps.sources.account(*_uid),
        [](const DocumentSnapshot &snapshot) {
            // A missing account document reads as false, which ends in the same inactive message
            // as a closed account.
            return snapshot.exists()
                && PharmacyAccount::fromData(snapshot.data()).isActiveAccount();
        },
        LiveOptions::confirmed(),
        [this, generation](const AccountStream &stream) { _accountAnswered(generation, stream); });
    if (_phoneE164 && !_phoneE164->isEmpty()) {
        const QString phone = *_phoneE164;
        _linksWatch = LinksStream::follow(
            _deps.sources.links(phone),
            [phone](const QuerySnapshot &snapshot) {
                std::vector<PathologyMembership> links;
                for (const DocumentSnapshot &document : snapshot.docs()) {
                    if (auto link
                        = PathologyMembership::activeFor(document.id(), document.data(), phone))
                        links.push_back(std::move(*link));
                }
                return links;
            },
            LiveOptions::confirmed(),
            [this, generation](const LinksStream &stream) { _linksAnswered(generation, stream); });
    } else {
        // Without a phone there are no links to look up, so no clinic can be chosen and
        // `allowed()` stays false. The account watch still runs.
        _message = kPhoneRequired;
        _loading = false;
    }
    _notify();
}

void PathologyReaderController::_accountAnswered(std::uint64_t generation,
                                                 const AccountStream &stream)
{
    if (_disposed || generation != _sessionGeneration)
        return;
    const LivePhase phase = stream.phase();
    if (phase == LivePhase::failed || phase == LivePhase::ended || phase == LivePhase::unreadable) {
        ++_accountGeneration;
        _accountActive = false;
        _stopOrders();
        _loading = false;
        _message = kAccountFailed;
        _notify();
        return;
    }
    // Other phases carry no answer yet, so the state stays as it was.
    if (phase != LivePhase::ready && phase != LivePhase::unconfirmed)
        return;
    if (!sessionCurrent())
        return;
    const bool wasActive = _accountActive;
    const bool confirmed = phase == LivePhase::ready;
    // The value is read only in the ready phase. An unconfirmed answer counts as not active, so an
    // account that was active loses its orders until the server confirms it again.
    _accountActive = confirmed && *stream.value();
    if (wasActive && !_accountActive)
        ++_accountGeneration;
    if (!_accountActive) {
        _stopOrders();
        // Unconfirmed means an answer is still awaited, so the page keeps loading. A confirmed
        // inactive account is a final result.
        _loading = !confirmed;
        _message = _loading ? kAccountUnconfirmed : kAccountInactive;
    } else if (!_ordersWatch.isActive() && allowed()) {
        // Reached when the account is confirmed after the links and the clinic. A watch that
        // already runs is kept, so a repeated account answer does not reload the list.
        _watchOrders();
    }
    _notify();
}

void PathologyReaderController::_linksAnswered(std::uint64_t generation, const LinksStream &stream)
{
    if (_disposed || generation != _sessionGeneration)
        return;
    const LivePhase phase = stream.phase();
    if (phase == LivePhase::failed || phase == LivePhase::ended || phase == LivePhase::unreadable) {
        _memberships.clear();
        // Must be reset before `_watchClinic`, which without an id just cancels the clinic and
        // order watches and returns.
        _businessId.reset();
        _watchClinic();
        _loading = false;
        _message = kLinksFailed;
        _notify();
        return;
    }
    if (phase != LivePhase::ready && phase != LivePhase::unconfirmed)
        return;
    if (!sessionCurrent())
        return;
    const bool confirmed = phase == LivePhase::ready;
    // Links that the server has not confirmed are treated as none, so access does not rest on
    // cached data.
    _memberships = confirmed ? *stream.value() : std::vector<PathologyMembership>();
    // The chosen clinic is kept while it is still linked. With B chosen, an answer of B and C
    // keeps B, while an answer of A and C moves to A, the first link.
    const bool kept = _businessId
        && std::any_of(_memberships.begin(), _memberships.end(),
                       [this](const PathologyMembership &link) {
                           return link.businessId == *_businessId;
                       });
    if (kept) {
        // A running clinic watch is left alone, because starting it again would clear the orders
        // on every change to some other link.
        if (!_clinicWatch.isActive())
            _watchClinic();
    } else {
        _businessId = _memberships.empty()
            ? std::nullopt
            : std::optional<QString>(_memberships.front().businessId);
        _watchClinic();
    }
    if (_memberships.empty()) {
        _stopOrders();
        // Set after `_watchClinic`, which returns early without an id and so leaves the flag and
        // the text to be decided here.
        _loading = !confirmed;
        _message = confirmed ? kNoLink : kConfirmingLinks;
    }
    _notify();
}

void PathologyReaderController::_watchClinic()
{
    // The old watch, clinic and orders go before the id is tested, so calling this without an id
    // serves as a full stop.
    _clinicWatch.cancel();
    _clinic.reset();
    _stopOrders();
    if (!_businessId)
        return;
    const std::uint64_t generation = _sessionGeneration;
    // A copy for the callback. Changing clinics does not raise the session number, so
    // `_clinicAnswered` compares this id to drop answers about a clinic chosen earlier.
    const QString businessId = *_businessId;
    _loading = true;
    _clinicWatch = ClinicStream::follow(
        _deps.sources.clinic(businessId),
        [](const DocumentSnapshot &snapshot) -> std::optional<PharmacyAccount> {
            // A missing clinic document becomes an empty value, which `_clinicAnswered` handles
            // like an unconfirmed clinic.
            if (!snapshot.exists())
                return std::nullopt;
            return PharmacyAccount::fromPublicData(snapshot.data());
        },
        LiveOptions::confirmed(),
        [this, generation, businessId](const ClinicStream &stream) {
            _clinicAnswered(generation, businessId, stream);
        });
}

void PathologyReaderController::_clinicAnswered(std::uint64_t generation, const QString &businessId,
                                                const ClinicStream &stream)
{
    if (_disposed || generation != _sessionGeneration || _businessId != businessId)
        return;
    const LivePhase phase = stream.phase();
    if (phase == LivePhase::failed || phase == LivePhase::ended || phase == LivePhase::unreadable) {
        _clinic.reset();
        _stopOrders();
        _loading = false;
        _message = kClinicFailed;
        _notify();
        return;
    }
    if (phase != LivePhase::ready && phase != LivePhase::unconfirmed)
        return;
    _clinic = phase == LivePhase::ready ? *stream.value() : std::nullopt;
    // This also depends on the account. If the account is confirmed later than the clinic,
    // `_accountAnswered` starts the orders instead.
    if (allowed()) {
        if (!_ordersWatch.isActive())
            _watchOrders();
    } else {
        _stopOrders();
        _loading = false;
        _message = kClinicUnconfirmed;
    }
    _notify();
}

void PathologyReaderController::_watchOrders()
{
    // Comes before the access test, so a call without access still leaves the list empty and the
    // old watch cancelled.
    _stopOrders();
    if (!allowed())
        return;
    // Rounded up because a timer that fires just before midnight would still find the old date. A
    // remainder of 1.5 ms becomes 2 ms, not 1.
    const auto untilMidnight
        = std::chrono::ceil<std::chrono::milliseconds>(untilNextBusinessDate(_deps.clock.now()));
    // Armed for any selected date. `_rollOver` decides when it fires whether the list follows
    // today.
    _rollOverTimer->start(untilMidnight);
    // Taken after `_stopOrders` has raised it. The id and the date key are copied too, so
    // documents are checked against what this query asked for and not against a later selection.
    const std::uint64_t generation = _ordersGeneration;
    const QString businessId = *_businessId;
    const QString key = dateKey();
    _loading = true;
    _message = kLoadingOrders;
    _ordersWatch = OrdersStream::follow(
        _deps.sources.orders(businessId, key, _limit),
        [businessId, key](const QuerySnapshot &snapshot) {
            OrdersPage page;
            page.count = snapshot.size();
            page.orders.reserve(snapshot.docs().size());
            // A referral refused by `checkedOrder` throws out of this loop, so a page is built
            // complete or not at all.
            for (const DocumentSnapshot &document : snapshot.docs())
                page.orders.push_back(checkedOrder(document, businessId, key));
            // The query picks the newest; the list reads oldest first.
            std::stable_sort(page.orders.begin(), page.orders.end(),
                             [](const DiagnosticReferral &left, const DiagnosticReferral &right) {
                                 return *left.createdAt() < *right.createdAt();
                             });
            return page;
        },
        LiveOptions::confirmed(),
        [this, generation](const OrdersStream &stream) { _ordersAnswered(generation, stream); });
}

void PathologyReaderController::_ordersAnswered(std::uint64_t generation,
                                                const OrdersStream &stream)
{
    // Compares the order number, not the session number, because a new date, a larger limit or
    // lost access replaces this watch within the same session.
    if (_disposed || generation != _ordersGeneration)
        return;
    const LivePhase phase = stream.phase();
    switch (phase) {
    case LivePhase::failed:
    case LivePhase::ended:
        _showNoOrders(false, kOrdersFailed);
        break;
    case LivePhase::unconfirmed:
        if (!allowed())
            return;
        // Orders shown earlier are removed while the answer is unconfirmed, and the page goes back
        // to loading.
        _showNoOrders(true, kWaiting);
        break;
    case LivePhase::unreadable:
        if (!allowed())
            return;
        _showNoOrders(false, kOrderReview);
        break;
    case LivePhase::ready: {
        // The sign-in may have changed since the watch started, so access is asked again before
        // any order is stored.
        if (!allowed())
            return;
        const OrdersPage &page = *stream.value();
        _orders = page.orders;
        // A full page means there may be more. With a limit of 20, 19 documents end the list and
        // 20 offer another page. If there were exactly 20, the next query asks for 40, gets 20 and
        // ends it.
        _hasMore = page.count == _limit;
        _loading = false;
        _message = _orders.empty() ? kNoOrders : QString();
        break;
    }
    default:
        // Phases without an answer keep the loading text set by `_watchOrders`, so there is
        // nothing to announce.
        return;
    }
    _notify();
}

void PathologyReaderController::_showNoOrders(bool loading, const QString &message)
{
    // Unlike `_stopOrders`, this leaves the watch and its number as they are, so a later ready
    // answer can still fill the list.
    _orders.clear();
    _hasMore = false;
    _loading = loading;
    _message = message;
}

void PathologyReaderController::_rollOver()
{
    // A date the user picked is not moved. The timer fires once, and the next `_watchOrders` that
    // has access arms it again.
    if (_disposed || !_followsToday)
        return;
    _selectedDate = today();
    // The new day starts from one page, however far the previous day had been extended.
    _limit = pageSize;
    _watchOrders();
    _notify();
}

} // namespace parvelo
