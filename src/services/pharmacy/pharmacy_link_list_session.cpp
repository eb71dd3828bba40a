/*
 * Puts the generic membership link list behind a QObject for medical store links. The list follows
 * the source and holds phase and links; its callback becomes changed(), on which a page reads both
 * again.
 */
#include "services/pharmacy/pharmacy_link_list_session.h"

#include <utility>

namespace parvelo {

LiveSource<QuerySnapshot> PharmacyLinkListSession::watchForClinic(Firestore &firestore,
                                                                  const QString &businessId)
{
    // Collection and owner field are the only store-specific parts of the query.
    return MembershipLinkList<PharmacyMembership>::watchForClinic(
        firestore, PharmacyMembershipSchema::collection.toString(),
        PharmacyMembershipSchema::Field::businessId.toString(), businessId);
}

PharmacyLinkListSession::PharmacyLinkListSession(LiveSource<QuerySnapshot> source,
                                                 TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _links(std::move(source), &PharmacyMembership::medicalName, timers,
             [this] { Q_EMIT changed(); })
{ }

PharmacyLinkListSession::~PharmacyLinkListSession() = default;

PharmacyLinkListSession::Phase PharmacyLinkListSession::phase() const
{
    return _links.phase();
}

const std::vector<PharmacyMembership> &PharmacyLinkListSession::links() const
{
    return _links.links();
}

void PharmacyLinkListSession::retry()
{
    // Emitted after start(), so listeners read the phase the restart left.
    _links.start();
    Q_EMIT changed();
}

} // namespace parvelo
