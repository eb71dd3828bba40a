#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

class Firestore;

/// The business details that a care provider's owner edits from the provider dashboard.
struct ProviderDetails
{
    QString name;
    QString businessName;
    QString address;

    /// The three fields trimmed, under their names in the business profile, in this order:
    /// "name", "businessName", "address".
    ValueMap toFields() const;
};

/// Writes a care provider's business details into its profile `users/{uid}`.
class ProviderProfileService final
{
public:
    /// `firestore` must outlive the service and its tasks.
    explicit ProviderProfileService(Firestore &firestore);

    /// Changes only the three fields and the directory search keys derived from them; fails
    /// "not-found" when the profile does not exist, so a removed account is never recreated.
    QCoro::Task<> saveDetails(QString uid, ProviderDetails details) const;

private:
    Firestore *_firestore;
};

} // namespace parvelo
