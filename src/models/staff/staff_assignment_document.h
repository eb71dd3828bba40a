#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// The assignment `business_staff/{phoneId}` that names the one business a number belongs
/// to, read once. A text field holds a value only when the stored value is a text.
struct StaffAssignmentDocument
{
    std::optional<QString> businessId;
    std::optional<QString> name;
    /// The ten digits as the owner typed them; an entry made by the administrators lacks it.
    std::optional<QString> phone;
    std::optional<QString> role;
    /// Stored true.
    bool canControlQueue = false;

    /// Reads the fields of `document`; a value that is not a map gives an empty assignment.
    static StaffAssignmentDocument fromMap(const Value &document);
    /// None when the document does not exist.
    static std::optional<StaffAssignmentDocument> read(const std::optional<Value> &document);

    /// `businessId` equals `business`.
    bool belongsTo(const QString &business) const { return businessId && *businessId == business; }
    /// The business when it can name documents by itself
    /// (StaffGrantSchema::isBusinessDocumentId); none for a missing, padded or "/"-bearing id,
    /// which could point at another business's grant.
    std::optional<QString> usableBusinessId() const;

    friend bool operator==(const StaffAssignmentDocument &, const StaffAssignmentDocument &)
        = default;
};

} // namespace parvelo
