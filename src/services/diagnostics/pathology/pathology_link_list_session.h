#pragma once

#include "models/diagnostics/pathology_membership.h"
#include "services/pharmacy/membership_link_list.h"
#include "services/shell/live_source.h"

#include <QObject>
#include <QString>

#include <vector>

namespace parvelo {

class Firestore;
class TimerFactory;

/// Follows the lab links of one clinic for the owner's page: the active links among the
/// clinic's `pathology_memberships`, sorted by lab name unit by unit (case-sensitive, so
/// "Zeta Labs" comes before "alpha labs"). A removed link stays stored inactive and is left
/// out here. The page only shows phase() and links() and redraws on changed().
class PathologyLinkListSession final : public QObject
{
    Q_OBJECT

public:
    using Phase = MembershipLinkListPhase;

    /// The links of `businessId` as they change, without changes of metadata alone.
    static LiveSource<QuerySnapshot> watchForClinic(Firestore &firestore,
                                                    const QString &businessId);

    /// Starts following `source` at once. `timers` and what `source` uses must outlive the
    /// session.
    PathologyLinkListSession(LiveSource<QuerySnapshot> source, TimerFactory &timers,
                             QObject *parent = nullptr);
    ~PathologyLinkListSession() override;

    Phase phase() const;
    /// The active links of the last answer, sorted; empty before the first one.
    const std::vector<PathologyMembership> &links() const;
    /// Follows anew, as after a failure.
    void retry();

Q_SIGNALS:
    /// After every change of phase or links.
    void changed();

private:
    MembershipLinkList<PathologyMembership> _links;
};

} // namespace parvelo
