/*
 * Loads, links, saves and corrects the consultation data of one queue token in Firestore. The
 * public coroutines check their arguments and copy what they need out of the service before they
 * first suspend; writes then run in a transaction through saveIn or updateDetailsIn. A save names
 * the revision its caller loaded: checkSave compares it with the stored one, and saveIn writes the
 * token and the visit record with the same next revision. loadToken relies on that agreement when
 * it returns a saved snapshot. A customer booking without a patient is refused by save, so
 * linkSelectedPatient has to come first for it.
 */
#include "services/consultation/encounter_service.h"

#include "models/billing/billing.h"
#include "models/booking/patient_schema.h"
#include "models/booking/patient_selection.h"
#include "models/business/business_clock.h"
#include "models/consultation/consultation_texts.h"
#include "models/consultation/encounter_rules.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/shell/live_source.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;
namespace Visit = VisitRecordSchema::Field;

const QString kPrescriptionNeedsReview = u"The saved prescription needs review."_s;
const QString kSaveFirst = u"Save this visit before printing it."_s;
const QString kSavedChanged
    = u"The saved prescription changed or is unavailable. Reopen this visit."_s;
const QString kNotLinked = u"The selected patient could not be linked. Reopen the visit."_s;
const QString kVisitChanged = u"This visit changed. Reopen it before saving treatment."_s;

// The save's checks, in the order they are made.
const QString kVisitUnavailable = u"This visit is unavailable in the selected clinic."_s;
const QString kAwaitingTests
    = u"This patient is awaiting tests. Return the patient to the queue before saving treatment."_s;
const QString kNotSavable = u"This visit was cancelled or is unavailable for saving."_s;
const QString kConfirmPatient
    = u"Confirm the selected patient before saving this visit. Reopen the prescription."_s;
const QString kFutureVisit = u"A future appointment cannot be saved as a completed visit yet."_s;
const QString kChangedElsewhere
    = u"This visit changed on another screen. Reopen it before saving."_s;
const QString kInconsistent = u"The saved visit is inconsistent. Please contact support."_s;
const QString kAnchorInvalid = u"The patient follow-up date is invalid. Please contact support."_s;

const QString kNameAndPhone = u"Enter a name and a valid 10-digit mobile number."_s;
const QString kAddress = u"Enter the patient address (up to 300 characters)."_s;
const QString kGender = u"Choose the patient gender."_s;
const QString kVisitGone = u"The visit no longer exists."_s;
const QString kIdentityFixed
    = u"This visit is linked to a patient. Its identity cannot be reassigned here."_s;

