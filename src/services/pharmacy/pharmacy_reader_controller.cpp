/*
 * Turns a chain of live streams into one page of prescriptions or one message explaining why there
 * is none. A session opens the account and memberships streams, each linked clinic opens an owner
 * stream, and their events store a result and call _evaluate(), which opens the prescriptions feed
 * only once all the checks pass. Feed events fill the page directly. _reset() advances _generation
 * and _stopFeed() advances _feedGeneration; callbacks carry the values they were opened with, so a
 * late one no longer matches and is dropped. Both counters must therefore be advanced before a
 * replacement stream captures them.
 */
#include "services/pharmacy/pharmacy_reader_controller.h"

#include "models/business/business_clock.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "services/shell/session_context.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

const QString PharmacyReaderController::checkingText = u"मेडिकल एक्सेस की पुष्टि हो रही है…"_s;
const QString PharmacyReaderController::phoneRequiredText = u"अपने सत्यापित मोबाइल नंबर से लॉगिन करें।"_s;
const QString PharmacyReaderController::unconfirmedText
    = u"सर्वर से मेडिकल एक्सेस की पुष्टि नहीं हुई। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString PharmacyReaderController::inactiveText
    = u"आपका अकाउंट सक्रिय नहीं है। क्लिनिक से संपर्क करें।"_s;
const QString PharmacyReaderController::noClinicText
    = u"किसी क्लिनिक से मेडिकल एक्सेस नहीं जुड़ा है। डॉक्टर से अपना मोबाइल नंबर जोड़ने को कहें।"_s;
const QString PharmacyReaderController::clinicUnconfirmedText
    = u"क्लिनिक की अनुमति की पुष्टि नहीं हुई। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString PharmacyReaderController::clinicUnavailableText
    = u"इस क्लिनिक का मेडिकल एक्सेस अभी उपलब्ध नहीं है। डॉक्टर से संपर्क करें।"_s;
const QString PharmacyReaderController::feedOpeningText = u"डॉक्टर के सेव किए हुए पर्चे लोड हो रहे हैं…"_s;
const QString PharmacyReaderController::feedUnconfirmedText
    = u"इंटरनेट से पुष्टि होने पर पर्चे दिखेंगे। कनेक्शन जाँचें।"_s;
const QString PharmacyReaderController::emptyDateText
    = u"इस तारीख के लिए अभी कोई पर्चा सेव नहीं हुआ है।"_s;
const QString PharmacyReaderController::foreignRecordText
    = u"पर्चे की क्लिनिक जानकारी सही नहीं है। फिर प्रयास करें।"_s;
const QString PharmacyReaderController::feedErrorText
    = u"पर्चे उपलब्ध नहीं हैं। इंटरनेट और क्लिनिक की अनुमति जाँचकर फिर प्रयास करें।"_s;
const QString PharmacyReaderController::feedEndedText = u"पर्चों का कनेक्शन बंद हो गया। फिर प्रयास करें।"_s;
const QString PharmacyReaderController::slowText
    = u"जानकारी लोड होने में समय लग रहा है। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString PharmacyReaderController::sessionFailedText
    = u"लॉगिन की पुष्टि नहीं हो सकी। फिर से लॉगिन करें।"_s;
const QString PharmacyReaderController::signingOutText = u"लॉगआउट हो रहा है…"_s;

