/*
 * Simulates an authentication service and its client in memory, with accounts, a signed-in user,
 * change streams and scripted failures. The public methods hand a shared State to free coroutines,
 * which outlive the client object if they must. A call passes enter(), waits at its gate, takes a
 * scripted failure if one is queued, and then checks and changes the State. Changes to the
 * signed-in user go out through notify(), which queues deliveries on the event loop, so tests have
 * to run the loop to see results. Setup methods such as addAccount() change the State directly,
 * without gate or failure.
 */
#include "support/fakes/fake_auth_client.h"

#include "platform/auth/auth_exception.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace parvelo::test {

namespace {

using Call = FakeAuthClient::Call;

// Bits of a mask: notify() names the kinds of change that happened, and a listener hears it when
// its own mask shares a bit. A repeated sign-in of the same uid sends 2 | 4 = 6, which misses a
// listener with mask 1 and reaches one with mask 3.
enum Stream : unsigned { AuthState = 1, IdToken = 2, UserData = 4 };

/// Where a call waits until it may take effect. Opening it resumes the call later on the
/// event loop, never inside the test's own statement.
struct Gate
{
    bool open = false;
    // Room for one waiter: a gate serves a single call.
    std::coroutine_handle<> waiter;

    static void openLater(const std::shared_ptr<Gate> &gate)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [gate] {
                gate->open = true;
                // The handle is taken out before resuming, so the gate cannot resume the same
                // coroutine twice. The lambda's shared pointer keeps the gate alive even when the
                // resumed call finishes and drops its own.
                if (auto waiter = std::exchange(gate->waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }
};

struct GateAwaiter
{
    std::shared_ptr<Gate> gate;

    // A gate that was opened before the await lets the call straight through; otherwise the handle
    // is stored for openLater() to resume.
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { gate->waiter = waiter; }
    void await_resume() const noexcept { }
};

AuthException authError(const QString &code, const QString &message)
{
    return AuthException(code, message);
}

/// What tells one Google or phone credential from another.
QString credentialKey(const AuthCredential &credential)
{
    if (credential.kind == AuthCredential::Kind::Google)
        return QStringLiteral("google:") + credential.idToken;
    return QStringLiteral("phone:") + credential.verificationId + u':' + credential.smsCode;
}

} // namespace

struct FakeAuthClient::State
{
    struct Listener
    {
        unsigned streams;
        UserCallback callback;
    };

    std::map<QString, Account> accounts; // by uid
    /// The signed-in user as last fetched, like the real client's copy: a change of its
    /// account shows only after a sign-in or reload().
    std::optional<AuthUser> current;
    Timestamp authTime;
    // First in, first out per call kind: two failNext() for one kind fail the next two calls of
    // that kind that get past their gates.
    std::map<Call, std::deque<std::exception_ptr>> failures;
    std::map<Call, bool> held;
    // Holds the gates of held calls alone; an unheld call's gate is opened through the event loop
    // and is not listed here.
    std::map<Call, std::deque<std::shared_ptr<Gate>>> waiting;
    std::map<Call, int> calls;
    std::map<Call, QList<Credentials>> credentials;
    std::map<Call, QList<AuthCredential>> browserCredentials;
    /// The account each Google or phone credential proves, by credentialKey().
    std::map<QString, QString> credentialOwners;
    /// The number each phone credential proves, by credentialKey().
    std::map<QString, QString> phoneNumbers;
    /// The verified address of the identity each Google credential proves, by credentialKey().
    std::map<QString, QString> googleEmails;
    std::map<Call, QList<AuthCredential>> givenCredentials;
    QList<FakeAuthClient::EmailChangeMail> emailChangeMails;
    QStringList passwordResetMails;
    QStringList verificationMails;
    std::function<void(Call)> hook;
    std::map<quint64, Listener> listeners;
    // Ids are not reused, so a delivery still queued for a cancelled listener cannot reach a newer
    // one.
    quint64 nextListenerId = 1;
    int nextUid = 1;
    bool destroyed = false;
    bool silentListeners = false;

    std::optional<AuthUser> user() const { return current; }

    std::optional<QString> currentUid() const
    {
        return current ? std::optional<QString>(current->uid) : std::nullopt;
    }

