/*
 * Builds the separate pieces of the business home, handing each the parts of the home's
 * dependencies that it needs, so that the home need not include their headers.
 */
#include "ui/business/home/business_home_slots.h"

#include "platform/async/detach.h"
#include "platform/http/http_client.h"
#include "services/business/admin_notice_service.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/notice_card_view.h"
#include "ui/business/home/support_dialog.h"
#include "ui/business/provider/provider_business_dashboard.h"
#include "ui/business/registration/business_registration_screen.h"

namespace parvelo {

// The page is returned without a parent, so the caller has to place it or delete it.
QWidget *registrationPage(const BusinessHomeDeps &deps, const BusinessProfileView &profile)
{
    // No onDone: the home leaves the form by itself once the back end's change arrives.
    return new BusinessRegistrationScreen({deps.session, deps.screens}, profile);
}

QWidget *providerDashboard(const BusinessHomeDeps &deps, BusinessAccessController &controller,
                           std::function<QWidget *()> ownCounterBuilder)
{
    return new ProviderBusinessDashboard(controller, deps.session, deps.screens,
                                         std::move(ownCounterBuilder));
}

QWidget *noticeCard(const BusinessHomeDeps &deps)
{
    return new NoticeCardView(AdminNoticeService(deps.session.firestore, deps.session.timers),
                              deps.session.urlOpener, HttpClient::shared());
}

QWidget *visitorReminderBanner(const BusinessHomeDeps &deps, const QString &businessId,
                               std::function<void()> open, std::function<void()> due)
{
    // Without a builder both callbacks are dropped uncalled, and the caller must be ready for
    // null.
    if (!deps.reminderBanner)
        return nullptr;
    return deps.reminderBanner(businessId, std::move(open), std::move(due));
}

void showSupportDialog(QWidget *home, const BusinessHomeDeps &deps)
{
    // Calls the three-argument overload that takes the contacts and the link opener, not this
    // function again. The dialog's task is detached, so this returns without waiting for the user
    // to close it.
    detach(showSupportDialog(home, deps.session.capabilities.supportContacts(),
                             deps.session.urlOpener));
}

} // namespace parvelo
