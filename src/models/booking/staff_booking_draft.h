#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace parvelo {

/// What the staff booking form keeps in its private draft. The stored field names are those
/// of the drafts that earlier versions of the form wrote, so that those still restore.
struct StaffBookingDraft
{
    /// One of the form's text inputs as the draft stores it.
    struct TextField
    {
        QStringView key;
        QString StaffBookingDraft::*member;
    };

    QString name;
    QString phone;
    QString age;
    QString weight;
    QString bp;
    QString address;
    QString pulse;
    QString spo2;
    QString bloodSugar;
    QString rbs;
    QString symptoms;
    QString testPrice;
    /// A valid patient gender, or none.
    std::optional<QString> gender;
    bool tomorrow = false;
    /// As TestCharges::toList() writes them.
    Value tests = Value(ValueList {});
    QString currentTestName;
    /// The India day on which the draft was written: a "tomorrow" kept from an earlier day
    /// is not tomorrow any more.
    std::optional<QDate> writtenOn;
    /// As CounterBooking::toDraft() writes it.
    Value bookingSubmission;

    /// The twelve text inputs, in the draft's order.
    static const std::array<TextField, 12> textFields;

    ValueMap toMap() const;
    /// Never fails: a missing or malformed field reads as empty.
    static StaffBookingDraft fromMap(const ValueMap &data);
    /// Whether the draft's day choice still holds on `today`.
    bool tomorrowOn(QDate today) const { return tomorrow && writtenOn == today; }
};

} // namespace parvelo