    /// The account of `uid` as the service describes it now; a bare uid without an account.
    AuthUser accountUser(const QString &uid) const
    {
        AuthUser user;
        user.uid = uid;
        const auto it = accounts.find(uid);
        if (it == accounts.end())
            return user;
        const Account &account = it->second;
        // An empty email means that the account has none. The password entry is derived from the
        // address, not from whether a password is set.
        if (!account.email.isEmpty()) {
            user.email = account.email;
            user.providerData.append({QStringLiteral("password"), account.email, std::nullopt});
        }
        user.emailVerified = account.emailVerified;
        user.phoneNumber = account.phoneNumber;
        if (account.phoneNumber)
            user.providerData.append({QStringLiteral("phone"), std::nullopt, account.phoneNumber});
        // An explicit list replaces the derived one completely. An account with email and phone
        // but an explicit list of just "google.com" shows no password or phone entry.
        if (account.providerData)
            user.providerData = *account.providerData;
        return user;
    }

    const Account *accountWithPhone(const QString &phone) const
    {
        for (const auto &[uid, account] : accounts) {
            if (account.phoneNumber == phone)
                return &account;
        }
        return nullptr;
    }

    /// Gives `uid`'s account the login method `info` (or replaces its entry of that provider),
    /// keeping the methods it had: from here on its provider list is kept as given.
    void addProvider(const QString &uid, const AuthProviderInfo &info)
    {
        // Starts from the list as accountUser() shows it, so derived entries are kept: an account
        // with an email and no explicit list that gains "google.com" ends with "password" and
        // "google.com". Once stored, the list no longer follows the email or phone fields, so code
        // that changes those must call this again for the matching entry.
        QList<AuthProviderInfo> providers = accountUser(uid).providerData;
        bool replaced = false;
        for (AuthProviderInfo &existing : providers) {
            if (existing.providerId == info.providerId) {
                existing = info;
                replaced = true;
            }
        }
        if (!replaced)
            providers.append(info);
        accounts[uid].providerData = std::move(providers);
    }

    /// After a change of the signed-in account: the client fetches the user again and gets a
    /// new ID token, which its token and user change streams hear.
    void refreshSignedIn()
    {
        if (!current)
            return;
        // Updated before notify(), which copies the current user into the deliveries. The uid
        // stays the same, so the sign-in stream is left out.
        current = accountUser(current->uid);
        notify(IdToken | UserData);
    }

    const Account *accountWithEmail(const QString &email) const
    {
        // Addresses compare without regard to case, so "Ann@x" finds "ann@x". The pointer refers
        // into the map and is valid until that account is erased.
        for (const auto &[uid, account] : accounts) {
            if (account.email.compare(email, Qt::CaseInsensitive) == 0)
                return &account;
        }
        return nullptr;
    }

    /// Records a call and gives the gate it passes before it takes effect.
    GateAwaiter enter(Call call)
    {
        // Counted before the hook runs, so the hook sees a total that includes this call. The hook
        // runs inside the caller's statement and before the hold is checked, so it can still call
        // hold() for the very call it is told about.
        ++calls[call];
        if (hook)
            hook(call);
        auto gate = std::make_shared<Gate>();
        if (held[call])
            waiting[call].push_back(gate);
        else
            Gate::openLater(gate);
        return GateAwaiter {gate};
    }

    /// Throws the scripted failure of `call`, if any; a destroyed fake fails every call.
    void takeFailure(Call call)
    {
        // Checked ahead of the queue, so after destruction the code is "internal-error" whatever
        // was scripted. The coroutines call this after their gate: a failure added while a call is
        // held still hits it, and calls take failures in the order they pass, not the order they
        // were made.
        if (destroyed)
            throw authError(QStringLiteral("internal-error"), QStringLiteral("The fake is gone."));
        auto &queue = failures[call];
        if (queue.empty())
            return;
        const std::exception_ptr error = queue.front();
        queue.pop_front();
        std::rethrow_exception(error);
    }

    void notify(unsigned streams)
    {
        // One copy for all listeners, taken now. A sign-in followed by a sign-out before the loop
        // runs is delivered as the user and then as nobody, not as nobody twice.
        const std::optional<AuthUser> snapshot = user();
        for (const auto &[id, listener] : listeners) {
            if (listener.streams & streams)
                deliverLater(id, snapshot);
        }
    }

    void deliverLater(quint64 id, std::optional<AuthUser> snapshot)
    {
        // The listener is looked up again at delivery: a cancelled one hears nothing more.
        std::weak_ptr<State> weak = self;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, id, snapshot = std::move(snapshot)] {
                const auto state = weak.lock();
                if (!state)
                    return;
                const auto it = state->listeners.find(id);
                if (it == state->listeners.end())
                    return;
                // Copied because the callback may cancel its own subscription, which erases the
                // listener, and the function object with it, while it is still running.
                const UserCallback callback = it->second.callback;
                callback(snapshot);
            },
            Qt::QueuedConnection);
    }

