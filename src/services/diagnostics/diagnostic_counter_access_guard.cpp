/*
 * Keeps a live decision, with its text, on whether the signed-in user may use one clinic's
 * counter. Token events go to _session, which closes the old watches and opens those the new
 * account needs. Their answers go to _answered, which updates the held documents and then either
 * runs the rule through _check or refuses through _deny. Only _check can open access, while a
 * refusal can come from any of these steps. Once _disposed is set, each of them returns without
 * effect.
 */
#include "services/diagnostics/diagnostic_counter_access_guard.h"

#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_counter_access.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"

#include <QPointer>

#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kConfirming = u"सुरक्षित पहुँच की पुष्टि हो रही है…"_s;
const QString kSignInAgain = u"फिर से लॉगिन करें।"_s;
const QString kPhoneRequired = u"सत्यापित मोबाइल नंबर आवश्यक है।"_s;
const QString kUnavailable = u"टेस्ट काउंटर की पहुँच उपलब्ध नहीं है। डॉक्टर से अनुमति जाँचें।"_s;
const QString kClosed = u"कनेक्शन बंद है। काउंटर दोबारा खोलें।"_s;
const QString &kNotPermitted = DiagnosticCounterAccess::notPermittedText;
const QString &kSignInUnconfirmed = DiagnosticCounterAccess::signInUnconfirmedText;

// The business id names documents by itself: a padded or "/"-bearing one could address
// another clinic's grant.
bool isDocumentId(const QString &id)
{
    return !id.isEmpty() && id == id.trimmed() && !id.contains(u'/');
}

// Two signed-out states do not count as the same account: both sides must hold a user.
bool sameAccount(const std::optional<AuthUser> &left, const std::optional<AuthUser> &right)
{
    return left && right && left->uid == right->uid && left->phoneNumber == right->phoneNumber;
}

DiagnosticCounterAccessGuard::Connections connectionsOf(AuthClient &auth)
{
    DiagnosticCounterAccessGuard::Connections connections;
    connections.currentUser = [&auth] { return auth.currentUser(); };
    // This client's token stream neither fails nor ends.
    connections.idTokenChanges
        = [&auth](DiagnosticCounterAccessGuard::UserCallback onChange, std::function<void()>,
                  std::function<void()>) { return auth.idTokenChanges(std::move(onChange)); };
    return connections;
}

} // namespace

DiagnosticCounterAccessGuard::DiagnosticCounterAccessGuard(Firestore &firestore, AuthClient &auth,
                                                           QString businessId, QObject *parent)
    : DiagnosticCounterAccessGuard(firestore, connectionsOf(auth), std::move(businessId), parent)
{ }

DiagnosticCounterAccessGuard::DiagnosticCounterAccessGuard(Firestore &firestore,
                                                           Connections connections,
                                                           QString businessId, QObject *parent)
    : QObject(parent)
    , _firestore(firestore)
    , _connections(std::move(connections))
    , _businessId(std::move(businessId))
    , _message(kConfirming)
{
    // The callbacks hold a QPointer and not this, so an event that arrives after the guard is
    // destroyed finds null and does nothing.
    QPointer<DiagnosticCounterAccessGuard> self(this);
    _tokenWatch = _connections.idTokenChanges(
        [self](const std::optional<AuthUser> &user) {
            if (self)
                self->_session(user);
        },
        [self] {
            if (self)
                self->_authFailed();
        },
        [self] {
            if (self)
                self->_authFailed();
        });
    // Starts on the current user without waiting for a token event. If that user is confirmed and
    // has watches open, a first event for the same account then ends at the early return in
    // _session.
    _session(_connections.currentUser());
}

DiagnosticCounterAccessGuard::~DiagnosticCounterAccessGuard()
{
    dispose();
}

void DiagnosticCounterAccessGuard::dispose()
{
    if (_disposed)
        return;
    // Set before anything is closed, so whatever the closing sets off already finds the guard
    // ended. It also makes the destructor's call harmless after an explicit dispose().
    _disposed = true;
    _tokenWatch.cancel();
    _closeWatches();
    _documents.clear();
}

void DiagnosticCounterAccessGuard::_session(const std::optional<AuthUser> &user)
{
    if (_disposed)
        return;
    // The old value is kept because _authFailed lowers the flag. The next event for the same
    // account must then restart the watches, which the early return below would prevent if it
    // looked at the new value alone.
    const bool wasConfirmed = _accountConfirmed;
    // An event can lag behind the client. If it names "s7" while "s8" is already signed in, the
    // account stays unconfirmed and _check passes that on to the rule.
    _accountConfirmed = sameAccount(user, _connections.currentUser());

    // A token refresh of the account already watched and confirmed changes nothing.
    if (user && _uid && user->uid == *_uid && user->phoneNumber == _phone && !_watches.empty()
        && wasConfirmed)
        return;

    _closeWatches();
    _documents.clear();
    _uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    _phone = user ? user->phoneNumber : std::nullopt;
    // Access is withdrawn before the new watches open, so the earlier account's approval does not
    // last through the wait for their answers.
    _deny(kConfirming);

    if (!user) {
        _deny(kSignInAgain);
        return;
    }
    // This return and the signed-out one leave no watch open. The early return above needs an open
    // watch, so the next event goes through the whole step again.
    if (!isDocumentId(_businessId)) {
        _deny(kNotPermitted);
        return;
    }
    _open(Watch::owner, UserSchema::path(_businessId));
    // The doctor is judged on the owner profile alone, which is already being watched.
    if (user->uid == _businessId)
        return;
    _open(Watch::profile, UserSchema::path(user->uid));
    const QString phone = user->phoneNumber.value_or(QString());
    if (!isCounterStaffPhone(phone)) {
        // The profile's first snapshot then refuses with the check's own text.
        _deny(kPhoneRequired);
        return;
    }
    _open(Watch::staff, StaffGrantSchema::assignmentPath(phone));
    _open(Watch::acl, DiagnosticPaths::staff(_businessId, phone));
}

