#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The diagnostic counter grant `diagnostic_clinics/{businessId}/staff/{phoneId}`, read once.
/// Only version 1 is understood; a grant of any other version gives no right.
struct CounterStaffGrant
{
    /// The stored `schemaVersion` when it is an integer.
    std::optional<qint64> schemaVersion;
    std::optional<QString> phoneE164;
    /// Stored true.
    bool enabled = false;

    /// Reads the fields of `document`; a value that is not a map gives a grant that allows
    /// nothing.
    static CounterStaffGrant fromMap(const Value &document);
    /// None when the document does not exist.
    static std::optional<CounterStaffGrant> read(const std::optional<Value> &document);

    /// Version 1, enabled, and given to `phone`.
    bool allows(QStringView phone) const;

    friend bool operator==(const CounterStaffGrant &, const CounterStaffGrant &) = default;
};

} // namespace parvelo
