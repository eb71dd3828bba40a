/*
 * Opens a day's queue document and asks the back end for tokens in it. Opening is a transaction
 * that reads the profile and the queue, refuses on a mismatch, and then merges in the business
 * details, with starting counters only for a new queue. Issuing writes nothing to the store from
 * here: it validates the request, sends a filtered payload through the secure call and accepts the
 * reply only if it matches the business and date asked for.
 */
#include "services/queue/queue_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/queue/counter_token_request.h"
#include "models/queue/queue_day.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/queue_texts.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

QCoro::Task<void> openQueue(Transaction transaction, DocumentReference profileRef,
                            DocumentReference queueRef, QString businessId, QString dateKey)
{
    // Both reads come before the write, as Firestore transactions require. The body may also be
    // run again after a conflict, so it keeps no state outside its own variables.
    auto readingProfile = transaction.get(profileRef);
    const DocumentSnapshot profile = co_await readingProfile;
    auto readingQueue = transaction.get(queueRef);
    const DocumentSnapshot queue = co_await readingQueue;

    // A missing profile is passed on as a null value, so the same refusal check decides that case
    // too.
    const Value profileData = profile.exists() ? profile.data() : Value();
    if (const std::optional<QString> refusal = queueProfileRefusal(profileData))
        throw StateError(*refusal);
    if (queue.exists() && !QueueDocument::fromSnapshot(queue).belongsTo(businessId, dateKey))
        throw StateError(QueueSchema::inconsistentMessage);

    // Profile fields copied on every open, so the public queue and the slips show the
    // business as it is now.
    ValueMap fields = queueMetadata(businessId, dateKey, profileData);
    // Starting values go in only when the document is absent. For a queue serving token 12, the
    // merge below carries no currentToken, so 12 stays.
    if (!queue.exists()) {
        fields.insert(u"currentToken"_s, 0);
        fields.insert(u"totalIssued"_s, 0);
        fields.insert(u"completedTokens"_s, 0);
        fields.insert(u"status"_s, QueueStatus::active);
    }
    // A merge: counters moved by the back end or the transitions are never reset here.
    transaction.set(queueRef, Value(std::move(fields)), SetOptions {true});
}

[[noreturn]] void throwUnconfirmed()
{
    throw SecureApiException(
        u"The booking response could not be confirmed. Retry with the same details to recover it."_s);
}

// Accepts a reply only if its number is at least 1 and its data repeats that number, the business
// and the date. A reply numbered 7 whose data carries token 8 is unconfirmed, because showing
// either could give the patient a wrong number.
IssuedToken confirmedToken(const ValueMap &reply, const QString &businessId, const QString &dateKey)
{
    const std::optional<qint64> number = reply.value(u"tokenNumber").toInt();
    const Value &data = reply.value(u"data");
    if (!number || *number < 1 || !data.isMap() || tokenNumberOf(data) != number
        || data[u"businessId"] != Value(businessId) || data[u"queueDate"] != Value(dateKey))
        throwUnconfirmed();
    ValueMap token = data.map();
    // The reply carries the time as text, while the token document is given a Timestamp. Text that
    // does not parse as ISO 8601 is left as it is and does not fail the token.
    if (const Value &issuedAt = token.value(u"timestamp"); issuedAt.isText()) {
        if (const auto instant = Timestamp::fromIso8601(issuedAt.text()))
            token.insert(u"timestamp"_s, *instant);
    }
    return IssuedToken(*number, std::move(token));
}

} // namespace

QueueService::QueueService(Firestore &firestore, SecureActionCall secureCall)
    : _firestore(&firestore)
    , _secureCall(std::move(secureCall))
{ }

QCoro::Task<void> QueueService::ensureQueue(QDate date, QString businessId)
{
    // Checked first because the id becomes part of both document paths.
    validateQueueOwnerId(businessId);
    const QString dateKey = queueDateKey(date);
    const DocumentReference profileRef = _firestore->doc(UserSchema::path(businessId));
    const DocumentReference queueRef = _firestore->doc(QueueDay(businessId, date).path());
    // The captures are copies, and openQueue takes its arguments by value, so each run of the
    // transaction has its own.
    auto running = _firestore->runTransaction<void>(
        [profileRef, queueRef, businessId, dateKey](Transaction transaction) {
            return openQueue(transaction, profileRef, queueRef, businessId, dateKey);
        });
    co_await running;
}

QCoro::Task<IssuedToken>
QueueService::issueTokenWithReceipt(QDate date, QString idempotencyKey, QString businessId,
                                    ValueMap tokenData, bool visitorBooking,
                                    std::optional<QString> expectedPatientAddress)
{
    validateQueueOwnerId(businessId);
    if (!isValidIdempotencyKey(idempotencyKey))
        throw ArgumentError(QueueText::bookingInvalid);
    validateTokenData(tokenData, visitorBooking);

    // Filtering happens after validation, so a bad field is judged on the caller's full data and
    // only the allowed fields travel on.
    const ValueMap allowed = allowedTokenFields(tokenData, visitorBooking);
    const QString dateKey = queueDateKey(date);
    ValueMap payload = QueueDay(businessId, date).toPayload();
    payload.insert(u"idempotencyKey"_s, idempotencyKey);
    payload.insert(u"visitorBooking"_s, visitorBooking);
    // Only what JSON can carry goes out; anything else fails here, before the send.
    payload.insert(u"tokenData"_s, decodeJson(encodeJson(Value(allowed))));
    // Left out entirely when not given, rather than sent as null.
    if (expectedPatientAddress)
        payload.insert(u"expectedPatientAddress"_s, *expectedPatientAddress);

    auto calling = _secureCall(u"issueCounterToken"_s, std::move(payload));
    const ValueMap reply = co_await calling;
    // The reply is compared with the values of this request, not with anything it says about
    // itself. A mismatch throws although the token may already exist, which is why the message
    // asks for a retry with the same details.
    co_return confirmedToken(reply, businessId, dateKey);
}

QCoro::Task<qint64> QueueService::issueToken(QDate date,
                                             std::optional<QString> expectedPatientAddress,
                                             QString idempotencyKey, QString businessId,
                                             ValueMap tokenData)
{
    // Goes through the same validation and reply check as a full receipt, with visitorBooking
    // fixed to false. The address is second in this signature but last in the call.
    auto issuing
        = issueTokenWithReceipt(date, std::move(idempotencyKey), std::move(businessId),
                                std::move(tokenData), false, std::move(expectedPatientAddress));
    const IssuedToken issued = co_await issuing;
    co_return issued.tokenNumber();
}

} // namespace parvelo