    /// A sign-in of `uid`, also over the same user: as with the real client, only a new uid
    /// is news on the sign-in stream.
    void signIn(const QString &uid)
    {
        // Over the same uid the mask is 2 | 4 = 6, over a new one 1 | 2 | 4 = 7. The uid needs no
        // account: accountUser() then gives a user with nothing but the uid.
        const bool uidChanged = !current || current->uid != uid;
        current = accountUser(uid);
        notify((uidChanged ? AuthState : 0u) | IdToken | UserData);
    }

    void signOut()
    {
        // Signing out with nobody signed in is silent, so listeners do not hear "nobody" a second
        // time.
        if (!current)
            return;
        current.reset();
        notify(AuthState | IdToken | UserData);
    }

    /// takeFailure() for a call that asks the service about the session (reload, a token
    /// refresh): a refusal that ends the session signs out first, as the real client does.
    void takeSessionFailure(Call call)
    {
        try {
            takeFailure(call);
        } catch (const AuthException &e) {
            // Just these three codes end the session; other failures leave the user signed in. The
            // error is rethrown in both cases, and the sign-out events, being queued, are heard
            // after this function has left.
            const QString &code = e.code();
            if (code == u"user-disabled" || code == u"user-token-expired"
                || code == u"invalid-user-token")
                signOut();
            throw;
        }
    }

    // Weak, because a shared pointer to itself would keep the State alive forever. The
    // FakeAuthClient constructor sets it; while it is unset, deliverLater() has nothing to lock
    // and its deliveries are dropped.
    std::weak_ptr<State> self;
};

