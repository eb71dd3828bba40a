#pragma once

#include "models/accounts/account_login_identity.h"
#include "models/business/business_profile.h"
#include "services/api/secure_api.h"
#include "services/business/business_registration_service.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

class AuthClient;

/// The page's choices that a stored profile fills in. Only exact texts are taken over, since
/// customers find a business by these very texts: a canonical category, and a directory
/// state, then its district, then that district's tehsil, each only under the one above.
struct RegistrationChoices
{
    std::optional<QString> category;
    std::optional<QString> state;
    std::optional<QString> district;
    std::optional<QString> tehsil;

    static RegistrationChoices fromProfile(const BusinessProfileView &profile);

    bool operator==(const RegistrationChoices &) const = default;
};

/// What the registration page shows for a failure: a RegistrationException's message, else
/// `fallback`.
QString registrationFailureText(const std::exception_ptr &error, const QString &fallback);

/// What the registration page lends to a registration it sends.
struct RegistrationPageHooks
{
    /// False once the page is gone: the registration then stops where it is, quietly.
    std::function<bool()> pageOpen;
    /// Asks for a fresh sign-in when the last one is old; false when the user declined or it
    /// failed, which the dialog has already explained.
    std::function<QCoro::Task<bool>()> confirmRecentLogin;
    /// The login identity as read again from the account, for the page's summary.
    std::function<void(std::optional<AccountLoginIdentity>)> identityRead;
};

/// How a registration sent from the page ended, when it did not fail.
enum class RegistrationEnd {
    /// The back end confirmed the business.
    registered,
    /// The fresh sign-in was declined or failed: nothing was sent.
    notSent,
    /// The page went away meanwhile.
    pageClosed,
};

/// The owner that the registration page was opened for, checked again after every wait, and
/// the registration it sends. Cheap to copy; `auth` must outlive every copy and task.
class BusinessRegistrationSession final
{
public:
    /// Captures the uid signed in now.
    BusinessRegistrationSession(AuthClient &auth, SecureActionCall callAction);

    /// The owner the page was opened for; none when nobody was signed in.
    const std::optional<QString> &uid() const { return _uid; }
    /// The signed-in user's login identity now; none when signed out.
    std::optional<AccountLoginIdentity> currentIdentity() const;
    /// Fails with the RegistrationException BusinessRegistrationService::sessionChangedText
    /// unless the same owner is still signed in.
    void check() const;

    /// Reads the account again and takes a fresh ID token, so that a login verified since
    /// sign-in (a mail link followed while the page was open) counts at the back end, lets
    /// the page confirm a recent sign-in, then sends `details` through
    /// BusinessRegistrationService. Fails with RegistrationException, or with the failure of
    /// the account, the token or the secure action.
    static QCoro::Task<RegistrationEnd> submit(BusinessRegistrationSession session,
                                               BusinessRegistrationDetails details,
                                               RegistrationPageHooks hooks);

private:
    AuthClient *_auth;
    SecureActionCall _callAction;
    std::optional<QString> _uid;
};

} // namespace parvelo