namespace pharmacy_reader_controller_detail {
namespace {

using Confirmation = PharmacyReaderController::Confirmation;

std::optional<PharmacyReaderSession> sessionOf(const std::optional<AuthUser> &user)
{
    if (!user)
        return std::nullopt;
    return PharmacyReaderSession {user->uid, user->phoneNumber};
}

/// "+91" and ten ASCII digits: the only numbers clinics link.
bool indianMobile(const std::optional<QString> &phone)
{
    // The length check comes first so that begin() + 3 stays in range: 3 characters of prefix and
    // 10 digits make 13. Comparing with '0' to '9' rejects other Unicode digits, such as
    // Devanagari ones.
    if (!phone || phone->size() != 13 || !phone->startsWith(u"+91"))
        return false;
    return std::all_of(phone->begin() + 3, phone->end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

Confirmation confirmationOf(bool confirmed)
{
    // Never gives failed: that state is set only by events without a snapshot, meaning an error or
    // the end of a stream.
    return confirmed ? Confirmation::confirmed : Confirmation::waiting;
}

} // namespace
} // namespace pharmacy_reader_controller_detail

using namespace pharmacy_reader_controller_detail;

PharmacyReaderController::Connections PharmacyReaderController::authConnections(AuthClient &auth)
{
    Connections connections;
    // Asks the client on each call instead of keeping a copy, so session() and _current() notice a
    // changed user even before a token event arrives.
    connections.currentUser = [&auth] { return auth.currentUser(); };
    // This client's token stream neither fails nor ends.
    connections.idTokenChanges
        = [&auth](UserCallback onChange, std::function<void()>, std::function<void()>) {
              return auth.idTokenChanges(std::move(onChange));
          };
    return connections;
}

PharmacyReaderController::Sources
PharmacyReaderController::storeSources(FirestorePharmacyReaderStore store)
{
    Sources sources;
    // Each lambda holds its own copy of the store, because the parameter is gone by the time a
    // stream is opened.
    sources.account = [store](const QString &uid) { return store.watchAccount(uid); };
    sources.memberships
        = [store](const QString &phoneE164) { return store.watchMemberships(phoneE164); };
    sources.clinic = [store](const QString &businessId) { return store.watchClinic(businessId); };
    sources.prescriptions = [store](const QString &businessId, const QString &dateKey,
                                    const std::optional<PharmacyPrescription> &anchor) {
        return store.watchPrescriptions(businessId, dateKey, anchor);
    };
    return sources;
}

PharmacyReaderController::PharmacyReaderController(const SessionContext &session, QObject *parent)
    : PharmacyReaderController(
        Deps {.sources = storeSources(FirestorePharmacyReaderStore(session.firestore)),
              .connections = authConnections(session.auth),
              .timers = session.timers,
              .clock = session.clock},
        parent)
{ }

PharmacyReaderController::PharmacyReaderController(Deps deps, QObject *parent)
    : QObject(parent)
    , _deps(std::move(deps))
    , _message(checkingText)
{
    // The date and both timers must exist before _setSession() below: it reaches _reset() and
    // _show(), which use _slowLoadTimer without a null check.
    _selectedDate = _today();
    _slowLoadTimer = _deps.timers.createTimer(this);
    _slowLoadTimer->setSingleShot(true);
    connect(_slowLoadTimer, &Timer::timeout, this, &PharmacyReaderController::_slowLoad);
    _dateTimer = _deps.timers.createTimer(this);
    _dateTimer->setSingleShot(true);
    connect(_dateTimer, &Timer::timeout, this, &PharmacyReaderController::_dateChanged);

    // Forced because _session starts empty. With nobody signed in, an unforced call would find
    // both sides equal and return, leaving the checking message up with nothing loading.
    _setSession(_sourceSession(), true);
    _sessionWatch = _deps.connections.idTokenChanges(
        [this](const std::optional<AuthUser> &user) { _setSession(sessionOf(user)); },
        [this] { _sessionStreamFailed(); }, [this] { _sessionStreamFailed(); });
    _scheduleDateChange();
}

PharmacyReaderController::~PharmacyReaderController()
{
    dispose();
}

template<typename T>
Subscription PharmacyReaderController::_safe(const std::function<PharmacyStream<T>()> &open,
                                             PharmacyStreamCallbacks<T> callbacks)
{
    try {
        // The callbacks are passed as an lvalue, not moved, because the catch block still needs
        // onError.
        return open()(callbacks);
    } catch (...) {
        // A stream that could not start reaches the same error path, later like any event.
        auto live = std::make_shared<bool>(true);
        // Queued so that the caller has stored the returned Subscription before the error is
        // handled; a direct call would run _evaluate() in the middle of _setSession() or
        // _syncOwners(). Using this as the context makes Qt drop the call if the controller is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [live, onError = callbacks.onError, error = std::current_exception()] {
                if (*live && onError)
                    onError(error);
            },
            Qt::QueuedConnection);
        // Cancelling clears the shared flag, so an error still in the queue does nothing once its
        // stream has been replaced.
        return Subscription([live] { *live = false; });
    }
}

// ------------------------------------------------------------------------------ the views

std::optional<PharmacyReaderSession> PharmacyReaderController::_sourceSession() const
{
    return sessionOf(_deps.connections.currentUser());
}

