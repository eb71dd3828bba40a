/*
 * Admits an alert only if the identity, access, category and time checks all pass, in that order.
 * The time of the last admitted alert is the only state, and mayOpenCases() works without it.
 */
#include "models/business/visitor_reminder_alert_policy.h"

#include "models/business/business_category.h"
#include "platform/clock.h"

namespace parvelo {

namespace {

bool isAllowedOwnerOf(const BusinessAccess &access, const QString &businessId)
{
    return access.allowed() && access.role() == QStringLiteral("owner")
        && access.businessId() == businessId;
}

} // namespace

VisitorReminderAlertPolicy::VisitorReminderAlertPolicy(const Clock &clock)
    : _clock(clock)
{ }

bool VisitorReminderAlertPolicy::admit(const Situation &situation)
{
    // An empty captured uid is refused first, so two absent uids never match and the dereference
    // below is sound.
    if (!situation.capturedUid || situation.signedInUid != situation.capturedUid)
        return false;
    if (!isAllowedOwnerOf(situation.access, *situation.capturedUid))
        return false;
    if (!BusinessCategory::usesVisitorWorkflow(situation.category))
        return false;
    const Timestamp now = _clock.now();
    // The distance either way: a clock set back must not silence the alert until it catches up.
    if (_lastAlertAt) {
        // With the last alert at 100 s, 90 s and 129 s are refused, while 130 s and 70 s pass.
        const auto between = now - *_lastAlertAt;
        if (between < throttle && -between < throttle)
            return false;
    }
    // Reached only on success, so a refused request does not restart the 30 seconds.
    _lastAlertAt = now;
    return true;
}

bool VisitorReminderAlertPolicy::mayOpenCases(const QString &businessId,
                                              const std::optional<QString> &signedInUid,
                                              const BusinessAccess &access)
{
    return signedInUid == businessId && isAllowedOwnerOf(access, businessId);
}

} // namespace parvelo
