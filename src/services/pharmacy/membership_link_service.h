#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <utility>
#include <vector>

namespace parvelo {

class AuthClient;
class Firestore;
class PharmacyAccount;

/// What the owner typed for one link, untrimmed: the operator's number and name and the
/// place's (a medical store's, a lab's) name, address and details.
struct MembershipLinkEntry
{
    QString phone;
    QString operatorName;
    QString placeName;
    QString address;
    QString details;
};

/// What differs between the kinds of link a clinic owner keeps: where they are filed, the
/// place name's key and limit, what of the owner's account a link carries, and the texts of
/// the refusals. Every other key and limit is the same for each kind (the one link rule).
struct MembershipLinkKind
{
    /// The link of a number, "{collection}/{businessId}__{phoneE164}".
    QString (*path)(const QString &businessId, const QString &phoneE164) = nullptr;
    QString placeField;
    qsizetype placeLimit = 0;
    /// The keys written after `phoneE164` from the owner's account, in order; none when empty.
    std::function<std::vector<std::pair<QString, Value>>(const PharmacyAccount &owner)> ownerFields;

    QString notOwnerText;
    QString inactiveOwnerText;
    QString invalidLinkText;
    QString notOwnerRemoveText;
    QString foreignLinkText;
    QString namesRequiredText;
};

/// A clinic owner's links of one kind: the save and the removal, each one transaction that
/// reads the owner's account and the link afresh and asks again who is signed in before it
/// writes. A link is never deleted: a removal leaves it inactive, and a later save of the same
/// number makes it active again with its first `createdAt`.
///
/// Bad input is an ArgumentError before anything is read; refusals are StateErrors with the
/// kind's texts; failures of the store pass through unchanged. Every refusal aborts its
/// transaction, so nothing of it is written. The firestore and the auth client must outlive
/// the service and its tasks.
class MembershipLinkService final
{
public:
    MembershipLinkService(Firestore &firestore, AuthClient &auth, MembershipLinkKind kind);

    /// Writes the whole link of `entry.phone` for the clinic `businessId`, active.
    QCoro::Task<> save(QString businessId, MembershipLinkEntry entry) const;

    /// Leaves the link of `phone` inactive. A link that no longer exists is a success that
    /// writes nothing.
    QCoro::Task<> revoke(QString businessId, QString phone) const;

    /// The signed-in uid when it is `businessId` and that id can name a document; else a
    /// StateError with the kind's `notOwnerText`.
    QString requireOwnerSession(const QString &businessId) const;

private:
    Firestore &_firestore;
    AuthClient &_auth;
    MembershipLinkKind _kind;
};

} // namespace parvelo