namespace {

using State = FakeAuthClient::State;

Subscription listen(const std::shared_ptr<State> &state, unsigned streams,
                    AuthClient::UserCallback callback)
{
    const quint64 id = state->nextListenerId++;
    state->listeners.emplace(id, State::Listener {streams, std::move(callback)});
    // A new listener first hears the user as of now, but later on the loop, after the caller has
    // its Subscription. Changes made before that are queued behind this first event, so the order
    // is kept.
    if (!state->silentListeners)
        state->deliverLater(id, state->user());
    // The Subscription holds the State weakly: it may outlive the fake, and cancelling it then
    // does nothing.
    std::weak_ptr<State> weak = state;
    return Subscription([weak, id] {
        if (const auto alive = weak.lock())
            alive->listeners.erase(id);
    });
}

QCoro::Task<AuthUser> createUserCall(std::shared_ptr<State> state, QString email, QString password)
{
    // Recorded before the gate, so a test can inspect what was passed while the call is still
    // held, and also when it goes on to fail.
    state->credentials[Call::createUser].append({email, password});
    auto gate = state->enter(Call::createUser);
    co_await gate;
    state->takeFailure(Call::createUser);
    // Checked after the gate, against the accounts as they are on release: an account added while
    // the call was held counts. A taken address is reported before a short password when both
    // apply.
    if (state->accountWithEmail(email))
        throw authError(QStringLiteral("email-already-in-use"),
                        QStringLiteral("The email address is already in use by another account."));
    if (password.size() < FakeAuthClient::minimumPasswordLength)
        throw authError(QStringLiteral("weak-password"),
                        QStringLiteral("The password must be at least 6 characters long."));
    FakeAuthClient::Account account;
    // The counter moves after the checks, so refused calls use up no number and the first account
    // created is "new-user-1".
    account.uid = QStringLiteral("new-user-%1").arg(state->nextUid++);
    account.email = email;
    account.password = password;
    const QString uid = account.uid;
    state->accounts.emplace(uid, std::move(account));
    state->signIn(uid);
    // signIn() has just set the current user and nothing suspends in between, so the optional is
    // filled.
    co_return *state->user();
}

QCoro::Task<AuthUser> signInCall(std::shared_ptr<State> state, QString email, QString password)
{
    state->credentials[Call::signIn].append({email, password});
    auto gate = state->enter(Call::signIn);
    co_await gate;
    state->takeFailure(Call::signIn);
    const FakeAuthClient::Account *account = state->accountWithEmail(email);
    // An unknown address and a wrong password give the same code, so a caller cannot tell them
    // apart.
    if (!account || account->password != password)
        throw authError(QStringLiteral("invalid-credential"),
                        QStringLiteral("The email address or password is incorrect."));
    state->signIn(account->uid);
    co_return *state->user();
}

QCoro::Task<> reauthenticateCall(std::shared_ptr<State> state, QString email, QString password)
{
    state->credentials[Call::reauthenticate].append({email, password});
    auto gate = state->enter(Call::reauthenticate);
    co_await gate;
    state->takeFailure(Call::reauthenticate);
    const std::optional<QString> uid = state->currentUid();
    if (!uid)
        throw authError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
    const FakeAuthClient::Account *account = state->accountWithEmail(email);
    if (!account || account->password != password)
        throw authError(QStringLiteral("invalid-credential"),
                        QStringLiteral("The email address or password is incorrect."));
    // Correct details of some other account are refused here without touching the session;
    // signInCall() would have switched to that user.
    if (account->uid != *uid)
        throw authError(QStringLiteral("user-mismatch"),
                        QStringLiteral("These sign-in details belong to another account."));
    // The user copy is not fetched again. Token and user change listeners hear of the new token,
    // sign-in listeners do not.
    state->notify(IdToken);
}

/// The account `credential` proves, or the service's refusal of a credential it cannot use.
QString credentialOwner(const State &state, const AuthCredential &credential)
{
    const auto owner = state.credentialOwners.find(credentialKey(credential));
    if (owner != state.credentialOwners.end())
        return owner->second;
    if (credential.kind == AuthCredential::Kind::Google)
        throw authError(
            QStringLiteral("invalid-credential"),
            QStringLiteral("The supplied auth credential is malformed or has expired."));
    throw authError(QStringLiteral("invalid-verification-code"),
                    QStringLiteral("The SMS verification code is invalid."));
}

QCoro::Task<AuthUser> credentialSignInCall(std::shared_ptr<State> state, AuthCredential credential)
{
    // Filed under the same call kind as password sign-ins, so both share the count, hold and
    // scripted failures of Call::signIn, but the credentials are kept in a list of their own.
    state->browserCredentials[Call::signIn].append(credential);
    auto gate = state->enter(Call::signIn);
    co_await gate;
    state->takeFailure(Call::signIn);
    // An unknown credential throws before signIn() runs, which leaves the present session alone.
    // The owner may be a uid without an account.
    state->signIn(credentialOwner(*state, credential));
    co_return *state->user();
}

QCoro::Task<> credentialReauthenticateCall(std::shared_ptr<State> state, AuthCredential credential)
{
    state->browserCredentials[Call::reauthenticate].append(credential);
    auto gate = state->enter(Call::reauthenticate);
    co_await gate;
    state->takeFailure(Call::reauthenticate);
    const std::optional<QString> uid = state->currentUid();
    if (!uid)
        throw authError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
    // The session stays exactly as it was when the credential proves another account.
    if (credentialOwner(*state, credential) != *uid)
        throw authError(QStringLiteral("user-mismatch"),
                        QStringLiteral("Your sign-in session changed. Close this dialog and sign "
                                       "in again."));
    state->notify(IdToken);
}

QCoro::Task<> passwordResetCall(std::shared_ptr<State> state, QString email)
{
    // Recorded when asked, even if the call then fails. Whether the address has an account is not
    // checked, so the caller learns nothing about that.
    state->passwordResetMails.append(email);
    auto gate = state->enter(Call::sendPasswordReset);
    co_await gate;
    state->takeFailure(Call::sendPasswordReset);
}

AuthException noCurrentUser()
{
    return authError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
}

QString provenPhone(const State &state, const AuthCredential &credential)
{
    if (credential.kind == AuthCredential::Kind::Phone) {
        // Numbers come from addPhoneCredential(), not from the owner table that sign-in uses. A
        // credential of another kind gets the same refusal as an unknown code.
        const auto number = state.phoneNumbers.find(credentialKey(credential));
        if (number != state.phoneNumbers.end())
            return number->second;
    }
    throw authError(QStringLiteral("invalid-verification-code"),
                    QStringLiteral("The SMS verification code is invalid."));
}

AuthException credentialInUse()
{
    return authError(QStringLiteral("credential-already-in-use"),
                     QStringLiteral("This credential is already associated with a different user "
                                    "account."));
}

/// Gives the signed-in account `phone` as its login number, refusing a number that another
/// account signs in with; no account ever holds two.
void setLoginPhone(State &state, const QString &uid, const QString &phone)
{
    // The check comes before any write, so a refusal leaves both accounts as they were. Setting
    // the number the account already has is allowed.
    if (const FakeAuthClient::Account *holder = state.accountWithPhone(phone);
        holder && holder->uid != uid)
        throw credentialInUse();
    // The index operator creates the account when the user was signed in by bare uid. Its uid
    // field must then be filled, because the comparisons with a holder read that field and not the
    // map key.
    state.accounts[uid].uid = uid;
    state.accounts[uid].phoneNumber = phone;
    state.addProvider(uid, {QStringLiteral("phone"), std::nullopt, phone});
}

QCoro::Task<AuthUser> linkCall(std::shared_ptr<State> state, AuthCredential credential)
{
    state->givenCredentials[Call::link].append(credential);
    auto gate = state->enter(Call::link);
    co_await gate;
    state->takeFailure(Call::link);
    const std::optional<QString> uid = state->currentUid();
    if (!uid)
        throw noCurrentUser();
    const QString providerId = credential.providerId();
    // Linking never replaces a method, unlike updatePhoneCall(). An account with an email and no
    // explicit provider list already counts as having "password", so linking a password is refused
    // for it.
    if (state->accountUser(*uid).hasProvider(providerId))
        throw authError(QStringLiteral("provider-already-linked"),
                        QStringLiteral("User has already been linked to the given provider."));
    switch (credential.kind) {
    case AuthCredential::Kind::Password: {
        if (const FakeAuthClient::Account *holder = state->accountWithEmail(credential.email);
            holder && holder->uid != *uid)
            throw authError(QStringLiteral("email-already-in-use"),
                            QStringLiteral("The email address is already in use by another "
                                           "account."));
        if (credential.password.size() < FakeAuthClient::minimumPasswordLength)
            throw authError(QStringLiteral("weak-password"),
                            QStringLiteral("The password must be at least 6 characters long."));
        // This reference stays valid while addProvider() indexes the same map, since std::map does
        // not move its elements.
        FakeAuthClient::Account &account = state->accounts[*uid];
        account.uid = *uid;
        // An account that already has an address, for instance from Google, keeps it and its
        // verified state. The password entry below then carries that address, not the one in the
        // credential.
        if (account.email.isEmpty()) {
            // The service keeps addresses in lower case, whatever was typed.
            account.email = credential.email.trimmed().toLower();
            account.emailVerified = false;
        }
        account.password = credential.password;
        state->addProvider(*uid, {QStringLiteral("password"), account.email, std::nullopt});
        break;
    }
    case AuthCredential::Kind::Google: {
        // Unlike a sign-in, a credential without a known owner is accepted here and becomes this
        // account's. One that already proves this uid passes as well.
        const auto owner = state->credentialOwners.find(credentialKey(credential));
        if (owner != state->credentialOwners.end() && owner->second != *uid)
            throw credentialInUse();
        const auto known = state->googleEmails.find(credentialKey(credential));
        const std::optional<QString> googleEmail = known != state->googleEmails.end()
            ? std::optional<QString>(known->second)
            : std::nullopt;
        // Accounts are never merged: the identity's address must not be another account's.
        if (googleEmail) {
            if (const FakeAuthClient::Account *holder = state->accountWithEmail(*googleEmail);
                holder && holder->uid != *uid)
                throw authError(QStringLiteral("email-already-in-use"),
                                QStringLiteral("The email address is already in use by another "
                                               "account."));
        }
        // From now on signing in with this credential leads to this account.
        state->credentialOwners.insert_or_assign(credentialKey(credential), *uid);
        // Must come before the email is set below. addProvider() freezes the list as derived at
        // this moment; with the address already in place, an account without email would also gain
        // a "password" entry it never linked.
        state->addProvider(*uid, {QStringLiteral("google.com"), googleEmail, std::nullopt});
        // Google has verified the address: an account without email takes it as its login email.
        FakeAuthClient::Account &account = state->accounts[*uid];
        account.uid = *uid;
        if (googleEmail && account.email.isEmpty()) {
            account.email = *googleEmail;
            account.emailVerified = true;
        }
        break;
    }
    case AuthCredential::Kind::Phone: {
        const QString phone = provenPhone(*state, credential);
        // Throws on a number held by another account, before the credential is given an owner on
        // the next line.
        setLoginPhone(*state, *uid, phone);
        state->credentialOwners.insert_or_assign(credentialKey(credential), *uid);
        break;
    }
    }
    state->refreshSignedIn();
    co_return *state->user();
}

QCoro::Task<> updatePhoneCall(std::shared_ptr<State> state, AuthCredential credential)
{
    state->givenCredentials[Call::updatePhone].append(credential);
    auto gate = state->enter(Call::updatePhone);
    co_await gate;
    state->takeFailure(Call::updatePhone);
    const std::optional<QString> uid = state->currentUid();
    if (!uid)
        throw noCurrentUser();
    const QString phone = provenPhone(*state, credential);
    // An existing "phone" entry is replaced, not refused: an account that goes from one number to
    // another still has one number and one phone entry.
    setLoginPhone(*state, *uid, phone);
    state->credentialOwners.insert_or_assign(credentialKey(credential), *uid);
    state->refreshSignedIn();
}

QCoro::Task<> emailChangeCall(std::shared_ptr<State> state, QString newEmail)
{
    const std::optional<QString> asked = state->currentUid();
    // The request is kept before the gate, in the trimmed lower-case form the account will get, so
    // a test can see it while the call is held. The account's address does not change here;
    // openEmailChangeLink() does that.
    state->emailChangeMails.append({asked.value_or(QString()), newEmail.trimmed().toLower()});
    auto gate = state->enter(Call::verifyBeforeUpdateEmail);
    co_await gate;
    state->takeFailure(Call::verifyBeforeUpdateEmail);
    const std::optional<QString> uid = state->currentUid();
    if (!uid)
        throw noCurrentUser();
    state->emailChangeMails.last().uid = *uid;
    state->emailChangeMails.last().fromEmail = state->accountUser(*uid).email.value_or(QString());
    if (const FakeAuthClient::Account *holder = state->accountWithEmail(newEmail);
        holder && holder->uid != *uid)
        throw authError(QStringLiteral("email-already-in-use"),
                        QStringLiteral("The email address is already in use by another "
                                       "account."));
}

QCoro::Task<> verificationCall(std::shared_ptr<State> state)
{
    auto gate = state->enter(Call::sendEmailVerification);
    co_await gate;
    state->takeFailure(Call::sendEmailVerification);
    if (!state->current)
        throw noCurrentUser();
    // Recorded on success, unlike the password reset mails: a held, failed or signed-out call
    // leaves no entry.
    state->verificationMails.append(state->current->uid);
}

QCoro::Task<> reloadCall(std::shared_ptr<State> state)
{
    auto gate = state->enter(Call::reload);
    co_await gate;
    // A refusal such as "user-disabled" has already signed the user out when the caller sees the
    // error.
    state->takeSessionFailure(Call::reload);
    if (!state->current)
        throw noCurrentUser();
    // Only a change of the user's data is news, and only on the user change stream.
    AuthUser fetched = state->accountUser(state->current->uid);
    // This is how a change made by addAccount() or openEmailChangeLink() reaches the signed-in
    // copy. If nothing differs, no event is sent.
    if (fetched != *state->current) {
        state->current = std::move(fetched);
        state->notify(UserData);
    }
}

QCoro::Task<> signOutCall(std::shared_ptr<State> state)
{
    auto gate = state->enter(Call::signOut);
    co_await gate;
    // A scripted failure leaves the user signed in. Without a user the call succeeds and sends no
    // event.
    state->takeFailure(Call::signOut);
    state->signOut();
}

QCoro::Task<QString> idTokenCall(std::shared_ptr<State> state, bool requireUser, bool forceRefresh)
{
    auto gate = state->enter(Call::getIdToken);
    co_await gate;
    state->takeSessionFailure(Call::getIdToken);
    if (!state->current) {
        // Here the two callers differ: getIdToken() throws when nobody is signed in,
        // currentIdToken() answers with a null string.
        if (requireUser)
            throw noCurrentUser();
        co_return QString();
    }
    // The fake's token never ages, so only a forced refresh makes a new one.
    if (forceRefresh)
        state->notify(IdToken | UserData);
    // The text depends on the uid alone, "token-u1" for "u1", so a forced refresh shows in the
    // events and not in the string.
    co_return QStringLiteral("token-") + state->current->uid;
}

QCoro::Task<IdTokenResult> idTokenResultCall(std::shared_ptr<State> state, bool forceRefresh)
{
    // Goes through idTokenCall(), so it counts as Call::getIdToken and shares that kind's holds
    // and failures. Nobody being signed in is an error here too.
    auto token = idTokenCall(state, true, forceRefresh);
    IdTokenResult result;
    result.token = co_await token;
    if (const std::optional<QString> uid = state->currentUid())
        result.claims.insert(QStringLiteral("user_id"), Value(*uid));
    result.authTime = state->authTime;
    co_return result;
}

} // namespace

