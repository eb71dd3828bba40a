/*
 * Shows a reminder as a snack bar on the home and opens the overdue cases from its action. A
 * signal taken in by `listen` leads to `show`, which lets the policy decide on the current user,
 * access and category. A press on the action leads to `_openCases`, which checks the situation
 * again, since it may have changed while the bar was up.
 */
#include "ui/business/home/visitor_reminder_alert.h"

#include "models/business/business_category.h"
#include "services/business/business_access_controller.h"
#include "services/shell/app_notifications.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>

namespace parvelo {

namespace {

constexpr std::chrono::seconds kAlertDuration {10};

} // namespace

// `_capturedUid` is read through the member, as the parameter has been moved from by then; this
// needs `_currentUid` to be declared before it.
VisitorReminderAlert::VisitorReminderAlert(QWidget *home, const ScreenOpener &screens,
                                           CurrentUid currentUid, const Clock &clock)
    : QObject(home)
    , _home(home)
    , _screens(screens)
    , _currentUid(std::move(currentUid))
    , _capturedUid(_currentUid())
    , _policy(clock)
{ }

void VisitorReminderAlert::show()
{
    // The page must exist and be open before its access scope is asked for.
    if (!_home || !BusinessAccessScope::isScreenOpen(_home.data()))
        return;
    BusinessAccessController &controller = BusinessAccessScope::of(_home.data());
    VisitorReminderAlertPolicy::Situation situation;
    situation.capturedUid = _capturedUid;
    situation.signedInUid = _currentUid();
    situation.access = controller.access();
    situation.category = controller.businessProfileView().categoryValue();
    if (!_policy.admit(situation))
        return;
    // Needs a business id in the access, so it must stay below the policy's check.
    const QString businessId = *situation.access.businessId();
    // The action may be pressed after the alert is gone, hence the guarded pointer. The id is
    // copied, so the press concerns the business the alert was shown for.
    showSnackBar(_home.data(), text, SnackBarKind::Info, kAlertDuration,
                 SnackBarAction {actionLabel,
                                 [alert = QPointer<VisitorReminderAlert>(this), businessId] {
                                     if (alert)
                                         alert->_openCases(businessId);
                                 },
                                 true});
}

void VisitorReminderAlert::listen(AppNotifications &notifications)
{
    // Signals for another business are ignored, and with no captured uid nothing matches, as an
    // empty optional equals no string. The connection ends with the alert.
    connect(&notifications, &AppNotifications::visitorReminders, this,
            [this](const QString &businessId) {
                if (businessId == _capturedUid)
                    show();
            });
}

void VisitorReminderAlert::_openCases(const QString &businessId)
{
    if (!_home || !BusinessAccessScope::isScreenOpen(_home.data()))
        return;
    const BusinessAccessController &controller = BusinessAccessScope::of(_home.data());
    if (!VisitorReminderAlertPolicy::mayOpenCases(businessId, _currentUid(), controller.access()))
        return;
    Navigator *navigator = Navigator::of(_home.data());
    if (!navigator)
        return;
    const BusinessProfileView &profile = controller.businessProfileView();
    // A missing role or business name is passed on as an empty string; "overdue" makes the page
    // open on the late cases.
    const PageRequest request {.page = DashboardScreen::VisitorCases,
                               .scope
                               = {.businessId = businessId,
                                  .role = controller.access().role().value_or(QString()),
                                  .category = BusinessCategory::normalize(profile.categoryValue()),
                                  .businessName = profile.businessName.value_or(QString())},
                               .arguments = VisitorCasesOpening {QStringLiteral("overdue")}};
    // Without a page for the request the press has no effect.
    if (QWidget *cases = _screens.page(request))
        navigator->push(cases);
}

} // namespace parvelo
