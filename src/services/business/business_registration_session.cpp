/*
 * Carries a registration from the open page to the service, and restores earlier choices from a
 * stored profile. submit() reloads the user, renews the token, asks for a recent login and only
 * then calls the service. After each wait it first asks whether the page is still open and, before
 * going on, has check() confirm that the user signed in is the one the session was made for.
 */
#include "services/business/business_registration_session.h"

#include "models/business/business_category.h"
#include "models/business/location_directory.h"
#include "platform/auth/auth_client.h"

#include <utility>

namespace parvelo {

// The location is restored level by level and stops at the first name the directory lacks: a known
// state with an unknown district gives the state alone, and the stored tehsil is dropped too.
RegistrationChoices RegistrationChoices::fromProfile(const BusinessProfileView &profile)
{
    RegistrationChoices choices;
    for (QStringView canonical : BusinessCategory::values) {
        if (profile.category == canonical)
            choices.category = profile.category;
    }
    const LocationState *state = locationDirectory().state(profile.state);
    if (!state)
        return choices;
    choices.state = state->name;
    const LocationDistrict *district = state->district(profile.district);
    if (!district)
        return choices;
    choices.district = district->name;
    if (district->tehsils.contains(profile.tehsil))
        choices.tehsil = profile.tehsil;
    return choices;
}

// error must hold an exception. Only a RegistrationException shows its own message; a failure of
// the secure action ends in fallback.
QString registrationFailureText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const RegistrationException &failure) {
        return failure.message();
    } catch (...) {
        // Catch-all: a failure of any type, not only the std ones, must end in the retry text.
        return fallback;
    }
}

BusinessRegistrationSession::BusinessRegistrationSession(AuthClient &auth,
                                                         SecureActionCall callAction)
    : _auth(&auth)
    , _callAction(std::move(callAction))
    , _uid(auth.currentUid())
{ }

std::optional<AccountLoginIdentity> BusinessRegistrationSession::currentIdentity() const
{
    const std::optional<AuthUser> user = _auth->currentUser();
    if (!user)
        return std::nullopt;
    return AccountLoginIdentity::fromUser(*user);
}

// The test of _uid matters when nobody was signed in at the start: two absent uids would compare
// equal and pass.
void BusinessRegistrationSession::check() const
{
    if (!_uid || _auth->currentUid() != _uid)
        throw RegistrationException(BusinessRegistrationService::sessionChangedText);
}

// session is taken by value, so the task works on its own copy and the caller's object may go
// while it waits. The AuthClient is only pointed to and must outlive the task.
QCoro::Task<RegistrationEnd>
BusinessRegistrationSession::submit(BusinessRegistrationSession session,
                                    BusinessRegistrationDetails details,
                                    RegistrationPageHooks hooks)
{
    session.check();
    auto reloading = session._auth->reload();
    co_await reloading;
    if (!hooks.pageOpen())
        co_return RegistrationEnd::pageClosed;
    session.check();
    auto refreshing = session._auth->getIdToken(true);
    co_await refreshing;
    if (!hooks.pageOpen())
        co_return RegistrationEnd::pageClosed;
    session.check();
    hooks.identityRead(session.currentIdentity());

    auto confirming = hooks.confirmRecentLogin();
    const bool recent = co_await confirming;
    if (!hooks.pageOpen())
        co_return RegistrationEnd::pageClosed;
    if (!recent)
        co_return RegistrationEnd::notSent;

    session.check();
    // The closures below read the client afresh at each call, so the service's check after the
    // request sees a login that changed meanwhile.
    AuthClient *auth = session._auth;
    const BusinessRegistrationService service([auth] { return auth->currentUid(); },
                                              [auth]() -> std::optional<AccountLoginIdentity> {
                                                  const std::optional<AuthUser> user
                                                      = auth->currentUser();
                                                  if (!user)
                                                      return std::nullopt;
                                                  return AccountLoginIdentity::fromUser(*user);
                                              },
                                              session._callAction);
    // _uid holds a value here because check() has just passed. The result is dropped: registered
    // now or registered before both end as registered.
    auto completing = service.complete(std::move(details), *session._uid);
    co_await completing;
    // pageClosed from here follows a confirmed registration, whereas the earlier returns come
    // before the request is sent.
    if (!hooks.pageOpen())
        co_return RegistrationEnd::pageClosed;
    session.check();
    co_return RegistrationEnd::registered;
}

} // namespace parvelo
