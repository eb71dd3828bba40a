/*
 * Copies a visit's prescription from its queue token into the feed document that medical stores
 * read, in two phases of one Firestore transaction. prepare() reads the owner's profile and the
 * present feed document; write() checks the token against them and replaces the document. The
 * revision decides the outcome: a lower one than stored is refused, an equal one must match what
 * is shared, a higher one is written. publishSaved() runs both phases in its own transaction,
 * after checking that the token and the visit record still hold the revision about to be printed.
 */
#include "services/pharmacy/pharmacy_publisher.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/consultation/encounter_rules.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/id_token_source.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;
namespace Feed = PharmacyFeedSchema::Field;

const QString kOnlyOwner = u"Only the doctor can share a prescription with medicals."_s;
const QString kClinicChanged = u"Clinic access changed. Reopen the clinic before sharing."_s;
const QString kSharedNeedsReview
    = u"The shared prescription needs review. Please contact support."_s;
const QString kMismatch = u"The saved prescription does not match this clinic and visit."_s;
const QString kNewerShared = u"A newer prescription was shared. Reopen this visit."_s;
const QString kMedicines
    = u"Review the prescription before sharing with medicals (up to 100 medicines)."_s;
const QString kNoPatient = u"The prescription has no verified patient."_s;
const QString kOtherVisit = u"The shared prescription belongs to a different patient or visit."_s;
// For an equal revision with other content; kNewerShared is for a lower revision.
const QString kDiffer
    = u"The saved and shared prescriptions differ. Reopen and save a new revision before printing."_s;
const QString kNotSaved = u"Save this prescription before sharing it."_s;
const QString kChangedBeforePrinting
    = u"The saved prescription changed. Reopen it before printing."_s;
const QString kSavedNeedsReview = u"The saved prescription needs review before sharing."_s;

