/*
 * Lets a clinic owner add, update and remove lab access by configuring the shared membership link
 * code for labs. `labLinkKind` supplies the path, field names, limits and texts once, at
 * construction. After that each method hands its arguments to `_links`, so the rules for owners
 * and links are applied there and not here.
 */
#include "services/diagnostics/pathology/pathology_membership_service.h"

#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_account.h"

#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

const QString PathologyMembershipService::notOwnerText
    = u"Only the clinic owner can manage pathology access."_s;
const QString PathologyMembershipService::inactiveOwnerText
    = u"An active clinic account is required to add or update pathology access."_s;
const QString PathologyMembershipService::invalidLinkText
    = u"This pathology assignment is invalid. Please contact support."_s;
const QString PathologyMembershipService::notOwnerRemoveText
    = u"Only the clinic owner can remove pathology access."_s;
const QString PathologyMembershipService::foreignLinkText
    = u"This assignment does not belong to your clinic."_s;
const QString PathologyMembershipService::namesRequiredText
    = u"Enter the operator name and pathology lab name."_s;

namespace {

namespace LabSchema = PathologyMembershipSchema;

// The owner's names as the lab will see them: trimmed, and short enough for one line.
QString labOwnerName(const QString &stored)
{
    // Trimming comes before cutting so that leading blanks do not use up the limit. With a limit
    // of 4, "  City Lab" gives "City", while cutting first would leave just "Ci".
    return stored.trimmed().left(LabSchema::clinicNameLimit);
}

MembershipLinkKind labLinkKind()
{
    MembershipLinkKind kind;
    // A pointer to the schema's own path function, so links are stored under the ids that the lab
    // schema defines.
    kind.path = &LabSchema::path;
    // The shared code speaks of a place; for this kind of link the place is the lab, with the
    // lab's own length limit.
    kind.placeField = LabSchema::Field::labName.toString();
    kind.placeLimit = LabSchema::labNameLimit;
    // A lab shows which clinic and doctor referred an order from the link itself.
    kind.ownerFields = [](const PharmacyAccount &owner) {
        // Built from the owner account passed in, so the copied names are those the account holds
        // at that moment. A later change of the clinic's name does not reach the link through this
        // function.
        return std::vector<std::pair<QString, Value>> {
            {LabSchema::Field::clinicName.toString(), labOwnerName(owner.businessName())},
            {LabSchema::Field::doctorName.toString(), labOwnerName(owner.name())},
        };
    };
    // Saving and removing have separate texts for someone who is not the owner, so both must be
    // set.
    kind.notOwnerText = PathologyMembershipService::notOwnerText;
    kind.inactiveOwnerText = PathologyMembershipService::inactiveOwnerText;
    kind.invalidLinkText = PathologyMembershipService::invalidLinkText;
    kind.notOwnerRemoveText = PathologyMembershipService::notOwnerRemoveText;
    kind.foreignLinkText = PathologyMembershipService::foreignLinkText;
    kind.namesRequiredText = PathologyMembershipService::namesRequiredText;
    return kind;
}

} // namespace

PathologyMembershipService::PathologyMembershipService(Firestore &firestore, AuthClient &auth)
    : _links(firestore, auth, labLinkKind())
{ }

QString PathologyMembershipService::_requireOwnerSession(const QString &businessId) const
{
    return _links.requireOwnerSession(businessId);
}

QCoro::Task<> PathologyMembershipService::save(QString businessId, PathologyLinkEntry entry) const
{
    // The initialiser is positional, so these values must stay in the member order of
    // `MembershipLinkEntry`. The lab name goes into the place slot.
    return _links.save(std::move(businessId),
                       MembershipLinkEntry {std::move(entry.phone), std::move(entry.operatorName),
                                            std::move(entry.labName), std::move(entry.address),
                                            std::move(entry.details)});
}

QCoro::Task<> PathologyMembershipService::revoke(QString businessId, QString phone) const
{
    return _links.revoke(std::move(businessId), std::move(phone));
}

} // namespace parvelo
