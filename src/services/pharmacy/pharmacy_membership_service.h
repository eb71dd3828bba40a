#pragma once

#include "services/pharmacy/membership_link_service.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

class AuthClient;
class Firestore;

/// What the owner typed in the medical store dialog, untrimmed.
struct PharmacyMembershipEntry
{
    QString phone;
    QString operatorName;
    QString medicalName;
    QString address;
    QString details;
};

/// The clinic owner's links to medical stores (`pharmacy_memberships`): the save and the
/// removal, each one transaction that reads the owner's account and the link afresh and asks
/// again who is signed in before it writes. A link is never deleted: a removal leaves it
/// inactive, and a later save of the same number makes it active again with its first
/// `createdAt`. The medical stores' kind of MembershipLinkService, as the lab links are.
///
/// Bad input is an ArgumentError before anything is read; refusals are StateErrors with the
/// texts below; failures of the store pass through unchanged. Every refusal aborts its
/// transaction, so nothing of it is written. The firestore and the auth client must outlive
/// the service and its tasks.
class PharmacyMembershipService final
{
public:
    PharmacyMembershipService(Firestore &firestore, AuthClient &auth);

    /// Writes the whole link of `entry.phone` for the clinic `businessId`, active.
    QCoro::Task<> save(QString businessId, PharmacyMembershipEntry entry) const;

    /// Leaves the link of `phone` inactive. A link that no longer exists is a success that
    /// writes nothing.
    QCoro::Task<> revoke(QString businessId, QString phone) const;

    /// The signed-in uid when it is `businessId` and that id can name a document; else a
    /// StateError `notOwnerText`.
    QString _requireOwnerSession(const QString &businessId) const;

    static const QString notOwnerText;
    static const QString inactiveOwnerText;
    static const QString invalidLinkText;
    static const QString notOwnerRemoveText;
    static const QString foreignLinkText;
    static const QString namesRequiredText;

private:
    MembershipLinkService _links;
};

} // namespace parvelo
