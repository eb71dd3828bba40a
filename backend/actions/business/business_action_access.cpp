/*
 * Answers who is calling a business action and what they may do, from documents read in the
 * request's transaction. The phone number is checked first, because it names the staff assignment;
 * the assignment then names the business whose grant confirms it. authoriseQueueControl gathers
 * the user, membership and business documents, leaves the verdict to evaluateBusinessAccess and
 * adds the conditions for running a queue.
 */
#include "backend/actions/business/business_action_access.h"

#include "backend/auth/id_token.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_profile.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_texts.h"
#include "models/staff/staff_assignment_document.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

} // namespace

QCoro::Task<std::optional<Value>> readDocument(Transaction transaction, DocumentReference document)
{
    auto reading = transaction.get(document);
    const DocumentSnapshot snapshot = co_await reading;
    co_return snapshot.dataIfExists();
}

// The request must already hold a transaction and a store: both are dereferenced without a test.
// Parameters are taken by value because they are used after a suspension.
QCoro::Task<std::optional<Value>> readConfirmedMembership(ActionRequest request, QString phone)
{
    const Transaction transaction = *request.transaction;
    auto readingAssignment
        = readDocument(transaction, request.store->doc(StaffGrantSchema::assignmentPath(phone)));
    const std::optional<Value> assignment = co_await readingAssignment;
    const std::optional<StaffAssignmentDocument> assigned
        = StaffAssignmentDocument::read(assignment);
    // The grant's path needs this id, so the two reads cannot be merged. An assignment that is
    // missing, unreadable or without a usable business ends the search after one read.
    const std::optional<QString> business = assigned ? assigned->usableBusinessId() : std::nullopt;
    if (!business)
        co_return std::nullopt;
    auto readingGrant = readDocument(
        transaction, request.store->doc(StaffGrantSchema::tenantGrantPath(*business, phone)));
    const std::optional<Value> grant = co_await readingGrant;
    // A missing grant is passed on as an empty optional, and confirmedMembership decides on the
    // pair.
    co_return confirmedMembership(assignment, grant, phone);
}

std::optional<QString> verifiedCallerPhone(const ActionCaller &caller)
{
    // A missing number and a malformed one give the same empty result, so callers have one case to
    // handle.
    if (caller.phoneNumber && isE164Phone(*caller.phoneNumber))
        return caller.phoneNumber;
    return std::nullopt;
}

QCoro::Task<BusinessActionCaller> authoriseQueueControl(ActionRequest request, QString businessId)
{
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    const Transaction transaction = *request.transaction;
    const QString uid = request.caller.uid;
    const std::optional<QString> phone = verifiedCallerPhone(request.caller);

    // The same documents, read the same way, as the client's fresh check before a write.
    auto readingUser = readDocument(transaction, request.store->doc(UserSchema::path(uid)));
    const std::optional<Value> user = co_await readingUser;
    std::optional<Value> membership;
    std::optional<Value> business;
    const std::optional<UserProfile> profile = UserProfile::read(user);
    // For an owner, or staff without a verified phone, membership and business stay empty and the
    // user document is the only read.
    if (profile && profile->isStaff() && phone) {
        auto readingMembership = readConfirmedMembership(request, *phone);
        membership = co_await readingMembership;
        // This id comes from the account document and becomes part of a path, so its form is
        // checked first.
        if (profile->businessId && StaffGrantSchema::isBusinessDocumentId(*profile->businessId)) {
            auto readingBusiness = readDocument(
                transaction, request.store->doc(UserSchema::path(*profile->businessId)));
            business = co_await readingBusiness;
        }
    }
    const BusinessAccess access = evaluateBusinessAccess(
        membership, business, user, BusinessSession {uid, request.caller.phoneNumber});

    if (!access.allowed())
        throw ActionError(ActionErrorCode::PermissionDenied, access.message());
    // General access is not enough: staff of business "A" asking for the queue of "B" are refused
    // here, as is an owner still registering.
    if (access.registrationPending() || !access.canControlQueue() || !access.role()
        || access.businessId() != businessId)
        throw ActionError(ActionErrorCode::PermissionDenied, BusinessText::noQueuePermission);

    // The role was tested above, so it has a value. The profile starts empty and is filled next,
    // because isOwner needs the role in place.
    BusinessActionCaller caller {uid, phone, businessId, *access.role(), Value(), access};
    // An owner's own account is the business profile.
    caller.businessProfile = caller.isOwner() ? *user : *business;
    co_return caller;
}

} // namespace parvelo
