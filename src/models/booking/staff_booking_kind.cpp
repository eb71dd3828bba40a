#include "models/booking/staff_booking_kind.h"

namespace parvelo {

QString StaffBookingKind::name() const
{
    switch (_kind) {
    case walkIn:
        return QStringLiteral("walkIn");
    case vip:
        return QStringLiteral("vip");
    case emergency:
        return QStringLiteral("emergency");
    }
    Q_UNREACHABLE();
}

QString StaffBookingKind::receiptLabel() const
{
    switch (_kind) {
    case walkIn:
        return QStringLiteral("WALK-IN ENTRY");
    case vip:
        return QStringLiteral("VIP ENTRY");
    case emergency:
        return QStringLiteral("EMERGENCY ENTRY");
    }
    Q_UNREACHABLE();
}

QString StaffBookingKind::receiptCategory(bool isFollowUp) const
{
    const QString label = receiptLabel();
    return isFollowUp ? QStringLiteral("FREE FOLLOW-UP (") + label + u')' : label;
}

} // namespace parvelo
