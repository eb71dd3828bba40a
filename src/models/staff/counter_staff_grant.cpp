/*
 * Reads a stored counter grant and decides whether it covers a phone number.
 */
#include "models/staff/counter_staff_grant.h"

#include "models/staff/staff_grant_schema.h"

namespace parvelo {

CounterStaffGrant CounterStaffGrant::fromMap(const Value &document)
{
    namespace F = StaffGrantSchema::Field;
    CounterStaffGrant grant;
    grant.schemaVersion = document[F::schemaVersion].toInt();
    grant.phoneE164 = document[F::phoneE164].toText();
    grant.enabled = document[F::enabled].isTrue();
    return grant;
}

std::optional<CounterStaffGrant> CounterStaffGrant::read(const std::optional<Value> &document)
{
    if (!document)
        return std::nullopt;
    return fromMap(*document);
}

bool CounterStaffGrant::allows(QStringView phone) const
{
    // An absent version or phone fails the test. The comparison is exact, so `phone` needs the
    // "+91" form that StaffGrantSchema::counterGrantData() is given.
    return schemaVersion == 1 && enabled && phoneE164 && *phoneE164 == phone;
}

} // namespace parvelo
