/*
 * Leads the owner from a fresh identity check to the profile dialog and, from within it, to the
 * login settings and back. Each step is a coroutine that may wait for as long as the user likes,
 * so the home and the signed-in uid are checked again after the waits before anything more is done
 * for that user. The dialog gets its saving, session check and login settings as callbacks, which
 * ask the auth client at the time of the call.
 */
#include "ui/business/profile/profile_edit_action.h"

#include "models/business/dashboard_screens.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/business/profile_settings_save.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/business/profile/profile_settings_dialog.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The pointer is tested first, so the scope is not asked about a destroyed widget.
bool isOpen(const QPointer<QWidget> &home)
{
    return home && BusinessAccessScope::isScreenOpen(home.data());
}

} // namespace

QCoro::Task<> ProfileEditAction::_showProfileEditOTPDialog(QPointer<QWidget> home,
                                                           SessionContext session,
                                                           const ScreenOpener *screens, QString uid,
                                                           Value profile)
{
    // Asked every time, however recent the sign-in: the dialog changes payment details.
    auto verifying = ReauthenticationService::verify(home.data(), session.auth);
    const bool verified = co_await verifying;
    // If another account signs in during the check, its uid differs from `uid` and the task ends
    // without a message, so the profile of one user is not opened under another.
    if (!verified || !isOpen(home) || session.auth.currentUid() != uid)
        co_return;
    auto editing = _showEditProfileForm(home, session, screens, uid, profile);
    co_await editing;
}

QCoro::Task<> ProfileEditAction::_showEditProfileForm(QPointer<QWidget> home,
                                                      SessionContext session,
                                                      const ScreenOpener *screens, QString uid,
                                                      Value profile)
{
    // Checked here as well, because this step can be called on its own. The whole user is fetched,
    // not just the uid, since the dialog also needs its login methods.
    const std::optional<AuthUser> user = session.auth.currentUser();
    if (!home || !user || user->uid != uid)
        co_return;

    AuthClient *auth = &session.auth;
    Firestore *firestore = &session.firestore;
    ProfileSettingsDialog::SameSession sameSession
        = [auth, uid] { return auth->currentUid() == uid; };
    // The save gets a function for the current uid and not its present value, so it can notice a
    // change of account while it runs.
    ProfileSettingsDialog::Save save = [firestore, auth, uid](ValueMap values) {
        return ProfileSettingsSave::save(
            firestore, [auth] { return auth->currentUid(); }, uid, std::move(values));
    };
    // The dialog is made after its callbacks; the login settings need it to step aside.
    auto shown = std::make_shared<QPointer<QDialog>>();
    // `*shown` is read when the callback runs, not when it is made; at this point it is still
    // null. The shared pointer lets this task fill it in below, and the QPointer inside becomes
    // null if the dialog is destroyed.
    ProfileSettingsDialog::OpenAccountSecurity openAccountSecurity
        = [home, auth, screens, uid, shown](std::optional<QString> suggestedEmail,
                                            std::optional<QString> suggestedPhone) {
              return _openAccountSecurity(home, auth, screens, uid, *shown,
                                          std::move(suggestedEmail), std::move(suggestedPhone));
          };

    auto *dialog = new ProfileSettingsDialog(
        profile, std::move(save), AccountLoginIdentity::fromUser(*user),
        std::move(openAccountSecurity), std::move(sameSession), home.data());
    *shown = dialog;
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    // No result counts as not saved. The home may have closed while the dialog was open, so it is
    // tested again before the message.
    const std::optional<bool> saved = co_await closing;
    if (saved.value_or(false) && isOpen(home))
        showSnackBar(home.data(), u"Profile updated successfully!"_s, SnackBarKind::Info,
                     std::chrono::seconds(4));
}

// Failures are thrown to the caller that awaits the result, here the dialog's callback; a return
// value means that `uid` is still signed in.
QCoro::Task<std::optional<AccountLoginIdentity>> ProfileEditAction::_openAccountSecurity(
    QPointer<QWidget> home, AuthClient *auth, const ScreenOpener *screens, QString uid,
    QPointer<QDialog> dialog, std::optional<QString> suggestedEmail,
    std::optional<QString> suggestedPhone)
{
    if (auth->currentUid() != uid)
        throw StateError(ProfileSettingsDialog::accountChangedText);
    // A home that is gone ends in the same error as a home without a navigator.
    Navigator *navigator = home ? Navigator::of(home.data()) : nullptr;
    if (!navigator)
        throw std::runtime_error("no navigator holds the business home");
    const PageRequest request {.page = DashboardScreen::AccountSecurity,
                               .scope = {.businessId = uid, .role = u"owner"_s},
                               .arguments = LoginSuggestions {.email = std::move(suggestedEmail),
                                                              .phone = std::move(suggestedPhone)}};
    // Fetched before the dialog is hidden, so a missing page throws while the dialog is still on
    // screen.
    QWidget *page = screens->page(request);
    if (!page)
        throw std::runtime_error("no page is registered for the login settings");

    // The dialog is modal over the window that shows the page: it would cover the page and
    // keep its input, so it steps aside until the page is closed.
    if (dialog)
        dialog->hide();
    auto closing = navigator->pushForResult<bool>(page);
    // Given before the wait begins, as the page is already closed when the wait ends.
    page->setFocus(Qt::OtherFocusReason);
    co_await closing;
    // The dialog may have been destroyed during the wait. It is brought back before the account is
    // checked, so it is visible again even when the check below throws.
    if (dialog) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }

    // Read anew, because the login settings may have changed the e-mail or phone; a user fetched
    // before the page opened could still carry the old ones.
    const std::optional<AuthUser> user = auth->currentUser();
    if (!isOpen(home) || !user || user->uid != uid)
        throw StateError(ProfileSettingsDialog::accountChangedText);
    co_return AccountLoginIdentity::fromUser(*user);
}

} // namespace parvelo
