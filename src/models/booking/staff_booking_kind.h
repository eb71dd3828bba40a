#pragma once

#include <QString>

#include <array>

namespace parvelo {

/// The kind of counter token that staff issue. Converts to and from its enumerator, so it
/// works in a switch and compares with `StaffBookingKind::vip` directly.
class StaffBookingKind final
{
public:
    enum Kind : unsigned char { walkIn, vip, emergency };
    static constexpr std::array<Kind, 3> values {walkIn, vip, emergency};

    constexpr StaffBookingKind(Kind kind)
        : _kind(kind)
    { }
    constexpr operator Kind() const { return _kind; }

    constexpr int index() const { return int(_kind); }
    /// The enumerator's name ("walkIn", "vip", "emergency"); it is part of stored draft ids.
    QString name() const;
    /// "WALK-IN ENTRY", "VIP ENTRY" or "EMERGENCY ENTRY".
    QString receiptLabel() const;
    /// The receipt label, wrapped as "FREE FOLLOW-UP (…)" for a free follow-up visit.
    QString receiptCategory(bool isFollowUp) const;

private:
    Kind _kind;
};

} // namespace parvelo