std::optional<PharmacyReaderSession> PharmacyReaderController::session() const
{
    // Compares with the live user, so between a change of user and its token event the getters
    // built on this already report no access, and loadMore() and previousPage() do nothing.
    if (_disposed || !_session || _sourceSession() != _session)
        return std::nullopt;
    return _session;
}

bool PharmacyReaderController::accountConfirmedActive() const
{
    return session() && _accountConfirmation == Confirmation::confirmed && _account
        && _account->isActiveAccount();
}

bool PharmacyReaderController::hasClinicAccess() const
{
    return session() && _allowed();
}

std::optional<PharmacyAccount> PharmacyReaderController::ownerFor(const QString &businessId) const
{
    // None covers three cases: the clinic is not followed, its state is not confirmed, or the
    // server confirmed that there is no account value.
    const auto found = _ownerStates.find(businessId);
    if (found == _ownerStates.end() || found->second->confirmation != Confirmation::confirmed)
        return std::nullopt;
    return found->second->account;
}

std::optional<PharmacyAccount> PharmacyReaderController::selectedOwner() const
{
    if (!_selectedBusinessId)
        return std::nullopt;
    return ownerFor(*_selectedBusinessId);
}

QString PharmacyReaderController::dateKey() const
{
    return queueDateKey(_selectedDate);
}

QDate PharmacyReaderController::_today() const
{
    return businessDate(_deps.clock.now());
}

bool PharmacyReaderController::_allowed() const
{
    // Stricter than the step-by-step checks in _evaluate(): the account must also be a pharmacy
    // operator's, and the clinic's confirmed record must hold an account. _feedEvent() asks again
    // for each snapshot it receives.
    if (_accountConfirmation != Confirmation::confirmed || !_account
        || !isPharmacyOperatorAccount(*_account)
        || _membershipsConfirmation != Confirmation::confirmed || !_selectedBusinessId)
        return false;
    const bool linked
        = std::any_of(_clinics.begin(), _clinics.end(), [this](const PharmacyClinic &clinic) {
              return clinic.businessId == *_selectedBusinessId;
          });
    return linked && selectedOwner().has_value();
}

// ------------------------------------------------------------------------------ the operations

void PharmacyReaderController::selectDate(QDate date)
{
    if (_disposed || !date.isValid())
        return;
    const QDate today = _today();
    if (date > today)
        return;
    // Set before the equality check, so picking the date already shown still counts. If the 10th
    // is shown and the clock has just passed into the 11th, picking the 10th stops the view from
    // moving on.
    _followToday = date == today;
    if (date == _selectedDate)
        return;
    _selectedDate = date;
    // The page anchors are records of the old date, so they must go before _evaluate() opens the
    // feed for the new one.
    _stopFeed();
    _evaluate();
}

void PharmacyReaderController::selectClinic(const QString &businessId)
{
    if (_disposed || _selectedBusinessId == businessId)
        return;
    // Ids outside the confirmed list are ignored, which keeps _selectedBusinessId either empty or
    // one of _clinics.
    const bool linked = std::any_of(
        _clinics.begin(), _clinics.end(),
        [&businessId](const PharmacyClinic &clinic) { return clinic.businessId == businessId; });
    if (!linked)
        return;
    _selectedBusinessId = businessId;
    _stopFeed();
    _evaluate();
}

void PharmacyReaderController::loadMore()
{
    if (_disposed || !session() || !_allowed() || _waiting || !_hasMore || _page.empty())
        return;
    // The last record shown becomes the starting point of the next page: {none} grows to {none,
    // record 50}, so pageNumber() goes from 1 to 2. It has to be copied before _startFeed(), which
    // empties _page. A quick second call is stopped by _waiting, which _startFeed() has set by
    // then.
    _anchors.push_back(_page.back());
    _startFeed();
}

void PharmacyReaderController::previousPage()
{
    // Needing two anchors keeps the first entry in place, so _anchors.back() in _startFeed()
    // always has something to read. The earlier page is not kept; its stream is opened again.
    if (_disposed || !session() || !_allowed() || _waiting || _anchors.size() < 2)
        return;
    _anchors.pop_back();
    _startFeed();
}

void PharmacyReaderController::retry()
{
    // Forced, since the session is usually unchanged and would otherwise be skipped. The reset
    // also drops the chosen clinic, so the selection falls back to the first one in id order.
    _setSession(_sourceSession(), true);
}

void PharmacyReaderController::hideForSignOut()
{
    if (_disposed)
        return;
    _reset();
    // With _session empty, the signed-out token event compares equal in _setSession() and returns
    // early, which leaves this message in place.
    _session.reset();
    _show(signingOutText);
}

