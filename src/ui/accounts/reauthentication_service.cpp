#include "ui/accounts/reauthentication_service.h"

#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "ui/widgets/dialogs/open_dialog.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace parvelo {

bool ReauthenticationService::isRecent(Timestamp authTime, Timestamp now)
{
    // A token without the claim reads as the epoch: unknown, so the user proves it again.
    if (authTime == Timestamp())
        return false;
    const std::chrono::microseconds age = now - authTime;
    // A negative age is a computer clock behind the server's: nothing can be told from it.
    return age >= std::chrono::microseconds::zero() && age < recentSignIn;
}

QCoro::Task<bool> ReauthenticationService::ensureRecent(QWidget *context, AuthClient &auth)
{
    static const SystemClock systemClock;
    return ensureRecent(context, auth, systemClock);
}

QCoro::Task<bool> ReauthenticationService::ensureRecent(QWidget *context,
                                                        std::reference_wrapper<AuthClient> auth,
                                                        std::reference_wrapper<const Clock> clock,
                                                        ReauthenticationDialog::Hooks hooks)
{
    const QPointer<QWidget> screen(context);
    const std::optional<QString> uid = auth.get().currentUid();
    if (!uid || !screen)
        co_return false;

    auto reading = auth.get().getIdTokenResult(false);
    const IdTokenResult token = co_await reading;
    if (!screen || auth.get().currentUid() != uid)
        co_return false;
    if (isRecent(token.authTime, clock.get().now()))
        co_return true;

    auto verifying = verify(screen, auth, std::move(hooks));
    const bool verified = co_await verifying;
    co_return verified &&screen &&auth.get().currentUid() == uid;
}

QCoro::Task<bool> ReauthenticationService::verify(QWidget *context,
                                                  std::reference_wrapper<AuthClient> auth,
                                                  ReauthenticationDialog::Hooks hooks)
{
    const std::optional<AuthUser> user = auth.get().currentUser();
    if (!user || !context)
        co_return false;
    // A child of the calling screen: it closes, answering false, when the screen goes.
    auto *dialog = new ReauthenticationDialog(auth, *user, context, std::move(hooks));
    auto closed = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    const std::optional<bool> verified = co_await closed;
    co_return verified.value_or(false);
}

} // namespace parvelo
