#pragma once

#include "models/business/business_access.h"
#include "models/business/business_profile.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/business/business_access_service.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class Timer;
class TimerFactory;

/// Gives the signed-in user (uid and verified phone number), or none when signed out.
using BusinessSessionReader = std::function<std::optional<BusinessSession>()>;

/// Follows the signed-in user: `onNext` gets every change (none when signed out), later on
/// the event loop; `onError` a failure of the stream.
using BusinessSessionStream
    = std::function<Subscription(std::function<void(const std::optional<BusinessSession> &)> onNext,
                                 std::function<void(std::exception_ptr)> onError)>;

/// Follows the signed-in business user's documents and publishes the current access decision
/// and business profile. accessChanged() is emitted on every published decision. Another user
/// or a staff member's new phone number starts again from the waiting state; an owner's new
/// phone number only moves the decision to the new session.
class BusinessAccessController final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds waitingTimeLimit {15};

    /// `timers` must outlive the controller. The current session is applied at once.
    BusinessAccessController(BusinessSessionReader readSession, BusinessSessionStream sessions,
                             std::shared_ptr<FirestoreBusinessAccessStore> store,
                             TimerFactory &timers, QObject *parent = nullptr);
    ~BusinessAccessController() override;

    static BusinessAccess signedOutState();
    static BusinessAccess errorState();

    const BusinessAccess &access() const { return _access; }

    /// While access is allowed: the user's own document for an owner, else the business
    /// document; an empty map when that document is missing or access is not allowed.
    Value businessProfile() const;
    /// businessProfile() as the screens read it, taken once per published decision.
    const BusinessProfileView &businessProfileView() const { return _profileView; }

    /// Checks with fresh server reads that the signed-in user may change `businessId` (and is
    /// its owner, with `ownerOnly`) and that the live decision agrees. Throws StateError with
    /// the text to show; store failures pass through.
    QCoro::Task<> requireMutation(QString businessId, bool ownerOnly = false);

    /// Forgets the session and applies the current one again, re-subscribing everything.
    void retry();

    /// Stops every subscription and the watchdog; nothing is published afterwards.
    void dispose();
    bool isDisposed() const { return _disposed; }

Q_SIGNALS:
    void accessChanged();

private:
    void _setSession(const std::optional<BusinessSession> &session);
    void _onUser(std::uint64_t generation, const OptionalDocument &user);
    void _onMembership(std::uint64_t generation, const QString &businessId,
                       const OptionalDocument &membership);
    void _onMembershipPending(std::uint64_t generation, const QString &businessId);
    void _onBusiness(std::uint64_t generation, const QString &businessId,
                     const OptionalDocument &business);
    bool _isCurrent(std::uint64_t generation) const;
    bool _isCurrentStaff(std::uint64_t generation, const QString &businessId) const;
    void _stopStaffWatches();
    void _evaluate();
    void _publish(BusinessAccess access);
    void _publishError();

    BusinessSessionReader _readSession;
    BusinessSessionStream _sessions;
    std::shared_ptr<FirestoreBusinessAccessStore> _store;
    Timer *_watchdog = nullptr;

    BusinessAccess _access = BusinessAccess::waiting();
    BusinessProfileView _profileView;

    Subscription _sessionSubscription;
    Subscription _userSubscription;
    Subscription _membershipSubscription;
    Subscription _businessSubscription;

    std::optional<BusinessSession> _session;
    OptionalDocument _userDocument;
    OptionalDocument _membership;
    OptionalDocument _businessDocument;
    std::optional<QString> _staffBusinessId;
    bool _membershipReceived = false;
    bool _businessReceived = false;

    bool _sessionError = false;
    bool _userError = false;
    bool _membershipError = false;
    bool _businessError = false;

    bool _disposed = false;
    std::uint64_t _sessionGeneration = 0;
};

} // namespace parvelo