FakeAuthClient::FakeAuthClient()
    : _state(std::make_shared<State>())
{
    // Has to happen before anything listens or signs in, since deliveries are made through this
    // pointer.
    _state->self = _state;
}

FakeAuthClient::~FakeAuthClient()
{
    // Calls still held would never end; they fail instead, once the loop runs again.
    _state->destroyed = true;
    // Deliveries already queued look their listener up again and find none, so no callback runs
    // after the fake is gone.
    _state->listeners.clear();
    for (auto &[call, gates] : _state->waiting) {
        for (const auto &gate : gates)
            Gate::openLater(gate);
        gates.clear();
    }
}

void FakeAuthClient::addAccount(Account account)
{
    const QString uid = account.uid;
    // Replaces an account of the same uid as a whole; fields left out are not merged from the old
    // one. The signed-in copy is unchanged until the next fetch.
    _state->accounts.insert_or_assign(uid, std::move(account));
}

void FakeAuthClient::addAccount(QString uid, QString email, QString password)
{
    Account account;
    account.uid = std::move(uid);
    account.email = std::move(email);
    account.password = std::move(password);
    addAccount(std::move(account));
}

void FakeAuthClient::setCurrentUser(const std::optional<QString> &uid)
{
    // Takes effect at once, past gates, failures and call counts, but listeners still hear it
    // later on the loop.
    if (uid)
        _state->signIn(*uid);
    else
        _state->signOut();
}

