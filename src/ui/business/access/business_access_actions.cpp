#include "ui/business/access/business_access_actions.h"

#include "models/business/dashboard_screens.h"
#include "platform/async/detach.h"
#include "ui/business/access/admin_contact_dialog.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

QWidget *makeAccountSecurityPage()
{
    // PLACEHOLDER: account security screen.
    return new UnbuiltScreenPage(dashboardScreenName(DashboardScreen::AccountSecurity));
}

BusinessAccessActions businessAccessActions(AdminNoticeService notices, UrlOpener &urls,
                                            std::function<QCoro::Task<>()> signOut)
{
    BusinessAccessActions actions;
    actions.contactSupport
        = [notices, &urls](QWidget *context) { detach(contactSupport(context, notices, urls)); };
    actions.signOut = std::move(signOut);
    actions.accountSecurityPage = &makeAccountSecurityPage;
    return actions;
}

} // namespace parvelo