void PharmacyReaderController::dispose()
{
    if (_disposed)
        return;
    // Set first, so anything that calls back during the teardown meets the guards. The destructor
    // calls dispose() again after an explicit call, and this flag makes that a no-op.
    _disposed = true;
    _reset();
    // Cancelled here and not in _reset(), because the token subscription has to survive every
    // change of session.
    _sessionWatch.cancel();
    _dateTimer->stop();
}

// ------------------------------------------------------------------------------ the session

bool PharmacyReaderController::_current(std::uint64_t generation)
{
    if (_disposed || generation != _generation)
        return false;
    const std::optional<PharmacyReaderSession> signedIn = _sourceSession();
    if (_session && signedIn == _session)
        return true;
    // Another account is signed in than the one these documents belong to.
    _setSession(signedIn, true);
    return false;
}

void PharmacyReaderController::_setSession(const std::optional<PharmacyReaderSession> &session,
                                           bool force)
{
    if (_disposed)
        return;
    // A refreshed ID token of the same uid and phone must not restart anything: that would
    // drop the page and every screen opened over this session.
    if (!force && session == _session)
        return;
    // Must run before _generation is read below; callbacks holding the earlier number would all be
    // rejected by _current().
    _reset();
    _session = session;
    // An unusable number still leaves _session set, so a repeated token event for that user is
    // recognised as unchanged, and _evaluate() tests the number again for itself.
    if (!_session || !indianMobile(_session->phoneNumber)) {
        _show(phoneRequiredText);
        return;
    }
    const std::uint64_t generation = _generation;
    const QString uid = _session->pharmacyUid;
    const QString phone = *_session->phoneNumber;
    _show(checkingText, true);

    PharmacyStreamCallbacks<std::optional<PharmacyAccount>> account;
    // The snapshot is passed as a pointer that is used only during the call. A null pointer means
    // the stream gave no value, and the last argument tells an end (true) from an error (false).
    account.onNext
        = [this, generation](const auto &snapshot) { _accountEvent(generation, &snapshot, false); };
    account.onError
        = [this, generation](std::exception_ptr) { _accountEvent(generation, nullptr, false); };
    account.onDone = [this, generation] { _accountEvent(generation, nullptr, true); };
    _accountWatch = _safe<std::optional<PharmacyAccount>>(
        [this, uid] { return _deps.sources.account(uid); }, std::move(account));

    PharmacyStreamCallbacks<std::vector<PharmacyClinic>> memberships;
    memberships.onNext = [this, generation](const auto &snapshot) {
        _membershipsEvent(generation, &snapshot, false);
    };
    memberships.onError
        = [this, generation](std::exception_ptr) { _membershipsEvent(generation, nullptr, false); };
    memberships.onDone = [this, generation] { _membershipsEvent(generation, nullptr, true); };
    _membershipsWatch = _safe<std::vector<PharmacyClinic>>(
        [this, phone] { return _deps.sources.memberships(phone); }, std::move(memberships));
}

void PharmacyReaderController::_sessionStreamFailed()
{
    if (_disposed)
        return;
    _reset();
    _session.reset();
    _show(sessionFailedText);
}

void PharmacyReaderController::_reset()
{
    // Leaves _session, the date and _followToday alone; the callers that need another session set
    // it right after.
    ++_generation;
    _stopFeed();
    _accountWatch.cancel();
    _membershipsWatch.cancel();
    for (auto &[businessId, watch] : _ownerWatches)
        watch.cancel();
    _ownerWatches.clear();
    _ownerStates.clear();
    _clinics.clear();
    _account.reset();
    _selectedBusinessId.reset();
    _accountConfirmation = Confirmation::waiting;
    _membershipsConfirmation = Confirmation::waiting;
    // Stopped so that the next waiting message gets the full time limit and not the rest of the
    // old one.
    _slowLoadTimer->stop();
}

// ------------------------------------------------------------------------------ the streams

