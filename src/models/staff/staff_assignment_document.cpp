/*
 * Reads a stored staff assignment into typed fields and tells whether its business id may be used
 * to name documents.
 */
#include "models/staff/staff_assignment_document.h"

#include "models/staff/staff_grant_schema.h"

namespace parvelo {

StaffAssignmentDocument StaffAssignmentDocument::fromMap(const Value &document)
{
    namespace F = StaffGrantSchema::Field;
    StaffAssignmentDocument assignment;
    assignment.businessId = document[F::businessId].toText();
    assignment.name = document[F::name].toText();
    assignment.phone = document[F::phone].toText();
    assignment.role = document[F::role].toText();
    assignment.canControlQueue = document[F::canControlQueue].isTrue();
    return assignment;
}

std::optional<StaffAssignmentDocument>
StaffAssignmentDocument::read(const std::optional<Value> &document)
{
    if (!document)
        return std::nullopt;
    return fromMap(*document);
}

// The id is tested, never repaired: " a" gives none rather than "a", so a result is always exactly
// the stored text.
std::optional<QString> StaffAssignmentDocument::usableBusinessId() const
{
    if (!businessId || !StaffGrantSchema::isBusinessDocumentId(*businessId))
        return std::nullopt;
    return businessId;
}

} // namespace parvelo
