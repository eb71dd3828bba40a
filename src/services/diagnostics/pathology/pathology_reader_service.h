#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_account.h"
#include "platform/auth/auth_user.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/shell/live_source.h"
#include "services/shell/live_stream.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;
class Timer;
class TimerFactory;
struct SessionContext;

/// The state of a signed-in lab operator: the account, the clinics that linked the operator's
/// number, the chosen clinic's public record and that clinic's test orders of one business
/// day that it shares with labs, in pages that grow. Each stage follows the one before it and
/// decides only on what the server confirmed: a cached snapshot or one with pending writes
/// counts as missing.
///
/// Nothing is thrown to the owner: every failure becomes message() with the affected lists
/// emptied. changed() is emitted exactly once per step that changes what the page shows;
/// answers of an earlier session, clinic or page never land. Runs on the UI thread; after
/// dispose() (or destruction) nothing changes or notifies.
class PathologyReaderController final : public QObject
{
    Q_OBJECT

public:
    using UserCallback = std::function<void(const std::optional<AuthUser> &)>;
    /// Subscribes to user changes (sign-in, sign-out, token refresh, profile change):
    /// `onChange` with the event's user, `onError` when the stream fails, `onEnd` when it
    /// ends. The current user is reported at once, later on the event loop.
    using UserChanges = std::function<Subscription(
        UserCallback onChange, std::function<void()> onError, std::function<void()> onEnd)>;
    using CurrentUser = std::function<std::optional<AuthUser>()>;

    struct Connections
    {
        CurrentUser currentUser;
        UserChanges userChanges;
    };

    /// Where each stage's documents come from; every source includes metadata changes.
    struct Sources
    {
        std::function<LiveSource<DocumentSnapshot>(const QString &uid)> account;
        std::function<LiveSource<QuerySnapshot>(const QString &phoneE164)> links;
        std::function<LiveSource<DocumentSnapshot>(const QString &businessId)> clinic;
        std::function<LiveSource<QuerySnapshot>(const QString &businessId, const QString &dateKey,
                                                int limit)>
            orders;

        static Sources of(Firestore &firestore);
    };

    struct Deps
    {
        Sources sources;
        Connections connections;
        TimerFactory &timers;
        const Clock &clock;
    };

    static constexpr int pageSize = 50;

    /// Over the session's store, auth client and clock; everything must outlive the reader.
    explicit PathologyReaderController(const SessionContext &session, QObject *parent = nullptr);
    /// For tests and other wiring; everything referenced must outlive the reader.
    explicit PathologyReaderController(Deps deps, QObject *parent = nullptr);
    ~PathologyReaderController() override;

    const std::optional<QString> &uid() const { return _uid; }
    const std::optional<QString> &phoneE164() const { return _phoneE164; }
    const std::optional<QString> &businessId() const { return _businessId; }
    QDate selectedDate() const { return _selectedDate; }
    const QString &message() const { return _message; }
    const std::vector<PathologyMembership> &memberships() const { return _memberships; }
    /// Oldest first.
    const std::vector<DiagnosticReferral> &orders() const { return _orders; }
    const std::optional<PharmacyAccount> &clinic() const { return _clinic; }
    bool accountActive() const { return _accountActive; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    int limit() const { return _limit; }
    bool followsToday() const { return _followsToday; }
    std::uint64_t sessionGeneration() const { return _sessionGeneration; }
    std::uint64_t ordersGeneration() const { return _ordersGeneration; }
    std::uint64_t accessGeneration() const { return _accessGeneration; }
    std::uint64_t accountGeneration() const { return _accountGeneration; }

    /// The session's account is still the one signed in, with the same phone number.
    bool sessionCurrent() const;
    /// The orders may be shown: an active account, the same session, a confirmed clinic and a
    /// link to it.
    bool allowed() const;
    /// "yyyy-MM-dd" of selectedDate().
    QString dateKey() const;
    /// India's business date now.
    QDate today() const;

    void selectDate(QDate date);
    void selectClinic(const QString &businessId);
    void loadMore();
    /// Restarts the whole session for the user signed in now.
    void retry();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _userEvent(const std::optional<AuthUser> &user);
    void _userStreamFailed();
    void _sessionChanged(const std::optional<AuthUser> &user);
    void _clearSession(const QString &text);
    void _stopOrders();
    void _watchClinic();
    void _watchOrders();
    void _rollOver();
    /// An empty page of orders, with `message` in its place.
    void _showNoOrders(bool loading, const QString &message);

    /// One confirmed page of orders and how many documents the snapshot held.
    struct OrdersPage
    {
        std::vector<DiagnosticReferral> orders;
        qsizetype count = 0;
    };
    using AccountStream = LiveDocument<bool>;
    using LinksStream = LiveQuery<std::vector<PathologyMembership>>;
    using ClinicStream = LiveDocument<std::optional<PharmacyAccount>>;
    using OrdersStream = LiveQuery<OrdersPage>;

    void _accountAnswered(std::uint64_t generation, const AccountStream &stream);
    void _linksAnswered(std::uint64_t generation, const LinksStream &stream);
    void _clinicAnswered(std::uint64_t generation, const QString &businessId,
                         const ClinicStream &stream);
    void _ordersAnswered(std::uint64_t generation, const OrdersStream &stream);
    void _notify();

    Deps _deps;
    std::optional<QString> _uid;
    std::optional<QString> _phoneE164;
    std::optional<QString> _businessId;
    QDate _selectedDate;
    QString _message;
    std::vector<PathologyMembership> _memberships;
    std::vector<DiagnosticReferral> _orders;
    std::optional<PharmacyAccount> _clinic;
    bool _accountActive = false;
    bool _loading = true;
    bool _hasMore = false;
    int _limit = pageSize;
    bool _followsToday = true;
    std::uint64_t _sessionGeneration = 0;
    std::uint64_t _ordersGeneration = 0;
    std::uint64_t _accessGeneration = 0;
    std::uint64_t _accountGeneration = 0;
    bool _disposed = false;
    // Whether a session follows an account: a user-change event of the same account then
    // changes nothing.
    bool _sessionRunning = false;

    Subscription _userWatch;
    Subscription _accountWatch;
    Subscription _linksWatch;
    Subscription _clinicWatch;
    Subscription _ordersWatch;
    Timer *_rollOverTimer = nullptr;
};

} // namespace parvelo
