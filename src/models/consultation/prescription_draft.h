#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace parvelo {

/// The prescription being written, as its private draft keeps it between sessions. The draft
/// store gives back whatever was written, by this or an older client, so every field is read
/// with its type checked.
struct PrescriptionDraft
{
    /// Never fails: a field that is missing or of another type reads as none or empty.
    static PrescriptionDraft fromMap(const ValueMap &data);
    /// The stored form, in the order a person reading the draft sees its fields.
    ValueMap toMap() const;

    /// The patient the prescription was written for; none when missing or not a text.
    std::optional<QString> patientId {};
    /// The text lines of the stored list, others skipped; none when it is not a list.
    std::optional<QStringList> medicines {};
    QString search {};
    /// The medicine form chosen; none unless one was chosen and it is a known form.
    std::optional<QString> category {};
};

} // namespace parvelo