void FakeAuthClient::setUser(const std::optional<AuthUser> &user)
{
    if (!user) {
        setCurrentUser(std::nullopt);
        return;
    }
    Account account;
    account.uid = user->uid;
    account.email = user->email.value_or(QString());
    const auto existing = _state->accounts.find(user->uid);
    // AuthUser carries no password, so the stored one is kept; otherwise a user updated this way
    // could no longer sign in with it.
    if (existing != _state->accounts.end())
        account.password = existing->second.password;
    account.emailVerified = user->emailVerified;
    account.phoneNumber = user->phoneNumber;
    // Set explicitly so that the user shows exactly these methods, even if the email or phone
    // would derive others.
    account.providerData = user->providerData;
    addAccount(std::move(account));
    _state->signIn(user->uid);
}

void FakeAuthClient::addCredential(const AuthCredential &credential, QString uid)
{
    _state->credentialOwners.insert_or_assign(credentialKey(credential), std::move(uid));
}

void FakeAuthClient::addPhoneCredential(const AuthCredential &credential, QString phoneE164)
{
    // Lets the credential be linked or used for a number change. Signing in with it needs an owner
    // too, from addCredential() or from a successful link.
    _state->phoneNumbers.insert_or_assign(credentialKey(credential), std::move(phoneE164));
}

