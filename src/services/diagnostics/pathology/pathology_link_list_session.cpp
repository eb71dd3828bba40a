/*
 * Presents a clinic's lab links to the owner's page by wrapping the shared `MembershipLinkList`,
 * which holds the phase and the links. Its change callback is turned into the `changed` signal.
 */
#include "services/diagnostics/pathology/pathology_link_list_session.h"

#include <utility>

namespace parvelo {

// Supplies the lab collection and its clinic field to the shared watch. The result is meant for
// the constructor's `source`.
LiveSource<QuerySnapshot> PathologyLinkListSession::watchForClinic(Firestore &firestore,
                                                                   const QString &businessId)
{
    return MembershipLinkList<PathologyMembership>::watchForClinic(
        firestore, PathologyMembershipSchema::collection.toString(),
        PathologyMembershipSchema::Field::businessId.toString(), businessId);
}

PathologyLinkListSession::PathologyLinkListSession(LiveSource<QuerySnapshot> source,
                                                   TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _links(std::move(source), &PathologyMembership::labName, timers, [this] { Q_EMIT changed(); })
{ }

PathologyLinkListSession::~PathologyLinkListSession() = default;

PathologyLinkListSession::Phase PathologyLinkListSession::phase() const
{
    return _links.phase();
}

const std::vector<PathologyMembership> &PathologyLinkListSession::links() const
{
    return _links.links();
}

void PathologyLinkListSession::retry()
{
    _links.start();
    // Emitted here as well, so the page redraws after a retry without waiting for the list's next
    // callback.
    Q_EMIT changed();
}

} // namespace parvelo
