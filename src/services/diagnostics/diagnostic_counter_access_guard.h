#pragma once

#include "platform/auth/auth_user.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/shell/live_stream.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Firestore;

/// Decides, live, whether the signed-in user may use one clinic's test counter: its doctor,
/// or a staff member of that clinic whose number holds an enabled counter grant, both on
/// accounts that are active and neither deactivated nor blocked by the administrators.
///
/// It follows the owner's profile and, for staff, the staff account, the staff assignment
/// and the counter grant, and decides only on snapshots the server confirmed: a cached
/// snapshot or one with pending writes counts as missing. A change of the signed-in account
/// (another uid or another phone number) forgets every document before the new account's
/// documents are watched, so one account is never judged on another's. It never writes;
/// every counter write still runs the referral service's own transactional check.
///
/// Nothing is thrown to the owner: every failure becomes a refusal with its text. changed()
/// is emitted only when allowed() or message() changes. Runs on the UI thread; after
/// dispose() (or destruction) no callback changes anything.
class DiagnosticCounterAccessGuard final : public QObject
{
    Q_OBJECT

public:
    using UserCallback = std::function<void(const std::optional<AuthUser> &)>;
    /// Subscribes to ID-token changes: `onChange` with the event's user (none on sign-out),
    /// `onError` when the stream fails, `onEnd` when it ends. Callbacks arrive later on the
    /// event loop.
    using TokenChanges = std::function<Subscription(
        UserCallback onChange, std::function<void()> onError, std::function<void()> onEnd)>;
    /// The user signed in now; none when nobody is.
    using CurrentUser = std::function<std::optional<AuthUser>()>;

    struct Connections
    {
        CurrentUser currentUser;
        TokenChanges idTokenChanges;
    };

    /// Where each watched document is kept.
    enum class Watch { owner, profile, staff, acl };

    /// Over the authentication client, whose token stream neither fails nor ends. Both
    /// references must outlive the guard.
    DiagnosticCounterAccessGuard(Firestore &firestore, AuthClient &auth, QString businessId,
                                 QObject *parent = nullptr);
    /// For tests and other wiring. `firestore` must outlive the guard.
    DiagnosticCounterAccessGuard(Firestore &firestore, Connections connections, QString businessId,
                                 QObject *parent = nullptr);
    ~DiagnosticCounterAccessGuard() override;

    bool allowed() const { return _allowed; }
    /// Why the counter may not be used, or what is being confirmed; empty while allowed.
    const QString &message() const { return _message; }
    /// The account whose documents are watched; none when nobody is signed in.
    const std::optional<QString> &uid() const { return _uid; }

    /// Ends the guard: no watch stays open and nothing changes or notifies afterwards.
    void dispose();

    /// The account step, run for every ID-token event and once at construction.
    void _session(const std::optional<AuthUser> &user);
    /// Decides on the confirmed documents held now.
    void _check();
    /// Refuses with `text`; notifies only when something changes.
    void _deny(const QString &text);
    /// The token stream failed or ended: the next event restarts even for the same account.
    void _authFailed();

Q_SIGNALS:
    void changed();

private:
    using Live = LiveDocument<std::optional<Value>>;

    void _open(Watch key, const QString &path);
    /// What the watch of `key` answered.
    void _answered(Watch key);
    /// Stops every watch; none of their answers lands afterwards.
    void _closeWatches();

    Firestore &_firestore;
    Connections _connections;
    const QString _businessId;

    bool _allowed = false;
    QString _message;
    std::optional<QString> _uid;
    std::optional<QString> _phone;
    bool _accountConfirmed = false;
    std::map<Watch, Value> _documents;
    std::map<Watch, std::unique_ptr<Live>> _watches;
    Subscription _tokenWatch;
    bool _disposed = false;
};

} // namespace parvelo