void FakeAuthClient::addGoogleEmail(const AuthCredential &credential, QString email)
{
    _state->googleEmails.insert_or_assign(credentialKey(credential), email.trimmed().toLower());
}

void FakeAuthClient::setAuthTime(Timestamp authTime)
{
    _state->authTime = authTime;
}

void FakeAuthClient::silenceNewListeners(bool silent)
{
    // Suppresses just the first event of listeners added from now on; later changes still reach
    // them.
    _state->silentListeners = silent;
}

void FakeAuthClient::failNext(Call call, QString code, QString message)
{
    failNext(call, std::make_exception_ptr(authError(code, message)));
}

void FakeAuthClient::failNext(Call call, std::exception_ptr error)
{
    _state->failures[call].push_back(std::move(error));
}

void FakeAuthClient::hold(Call call)
{
    // Applies to calls made from now on. One that has already entered goes ahead when the loop
    // runs.
    _state->held[call] = true;
}

bool FakeAuthClient::release(Call call, bool keepHolding)
{
    auto &gates = _state->waiting[call];
    const bool released = !gates.empty();
    if (released) {
        // Lets the longest waiting call go, but on the loop: when release() returns, it has not
        // moved yet.
        Gate::openLater(gates.front());
        gates.pop_front();
    }
    // The hold ends once nothing waits. With two calls held, the first release(call, false) keeps
    // the hold and the second lifts it, so a new call cannot overtake one still waiting. With none
    // held, it returns false and lifts the hold at once.
    if (!keepHolding && gates.empty())
        _state->held[call] = false;
    return released;
}

int FakeAuthClient::waiting(Call call) const
{
    const auto it = _state->waiting.find(call);
    return it == _state->waiting.end() ? 0 : int(it->second.size());
}

void FakeAuthClient::onCall(std::function<void(Call)> hook)
{
    _state->hook = std::move(hook);
}

int FakeAuthClient::calls(Call call) const
{
    // Looked up with find() because indexing would insert an entry. The count includes calls still
    // held and calls that failed.
    const auto it = _state->calls.find(call);
    return it == _state->calls.end() ? 0 : it->second;
}

QList<FakeAuthClient::Credentials> FakeAuthClient::credentials(Call call) const
{
    const auto it = _state->credentials.find(call);
    return it == _state->credentials.end() ? QList<Credentials>() : it->second;
}

QList<AuthCredential> FakeAuthClient::browserCredentials(Call call) const
{
    const auto it = _state->browserCredentials.find(call);
    return it == _state->browserCredentials.end() ? QList<AuthCredential>() : it->second;
}

QList<AuthCredential> FakeAuthClient::givenCredentials(Call call) const
{
    const auto it = _state->givenCredentials.find(call);
    return it == _state->givenCredentials.end() ? QList<AuthCredential>() : it->second;
}

