/*
 * Issues a queue token at the counter inside one store transaction. The caller is authorised
 * first, then the payload is checked into an IssueRequest, and the patient record and day queue
 * are read. Patient, queue and bill are settled before allocateTokenNumber writes the queue's
 * side; the token and a changed address are stored after it. When another writer has taken the
 * number, the attempt ends with an empty reply before any write, so that the transaction can run
 * again.
 */
#include "backend/actions/queue/issue_counter_token.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/actions/queue/patient_record_check.h"
#include "backend/host/action_error.h"
#include "backend/host/requested_address.h"
#include "models/api/json_integer.h"
#include "models/billing/billing.h"
#include "models/billing/billing_texts.h"
#include "models/booking/booking_texts.h"
#include "models/booking/patient_schema.h"
#include "models/booking/patient_selection.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/payments/token_bill.h"
#include "models/queue/counter_token_request.h"
#include "models/queue/queue_day.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/queue_texts.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kTokenKeyReused
    = u"This booking request was already used for other details. Reopen the form."_s;
const QString kFeesUnreadable
    = u"Business fees could not be loaded or are not configured correctly. Check the profile and retry before issuing a token."_s;

QString textOr(const Value &value, const QString &fallback = QString())
{
    return value.isText() ? value.text() : fallback;
}

// What the request asks for once it has passed the client's own checks again.
struct IssueRequest
{
    QString businessId;
    bool visitorBooking = false;
    ValueMap tokenData;
    // The address the counter believes is on record. Without it the stored address is neither
    // compared nor changed.
    std::optional<QString> expectedPatientAddress;
    /// {"testName": trimmed, "price": rupees} per line, and their sum.
    ValueList tests;
    // In paise, while the prices in `tests` are in rupees; checkTestLines keeps it at or below
    // kMaxMoneyPaise.
    qint64 diagnosticPaise = 0;
};

// Fills `tests` and `diagnosticPaise` from the raw lines. An absent or null list means no tests,
// and an empty one ends the same way. Prices of 150 and 200.50 rupees add up to 15000 + 20050 =
// 35050 paise; adding whole paise keeps fractions exact.
void checkTestLines(IssueRequest &request)
{
    const Value &tests = request.tokenData.value(u"tests");
    if (tests.isNull())
        return;
    if (!tests.isList())
        refuse(ActionErrorCode::InvalidArgument, BillingText::testLineInvalid);
    for (const Value &line : tests.list()) {
        if (!line.isMap() || !line[u"testName"].isText()
            || line[u"testName"].text().trimmed().isEmpty())
            refuse(ActionErrorCode::InvalidArgument, BillingText::testLineInvalid);
        qint64 paise = 0;
        try {
            paise = moneyToPaise(line[u"price"], u"Test price"_s);
        } catch (const StateError &error) {
            refuse(ActionErrorCode::InvalidArgument, error.message());
        }
        // Compared by subtraction so that the sum is never formed beyond the limit: with 100 paise
        // of room left, a line of 100 still passes and one of 101 is refused.
        if (paise > kMaxMoneyPaise - request.diagnosticPaise)
            refuse(ActionErrorCode::InvalidArgument, BillingText::testLineInvalid);
        request.diagnosticPaise += paise;
        // The line is rebuilt from its two checked entries, so anything else the client put in it
        // is dropped, and the price is the same amount that went into the sum.
        request.tests.push_back(Value(ValueMap {{u"testName"_s, line[u"testName"].text().trimmed()},
                                                {u"price"_s, paiseToRupees(paise)}}));
    }
}