void PharmacyReaderController::_accountEvent(
    std::uint64_t generation, const PharmacySnapshot<std::optional<PharmacyAccount>> *snapshot,
    bool ended)
{
    if (!_current(generation))
        return;
    if (snapshot) {
        _accountConfirmation = confirmationOf(snapshot->isConfirmed());
        // An unconfirmed snapshot discards even an account confirmed earlier, so _evaluate()
        // closes the feed until the server confirms again.
        _account = snapshot->isConfirmed() ? snapshot->value : std::nullopt;
    } else {
        // An error drops the account while an ended stream keeps the last one. Either way the
        // state is failed, so access is refused.
        if (!ended)
            _account.reset();
        _accountConfirmation = Confirmation::failed;
    }
    _evaluate();
}

void PharmacyReaderController::_membershipsEvent(
    std::uint64_t generation, const PharmacySnapshot<std::vector<PharmacyClinic>> *snapshot,
    bool ended)
{
    if (!_current(generation))
        return;
    if (!snapshot) {
        _membershipsConfirmation = Confirmation::failed;
        // After an error the clinics, the selection and, through _syncOwners(), the owner streams
        // are dropped. After a normal end they stay, but _evaluate() still closes the feed.
        if (!ended) {
            _clinics.clear();
            _selectedBusinessId.reset();
            _syncOwners(generation);
        }
        _evaluate();
        return;
    }
    _membershipsConfirmation = confirmationOf(snapshot->isConfirmed());
    // Cleared even when the snapshot is unconfirmed. The empty list then cancels all owner streams
    // and clears the selection further down.
    _clinics.clear();
    if (snapshot->isConfirmed()) {
        const QString phone = _session->phoneNumber.value_or(QString());
        for (const PharmacyClinic &clinic : snapshot->value) {
            // Checks each entry against the session's own number again, so a clinic linked to
            // another number never reaches the list even if the source delivers it.
            if (clinic.phoneE164 == phone && validPharmacyBusinessId(Value(clinic.businessId)))
                _clinics.push_back(clinic);
        }
    }
    std::sort(_clinics.begin(), _clinics.end(),
              [](const PharmacyClinic &left, const PharmacyClinic &right) {
                  return left.businessId < right.businessId;
              });
    _syncOwners(generation);
    // If the selected clinic is still linked, the feed and its page are left alone, because
    // _startFeed() finds the same key. Otherwise the first clinic in id order is taken and
    // pagination starts over.
    const bool kept = _selectedBusinessId
        && std::any_of(_clinics.begin(), _clinics.end(), [this](const PharmacyClinic &clinic) {
                          return clinic.businessId == *_selectedBusinessId;
                      });
    if (!kept) {
        _selectedBusinessId
            = _clinics.empty() ? std::nullopt : std::optional<QString>(_clinics.front().businessId);
        _stopFeed();
    }
    _evaluate();
}

void PharmacyReaderController::_syncOwners(std::uint64_t generation)
{
    for (auto it = _ownerWatches.begin(); it != _ownerWatches.end();) {
        const QString &businessId = it->first;
        const bool linked = std::any_of(_clinics.begin(), _clinics.end(),
                                        [&businessId](const PharmacyClinic &clinic) {
                                            return clinic.businessId == businessId;
                                        });
        if (linked) {
            ++it;
            continue;
        }
        // businessId refers to the key stored in this map entry, so the entry must be erased last,
        // after _ownerStates has used it.
        it->second.cancel();
        _ownerStates.erase(businessId);
        it = _ownerWatches.erase(it);
    }
    for (const PharmacyClinic &clinic : _clinics) {
        // Clinics already followed keep their stream and confirmed state. This also skips a second
        // entry with the same id.
        if (_ownerWatches.count(clinic.businessId))
            continue;
        // Copied because the callbacks outlive this loop, and _clinics is rebuilt on the next
        // memberships event.
        const QString businessId = clinic.businessId;
        const auto state = std::make_shared<OwnerState>();
        _ownerStates[businessId] = state;
        PharmacyStreamCallbacks<std::optional<PharmacyAccount>> callbacks;
        callbacks.onNext = [this, generation, businessId, state](const auto &snapshot) {
            _ownerEvent(generation, businessId, state, &snapshot);
        };
        callbacks.onError = [this, generation, businessId, state](std::exception_ptr) {
            _ownerEvent(generation, businessId, state, nullptr);
        };
        callbacks.onDone = [this, generation, businessId, state] {
            _ownerEvent(generation, businessId, state, nullptr);
        };
        _ownerWatches[businessId] = _safe<std::optional<PharmacyAccount>>(
            [this, businessId] { return _deps.sources.clinic(businessId); }, std::move(callbacks));
    }
}