// Compares with ASCII digits on purpose: QChar::isDigit would also accept Devanagari and other
// Unicode digits, which would then be stored as the phone. The text must already be trimmed, since
// a space counts as one of the ten characters and fails.
bool isTenDigits(const QString &text)
{
    if (text.size() != 10)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

/// A prescription a reader can show: absent, or a list of texts.
void checkPrescribedMedicines(const Value &token)
{
    // An empty list passes, as does an absent field. A list with a single non-text entry is
    // refused as a whole rather than shown with that line left out.
    const Value &lines = token[u"prescribedMedicines"];
    if (lines.isNull())
        return;
    if (!lines.isList())
        throw StateError(kPrescriptionNeedsReview);
    for (const Value &line : lines.list()) {
        if (!line.isText())
            throw StateError(kPrescriptionNeedsReview);
    }
}

/// Everything one save needs, fixed before the transaction so that every attempt of it works
/// on the same request.
struct SaveRequest
{
    // The revision the caller's screen was prepared against, 0 for a visit never saved. It is
    // compared with the token's stored revision inside the transaction and is not itself written.
    qint64 savedRevision = 0;
    ValueList medicines;
    QString businessId;
    QString patientId;
    QString queueId;
    qint64 tokenNumber = 0;
    QString visitId;
    QString dateKey;
    QDate date;
    /// The queue's day, as the pharmacy feed names it.
    std::optional<QueueDay> day;
    // The start of the queue's business day, not the moment of saving. It becomes the visit
    // record's timestamp and the follow-up anchor, so two visits on one day carry equal values.
    Timestamp visitStart;
    DocumentReference queueRef;
    DocumentReference tokenRef;
    DocumentReference patientRef;
    DocumentReference visitRef;
};

// Checks 1 to 14 of a save over what the transaction read; the first that fails refuses it.
// Returns the token's saved revision.
qint64 checkSave(const SaveRequest &request, const DocumentSnapshot &queue,
                 const DocumentSnapshot &token, const DocumentSnapshot &patient,
                 const DocumentSnapshot &visit, Timestamp now)
{
    const Value &data = token.data();
    // The queue's clinic and date are compared only when the fields are present, so a queue
    // document without them is accepted. The token's own number must match the request, whatever
    // path it was read from.
    if (!queue.exists()
        || (queue.contains(u"businessId"_s) && queue[u"businessId"] != Value(request.businessId))
        || (queue.contains(u"date"_s) && queue[u"date"] != Value(request.dateKey))
        || !token.exists() || tokenNumberOf(data) != request.tokenNumber)
        throw StateError(kVisitUnavailable);
    // The patient's phone must equal the one on the token, so a phone corrected through
    // updateDetails also decides which patient record this save accepts.
    if (!patient.exists() || patient[u"businessId"] != Value(request.businessId)
        || patient[u"patientId"] != Value(request.patientId)
        || patient[u"phone"] != data[u"customerPhone"])
        throw StateError(ConsultationText::patientMismatch);
    // The parsed selection is dropped; the call matters for the ArgumentError it may throw.
    // Rethrowing it as a StateError keeps the text and gives the caller the same error type as the
    // other checks.
    try {
        PatientSelection::fromData(request.businessId, request.patientId, patient.data());
    } catch (const ArgumentError &error) {
        throw StateError(error.message());
    }
    if (requiresConsultationFeeFinalization(data))
        throw StateError(kFeeFinalizationFirst);
    if (TokenDocument::fromMap(data).isAwaitingTests())
        throw StateError(kAwaitingTests);
    if (!isVisitStatus(data[u"status"]))
        throw StateError(kNotSavable);
    // A token that already names a patient can be saved again only for that patient; moving it to
    // another one is refused here, before the revision is looked at.
    const Value &linked = data[u"patientId"];
    if (!linked.isNull() && linked != Value(request.patientId))
        throw StateError(ConsultationText::otherPatient);
    // Any one of the three booking marks is enough to refuse an unlinked token. A token with none
    // of them may go on, and saveIn then links it to the requested patient itself.
    if (linked.isNull()
        && (data[u"bookedByCustomer"].isTrue() || !data[u"customerUid"].isNull()
            || !data[u"bookingSource"].isNull()))
        throw StateError(kConfirmPatient);
    const qint64 revision = encounterRevision(data);
    // Compares calendar days of the business, not times: a visit dated today passes at any hour,
    // one dated tomorrow is refused.
    if (request.date > businessDate(now))
        throw StateError(kFutureVisit);
    // Optimistic locking. Two screens load revision 2; the first save stores 3, and the second,
    // still asking for 2, is refused instead of overwriting the first one's treatment.
    if (revision != request.savedRevision)
        throw StateError(kChangedElsewhere);
    // Token and visit record must tell the same story. With a record, its ids and revision have to
    // match the token's; without one, the token must be at revision 0. A token at revision 2 with
    // no record for this patient is therefore refused.
    if (visit.exists() ? (visit[Visit::businessId] != Value(request.businessId)
                          || visit[Visit::patientId] != Value(request.patientId)
                          || visit[Visit::queueId] != Value(request.queueId)
                          || visit[Visit::tokenNumber] != Value(request.tokenNumber)
                          || visit[Visit::revision] != Value(revision))
                       : revision != 0)
        throw StateError(kInconsistent);
    // The result is unused: parsing here lets a bill that fromMap rejects stop the save before any
    // write is queued. movesAnchor parses the same bill only after the token and record have been
    // set.
    if (!data[u"billing"].isNull())
        BillingSnapshot::fromMap(data[u"billing"]);
    // movesAnchor dereferences this value as a timestamp, so anything that is neither null nor a
    // timestamp has to be stopped here.
    const Value &lastCharged = patient[u"lastChargedVisitAt"];
    if (!lastCharged.isNull() && !lastCharged.isTimestamp())
        throw StateError(kAnchorInvalid);
    return revision;
}

// The follow-up window starts at the first charged visit; a re-save, a follow-up, a free
// visit or an older visit never moves it.
bool movesAnchor(const Value &token, const Value &patient, bool firstSave, Timestamp visitStart)
{
    if (!firstSave || token[u"billing"].isNull())
        return false;
    // A bill with a consultation amount of 0 paise, or one marked as a follow-up, leaves the
    // anchor where it is.
    const BillingSnapshot bill = BillingSnapshot::fromMap(token[u"billing"]);
    if (bill.consultationPaise() <= 0 || bill.isFollowUp())
        return false;
    // The comparison is strict. With an anchor at the start of 10 May, a visit of 10 May or 8 May
    // leaves it alone and one of 12 May moves it.
    const Value &lastCharged = patient[u"lastChargedVisitAt"];
    return lastCharged.isNull() || *lastCharged.toTimestamp() < visitStart;
}

QCoro::Task<Value> saveIn(Transaction transaction, SaveRequest request,
                          std::optional<PharmacyPublisher> publisher, const Clock *clock)
{
    // The snapshots come back in the order of these references, and the at(0) to at(3) below
    // depend on it. Changing one list means changing the other.
    auto reading = transaction.getAll(
        {request.queueRef, request.tokenRef, request.patientRef, request.visitRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    std::optional<PharmacyPublication> publication;
    // Has to stay ahead of the first set: a Firestore transaction takes its reads before its
    // writes. The publication is kept until the new token has been built.
    if (publisher) {
        auto preparing = publisher->prepare(transaction, request.businessId, request.visitId);
        publication = co_await preparing;
    }
    const DocumentSnapshot &queue = read.at(0);
    const DocumentSnapshot &token = read.at(1);
    const DocumentSnapshot &patient = read.at(2);
    const DocumentSnapshot &visit = read.at(3);
    const qint64 revision = checkSave(request, queue, token, patient, visit, clock->now());

    // Starts from all fields of the stored token, because the set below replaces the document
    // without merging. A field missing from this map would be deleted.
    ValueMap saved = token.data().map();
    // Must be taken before patientId is inserted, otherwise it would be true for every save.
    const bool hadPatient = !saved.value(u"patientId").isNull();
    saved.insert(u"businessId"_s, request.businessId);
    saved.insert(u"queueDate"_s, request.dateKey);
    saved.insert(u"patientId"_s, request.patientId);
    // Name, age and gender come from the patient record only when this save makes the link. A
    // token that was already linked keeps its own values, including an age or gender corrected
    // through updateDetails.
    if (!hadPatient) {
        saved.insert(u"customerName"_s, patient[u"name"]);
        saved.insert(u"age"_s, patient[u"age"]);
        saved.insert(u"gender"_s, patient[u"gender"]);
    }
    saved.insert(u"prescribedMedicines"_s, request.medicines);
    saved.insert(u"encounterId"_s, request.visitId);
    saved.insert(u"encounterRevision"_s, revision + 1);
    saved.insert(u"encounterSavedAt"_s, FieldValue::serverTimestamp());
    const Value newToken(saved);

    // Both dereferences hold because publication is filled under this same condition and save sets
    // the day on every request.
    if (publisher)
        publisher->write(transaction, *publication, *request.day, newToken);
    transaction.set(request.tokenRef, newToken);

    // The record keeps the prescription twice: as one text with a line per medicine, and as the
    // list itself. Two entries A and B give a text of two lines. text() fits here because save
    // puts only texts in the list.
    QStringList lines;
    for (const Value &line : request.medicines)
        lines.append(line.text());
    const Value &createdAt = visit[Visit::createdAt];
    ValueMap record;
    record.insert(Visit::schemaVersion.toString(), VisitRecordSchema::schemaVersion);
    record.insert(Visit::businessId.toString(), request.businessId);
    record.insert(Visit::patientId.toString(), request.patientId);
    record.insert(Visit::queueId.toString(), request.queueId);
    record.insert(Visit::tokenNumber.toString(), request.tokenNumber);
    record.insert(Visit::revision.toString(), revision + 1);
    record.insert(Visit::date.toString(), request.dateKey);
    record.insert(Visit::timestamp.toString(), request.visitStart);
    record.insert(Visit::patientName.toString(), patient[u"name"]);
    record.insert(Visit::medicines.toString(), lines.join(u'\n'));
    record.insert(Visit::prescribedMedicines.toString(), request.medicines);
    record.insert(Visit::isFollowUp.toString(), token[u"isFollowUp"].isTrue());
    record.insert(Visit::tokenSnapshot.toString(), newToken);
    // The record is replaced whole, so the first creation time has to be carried over by hand.
    // Server time is used when there is no record yet or its createdAt is null.
    record.insert(Visit::createdAt.toString(),
                  visit.exists() && !createdAt.isNull() ? createdAt
                                                        : FieldValue::serverTimestamp());
    record.insert(Visit::updatedAt.toString(), FieldValue::serverTimestamp());
    transaction.set(request.visitRef, Value(std::move(record)));

    // Judges by the token and patient as they were read, and takes a missing visit record as the
    // sign of a first save. The merge option limits the write to these three fields; without it
    // the rest of the patient document would be lost.
    if (movesAnchor(token.data(), patient.data(), !visit.exists(), request.visitStart))
        transaction.set(request.patientRef,
                        Value(ValueMap {{u"lastChargedVisitAt"_s, request.visitStart},
                                        {u"lastChargedQueueId"_s, request.queueId},
                                        {u"lastChargedTokenNumber"_s, request.tokenNumber}}),
                        SetOptions {true});
    co_return newToken;
}

QCoro::Task<void> updateDetailsIn(Transaction transaction, DocumentReference tokenRef,
                                  ValueMap changes)
{
    auto reading = transaction.get(tokenRef);
    const DocumentSnapshot token = co_await reading;
    if (!token.exists())
        throw StateError(kVisitGone);
    // Once a patient is linked, name and phone must equal the stored ones; age, gender and vitals
    // may still change. An unlinked token accepts a new name and phone.
    if (!token[u"patientId"].isNull()
        && (token[u"customerName"] != changes.value(u"customerName")
            || token[u"customerPhone"] != changes.value(u"customerPhone")))
        throw StateError(kIdentityFixed);
    // The merge leaves other token fields alone, encounterRevision included, so a prescription
    // already open elsewhere can still be saved. The visit record's tokenSnapshot is not updated
    // either: a reprint shows the details as of the last save.
    transaction.set(tokenRef, Value(std::move(changes)), SetOptions {true});
}

} // namespace

EncounterService::EncounterService(Firestore &firestore, const Clock &clock,
                                   std::optional<PharmacyPublisher> publisher,
                                   LinkPatient linkPatient)
    : _firestore(&firestore)
    , _clock(&clock)
    , _publisher(std::move(publisher))
    , _linkPatient(std::move(linkPatient))
{
    // Calling an empty std::function throws std::bad_function_call, so the member is filled here
    // and linkSelectedPatient can call it without a check.
    if (!_linkPatient)
        _linkPatient = [](ValueMap payload) {
            return SecureApi::call(u"linkConsultationPatient"_s, std::move(payload));
        };
}

QString EncounterService::encounterId(const QString &queueId, qint64 tokenNumber)
{
    // The namespace qualifier is needed: the bare name would find this member first and call
    // itself without end.
    return parvelo::encounterId(queueId, tokenNumber);
}

void EncounterService::_id(const QString &value)
{
    // A slash separates the segments of a Firestore path, so an id containing one would address a
    // different place. Surrounding spaces are ignored for the blank test only; the value is used
    // as given.
    if (value.trimmed().isEmpty() || value.contains(u'/'))
        throw StateError(ConsultationText::invalidIds);
}

qint64 EncounterService::revision(const Value &token)
{
    return encounterRevision(token);
}

bool EncounterService::requiresPatientLink(const Value &token)
{
    return parvelo::requiresPatientLink(token);
}

DocumentReference EncounterService::_token(const TokenAddress &token) const
{
    _id(token.day().businessId());
    if (token.number() <= 0)
        throw StateError(ConsultationText::otherClinic);
    return _firestore->doc(token.path());
}

QCoro::Task<Value> EncounterService::loadToken(TokenAddress address, bool requireSaved) const
{
    // Copied while the service still exists, since a QCoro task runs at once up to its first
    // suspension. After the first co_await only static members are called, and those need no
    // object.
    Firestore *firestore = _firestore;
    const DocumentReference tokenRef = _token(address);
    const QString businessId = address.day().businessId();
    const QString queueId = address.day().id();
    const qint64 tokenNumber = address.number();
    auto reading = tokenRef.get(Source::Server);
    const DocumentSnapshot token = co_await reading;
    if (!token.exists() || tokenNumberOf(token.data()) != tokenNumber)
        throw StateError(ConsultationText::tokenUnavailable);
    // Read even when no saved visit is required, so a token with an invalid revision is refused in
    // both modes.
    const qint64 saved = encounterRevision(token.data());
    checkPrescribedMedicines(token.data());
    if (!requireSaved)
        co_return token.data();

    const Value &patientId = token[u"patientId"];
    // Revision 0 means there is no saved visit to print, and without a patient id the path of the
    // visit record cannot be built.
    if (saved <= 0 || !patientId.isText())
        throw StateError(kSaveFirst);
    _id(patientId.text());
    const DocumentReference visitRef = firestore->doc(
        VisitRecordSchema::path(businessId, patientId.text(), encounterId(queueId, tokenNumber)));
    auto readingVisit = visitRef.get(Source::Server);
    const DocumentSnapshot visit = co_await readingVisit;
    // The record must belong to exactly this visit and carry the token's current revision. If the
    // token says 3 and the record 2, the snapshot is refused rather than printed as the latest
    // prescription.
    if (!visit.exists() || visit[Visit::businessId] != Value(businessId)
        || visit[Visit::patientId] != patientId || visit[Visit::queueId] != Value(queueId)
        || visit[Visit::tokenNumber] != Value(tokenNumber) || visit[Visit::revision] != Value(saved)
        || !visit[Visit::tokenSnapshot].isMap())
        throw StateError(kSavedChanged);
    co_return visit[Visit::tokenSnapshot];
}

QCoro::Task<Value> EncounterService::linkSelectedPatient(TokenAddress address, QString patientId,
                                                         Value token) const
{
    // A copy: the service may go while the back end answers.
    const EncounterService self = *this;
    // Called for its checks alone, so that a bad clinic id or number is refused before the back
    // end is asked.
    self._token(address);
    _id(patientId);
    if (!requiresPatientLink(token))
        co_return token;
    ValueMap payload = tokenActionPayload(
        TokenAddress::of(address.day().businessId(), address.day().id(), address.number()),
        ConsultationText::invalidIds);
    payload.insert(u"patientId"_s, patientId);
    auto linking = self._linkPatient(std::move(payload));
    const ValueMap reply = co_await linking;
    // Two separate confirmations: the reply must name the chosen patient, and so must the token
    // read again from the server. The second catches a token that differs from the reply by the
    // time it is reloaded.
    if (reply.value(u"patientId") != Value(patientId))
        throw StateError(kNotLinked);
    auto reloading = self.loadToken(address);
    const Value reloaded = co_await reloading;
    if (reloaded[u"patientId"] != Value(patientId))
        throw StateError(kVisitChanged);
    co_return reloaded;
}

QCoro::Task<Value> EncounterService::save(qint64 savedRevision, QStringList medicines,
                                          TokenAddress address, QString patientId) const
{
    Firestore *firestore = _firestore;
    const Clock *clock = _clock;
    const std::optional<PharmacyPublisher> publisher = _publisher;
    const QString businessId = address.day().businessId();
    const QString queueId = address.day().id();
    const qint64 tokenNumber = address.number();

    SaveRequest request;
    request.tokenRef = _token(address);
    _id(patientId);
    request.dateKey = address.day().key();
    request.date = address.day().date();
    request.visitStart = businessDayStart(request.date);
    // Entries of " A " and "   " leave the single line "A". If nothing remains, the visit is still
    // saved, with an empty list.
    for (const QString &line : medicines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            request.medicines.push_back(Value(trimmed));
    }
    request.savedRevision = savedRevision;
    request.businessId = businessId;
    request.patientId = patientId;
    request.queueId = queueId;
    request.tokenNumber = tokenNumber;
    request.day = address.day();
    request.visitId = encounterId(queueId, tokenNumber);
    request.queueRef = firestore->doc(QueueSchema::path(queueId));
    request.patientRef = firestore->doc(PatientSchema::path(businessId, patientId));
    request.visitRef
        = firestore->doc(VisitRecordSchema::path(businessId, patientId, request.visitId));

    // Firestore may run this function again when a document it read has changed, so it captures
    // copies and leaves request untouched. saveIn takes its parameters by value, which lets its
    // coroutine frame own them after the lambda has returned.
    auto running = firestore->runTransaction<Value>(
        [=](Transaction transaction) { return saveIn(transaction, request, publisher, clock); });
    const Value saved = co_await running;
    co_return saved;
}

QCoro::Task<void> EncounterService::updateDetails(TokenAddress address,
                                                  EncounterDetailsUpdate details) const
{
    Firestore *firestore = _firestore;
    const DocumentReference tokenRef = _token(address);
    const QString name = details.customerName.trimmed();
    const QString phone = details.customerPhone.trimmed();
    if (name.isEmpty() || !isTenDigits(phone))
        throw StateError(kNameAndPhone);
    // An address that is given must have 1 to 300 characters after trimming; none skips the check
    // and leaves the stored address alone.
    if (details.address
        && (details.address->trimmed().isEmpty() || details.address->trimmed().size() > 300))
        throw StateError(kAddress);
    if (!isPatientGender(details.gender))
        throw StateError(kGender);

    ValueMap changes;
    changes.insert(u"customerName"_s, name);
    changes.insert(u"customerPhone"_s, phone);
    changes.insert(u"age"_s, details.age.trimmed());
    changes.insert(u"gender"_s, details.gender);
    changes.insert(u"weight"_s, details.weight.trimmed());
    changes.insert(u"bp"_s, details.bp.trimmed());
    // Holds pointers into details, which lives in this coroutine's frame; they are used up before
    // the co_await.
    const std::pair<QString, const std::optional<QString> *> optional[] = {
        {u"address"_s, &details.address}, {u"pulse"_s, &details.pulse},
        {u"spo2"_s, &details.spo2},       {u"bloodSugar"_s, &details.bloodSugar},
        {u"rbs"_s, &details.rbs},
    };
    // None and blank differ: a pulse of none is left out and the merge keeps the stored value,
    // while a pulse of spaces is written as an empty text over it.
    for (const auto &[key, value] : optional) {
        if (*value)
            changes.insert(key, (*value)->trimmed());
    }
    auto running = firestore->runTransaction<void>(
        [=](Transaction transaction) { return updateDetailsIn(transaction, tokenRef, changes); });
    co_await running;
}

LiveSource<QuerySnapshot> EncounterService::recentVisits(QString businessId,
                                                         QString patientId) const
{
    Firestore *firestore = _firestore;
    // Captures the database pointer and the ids rather than this, so the source can be started
    // after the service is gone.
    return [firestore, businessId, patientId](SnapshotCallbacks<QuerySnapshot> callbacks) {
        // Sorted by the visit's day, not by when it was saved, so saving an old visit again does
        // not bring it to the top.
        const Query visits
            = firestore->collection(VisitRecordSchema::collectionPath(businessId, patientId))
                  .orderBy(Visit::timestamp.toString(), true)
                  .limit(5);
        return liveSource(visits, MetadataChanges::Include)(std::move(callbacks));
    };
}

} // namespace parvelo
