#include "models/booking/staff_booking_kind.h"

namespace parvelo {

// The table is indexed by the enumerator: a row out of place would give one kind another's
// priority.
static_assert(StaffBookingKind(StaffBookingKind::walkIn).traits().picksDay);
static_assert(StaffBookingKind(StaffBookingKind::vip).traits().isVip);
static_assert(StaffBookingKind(StaffBookingKind::emergency).traits().isEmergency);

QString StaffBookingKind::receiptCategory(bool isFollowUp) const
{
    const QString label = receiptLabel();
    return isFollowUp ? QStringLiteral("FREE FOLLOW-UP (") + label + u')' : label;
}

} // namespace parvelo
