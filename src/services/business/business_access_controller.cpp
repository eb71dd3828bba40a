/*
 * Combines the session stream with up to three live documents into one published access decision.
 * A session starts the watch on the user's document, and a staff user's document in turn starts
 * the watches on the membership and on the business it names. Their answers are stored and lead to
 * _evaluate, which publishes an error, the waiting state or a decision through _publish. Document
 * callbacks carry the session generation they were made under, and the staff ones also the
 * business id, so that late answers are dropped. requireMutation stands beside this flow: it reads
 * the documents afresh and compares the result with the live decision, publishing nothing.
 */
#include "services/business/business_access_controller.h"

#include "models/business/business_texts.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <QPointer>

#include <utility>

namespace parvelo {

namespace {

// A missing document or a role that is not text counts as not having the role.
bool hasRole(const OptionalDocument &document, QStringView role)
{
    if (!document)
        return false;
    const Value &value = (*document)[u"role"];
    return value.isText() && value.text() == role;
}

} // namespace

BusinessAccessController::BusinessAccessController(
    BusinessSessionReader readSession, BusinessSessionStream sessions,
    std::shared_ptr<FirestoreBusinessAccessStore> store, TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _readSession(std::move(readSession))
    , _sessions(std::move(sessions))
    , _store(std::move(store))
    , _watchdog(timers.createTimer(this))
{
    _watchdog->setSingleShot(true);
    // Runs when a waiting state has lasted 15 seconds without a newer decision. No error flag is
    // set, so a document that arrives later can still replace the error.
    connect(_watchdog, &Timer::timeout, this, [this] {
        if (_access.checking())
            _publishError();
    });

    // Applied before the stream is followed, so a stream event that repeats this session changes
    // nothing. The signal of this first decision comes before outside code can connect; creators
    // read access() instead.
    _setSession(_readSession());
    _sessionSubscription = _sessions(
        [this](const std::optional<BusinessSession> &session) {
            if (!_disposed)
                _setSession(session);
        },
        [this](std::exception_ptr) {
            if (_disposed)
                return;
            // The flag stays up until the next _setSession, and until then _evaluate publishes the
            // error whatever the documents say.
            _sessionError = true;
            _publishError();
        });
}

BusinessAccessController::~BusinessAccessController()
{
    dispose();
}

BusinessAccess BusinessAccessController::signedOutState()
{
    return BusinessAccess::refused(QStringLiteral("Your session ended. Sign in again."));
}

BusinessAccess BusinessAccessController::errorState()
{
    return BusinessAccess::refused(
        QStringLiteral("Could not verify business access. Check your connection and retry."));
}

Value BusinessAccessController::businessProfile() const
{
    if (!_access.allowed())
        return Value(ValueMap());
    const OptionalDocument &profile
        = hasRole(_userDocument, u"owner") ? _userDocument : _businessDocument;
    // A document that is not a map also gives an empty map, so readers can look up keys without a
    // check.
    return profile && profile->isMap() ? *profile : Value(ValueMap());
}

// Finishing without an exception is the permission; a refusal throws. The arguments are taken by
// value because the coroutine uses them after its waits.
QCoro::Task<> BusinessAccessController::requireMutation(QString businessId, bool ownerOnly)
{
    const QPointer<BusinessAccessController> guard(this);
    // Copied: the controller may be gone when the reads come back.
    const BusinessSessionReader readSession = _readSession;
    const std::shared_ptr<FirestoreBusinessAccessStore> store = _store;

    const std::optional<BusinessSession> session = readSession();
    // The reader may already know of a change that the stream has not delivered yet; in that case
    // no document is read.
    if (!session || !session->matches(_session))
        throw StateError(QStringLiteral("Your session changed. Sign in again."));

    auto readingUser = store->readUser(session->uid);
    const OptionalDocument user = co_await readingUser;
    OptionalDocument membership;
    OptionalDocument business;
    // An owner costs one read, a staff member up to three. The membership is looked up by phone
    // number, so without one both staff documents stay empty.
    if (hasRole(user, u"staff") && session->phoneNumber) {
        auto readingMembership = store->readMembership(*session->phoneNumber);
        membership = co_await readingMembership;
        const Value &staffBusinessId = (*user)[u"businessId"];
        if (isValidBusinessId(staffBusinessId)) {
            auto readingBusiness = store->readUser(staffBusinessId.text());
            business = co_await readingBusiness;
        }
    }
    // The live flow decides with this same function, so the fresh and the live decision follow the
    // same rules.
    const BusinessAccess fresh = evaluateBusinessAccess(membership, business, user, session);

    // The user may have signed out or switched accounts while the reads were under way.
    if (!guard || guard->_disposed || !session->matches(readSession())
        || !session->matches(guard->_session))
        throw StateError(QStringLiteral("Your session changed. Reopen the business screen."));

    // Access to business "b1" does not cover a request for "b2": that falls through to the last
    // throw, as do a pending registration and missing queue control.
    if (fresh.allowed() && !fresh.registrationPending() && fresh.businessId() == businessId
        && fresh.canControlQueue()) {
        if (ownerOnly && fresh.role() != QStringLiteral("owner"))
            throw StateError(BusinessText::noQueuePermission);
        // The fresh reads alone are not enough: a live decision that is waiting or in error
        // refuses the change too. The guard needs no second test, as nothing has been awaited
        // since the first.
        const BusinessAccess &live = guard->_access;
        if (!live.allowed() || !live.canControlQueue() || live.businessId() != businessId)
            throw StateError(
                QStringLiteral("Business access changed. Reopen the screen and try again."));
        co_return;
    }
    throw StateError(fresh.allowed() ? BusinessText::noQueuePermission : fresh.message());
}

void BusinessAccessController::retry()
{
    if (_disposed)
        return;
    // With the old session kept, _setSession would take the same user for a repeat and return
    // without subscribing again.
    _session.reset();
    _setSession(_readSession());
}

void BusinessAccessController::dispose()
{
    if (_disposed)
        return;
    // Set before the cancels, so that a callback arriving during them already fails _isCurrent.
    _disposed = true;
    ++_sessionGeneration;
    _sessionSubscription.cancel();
    _userSubscription.cancel();
    _membershipSubscription.cancel();
    _businessSubscription.cancel();
    _watchdog->stop();
}

void BusinessAccessController::_setSession(const std::optional<BusinessSession> &session)
{
    // Read and cleared in one step. After a stream failure both shortcuts below are skipped, so
    // even an unchanged session is subscribed afresh.
    const bool streamHadFailed = std::exchange(_sessionError, false);
    if (!streamHadFailed && session && session->matches(_session))
        return;
    // An owner's new login phone changes nothing the decision reads: the owner's document
    // stays followed and the open pages stay, with the session moved to the new number. From
    // the waiting state they would be dropped, the page that made the change among them.
    if (!streamHadFailed && session && _session && session->uid == _session->uid && !_userError
        && hasRole(_userDocument, u"owner")) {
        _session = session;
        _evaluate();
        return;
    }

    _session = session;
    // Callbacks made under generation 4 are ignored once this becomes 5, even if they were already
    // on their way.
    const std::uint64_t generation = ++_sessionGeneration;

    _userSubscription.cancel();
    _stopStaffWatches();
    _staffBusinessId.reset();
    // An owner document left from before would let the phone-number shortcut above decide from old
    // data when the session changes again before the new document arrives.
    _userDocument.reset();
    _userError = false;

    if (!session) {
        _publish(signedOutState());
        return;
    }
    // Published before the watch starts, so that the waiting state cannot overwrite an answer. It
    // also starts the watchdog.
    _publish(BusinessAccess::waiting());
    UserDocumentCallbacks callbacks;
    callbacks.onNext
        = [this, generation](const OptionalDocument &user) { _onUser(generation, user); };
    callbacks.onError = [this, generation](std::exception_ptr) {
        if (!_isCurrent(generation))
            return;
        // Holds the error until the next user document clears it. It also closes the owner's
        // shortcut in _setSession, so a new phone number then subscribes again.
        _userError = true;
        _publishError();
    };
    _userSubscription = _store->watchUser(session->uid, std::move(callbacks));
}

void BusinessAccessController::_onUser(std::uint64_t generation, const OptionalDocument &user)
{
    if (!_isCurrent(generation))
        return;
    _userError = false;
    _userDocument = user;

    std::optional<QString> staffBusinessId;
    if (hasRole(user, u"staff") && isValidBusinessId((*user)[u"businessId"]))
        staffBusinessId = (*user)[u"businessId"].text();

    // A change from "b1" to "b2" restarts both staff watches. A change to another field of the
    // document keeps them together with the answers already received.
    if (staffBusinessId != _staffBusinessId) {
        _stopStaffWatches();
        // Set before the watches start, because _isCurrentStaff compares against it and would drop
        // their answers otherwise.
        _staffBusinessId = staffBusinessId;
        // Without a phone number no staff watch starts, and _evaluate does not wait for one.
        if (staffBusinessId && _session->phoneNumber) {
            const QString businessId = *staffBusinessId;
            MembershipCallbacks membership;
            membership.onMembership
                = [this, generation, businessId](const OptionalDocument &value) {
                      _onMembership(generation, businessId, value);
                  };
            membership.onPending
                = [this, generation, businessId] { _onMembershipPending(generation, businessId); };
            membership.onError = [this, generation, businessId](std::exception_ptr) {
                if (!_isCurrentStaff(generation, businessId))
                    return;
                _membershipError = true;
                _publishError();
            };
            _membershipSubscription
                = _store->watchMembership(*_session->phoneNumber, std::move(membership));

            // The business profile is itself a user document, stored under the business id.
            UserDocumentCallbacks business;
            business.onNext = [this, generation, businessId](const OptionalDocument &value) {
                _onBusiness(generation, businessId, value);
            };
            business.onError = [this, generation, businessId](std::exception_ptr) {
                if (!_isCurrentStaff(generation, businessId))
                    return;
                _businessError = true;
                _publishError();
            };
            _businessSubscription = _store->watchUser(businessId, std::move(business));
        }
    }
    _evaluate();
}

void BusinessAccessController::_onMembership(std::uint64_t generation, const QString &businessId,
                                             const OptionalDocument &membership)
{
    if (!_isCurrentStaff(generation, businessId))
        return;
    _membership = membership;
    _membershipError = false;
    // An empty document counts as an answer too: it ends the wait and lets _evaluate decide
    // without a membership.
    _membershipReceived = true;
    _evaluate();
}

void BusinessAccessController::_onMembershipPending(std::uint64_t generation,
                                                    const QString &businessId)
{
    if (!_isCurrentStaff(generation, businessId))
        return;
    // Withdraws an earlier answer. Unless an error flag is up, the decision returns to waiting and
    // the watchdog starts over.
    _membership.reset();
    _membershipError = false;
    _membershipReceived = false;
    _evaluate();
}

void BusinessAccessController::_onBusiness(std::uint64_t generation, const QString &businessId,
                                           const OptionalDocument &business)
{
    if (!_isCurrentStaff(generation, businessId))
        return;
    _businessDocument = business;
    _businessError = false;
    _businessReceived = true;
    _evaluate();
}

bool BusinessAccessController::_isCurrent(std::uint64_t generation) const
{
    return !_disposed && generation == _sessionGeneration;
}

bool BusinessAccessController::_isCurrentStaff(std::uint64_t generation,
                                               const QString &businessId) const
{
    // The generation stays the same when a staff member moves from "b1" to "b2", so only the id
    // shows that an answer for "b1" is late.
    return _isCurrent(generation) && _staffBusinessId == businessId;
}

// Documents and flags are cleared together: a leftover received flag would end the wait for the
// next business too early, and a leftover error flag would blame it for the old one's failure.
void BusinessAccessController::_stopStaffWatches()
{
    _membershipSubscription.cancel();
    _businessSubscription.cancel();
    _membership.reset();
    _businessDocument.reset();
    _membershipReceived = false;
    _businessReceived = false;
    _membershipError = false;
    _businessError = false;
}

void BusinessAccessController::_evaluate()
{
    if (_sessionError || _userError || _membershipError || _businessError) {
        _publishError();
        return;
    }
    // Both answers are needed; deciding after the first would treat the document still on its way
    // as missing.
    if (hasRole(_userDocument, u"staff") && _staffBusinessId && _session && _session->phoneNumber
        && (!_membershipReceived || !_businessReceived)) {
        _publish(BusinessAccess::waiting());
        return;
    }
    _publish(evaluateBusinessAccess(_membership, _businessDocument, _userDocument, _session));
}

void BusinessAccessController::_publish(BusinessAccess access)
{
    if (_disposed)
        return;
    _access = std::move(access);
    // Follows the assignment above because businessProfile() reads _access.
    _profileView = BusinessProfileView::fromMap(businessProfile());
    // Stopped on every publish, so the limit counts from the latest waiting state: one published
    // again after 10 seconds runs out at 25.
    _watchdog->stop();
    if (_access.checking())
        _watchdog->start(waitingTimeLimit);
    // Emitted last, so that listeners find the decision, the profile view and the watchdog in
    // step.
    Q_EMIT accessChanged();
}

void BusinessAccessController::_publishError()
{
    _publish(errorState());
}

} // namespace parvelo
