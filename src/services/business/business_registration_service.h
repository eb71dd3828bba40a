#pragma once

#include "models/accounts/account_login_identity.h"
#include "platform/errors.h"
#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

/// A registration the user cannot send as it stands; the message is shown as it is.
class RegistrationException : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

/// What the owner entered on the registration screen: the raw field texts, untrimmed, and ""
/// for a choice not made.
struct BusinessRegistrationDetails
{
    QString name;
    QString businessName;
    QString category;
    QString state;
    QString district;
    QString tehsil;
    QString address;
    QString doctorDegree;
    QString professionalDesignation;

    /// The validated, normalised request fields in the order the back end reads them: the
    /// seven required ones, then "doctorDegree" for a clinical category or
    /// "professionalDesignation" for a visitor-workflow one. Throws RegistrationException.
    ValueMap toContactFields() const;
};

/// Sends a business registration ("registerBusiness") for the signed-in owner and checks that
/// the back end confirmed an active owner. Built for each save.
class BusinessRegistrationService final
{
public:
    using CurrentUid = std::function<std::optional<QString>()>;
    using CurrentIdentity = std::function<std::optional<AccountLoginIdentity>()>;

    BusinessRegistrationService(CurrentUid currentUid, CurrentIdentity currentIdentity,
                                SecureActionCall callAction);

    /// True when the back end registered the business now, false when it was registered
    /// before. Fails with RegistrationException, or with the secure action's own failure
    /// (SecureApiException). The service may be destroyed while the task runs.
    QCoro::Task<bool> complete(BusinessRegistrationDetails details, QString uid) const;

    static const QString sessionChangedText;

private:
    CurrentUid _currentUid;
    CurrentIdentity _currentIdentity;
    SecureActionCall _callAction;
};

} // namespace parvelo