void DiagnosticCounterAccessGuard::_open(Watch key, const QString &path)
{
    // Decides only on what the server confirmed: a cached snapshot or one with pending writes
    // counts as missing. The watch is owned by this guard and stopped before it goes, so
    // `this` is valid whenever an answer lands, and none of an earlier account's does.
    auto watch = std::make_unique<Live>(
        liveSource(_firestore.doc(path), MetadataChanges::Include),
        [](const DocumentSnapshot &snapshot) { return snapshot.dataIfExists(); },
        LiveOptions::confirmed(), [this, key] { _answered(key); });
    // The reference stays valid after the move below, which hands over the pointer and leaves the
    // object where it is.
    Live &live = *watch;
    // Stored before start(), because _answered looks the key up here and drops an answer whose key
    // it does not find.
    _watches[key] = std::move(watch);
    live.start();
    // A watch that failed on starting is handled like one that fails later. If the failure was
    // also reported through the callback, the second _deny finds the same text and emits nothing.
    if (live.phase() == LivePhase::failed)
        _answered(key);
}

void DiagnosticCounterAccessGuard::_answered(Watch key)
{
    const auto found = _watches.find(key);
    if (_disposed || found == _watches.end())
        return;
    const Live &live = *found->second;
    switch (live.phase()) {
    case LivePhase::ready:
        // The first dereference gives the optional read from the snapshot, which is none when the
        // document does not exist; the second gives the document itself.
        if (*live.value())
            _documents[key] = **live.value();
        else
            _documents.erase(key);
        _check();
        return;
    // An unconfirmed answer is no failure of the watch: the document is dropped and the rule
    // chooses the text, whereas a failed or ended watch refuses with a text of its own.
    case LivePhase::unconfirmed:
        _documents.erase(key);
        _check();
        return;
    case LivePhase::failed:
        // The refusal alone would not be enough. A later answer from another watch runs _check
        // again, and that must not decide on a document that is no longer followed.
        _documents.erase(key);
        _deny(kUnavailable);
        return;
    case LivePhase::ended:
        _documents.erase(key);
        _deny(kClosed);
        return;
    default:
        return;
    }
}

void DiagnosticCounterAccessGuard::_closeWatches()
{
    // Let go later: an owner may dispose of the guard from inside an answer.
    for (auto &[key, watch] : _watches)
        Live::retire(std::move(watch));
    // After retire the map holds only emptied pointers. Clearing it makes _answered ignore late
    // answers and stops _session from taking the account as still watched.
    _watches.clear();
}

void DiagnosticCounterAccessGuard::_check()
{
    if (_disposed)
        return;
    // Asked anew for each decision, so a change of account that the token stream has not yet
    // delivered already makes the session unconfirmed.
    const std::optional<AuthUser> signedIn = _connections.currentUser();
    CounterSession session;
    session.uid = _uid.value_or(QString());
    session.phoneNumber = _phone;
    session.confirmed = _accountConfirmed && _uid && signedIn && signedIn->uid == *_uid
        && signedIn->phoneNumber == _phone;

    // A document that is missing, unconfirmed or not watched at all reaches the rule as none; for
    // the doctor that covers profile, staff and acl.
    const auto document = [this](Watch key) -> std::optional<Value> {
        const auto found = _documents.find(key);
        return found == _documents.end() ? std::nullopt : std::optional<Value>(found->second);
    };
    const DiagnosticCounterAccess access = evaluateDiagnosticCounterAccess(
        _businessId, session, UserProfile::read(document(Watch::owner)),
        UserProfile::read(document(Watch::profile)),
        StaffAssignmentDocument::read(document(Watch::staff)),
        CounterStaffGrant::read(document(Watch::acl)));
    if (!access.allowed()) {
        _deny(access.counterMessage());
        return;
    }
    // Going from the confirming text to allowed emits once. A further approval finds _allowed true
    // and the message empty, and stays silent.
    const bool changes = !_allowed || !_message.isEmpty();
    _allowed = true;
    _message.clear();
    if (changes)
        Q_EMIT changed();
}

void DiagnosticCounterAccessGuard::_deny(const QString &text)
{
    if (_disposed)
        return;
    // Compared before the fields are overwritten, and the signal comes after both are set, so a
    // slot reads the new state. A different text is announced even if access was already refused.
    const bool changes = _allowed || _message != text;
    _allowed = false;
    _message = text;
    if (changes)
        Q_EMIT changed();
}

void DiagnosticCounterAccessGuard::_authFailed()
{
    if (_disposed)
        return;
    // The watches stay open, but each later _check passes an unconfirmed session until a token
    // event raises the flag again.
    _accountConfirmed = false;
    _deny(kSignInUnconfirmed);
}

} // namespace parvelo
