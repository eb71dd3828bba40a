/*
 * Reads the documents the counter rule needs in one transactional call and passes them to
 * evaluateDiagnosticCounterAccess. The doctor's case needs one document and the staff case four,
 * yet both go through the same evaluation, with the documents not read given as none. A refusal by
 * the rule is returned in the result and not thrown, so the caller chooses the text.
 */
#include "services/diagnostics/diagnostic_counter_access_check.h"

#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

QCoro::Task<DiagnosticCounterAccessCheck> readDiagnosticCounterAccess(Firestore *firestore,
                                                                      Transaction transaction,
                                                                      QString businessId,
                                                                      CounterSession session)
{
    if (!StaffGrantSchema::isBusinessDocumentId(businessId))
        throw ArgumentError(u"The clinic or test identifier is invalid."_s);

    // The staff documents are read together with the owner's profile; the rule still refuses
    // the clinic's own standing first.
    const bool staff = session.uid != businessId && isCounterStaffPhone(session.phoneNumber);
    // The order here is the one read(0) to read(3) rely on below: owner profile, staff profile,
    // assignment, grant. A reference inserted in the middle would hand the rule the wrong
    // documents.
    std::vector<DocumentReference> refs {firestore->doc(UserSchema::path(businessId))};
    // True only for a number that isCounterStaffPhone accepted, which is what the dereferences of
    // phoneNumber in this block depend on.
    if (staff) {
        refs.push_back(firestore->doc(UserSchema::path(session.uid)));
        refs.push_back(firestore->doc(StaffGrantSchema::assignmentPath(*session.phoneNumber)));
        refs.push_back(firestore->doc(DiagnosticPaths::staff(businessId, *session.phoneNumber)));
    }
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> documents = co_await reading;
    // When only the owner's profile was requested, documents has size 1, so indexes 1 to 3 give
    // none, the same answer as for a document that does not exist.
    const auto read = [&documents](std::size_t i) -> std::optional<Value> {
        return i < documents.size() ? documents[i].dataIfExists() : std::nullopt;
    };

    // Reads in a transaction are the server's own.
    session.confirmed = true;
    DiagnosticCounterAccessCheck check {
        evaluateDiagnosticCounterAccess(
            businessId, session, UserProfile::read(read(0)), UserProfile::read(read(1)),
            StaffAssignmentDocument::read(read(2)), CounterStaffGrant::read(read(3))),
        read(0)};
    co_return check;
}

} // namespace parvelo
