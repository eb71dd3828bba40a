/*
 * Builds a new login page on request from the dependencies stored at construction.
 */
#include "app/accounts_module.h"

#include "ui/accounts/login_screen.h"

namespace parvelo {

AccountsModule::AccountsModule(Deps deps)
    : _deps(std::move(deps))
{ }

QWidget *AccountsModule::loginPage() const
{
    // The callbacks are copied, not moved out of `_deps`, so a later call can build another page.
    LoginScreen::AfterSignIn afterSignIn;
    afterSignIn.secureAction = _deps.session.secureAction;
    afterSignIn.signOut = _deps.session.signOut;
    afterSignIn.restartRouting = _deps.restartRouting;
    return new LoginScreen(_deps.session.auth, std::move(afterSignIn));
}

} // namespace parvelo
