#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace parvelo {

/// What sets one kind of counter token apart: its words on the form and the receipt, and
/// what the token carries. The form reads these and never asks which kind it shows.
struct StaffBookingTraits
{
    /// The enumerator's name; it is part of stored draft ids.
    QStringView name;
    QStringView receiptLabel;
    QStringView title;
    QStringView heading;
    QStringView buttonText;
    QStringView nameLabel;
    /// The line under the heading; empty where the day switch stands instead.
    QStringView note;
    /// Whether staff pick today or tomorrow; the other kinds are always for today.
    bool picksDay;
    bool isVip;
    bool isEmergency;
};

/// The kind of counter token that staff issue. Converts to and from its enumerator, so it
/// compares with `StaffBookingKind::vip` directly.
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
    constexpr const StaffBookingTraits &traits() const { return table[index()]; }
    /// The enumerator's name ("walkIn", "vip", "emergency"); it is part of stored draft ids.
    QString name() const { return traits().name.toString(); }
    /// "WALK-IN ENTRY", "VIP ENTRY" or "EMERGENCY ENTRY".
    QString receiptLabel() const { return traits().receiptLabel.toString(); }
    /// The receipt label, wrapped as "FREE FOLLOW-UP (…)" for a free follow-up visit.
    QString receiptCategory(bool isFollowUp) const;

private:
    // In the order of Kind.
    static constexpr std::array<StaffBookingTraits, 3> table {{
        {.name = u"walkIn",
         .receiptLabel = u"WALK-IN ENTRY",
         .title = u"Walk-in Entry",
         .heading = u"Create New Walk-in Token",
         .buttonText = u"Generate Token",
         .nameLabel = u"Patient / Customer Name *",
         .note = {},
         .picksDay = true,
         .isVip = false,
         .isEmergency = false},
        {.name = u"vip",
         .receiptLabel = u"VIP ENTRY",
         .title = u"VIP / Priority Entry",
         .heading = u"Create VIP / Priority Token",
         .buttonText = u"Generate VIP Token",
         .nameLabel = u"VIP / Patient Name *",
         .note = u"This token is for VIPs or priority cases. It places the patient at the front "
                 u"of the queue.",
         .picksDay = false,
         .isVip = true,
         .isEmergency = false},
        {.name = u"emergency",
         .receiptLabel = u"EMERGENCY ENTRY",
         .title = u"Emergency Entry",
         .heading = u"Create Emergency / Urgent Token",
         .buttonText = u"Generate Emergency Token",
         .nameLabel = u"Patient / Customer Name *",
         .note = u"This token is for urgent cases (Emergency). It will place the patient at the "
                 u"front of the queue.",
         .picksDay = false,
         .isVip = false,
         .isEmergency = true},
    }};

    Kind _kind;
};

} // namespace parvelo
