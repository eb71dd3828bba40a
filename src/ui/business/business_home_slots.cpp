#include "ui/business/business_home_slots.h"

#include "ui/business/business_home.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

using namespace Qt::StringLiterals;

namespace parvelo {

QWidget *registrationPage(const BusinessHomeDeps &deps, const Value &profile)
{
    // PLACEHOLDER: registration page: new BusinessRegistrationScreen({deps.auth,
    // deps.secureAction}, profile, {})
    Q_UNUSED(deps);
    Q_UNUSED(profile);
    return new UnbuiltScreenPage(u"Business registration"_s);
}

QWidget *providerDashboard(const BusinessHomeDeps &deps,
                           std::function<QWidget *()> ownCounterBuilder)
{
    // PLACEHOLDER: provider dashboard: new ProviderBusinessDashboard(ownCounterBuilder)
    Q_UNUSED(deps);
    Q_UNUSED(ownCounterBuilder);
    return new UnbuiltScreenPage(u"Provider dashboard"_s);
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