// Takes its arguments by value so that they live in the coroutine's frame: references or lambda
// captures could be gone when it resumes after an await.
QCoro::Task<void> publishSavedIn(Transaction transaction, PharmacyPublisher publisher,
                                 DocumentReference tokenRef, DocumentReference visitRef,
                                 TokenAddress address, qint64 encounterRevision, QString patientId,
                                 QString encounterId)
{
    const QString businessId = address.day().businessId();
    const QString queueId = address.day().id();
    const qint64 tokenNumber = address.number();
    // This read and the ones in prepare() must all come before write(), since Firestore refuses a
    // read that follows a write in the same transaction.
    auto reading = transaction.getAll({tokenRef, visitRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    auto preparing = publisher.prepare(transaction, businessId, encounterId);
    const PharmacyPublication publication = co_await preparing;

    const DocumentSnapshot &token = read.at(0);
    const DocumentSnapshot &visit = read.at(1);
    namespace V = VisitRecordSchema::Field;
    // Token and visit record must both still show the patient and revision the caller is about to
    // print. If revision 3 is open while revision 4 has been saved elsewhere, 4 differs from 3 and
    // the refusal comes before the feed is touched.
    if (!token.exists() || token[u"patientId"] != Value(patientId)
        || token[u"encounterRevision"] != Value(encounterRevision)
        || tokenNumberOf(token.data()) != tokenNumber || !isVisitStatus(token[u"status"])
        || !visit.exists() || visit[V::businessId] != Value(businessId)
        || visit[V::patientId] != Value(patientId) || visit[V::queueId] != Value(queueId)
        || visit[V::tokenNumber] != Value(tokenNumber)
        || visit[V::revision] != Value(encounterRevision) || !visit[V::tokenSnapshot].isMap())
        throw StateError(kChangedBeforePrinting);
    // The copy kept in the visit record is shared, not the live token. Its own patient and
    // revision are checked too, because the record's outer fields matching says nothing about the
    // copy inside it.
    const Value saved = visit[V::tokenSnapshot];
    if (saved[u"patientId"] != Value(patientId)
        || saved[u"encounterRevision"] != Value(encounterRevision))
        throw StateError(kSavedNeedsReview);
    publisher.write(transaction, publication, address.day(), saved);
}

} // namespace

PharmacyPublisher::PharmacyPublisher(Firestore &firestore, CurrentUid currentUid)
    : _firestore(&firestore)
    , _currentUid(std::move(currentUid))
{ }

PharmacyPublisher PharmacyPublisher::firebase(Firestore &firestore, const IdTokenSource &auth)
{
    return PharmacyPublisher(firestore, [&auth] { return auth.currentUid(); });
}

void PharmacyPublisher::requireOwner(const QString &businessId) const
{
    // An empty function counts as nobody signed in; calling it would throw std::bad_function_call
    // instead of the refusal.
    const std::optional<QString> uid = _currentUid ? _currentUid() : std::nullopt;
    if (!uid || uid->isEmpty() || *uid != businessId)
        throw StateError(kOnlyOwner);
}

DocumentReference PharmacyPublisher::reference(const QString &businessId,
                                               const QString &encounterId) const
{
    return _firestore->doc(
        PharmacyFeedSchema::path(_identifier(businessId), _identifier(encounterId)));
}

QCoro::Task<PharmacyPublication>
PharmacyPublisher::prepare(Transaction transaction, QString businessId, QString encounterId) const
{
    // Copies: the publisher may go while the reads are out.
    const PharmacyPublisher self = *this;
    self.requireOwner(businessId);
    // The ids become document paths, so they are checked before anything is read.
    const DocumentReference feed = self.reference(businessId, encounterId);
    // Keep this after reference(), which has already put businessId through the identifier rule;
    // the raw id is used here.
    const DocumentReference owner = self._firestore->doc(UserSchema::path(businessId));
    auto reading = transaction.getAll({owner, feed});
    const std::vector<DocumentSnapshot> read = co_await reading;
    // Asked again because another user may have signed in while the reads were awaited. write()
    // asks once more for the same reason.
    self.requireOwner(businessId);

    const DocumentSnapshot &profile = read.at(0);
    if (!profile.exists() || profile[u"role"] != Value(u"owner"_s)
        || profile[u"status"] != Value(u"active"_s))
        throw StateError(kClinicChanged);
    const DocumentSnapshot &existing = read.at(1);
    if (!existing.exists())
        co_return PharmacyPublication {feed, profile.data(), std::nullopt};
    // write() builds on these fields: it would count a revision that is not an integer as 0 and
    // overwrite the document, and it carries firstSharedAt over as found.
    if (existing[Feed::businessId] != Value(businessId)
        || existing[Feed::encounterId] != Value(encounterId) || !existing[Feed::revision].isInt()
        || existing[Feed::firstSharedAt].isNull())
        throw StateError(kSharedNeedsReview);
    co_return PharmacyPublication {feed, profile.data(), existing.data()};
}

void PharmacyPublisher::write(Transaction &transaction, const PharmacyPublication &publication,
                              const QueueDay &day, const Value &token) const
{
    const QString &businessId = day.businessId();
    const QString queueId = day.id();
    requireOwner(businessId);

    const std::optional<qint64> number = tokenNumberOf(token);
    const std::optional<qint64> revision = token[u"encounterRevision"].toInt();
    const QString id = publication.reference.id();
    const QString date = day.key();
    // Ties the publication, the day and the token to one visit: the prepared document's id must
    // equal the id derived from queue and number, so a token of another visit cannot land in it.
    // The emptiness tests come first because the later ones dereference.
    if (!number || !revision || *revision < 1 || id != encounterId(queueId, *number)
        || token[u"businessId"] != Value(businessId) || token[u"encounterId"] != Value(id))
        throw StateError(kMismatch);

    const Value existing = publication.existing.value_or(Value());
    // 0 stands for never shared and lies below the lowest valid revision, 1, so a first share
    // passes both comparisons. With 4 stored, revision 3 is refused, 4 is compared and 5 is
    // written.
    const qint64 stored = publication.existing ? existing[Feed::revision].toInt().value_or(0) : 0;
    if (*revision < stored)
        throw StateError(kNewerShared);

    const Value &medicines = token[u"prescribedMedicines"];
    if (!isShareableMedicineList(medicines))
        throw StateError(kMedicines);
    // Tested before the identifier rule so that a missing patient gets its own message.
    if (!token[u"patientId"].isText())
        throw StateError(kNoPatient);
    const QString patientId = _identifier(token[u"patientId"]);

    // Comes before the equal-revision branch, so a newer revision cannot move the document to
    // another patient or token either.
    if (publication.existing
        && (existing[Feed::patientId] != Value(patientId)
            || existing[Feed::queueId] != Value(queueId)
            || existing[Feed::tokenNumber] != Value(*number)))
        throw StateError(kOtherVisit);

    const ValueMap patient = pharmacyFeedPatientTexts(token);
    if (*revision == stored) {
        // The same revision is already shared: it must be this very prescription.
        bool same = existing[Feed::medicines] == medicines;
        // Clinic texts are left out of the comparison: a clinic that changed its details can still
        // reprint, and the feed keeps the old details until a higher revision is written.
        for (const auto &[key, value] : patient)
            same = same && existing[key] == value;
        if (!same)
            throw StateError(kDiffer);
        // Returning without a write also leaves updatedAt as it was.
        return;
    }

    // Taken from the profile read in this transaction, not from the token.
    const ValueMap clinic = pharmacyFeedClinicTexts(publication.ownerData);
    ValueMap document;
    document.insert(Feed::schemaVersion.toString(), PharmacyFeedSchema::schemaVersion);
    document.insert(Feed::businessId.toString(), businessId);
    document.insert(Feed::encounterId.toString(), id);
    document.insert(Feed::queueId.toString(), queueId);
    document.insert(Feed::date.toString(), date);
    document.insert(Feed::tokenNumber.toString(), *number);
    document.insert(Feed::patientId.toString(), patientId);
    for (const auto &[key, value] : patient)
        document.insert(key, value);
    for (const auto &[key, value] : clinic)
        document.insert(key, value);
    document.insert(Feed::medicines.toString(), medicines);
    document.insert(Feed::revision.toString(), *revision);
    // The set replaces the whole document, so the first sharing time must be carried over here or
    // a second share would lose it.
    document.insert(Feed::firstSharedAt.toString(),
                    publication.existing ? existing[Feed::firstSharedAt]
                                         : FieldValue::serverTimestamp());
    document.insert(Feed::updatedAt.toString(), FieldValue::serverTimestamp());
    transaction.set(publication.reference, Value(std::move(document)));
}

TokenAddress PharmacyPublisher::savedAddress(const QString &businessId, const Value &token)
{
    const QString queueId = _identifier(token[u"queueId"]);
    const std::optional<qint64> number = tokenNumberOf(token);
    const std::optional<QueueDay> day = QueueDay::ofBusiness(queueId, businessId);
    if (!day || !number || *number < 1)
        throw StateError(kNotSaved);
    return TokenAddress(*day, *number);
}

QCoro::Task<void> PharmacyPublisher::publishSaved(TokenAddress address, qint64 encounterRevision,
                                                  QString patientId) const
{
    const PharmacyPublisher self = *this;
    const QString businessId = address.day().businessId();
    const QString queueId = address.day().id();
    const qint64 tokenNumber = address.number();
    self.requireOwner(businessId);
    // Called only for its refusal: patientId goes into the visit's path below.
    _identifier(patientId);
    if (tokenNumber < 1 || encounterRevision < 1)
        throw StateError(kNotSaved);
    const QString visitId = encounterId(queueId, tokenNumber);
    const DocumentReference tokenRef
        = self._firestore->doc(TokenSchema::path(queueId, tokenNumber));
    const DocumentReference visitRef
        = self._firestore->doc(VisitRecordSchema::path(businessId, patientId, visitId));
    // Firestore may run the function again after a conflict, so it passes copies of its captures
    // and moves none; each run then starts from the same values and reads afresh.
    auto running = self._firestore->runTransaction<void>([=](Transaction transaction) {
        return publishSavedIn(transaction, self, tokenRef, visitRef, address, encounterRevision,
                              patientId, visitId);
    });
    co_await running;
}

QString PharmacyPublisher::_identifier(const Value &value)
{
    return pharmacyFeedIdentifier(value);
}

QString PharmacyPublisher::_text(const Value &value, int max, bool required)
{
    return pharmacyFeedText(value, max, required);
}

} // namespace parvelo
