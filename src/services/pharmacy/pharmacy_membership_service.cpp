/*
 * Adapts the shared membership link service to medical stores. storeLinkKind() describes this kind
 * of link once, at construction: its path, its place field with a length limit, and its refusal
 * texts. Saving, revoking and the owner check are then handed to the shared service, whose tasks
 * are returned as they are.
 */
#include "services/pharmacy/pharmacy_membership_service.h"

#include "models/pharmacy/pharmacy_membership.h"

#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

// storeLinkKind() reads these texts when a service is constructed, so construct one after static
// initialisation, not from another file's global object, where they might still be empty.
const QString PharmacyMembershipService::notOwnerText
    = u"Only the clinic owner can manage medical access."_s;
const QString PharmacyMembershipService::inactiveOwnerText
    = u"Only an active clinic owner can manage medical access."_s;
const QString PharmacyMembershipService::invalidLinkText
    = u"This medical assignment is invalid. Please contact support."_s;
const QString PharmacyMembershipService::notOwnerRemoveText
    = u"Only the clinic owner can remove medical access."_s;
const QString PharmacyMembershipService::foreignLinkText
    = u"This assignment does not belong to your clinic."_s;
const QString PharmacyMembershipService::namesRequiredText
    = u"Enter the operator name and medical store name."_s;

namespace {

MembershipLinkKind storeLinkKind()
{
    MembershipLinkKind kind;
    // A pointer to the path function, not a finished path, because the kind is built before any
    // particular link is known.
    kind.path = &PharmacyMembershipSchema::path;
    kind.placeField = PharmacyMembershipSchema::Field::medicalName.toString();
    kind.placeLimit = PharmacyMembershipSchema::medicalNameLimit;
    kind.notOwnerText = PharmacyMembershipService::notOwnerText;
    kind.inactiveOwnerText = PharmacyMembershipService::inactiveOwnerText;
    kind.invalidLinkText = PharmacyMembershipService::invalidLinkText;
    kind.notOwnerRemoveText = PharmacyMembershipService::notOwnerRemoveText;
    kind.foreignLinkText = PharmacyMembershipService::foreignLinkText;
    kind.namesRequiredText = PharmacyMembershipService::namesRequiredText;
    return kind;
}

} // namespace

PharmacyMembershipService::PharmacyMembershipService(Firestore &firestore, AuthClient &auth)
    : _links(firestore, auth, storeLinkKind())
{ }

QString PharmacyMembershipService::_requireOwnerSession(const QString &businessId) const
{
    return _links.requireOwnerSession(businessId);
}

QCoro::Task<> PharmacyMembershipService::save(QString businessId,
                                              PharmacyMembershipEntry entry) const
{
    // The entry's five strings are matched by position, so their order must follow the fields of
    // MembershipLinkEntry; operator and store name are easily swapped unnoticed.
    return _links.save(std::move(businessId),
                       MembershipLinkEntry {std::move(entry.phone), std::move(entry.operatorName),
                                            std::move(entry.medicalName), std::move(entry.address),
                                            std::move(entry.details)});
}

QCoro::Task<> PharmacyMembershipService::revoke(QString businessId, QString phone) const
{
    return _links.revoke(std::move(businessId), std::move(phone));
}

} // namespace parvelo
