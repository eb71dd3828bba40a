#include "ui/business/business_home_slots.h"

#include "ui/business/business_home.h"
#include "ui/shell/role_home_page.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

using namespace Qt::StringLiterals;

namespace parvelo {

QWidget *registrationPage(const BusinessHomeDeps &deps, const Value &profile)
{
    // PLACEHOLDER: registration page: new BusinessRegistrationScreen({deps.auth,
    // deps.secureAction}, profile, {})
    Q_UNUSED(profile);
    // Until then the page names itself and keeps the way out.
    return new RoleHomePage(u"Business registration"_s, deps.signOut);
}

QWidget *providerDashboard(const BusinessHomeDeps &deps,
                           std::function<QWidget *()> ownCounterBuilder)
{
    // PLACEHOLDER: provider dashboard: new ProviderBusinessDashboard(ownCounterBuilder)
    Q_UNUSED(ownCounterBuilder);
    return new RoleHomePage(u"Provider dashboard"_s, deps.signOut);
}

QWidget *noticeCard(const BusinessHomeDeps &deps)
{
    // PLACEHOLDER: notice card over settings/main_ad
    Q_UNUSED(deps);
    return nullptr;
}

QWidget *visitorReminderBanner(const BusinessHomeDeps &deps, const QString &businessId,
                               std::function<void()> open, std::function<void()> due)
{
    // PLACEHOLDER: visitor reminder banner: new VisitorReminderBanner(businessId, open, due)
    Q_UNUSED(deps);
    Q_UNUSED(businessId);
    Q_UNUSED(open);
    Q_UNUSED(due);
    return nullptr;
}

void showSupportDialog(QWidget *home, const BusinessHomeDeps &deps)
{
    // PLACEHOLDER: support dialog "Support / Help"
    Q_UNUSED(deps);
    if (Navigator *navigator = Navigator::of(home)) {
        auto *page = new UnbuiltScreenPage(u"Support / Help"_s);
        navigator->push(page);
        page->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace parvelo