// Turns the payload into an IssueRequest or refuses it as an invalid argument. The validators
// throw ArgumentError or StateError, and both are translated here with their own message, so
// callers see only the action's refusals.
IssueRequest checkedIssueRequest(const ValueMap &payload)
{
    IssueRequest request;
    try {
        validateQueueOwnerId(textOr(payload.value(u"businessId")));
        request.businessId = payload.value(u"businessId").text();
        const Value &key = payload.value(u"idempotencyKey");
        const Value &visitor = payload.value(u"visitorBooking");
        const Value &tokenData = payload.value(u"tokenData");
        const Value &expected = payload.value(u"expectedPatientAddress");
        // The address may be left out, but once the entry is present it must be text: an explicit
        // null is refused. `visitorBooking` has no default and must be a real boolean.
        if (!key.isText() || !isValidIdempotencyKey(key.text()) || !visitor.isBool()
            || !tokenData.isMap()
            || (payload.contains(u"expectedPatientAddress"_s) && !expected.isText()))
            throw ArgumentError(QueueText::bookingInvalid);
        request.visitorBooking = visitor.isTrue();
        // From here on this map is used instead of the raw payload, so the fields that are checked
        // are the ones later copied to the token.
        request.tokenData = allowedTokenFields(tokenData.map(), request.visitorBooking);
        validateTokenData(request.tokenData, request.visitorBooking);
        if (expected.isText())
            request.expectedPatientAddress = expected.text();
    } catch (const ArgumentError &error) {
        refuse(ActionErrorCode::InvalidArgument, error.message());
    } catch (const StateError &error) {
        refuse(ActionErrorCode::InvalidArgument, error.message());
    }
    if (!request.visitorBooking) {
        // The id names a document below the business's own register.
        try {
            PatientSchema::checkPatientId(request.tokenData.value(u"patientId").text());
        } catch (const ArgumentError &error) {
            refuse(ActionErrorCode::InvalidArgument, error.message());
        }
    }
    checkTestLines(request);
    // Both flags are optional. An absent one passes, but a null counts as present and is refused.
    for (QStringView flag : {u"isVip", u"isEmergency"}) {
        if (const Value *value = request.tokenData.find(flag); value && !value->isBool())
            refuse(ActionErrorCode::InvalidArgument, QueueText::bookingInvalid);
    }
    if (const Value *addedBy = request.tokenData.find(u"addedBy");
        addedBy && *addedBy != Value(u"Owner"_s) && *addedBy != Value(u"Staff"_s))
        refuse(ActionErrorCode::InvalidArgument, QueueText::bookingInvalid);
    return request;
}

// Compares the kind of booking asked for with the stored category: a visitor booking sent for a
// clinic gives true against false and is refused.
void checkProfile(const Value &profile, bool visitorBooking)
{
    if (const std::optional<QString> refusal = queueProfileRefusal(profile))
        refuse(ActionErrorCode::FailedPrecondition, *refusal);
    // A clinic's token always names a patient record and an office's never does.
    if (visitorBooking != BusinessCategory::usesVisitorWorkflow(profile[u"category"]))
        refuse(ActionErrorCode::FailedPrecondition, QueueText::bookingInvalid);
}

// Today's or tomorrow's India date; a console left open past midnight must not issue into
// yesterday's queue. The business id has passed the access check by now, so only the day can
// be refused here.
QueueDay queueDayOf(const ValueMap &payload, Timestamp now)
{
    const QueueDay day
        = requestedDay(payload, ActionErrorCode::FailedPrecondition, QueueText::dateChanged);
    // With `now` on 10 March in India, 10 and 11 March pass while 9 and 12 March are refused.
    if (day.date() != businessDate(now) && day.date() != businessDate(now, 1))
        refuse(ActionErrorCode::FailedPrecondition, QueueText::dateChanged);
    return day;
}

// The patient the counter chose, as the token request names it; none when a detail is not
// text, so that it cannot match any record.
std::optional<PatientSelection>
requestedPatient(const ValueMap &tokenData, const QString &businessId, const QString &patientId)
{
    const Value &name = tokenData.value(u"customerName");
    const Value &phone = tokenData.value(u"customerPhone");
    const Value &age = tokenData.value(u"age");
    const Value &gender = tokenData.value(u"gender");
    // Only the age may be missing, and it is then compared as an empty text. The address is not
    // part of this selection; issueCounterToken compares it separately.
    if (!name.isText() || !phone.isText() || !(age.isNull() || age.isText()) || !gender.isText())
        return std::nullopt;
    return PatientSelection(businessId, patientId, name.text(), phone.text(),
                            age.isText() ? age.text() : QString(), gender.text(), {}, {});
}

BillingSnapshot billFor(const IssueRequest &request, const Value &profile, const Value &patient,
                        QDate queueDate)
{
    return counterTokenBill(profile, request.visitorBooking, request.tests, request.diagnosticPaise,
                            patient, queueDate);
}

// The counter as every reader takes it, and room for one more number that they still read.
std::optional<qint64> issuedCount(std::optional<qint64> issued)
{
    // The next number is this count plus one, so a count already at kMaxJsonInteger is treated
    // like a damaged one, while kMaxJsonInteger - 1 still yields a last valid number.
    if (!issued || *issued >= kMaxJsonInteger)
        return std::nullopt;
    return issued;
}

} // namespace

// Chooses the bill by precedence: a visitor booking stays a visitor's bill even with test lines,
// and tests take precedence over the consultation. The fee settings are read only in the last
// case, so unreadable fees do not stop a visitor's or a diagnostic token.
BillingSnapshot counterTokenBill(const Value &profile, bool visitorBooking, const ValueList &tests,
                                 qint64 diagnosticPaise, const Value &patient, QDate queueDate)
{
    TokenBillInputs inputs;
    inputs.tests = tests;
    inputs.diagnosticPaise = diagnosticPaise;
    if (visitorBooking) {
        inputs.kind = BillingKind::visitor;
    } else if (!tests.empty()) {
        inputs.kind = BillingKind::diagnostic;
    } else {
        try {
            const BillingSettings settings = BillingSettings::fromMap(profile);
            inputs.baseConsultationPaise = settings.consultationFeePaise();
            inputs.followUpDays = settings.followUpDays();
        } catch (const StateError &) {
            refuse(ActionErrorCode::FailedPrecondition, kFeesUnreadable);
        }
    }
    try {
        return tokenBill(inputs, patient, queueDate);
    } catch (const StateError &error) {
        // The caller's amounts have been checked by now, so a failure here is reported as internal
        // and not as a mistake in the request.
        refuse(ActionErrorCode::Internal, error.message());
    }
}

