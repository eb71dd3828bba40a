#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

class DocumentSnapshot;

/// One stored document of a business's patient register, read once where it arrives.
/// Unchecked: PatientSelection::fromData decides whether a screen may take it. Keeps every
/// key it was read with, so toMap() gives back what was stored.
class PatientRecord final
{
public:
    PatientRecord() = default;
    /// Never fails: anything but a map reads as a record with no fields.
    static PatientRecord fromMap(const Value &data);
    /// A missing document reads as a record with no fields.
    static PatientRecord fromSnapshot(const DocumentSnapshot &snapshot);

    bool isMap() const { return _isMap; }
    /// The texts as stored, untrimmed; none when missing or not a text.
    const std::optional<QString> &businessId() const { return _businessId; }
    const std::optional<QString> &patientId() const { return _patientId; }
    const std::optional<QString> &name() const { return _name; }
    const std::optional<QString> &phone() const { return _phone; }
    const std::optional<QString> &age() const { return _age; }
    const std::optional<QString> &gender() const { return _gender; }
    /// None when missing, null or not a text; records written before the address was asked
    /// for have none.
    const std::optional<QString> &address() const { return _address; }
    /// False for an address that is neither missing, null nor a text.
    bool addressReadable() const { return _addressReadable; }

    /// The day the follow-up window was last opened; none when missing, null or damaged.
    const std::optional<Timestamp> &lastChargedVisitAt() const { return _lastChargedVisitAt; }
    /// True for an anchor that is neither missing, null nor a timestamp.
    bool lastChargedVisitDamaged() const { return _lastChargedVisitDamaged; }

    ValueMap toMap() const { return _stored.map(); }

private:
    Value _stored = Value(ValueMap {});
    bool _isMap = false;
    std::optional<QString> _businessId;
    std::optional<QString> _patientId;
    std::optional<QString> _name;
    std::optional<QString> _phone;
    std::optional<QString> _age;
    std::optional<QString> _gender;
    std::optional<QString> _address;
    bool _addressReadable = true;
    std::optional<Timestamp> _lastChargedVisitAt;
    bool _lastChargedVisitDamaged = false;
};

} // namespace parvelo
