/*
 * Applies a staff decision to a customer's booking token inside the request's transaction. After
 * the address and access checks, reviewOf reduces the token's two status fields to one state, and
 * the switch writes the decision, repeats the earlier answer or refuses. Read and update share the
 * transaction, so two desks cannot both decide one pending booking.
 */
#include "backend/actions/queue/customer_booking_review.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/host/action_error.h"
#include "backend/host/requested_address.h"
#include "models/queue/token_schema.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kGone = u"This booking request no longer exists."_s;
const QString kAlreadyReviewed = u"यह बुकिंग अनुरोध पहले ही देखा जा चुका है। सूची दोबारा देखें।"_s;
const QString kRejected = u"rejected"_s;

// Other holds the combinations that fit neither decision; admitting and rejecting are both refused
// for it.
enum class Review { Pending, Admitted, Rejected, Other };

// A pending status wins over any admission mark. A cancelled token without a mark reads as
// Admitted, since it was cancelled after admission and not by a rejection.
Review reviewOf(const Value &token)
{
    const Value &status = token[u"status"];
    const Value &admission = token[u"bookingAdmissionStatus"];
    if (status == Value(TokenStatus::pendingApproval.toString()))
        return Review::Pending;
    if (admission == Value(kRejected))
        return status == Value(TokenStatus::cancelled.toString()) ? Review::Rejected
                                                                  : Review::Other;
    // Once admitted the token is an ordinary one of the queue and may have moved on since.
    return admission.isNull() && status.isText() ? Review::Admitted : Review::Other;
}

} // namespace

QCoro::Task<ValueMap> reviewCustomerBooking(ActionRequest request, bool admit)
{
    // The ids become a document path, so each must be exactly what the console sends.
    const TokenAddress target = requestedToken(request.payload, ActionMessage::invalidRequest);
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    // Awaited before the token is read, so a refused caller is not told whether the booking
    // exists.
    auto authorising = authoriseQueueControl(request, target.day().businessId());
    co_await authorising;

    Transaction transaction = *request.transaction;
    const DocumentReference tokenRef = request.store->doc(target.path());
    auto reading = transaction.get(tokenRef);
    const DocumentSnapshot token = co_await reading;
    if (!token.exists() || !token[u"bookedByCustomer"].isTrue())
        throw ActionError(ActionErrorCode::NotFound, kGone);

    ValueMap reply;
    reply.insert(u"tokenId"_s, target.tokenId());
    switch (reviewOf(token.data())) {
    case Review::Pending: {
        const QString status = (admit ? TokenStatus::waiting : TokenStatus::cancelled).toString();
        ValueMap changes;
        changes.insert(u"status"_s, status);
        // Admission removes the mark because reviewOf takes only an unmarked token as admitted; a
        // mark left behind would make a repeated admission fail.
        changes.insert(u"bookingAdmissionStatus"_s,
                       admit ? FieldValue::deleteField() : Value(kRejected));
        transaction.update(tokenRef, Value(changes));
        reply.insert(u"status"_s, status);
        co_return reply;
    }
    case Review::Admitted:
        if (!admit)
            break;
        // Gives the token's present status, which may no longer be "waiting".
        reply.insert(u"status"_s, token[u"status"]);
        co_return reply;
    case Review::Rejected:
        if (admit)
            break;
        reply.insert(u"status"_s, token[u"status"]);
        co_return reply;
    case Review::Other:
        break;
    }
    throw ActionError(ActionErrorCode::FailedPrecondition, kAlreadyReviewed);
}

} // namespace parvelo
