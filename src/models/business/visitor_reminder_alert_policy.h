#pragma once

#include "models/business/business_access.h"
#include "platform/value.h"

#include <QString>

#include <chrono>
#include <optional>

namespace parvelo {

class Clock;

/// Decides when the owner's home raises the alert for due visitor reminders. Two sources may
/// ask at the same moment (the reminder signals and the reminder banner); the throttle lets
/// one alert through for both.
class VisitorReminderAlertPolicy final
{
public:
    /// The least time between two alerts.
    static constexpr std::chrono::seconds throttle {30};

    /// What the home knows when it is asked to alert.
    struct Situation
    {
        /// The uid signed in when the home was made.
        std::optional<QString> capturedUid;
        /// The uid signed in now.
        std::optional<QString> signedInUid;
        BusinessAccess access = BusinessAccess::waiting();
        /// The business profile's `category` as stored.
        Value category;
    };

    /// `clock` must outlive the policy.
    explicit VisitorReminderAlertPolicy(const Clock &clock);

    /// True when the alert is to be shown now: the same user is still signed in, is the
    /// allowed owner of their own visitor-workflow business, and no alert was shown in the
    /// last 30 seconds. A true answer counts as an alert shown now.
    bool admit(const Situation &situation);

    /// Whether the alert's action may still open the cases of `businessId`: that business's
    /// owner is signed in and still allowed.
    static bool mayOpenCases(const QString &businessId, const std::optional<QString> &signedInUid,
                             const BusinessAccess &access);

    std::optional<Timestamp> lastAlertAt() const { return _lastAlertAt; }

private:
    const Clock &_clock;
    std::optional<Timestamp> _lastAlertAt;
};

} // namespace parvelo
