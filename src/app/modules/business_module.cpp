/*
 * Builds the business dashboard over one access store, which the module shares with it, and
 * registers the timing page, which takes only the document store and the request's business id.
 */
#include "app/modules/business_module.h"

#include "services/business/business_access_service.h"
#include "ui/business/home/business_dashboard.h"
#include "ui/business/profile/timing_screen.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

BusinessModule::BusinessModule(Deps deps)
    : _accessStore(std::make_shared<FirestoreBusinessAccessStore>(deps.session.firestore))
    , _dashboard(std::make_unique<BusinessDashboard>(
          BusinessHomeDeps {.session = deps.session,
                            .screens = deps.screens,
                            .photos = deps.photos,
                            .reminderBanner = deps.reminderBanner},
          _accessStore))
{ }

// The header only declares `BusinessDashboard`; deleting it through `_dashboard` needs the full
// type included here.
BusinessModule::~BusinessModule() = default;

QWidget *BusinessModule::home() const
{
    return _dashboard->build();
}

void registerBusinessPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(DashboardScreen::Timing, [session](const PageRequest &request) {
        return new TimingScreen(session.firestore, request.scope.businessId);
    });
}

} // namespace parvelo