QList<FakeAuthClient::EmailChangeMail> FakeAuthClient::emailChangeMails() const
{
    return _state->emailChangeMails;
}

bool FakeAuthClient::openEmailChangeLink(qsizetype index)
{
    // The index must name an existing mail, since it is not checked.
    EmailChangeMail &mail = _state->emailChangeMails[index];
    if (const Account *holder = _state->accountWithEmail(mail.newEmail);
        holder && holder->uid != mail.uid)
        return false;
    // One use only, and never from an address the account has left since it was asked.
    if (mail.opened
        || _state->accountUser(mail.uid).email.value_or(QString()).compare(mail.fromEmail,
                                                                           Qt::CaseInsensitive))
        return false;
    mail.opened = true;
    Account &account = _state->accounts[mail.uid];
    account.uid = mail.uid;
    account.email = mail.newEmail;
    account.emailVerified = true;
    // Brings the address in a stored provider list up to date. An account whose explicit list has
    // no password entry does not gain one. The signed-in copy shows the new address after a
    // reload.
    if (_state->accountUser(mail.uid).hasProvider(u"password"))
        _state->addProvider(mail.uid, {QStringLiteral("password"), mail.newEmail, std::nullopt});
    return true;
}

QStringList FakeAuthClient::passwordResetMails() const
{
    return _state->passwordResetMails;
}

QStringList FakeAuthClient::verificationMails() const
{
    return _state->verificationMails;
}

std::optional<AuthUser> FakeAuthClient::currentUser() const
{
    return _state->user();
}

Subscription FakeAuthClient::authStateChanges(UserCallback callback)
{
    return listen(_state, AuthState, std::move(callback));
}

Subscription FakeAuthClient::idTokenChanges(UserCallback callback)
{
    // The wider masks include the narrower ones, so a sign-in of a new uid reaches all three
    // streams, and a listener hears it once however many bits match.
    return listen(_state, AuthState | IdToken, std::move(callback));
}

Subscription FakeAuthClient::userChanges(UserCallback callback)
{
    return listen(_state, AuthState | IdToken | UserData, std::move(callback));
}

QCoro::Task<AuthUser> FakeAuthClient::createUserWithEmailAndPassword(QString email,
                                                                     QString password)
{
    return createUserCall(_state, std::move(email), std::move(password));
}

QCoro::Task<AuthUser> FakeAuthClient::signInWithEmailAndPassword(QString email, QString password)
{
    return signInCall(_state, std::move(email), std::move(password));
}

QCoro::Task<AuthUser> FakeAuthClient::signInWithCredential(AuthCredential credential)
{
    // Password credentials take the same path as signInWithEmailAndPassword(), so they appear in
    // credentials() and not in browserCredentials().
    if (credential.kind == AuthCredential::Kind::Password)
        return signInCall(_state, std::move(credential.email), std::move(credential.password));
    return credentialSignInCall(_state, std::move(credential));
}

QCoro::Task<> FakeAuthClient::reauthenticateWithCredential(AuthCredential credential)
{
    if (credential.kind != AuthCredential::Kind::Password)
        return credentialReauthenticateCall(_state, std::move(credential));
    return reauthenticateCall(_state, std::move(credential.email), std::move(credential.password));
}

QCoro::Task<AuthUser> FakeAuthClient::linkWithCredential(AuthCredential credential)
{
    return linkCall(_state, std::move(credential));
}

QCoro::Task<> FakeAuthClient::updatePhoneNumber(AuthCredential phoneCredential)
{
    return updatePhoneCall(_state, std::move(phoneCredential));
}

QCoro::Task<> FakeAuthClient::verifyBeforeUpdateEmail(QString newEmail)
{
    return emailChangeCall(_state, std::move(newEmail));
}

QCoro::Task<> FakeAuthClient::sendPasswordResetEmail(QString email)
{
    return passwordResetCall(_state, std::move(email));
}

QCoro::Task<> FakeAuthClient::sendEmailVerification()
{
    return verificationCall(_state);
}

QCoro::Task<> FakeAuthClient::reload()
{
    return reloadCall(_state);
}

QCoro::Task<> FakeAuthClient::signOut()
{
    return signOutCall(_state);
}

QCoro::Task<QString> FakeAuthClient::getIdToken(bool forceRefresh)
{
    return idTokenCall(_state, true, forceRefresh);
}

QCoro::Task<IdTokenResult> FakeAuthClient::getIdTokenResult(bool forceRefresh)
{
    return idTokenResultCall(_state, forceRefresh);
}

QCoro::Task<QString> FakeAuthClient::currentIdToken(bool forceRefresh)
{
    return idTokenCall(_state, false, forceRefresh);
}

} // namespace parvelo::test
