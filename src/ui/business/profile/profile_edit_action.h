#pragma once

#include "models/accounts/account_login_identity.h"
#include "platform/value.h"
#include "services/shell/session_context.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace parvelo {

class AuthClient;
class ScreenOpener;

/// The business home's "View / Edit Profile" for the owner: a new proof of identity every
/// time, then the profile settings dialog over the home, saving into the owner's own profile
/// `users/{uid}` in one transaction. The caller has already refused staff.
class ProfileEditAction final
{
public:
    ProfileEditAction() = delete;

    /// Re-verifies the user signed in as `uid`, then runs _showEditProfileForm with `profile`,
    /// the owner's own profile document, while `home` is still open and `uid` still signed in.
    /// `screens` and everything `session` refers to must outlive the task.
    static QCoro::Task<> _showProfileEditOTPDialog(QPointer<QWidget> home, SessionContext session,
                                                   const ScreenOpener *screens, QString uid,
                                                   Value profile);

    /// Opens the dialog over `home` for `uid`, which must still be signed in, and reports a
    /// successful save on the home.
    static QCoro::Task<> _showEditProfileForm(QPointer<QWidget> home, SessionContext session,
                                              const ScreenOpener *screens, QString uid,
                                              Value profile);

private:
    /// The login settings as a page on the home's navigator, in front of the dialog, which
    /// steps aside until the page closes; then the login methods of `uid`, still signed in.
    static QCoro::Task<std::optional<AccountLoginIdentity>>
    _openAccountSecurity(QPointer<QWidget> home, AuthClient *auth, const ScreenOpener *screens,
                         QString uid, QPointer<QDialog> dialog,
                         std::optional<QString> suggestedEmail,
                         std::optional<QString> suggestedPhone);
};

} // namespace parvelo
