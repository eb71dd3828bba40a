#include "app/modules/accounts_module.h"

#include "ui/accounts/login_screen.h"
#include "ui/accounts/quick_appointment_button.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

AccountsModule::AccountsModule(Deps deps)
    : _deps(std::move(deps))
{ }

QWidget *AccountsModule::loginPage() const
{
    LoginScreen::AfterSignIn afterSignIn;
    afterSignIn.secureAction = _deps.session.secureAction;
    afterSignIn.signOut = _deps.session.signOut;
    afterSignIn.restartRouting = _deps.restartRouting;
    afterSignIn.quickAppointmentButton
        = [opener = &_deps.session.urlOpener] { return new QuickAppointmentButton(*opener); };
    return new LoginScreen(_deps.session.auth, std::move(afterSignIn));
}

void registerAccountsPages(ScreenOpener &screens)
{
    // PLACEHOLDER: account security screen.
    screens.add(DashboardScreen::AccountSecurity, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
