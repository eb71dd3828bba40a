#include "ui/business/access/business_route.h"

#include "platform/auth/auth_client.h"
#include "services/business/business_access_controller.h"

namespace parvelo {

namespace {

std::optional<BusinessSession> sessionOf(const std::optional<AuthUser> &user)
{
    if (!user)
        return std::nullopt;
    return BusinessSession {user->uid, user->phoneNumber};
}

} // namespace

QWidget *makeBusinessRoute(AuthClient &auth, std::shared_ptr<FirestoreBusinessAccessStore> store,
                           TimerFactory &timers, BusinessAccessGate::PageBuilder home,
                           BusinessAccessActions actions)
{
    AuthClient *client = &auth;
    BusinessSessionReader reader = [client] { return sessionOf(client->currentUser()); };
    BusinessSessionStream sessions
        = [client](std::function<void(const std::optional<BusinessSession> &)> onNext,
                   std::function<void(std::exception_ptr)>) {
              // The user change stream, not the sign-in one: a new phone number must move the
              // session, or every write is refused as a changed session.
              return client->userChanges(
                  [onNext](const std::optional<AuthUser> &user) { onNext(sessionOf(user)); });
          };
    auto controller = std::make_unique<BusinessAccessController>(
        std::move(reader), std::move(sessions), std::move(store), timers);
    return new BusinessAccessGate(std::move(controller), std::move(home), std::move(actions));
}

} // namespace parvelo
