#pragma once

#include "platform/value.h"
#include "ui/accounts/reauthentication_dialog.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

class QWidget;

namespace parvelo {

class AuthClient;
class Clock;

/// Makes sure that the signed-in user proved who they are a moment ago before a sensitive
/// change (profile and payment details, login methods, closing the account).
class ReauthenticationService final
{
public:
    ReauthenticationService() = delete;

    /// A sign-in younger than this needs no new proof.
    static constexpr std::chrono::seconds recentSignIn {240};

    /// Whether a sign-in at `authTime` is recent at `now`: known (not the epoch), not in the
    /// future and younger than recentSignIn.
    static bool isRecent(Timestamp authTime, Timestamp now);

    /// True at once when the current sign-in is recent; otherwise runs verify() and gives true
    /// only when it succeeded and the same user is still signed in. False when nobody is
    /// signed in, `context` is gone or the user cancelled. Fails when the ID token cannot be
    /// read. `auth` must outlive the call.
    static QCoro::Task<bool> ensureRecent(QWidget *context, AuthClient &auth);
    /// The same, with the time taken from `clock`, which must outlive the call; `hooks` give the
    /// dialog, when it is shown, its browser credentials.
    static QCoro::Task<bool> ensureRecent(QWidget *context, std::reference_wrapper<AuthClient> auth,
                                          std::reference_wrapper<const Clock> clock,
                                          ReauthenticationDialog::Hooks hooks = {});

    /// Shows "Verify your identity" over `context`: true only when the user signed in at the
    /// start re-authenticated; false when nobody is signed in, the dialog was cancelled or
    /// `context` went away. `hooks` give the dialog its browser credentials.
    static QCoro::Task<bool> verify(QWidget *context, std::reference_wrapper<AuthClient> auth,
                                    ReauthenticationDialog::Hooks hooks = {});
};

} // namespace parvelo