TokenIssuer tokenIssuerOf(const Value &profile)
{
    return {.businessName = profile[u"businessName"],
            .ownerName = profile[u"name"],
            .doctorDegree = profile[u"doctorDegree"],
            .doctorRegistrationNumber = profile[u"doctorRegistrationNumber"],
            .professionalDesignation = profile[u"professionalDesignation"]};
}

// Takes the count plus one and probes that token's document before writing: with totalIssued at 7
// it reads token 8, and only if that is free does it store 8 as the new count. `queue` must have
// been read in this same transaction, and the caller must not have written yet, because Firestore
// transactions need their reads before their writes. The token itself is left for the caller to
// write.
QCoro::Task<std::optional<qint64>> allocateTokenNumber(Transaction transaction,
                                                       std::shared_ptr<const Firestore> store,
                                                       QueueDay day, DocumentSnapshot queue,
                                                       Value profile)
{
    const QueueDocument queueFields = QueueDocument::fromSnapshot(queue);
    const QString dateKey = day.key();
    if (queue.exists() && !queueFields.belongsTo(day.businessId(), dateKey))
        refuse(ActionErrorCode::FailedPrecondition, QueueSchema::inconsistentMessage);
    // A queue that does not exist yet counts as zero issued, so its first token gets number 1.
    const std::optional<qint64> issued
        = queue.exists() ? issuedCount(queueFields.totalIssued()) : std::optional<qint64>(0);
    if (!issued)
        refuse(ActionErrorCode::FailedPrecondition, QueueSchema::counterInvalidMessage);
    const qint64 number = *issued + 1;
    const DocumentReference queueRef = store->doc(day.path());
    auto readingToken = transaction.get(store->doc(TokenSchema::path(day.id(), number)));
    const DocumentSnapshot existing = co_await readingToken;
    if (existing.exists()) {
        // Another counter may have issued this number since the queue was read; then the
        // queue reads differently now and this attempt runs again on fresh reads.
        auto rereadingQueue = transaction.get(queueRef);
        // The snapshot is dropped; the read matters only for what readsChanged then reports.
        co_await rereadingQueue;
        if (transaction.readsChanged())
            co_return std::nullopt;
        // Otherwise the counter lags behind the tokens written; issuing over one would
        // destroy a patient's token.
        refuse(ActionErrorCode::FailedPrecondition, QueueSchema::counterInvalidMessage);
    }
    if (queue.exists()) {
        // A merge of this one field, so that the queue's current token, completed count and status
        // stay as they are.
        transaction.set(queueRef, Value(ValueMap {{u"totalIssued"_s, number}}), SetOptions {true});
    } else {
        // Nobody opens tomorrow's queue before its first token booked ahead.
        ValueMap opened = queueMetadata(day.businessId(), dateKey, profile);
        opened.insert(u"currentToken"_s, 0);
        // This is 1 here, since a missing queue started from zero. The queue is thus created with
        // its first token already counted.
        opened.insert(u"totalIssued"_s, number);
        opened.insert(u"completedTokens"_s, 0);
        opened.insert(u"status"_s, QueueStatus::active.toString());
        transaction.set(queueRef, Value(opened));
    }
    co_return number;
}

