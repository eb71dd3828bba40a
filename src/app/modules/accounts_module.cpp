/*
 * Builds the login page from the session and registers the "Login & security" page. The login page
 * gets its follow-up steps as functions, while the security page is made anew from each request,
 * so suggestions belong to one opening only.
 */
#include "app/modules/accounts_module.h"

#include "ui/accounts/account_security_screen.h"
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

void registerAccountsPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(DashboardScreen::AccountSecurity, [session](const PageRequest &request) {
        AccountSecurityScreen::Options options;
        // A request without `LoginSuggestions` is valid: `argument` gives null and the page opens
        // with the options' defaults.
        if (const auto *suggestions = request.argument<LoginSuggestions>()) {
            options.suggestedEmail = suggestions->email;
            options.suggestedPhone = suggestions->phone;
        }
        return new AccountSecurityScreen(session, std::move(options));
    });
}

} // namespace parvelo
