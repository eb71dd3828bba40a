#pragma once

#include "models/pharmacy/pharmacy_membership.h"
#include "services/pharmacy/membership_link_list.h"
#include "services/shell/live_source.h"

#include <QObject>
#include <QString>

#include <vector>

namespace parvelo {

class Firestore;
class TimerFactory;

/// Follows the medical store links of one clinic for the owner's page, as the lab links'
/// session does: the active links among the clinic's `pharmacy_memberships`, sorted by store
/// name unit by unit (case-sensitive, so "Zeta Medical" comes before "alpha medical"). A removed
/// link stays stored inactive and is left out here. The page only shows phase() and links() and
/// redraws on changed().
class PharmacyLinkListSession final : public QObject
{
    Q_OBJECT

public:
    using Phase = MembershipLinkListPhase;

    /// The links of `businessId` as they change, without changes of metadata alone.
    static LiveSource<QuerySnapshot> watchForClinic(Firestore &firestore,
                                                    const QString &businessId);

    /// Starts following `source` at once. `timers` and what `source` uses must outlive the
    /// session.
    PharmacyLinkListSession(LiveSource<QuerySnapshot> source, TimerFactory &timers,
                            QObject *parent = nullptr);
    ~PharmacyLinkListSession() override;

    Phase phase() const;
    /// The active links of the last answer, sorted; empty before the first one.
    const std::vector<PharmacyMembership> &links() const;
    /// Follows anew, as after a failure.
    void retry();

Q_SIGNALS:
    /// After every change of phase or links.
    void changed();

private:
    MembershipLinkList<PharmacyMembership> _links;
};

} // namespace parvelo