QCoro::Task<ValueMap> issueCounterToken(ActionRequest request)
{
    // The id is taken as it came; checkedIssueRequest validates the same entry afterwards, once
    // the caller is known to control the business.
    auto authorising = authoriseQueueControl(request, textOr(request.payload.value(u"businessId")));
    const BusinessActionCaller caller = co_await authorising;
    const IssueRequest issue = checkedIssueRequest(request.payload);
    const Value profile = caller.businessProfile;
    checkProfile(profile, issue.visitorBooking);
    const QueueDay day = queueDayOf(request.payload, request.now);
    const QDate queueDate = day.date();
    const QString dateKey = day.key();

    Transaction transaction = *request.transaction;
    const QString queueId = day.id();
    const DocumentReference queueRef = request.store->doc(day.path());
    std::optional<DocumentReference> patientRef;
    Value patient;
    if (!issue.visitorBooking) {
        patientRef = request.store->doc(
            PatientSchema::path(issue.businessId, issue.tokenData.value(u"patientId").text()));
        auto readingPatient = transaction.get(*patientRef);
        const DocumentSnapshot snapshot = co_await readingPatient;
        // A missing record stays null and is refused as gone further down. A visitor booking also
        // leaves `patient` null, but there no record is expected.
        patient = snapshot.exists() ? snapshot.data() : Value();
    }
    auto readingQueue = transaction.get(queueRef);
    const DocumentSnapshot queue = co_await readingQueue;

    const QueueDocument queueFields = QueueDocument::fromSnapshot(queue);
    // Only an existing queue can be closed; one not opened yet passes and is created by
    // allocateTokenNumber.
    if (queue.exists() && queueFields.isClosed())
        refuse(ActionErrorCode::FailedPrecondition, u"This queue is closed."_s);

    std::optional<QString> mergedAddress;
    if (patientRef) {
        const QString patientId = issue.tokenData.value(u"patientId").text();
        const PatientSelection stored
            = requireReadablePatient(patient, issue.businessId, patientId);
        const std::optional<PatientSelection> requested
            = requestedPatient(issue.tokenData, issue.businessId, patientId);
        // The record may have been edited after the counter chose the patient. Refusing here keeps
        // a token from carrying details that differ from the register.
        if (!requested || !stored.sameDetailsAs(*requested))
            refuse(ActionErrorCode::FailedPrecondition, BookingText::patientChanged);
        const QString storedAddress = stored.address();
        const QString typed = issue.tokenData.value(u"address").text().trimmed();
        // The typed address replaces the stored one only if the counter saw the current one. With
        // "A Road" expected and stored, typing "B Road" records a change; if the store meanwhile
        // says "C Road" the request is refused, and typing "A Road" again leaves nothing to write.
        if (issue.expectedPatientAddress) {
            if (issue.expectedPatientAddress->trimmed() != storedAddress)
                refuse(ActionErrorCode::FailedPrecondition, BookingText::addressChanged);
            if (typed != storedAddress)
                mergedAddress = typed;
        }
    }

    // The bill first: nothing below may refuse once the queue's side is written.
    const BillingSnapshot bill = billFor(issue, profile, patient, queueDate);
    auto allocating = allocateTokenNumber(transaction, request.store, day, queue, profile);
    const std::optional<qint64> allocated = co_await allocating;
    // Nothing has been written at this point, so the empty reply only ends this attempt.
    if (!allocated)
        co_return ValueMap {};
    const qint64 number = *allocated;

    TokenDocument token;
    token.setTokenNumber(number);
    token.setStatus(TokenStatus::waiting);
    token.setBusinessId(issue.businessId);
    token.setQueueDate(dateKey);
    // A placeholder that the store replaces with its own time when the write is committed.
    token.setTimestamp(FieldValue::serverTimestamp());
    token.setBill(bill);
    token.setCategory(BusinessCategory::normalize(profile[u"category"]));
    token.setPaymentStatus(u"unpaid");
    token.setBookedByCustomer(false);
    token.setRequestFields(issue.tokenData);
    token.setQueueId(queueId);
    token.setIssuer(tokenIssuerOf(profile));

    // Replaces the whole document, which cannot destroy a token because allocateTokenNumber found
    // this path empty in the same transaction.
    transaction.set(request.store->doc(TokenSchema::path(queueId, number)), token.toValue());
    // `mergedAddress` is set only inside the patient branch, so `patientRef` holds a value here.
    if (mergedAddress)
        transaction.set(*patientRef,
                        Value(ValueMap {{u"address"_s, *mergedAddress},
                                        {u"updatedAt"_s, FieldValue::serverTimestamp()}}),
                        SetOptions {true});

    co_return ValueMap {{u"tokenNumber"_s, number}, {u"data"_s, token.toValue()}};
}

namespace {

// Names the owner of an idempotency key. The access check is awaited only for its refusal, and the
// caller it returns is dropped because the key belongs to the business and not to one person.
QCoro::Task<QString> businessOfRequest(ActionRequest request)
{
    const QString businessId = textOr(request.payload.value(u"businessId"));
    auto authorising = authoriseQueueControl(request, businessId);
    co_await authorising;
    co_return businessId;
}

} // namespace

void addIssueCounterToken(ActionRegistry &registry)
{
    ActionOptions options;
    options.idempotencyKeyField = u"idempotencyKey"_s;
    options.keyReusedMessage = kTokenKeyReused;
    // Counters of one business share its requests: a retry from another counter of the same
    // clinic recovers the token, and a caller who lost access recovers nothing.
    options.keyOwner = [](ActionRequest request) { return businessOfRequest(std::move(request)); };
    registry.add(
        ActionEndpoint::SecurityApi, u"issueCounterToken"_s,
        [](ActionRequest request) { return issueCounterToken(std::move(request)); }, options);
}

} // namespace parvelo