void PharmacyReaderController::_ownerEvent(
    std::uint64_t generation, const QString &businessId, const std::shared_ptr<OwnerState> &state,
    const PharmacySnapshot<std::optional<PharmacyAccount>> *snapshot)
{
    if (!_current(generation))
        return;
    const auto found = _ownerStates.find(businessId);
    // Compares the state object and not just the id: a clinic unlinked and linked again within one
    // session has a new OwnerState, and events from its first stream still carry the old one.
    if (found == _ownerStates.end() || found->second != state)
        return;
    if (snapshot) {
        state->confirmation = confirmationOf(snapshot->isConfirmed());
        state->account = snapshot->isConfirmed() ? snapshot->value : std::nullopt;
    } else {
        state->confirmation = Confirmation::failed;
        state->account.reset();
    }
    _evaluate();
}

// ------------------------------------------------------------------------------ the decision

void PharmacyReaderController::_evaluate()
{
    if (_disposed)
        return;
    // Without a session to check there is nothing to decide: the status says why (signed
    // out, no usable number, signing out), and a new date must not replace it.
    if (!_session || !indianMobile(_session->phoneNumber)) {
        _stopFeed();
        return;
    }
    if (_accountConfirmation != Confirmation::confirmed
        || _membershipsConfirmation != Confirmation::confirmed) {
        _stopFeed();
        const bool failed = _accountConfirmation == Confirmation::failed
            || _membershipsConfirmation == Confirmation::failed;
        // Keeps waiting only while neither input has failed: confirmed with waiting still waits,
        // but waiting with failed stops, since a failed stream needs a retry.
        _show(unconfirmedText, !failed);
        return;
    }
    if (!_account || !_account->isActiveAccount()) {
        _stopFeed();
        _show(inactiveText);
        return;
    }
    if (!_selectedBusinessId) {
        _stopFeed();
        _show(noClinicText);
        return;
    }
    const auto owner = _ownerStates.find(*_selectedBusinessId);
    if (owner == _ownerStates.end() || owner->second->confirmation != Confirmation::confirmed) {
        _stopFeed();
        const bool failed
            = owner != _ownerStates.end() && owner->second->confirmation == Confirmation::failed;
        _show(clinicUnconfirmedText, !failed);
        return;
    }
    // Reached when the clinic's record is confirmed but holds no account, or when the user's
    // account is active but not a pharmacy operator's.
    if (!_allowed()) {
        _stopFeed();
        _show(clinicUnavailableText);
        return;
    }
    _startFeed();
    // Needed when the feed was already open: _startFeed() then returns silently, although a clinic
    // or owner may have changed.
    _notify();
}

void PharmacyReaderController::_startFeed()
{
    // Callers must have checked _allowed() first, since the selected id is read here without a
    // test.
    const QString businessId = *_selectedBusinessId;
    const QString key = dateKey();
    const std::optional<PharmacyPrescription> anchor = _anchors.back();
    // The page number and anchor are part of the key, so turning a page counts as a new feed: page
    // 2 of clinic c1 after record e50 gives "c1/{dateKey}/2/e50".
    const QString feedKey = u"%1/%2/%3/%4"_s.arg(businessId, key)
                                .arg(qsizetype(_anchors.size()))
                                .arg(anchor ? anchor->encounterId() : QString());
    if (_feedKey == feedKey)
        return;
    // Passing false keeps the anchors that loadMore() or previousPage() has just changed. It must
    // come before the next lines, because it clears _feedKey and advances _feedGeneration.
    _stopFeed(false);
    _feedKey = feedKey;
    const std::uint64_t generation = _generation;
    const std::uint64_t feedGeneration = _feedGeneration;
    _show(feedOpeningText, true);

    PharmacyStreamCallbacks<std::vector<PharmacyPrescription>> callbacks;
    callbacks.onNext = [this, generation, feedGeneration, feedKey](const auto &snapshot) {
        _feedEvent(generation, feedGeneration, feedKey, &snapshot, QString());
    };
    callbacks.onError = [this, generation, feedGeneration, feedKey](std::exception_ptr) {
        _feedEvent(generation, feedGeneration, feedKey, nullptr, feedErrorText);
    };
    callbacks.onDone = [this, generation, feedGeneration, feedKey] {
        _feedEvent(generation, feedGeneration, feedKey, nullptr, feedEndedText);
    };
    _feedWatch = _safe<std::vector<PharmacyPrescription>>(
        [this, businessId, key, anchor] {
            return _deps.sources.prescriptions(businessId, key, anchor);
        },
        std::move(callbacks));
}

