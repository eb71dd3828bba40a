#include "services/diagnostics/diagnostic_counter_access_guard.h"

#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_counter_access.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/store_exception.h"

#include <QPointer>
#include <QRegularExpression>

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

bool isE164(const QString &phone)
{
    static const QRegularExpression pattern(u"^\\+[1-9][0-9]{7,14}$"_s);
    return pattern.match(phone).hasMatch();
}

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
    _disposed = true;
    ++_generation;
    _tokenWatch.cancel();
    _watches.clear();
    _documents.clear();
}

void DiagnosticCounterAccessGuard::_session(const std::optional<AuthUser> &user)
{
    if (_disposed)
        return;
    const bool wasConfirmed = _accountConfirmed;
    _accountConfirmed = sameAccount(user, _connections.currentUser());

    // A token refresh of the account already watched and confirmed changes nothing.
    if (user && _uid && user->uid == *_uid && user->phoneNumber == _phone && !_watches.empty()
        && wasConfirmed)
        return;

    ++_generation;
    _watches.clear();
    _documents.clear();
    _uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    _phone = user ? user->phoneNumber : std::nullopt;
    _deny(kConfirming);

    if (!user) {
        _deny(kSignInAgain);
        return;
    }
    if (!isDocumentId(_businessId)) {
        _deny(kNotPermitted);
        return;
    }
    _open(Watch::owner, UserSchema::path(_businessId));
    if (user->uid == _businessId)
        return;
    _open(Watch::profile, UserSchema::path(user->uid));
    const QString phone = user->phoneNumber.value_or(QString());
    if (!isE164(phone)) {
        // The profile's first snapshot then refuses with the check's own text.
        _deny(kPhoneRequired);
        return;
    }
    _open(Watch::staff, StaffGrantSchema::assignmentPath(phone));
    _open(Watch::acl, DiagnosticPaths::staff(_businessId, phone));
}

void DiagnosticCounterAccessGuard::_open(Watch key, const QString &path)
{
    const quint64 generation = _generation;
    // The watch is owned by this guard and cancelled before it goes, so `this` is valid
    // whenever a callback runs; the generation drops events of an earlier account.
    const auto current = [this, generation] { return !_disposed && _generation == generation; };

    SnapshotCallbacks<DocumentSnapshot> callbacks;
    callbacks.onNext = [this, key, current](const DocumentSnapshot &snapshot) {
        if (!current())
            return;
        const SnapshotMetadata &metadata = snapshot.metadata();
        if (!snapshot.exists() || metadata.isFromCache || metadata.hasPendingWrites)
            _documents.erase(key);
        else
            _documents[key] = snapshot.data();
        _check();
    };
    callbacks.onError = [this, key, current](const StoreException &) {
        if (!current())
            return;
        _documents.erase(key);
        _deny(kUnavailable);
    };
    callbacks.onDone = [this, key, current] {
        if (!current())
            return;
        _documents.erase(key);
        _deny(kClosed);
    };
    _watches.push_back(
        _firestore.doc(path).addSnapshotListener(MetadataChanges::Include, std::move(callbacks)));
}

void DiagnosticCounterAccessGuard::_check()
{
    if (_disposed)
        return;
    const std::optional<AuthUser> signedIn = _connections.currentUser();
    CounterSession session;
    session.uid = _uid.value_or(QString());
    session.phoneNumber = _phone;
    session.confirmed = _accountConfirmed && _uid && signedIn && signedIn->uid == *_uid
        && signedIn->phoneNumber == _phone;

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
    _accountConfirmed = false;
    _deny(kSignInUnconfirmed);
}

} // namespace parvelo