void PharmacyReaderController::_feedEvent(
    std::uint64_t generation, std::uint64_t feedGeneration, const QString &feedKey,
    const PharmacySnapshot<std::vector<PharmacyPrescription>> *snapshot, const QString &failure)
{
    if (!_current(generation) || feedGeneration != _feedGeneration || _feedKey != feedKey)
        return;
    // _feedKey stays set after a failure, so later account or owner events do not reopen the same
    // feed by themselves. A retry, or another date, clinic or page, does.
    if (!snapshot) {
        _emptyPage();
        _show(failure);
        return;
    }
    if (!_allowed()) {
        _evaluate();
        return;
    }
    if (!snapshot->isConfirmed()) {
        _emptyPage();
        _show(feedUnconfirmedText, true);
        return;
    }
    const QString key = dateKey();
    std::vector<PharmacyPrescription> records = snapshot->value;
    // One record of another clinic or date rejects the whole snapshot; dropping just that record
    // would show a list that looks complete but is not.
    const bool foreign = std::any_of(
        records.begin(), records.end(), [this, &key](const PharmacyPrescription &record) {
            return record.businessId() != *_selectedBusinessId || record.date() != key;
        });
    if (foreign) {
        _emptyPage();
        _show(foreignRecordText);
        return;
    }
    // Sorted before trimming, so the records kept are the earliest ones. The id breaks ties, which
    // gives records shared at the same moment a fixed order and the next page a stable anchor.
    std::sort(records.begin(), records.end(),
              [](const PharmacyPrescription &left, const PharmacyPrescription &right) {
                  if (left.firstSharedAt() != right.firstSharedAt())
                      return left.firstSharedAt() < right.firstSharedAt();
                  return left.encounterId() < right.encounterId();
              });
    // More pages are recognised by a surplus record: 51 records set _hasMore and the last is cut
    // off, while exactly 50 do not. The source therefore has to deliver more than pageSize for a
    // next page to be offered.
    _hasMore = records.size() > std::size_t(pageSize);
    if (_hasMore)
        records.erase(records.begin() + pageSize, records.end());
    _page = std::move(records);
    _show(_page.empty() ? emptyDateText : QString());
}

void PharmacyReaderController::_stopFeed(bool resetPagination)
{
    // Advanced even if no feed is open, which is harmless, as the number is only compared for
    // equality.
    ++_feedGeneration;
    _feedWatch.cancel();
    _feedKey.reset();
    _emptyPage();
    if (resetPagination)
        _anchors.assign(1, std::nullopt);
}

void PharmacyReaderController::_emptyPage()
{
    _page.clear();
    _hasMore = false;
}

void PharmacyReaderController::_show(const QString &message, bool waiting)
{
    _message = message;
    _waiting = waiting;
    // A running timer is not restarted, so account, clinic and feed share one limit: if the feed
    // opens after 6 seconds, the slow message still comes at 15, not at 21.
    if (!waiting)
        _slowLoadTimer->stop();
    else if (!_slowLoadTimer->isActive())
        _slowLoadTimer->start(slowLoadLimit);
    _notify();
}

void PharmacyReaderController::_slowLoad()
{
    if (_disposed)
        return;
    // Cancels no stream and keeps the generations, so data arriving after the limit still lands
    // and replaces this message.
    _emptyPage();
    _waiting = false;
    _message = slowText;
    _notify();
}

// ------------------------------------------------------------------------------ the day

void PharmacyReaderController::_scheduleDateChange()
{
    _dateTimer->stop();
    // Rounded up, plus one millisecond, so the timer is not set to fire before the new date has
    // begun: 0.4 ms left becomes 1 ms, then 2 ms.
    const auto untilMidnight
        = std::chrono::ceil<std::chrono::milliseconds>(untilNextBusinessDate(_deps.clock.now()));
    _dateTimer->start(untilMidnight + std::chrono::milliseconds(1));
}

void PharmacyReaderController::_dateChanged()
{
    if (_disposed)
        return;
    // Someone reading an earlier date stays on it. The timer is single-shot, so it is set again in
    // either case.
    if (_followToday)
        selectDate(_today());
    _scheduleDateChange();
}

void PharmacyReaderController::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

} // namespace parvelo
