/*
 * Finds, creates and re-reads the patient records of a business, building document paths through
 * two static helpers that check the ids first. A caller either picks a record from findByPhone()
 * and has it confirmed by verify(), or takes an id from newPatientId() and passes it to create().
 * Because that id is fixed before the write, repeating create() meets the same document instead of
 * adding a second patient. Both create() and verify() rely on sameDetailsAs() to decide whether a
 * stored record is still the person meant.
 */
#include "services/booking/patient/patient_identity_service.h"

#include "models/accounts/phone_number.h"
#include "models/booking/booking_texts.h"
#include "models/booking/patient_schema.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <algorithm>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kTooMany = u"Too many patient records use this number. Ask the clinic to review "
                         u"them before booking."_s;
const QString kIdentityInUse
    = u"This patient identity is already in use. Search and select the patient again."_s;

// The record as `create` stores it: every typed text trimmed but the gender.
PatientSelection recordToStore(const PatientSelection &selection)
{
    const QString address = selection.address().trimmed();
    return PatientSelection(selection.businessId(), selection.patientId(),
                            selection.name().trimmed(), selection.phone().trimmed(),
                            selection.age().trimmed(), selection.gender(), address, address);
}

// The parameters are taken by value because the coroutine still uses them after its await, when
// the lambda call that started it has already returned.
QCoro::Task<PatientSelection>
createInTransaction(Transaction transaction, DocumentReference reference, PatientSelection record)
{
    // The read belongs to the transaction: if another counter creates the same id before the
    // commit, Firestore runs the function again and that run finds the record.
    auto reading = transaction.get(reference);
    const DocumentSnapshot snapshot = co_await reading;
    if (!snapshot.exists()) {
        ValueMap data = record.toPatientData();
        // The server fills in both times, so they do not depend on the clock of the counter.
        data.insert(PatientSchema::Field::createdAt.toString(), FieldValue::serverTimestamp());
        data.insert(PatientSchema::Field::updatedAt.toString(), FieldValue::serverTimestamp());
        transaction.set(reference, Value(std::move(data)));
        co_return record;
    }
    const PatientSelection stored
        = PatientSelection::fromData(record.businessId(), record.patientId(), snapshot.data());
    // A retry after a lost answer finds its own record; anything else is another person.
    if (!stored.sameDetailsAs(record))
        throw StateError(kIdentityInUse);
    // An empty typed address must not blank the stored one in the result, so the stored record is
    // then returned as it is.
    co_return record.address().isEmpty() ? stored : stored.withAddress(record.address());
}

} // namespace

CollectionReference PatientIdentityService::patientsCollection(const Firestore &firestore,
                                                               const QString &businessId)
{
    PatientSchema::checkBusinessId(businessId);
    return firestore.collection(PatientSchema::collectionPath(businessId));
}

DocumentReference PatientIdentityService::patientReference(const Firestore &firestore,
                                                           const QString &businessId,
                                                           const QString &patientId)
{
    PatientSchema::checkPatientId(patientId);
    PatientSchema::checkBusinessId(businessId);
    return firestore.doc(PatientSchema::path(businessId, patientId));
}

QCoro::Task<QList<PatientSelection>> PatientIdentityService::findByPhone(QString businessId,
                                                                         QString phone) const
{
    const QString number = phone.trimmed();
    if (!isValidPhone(number))
        throw ArgumentError(u"Enter a valid 10-digit mobile number."_s);
    // Asking for 51 tells a full number from an overfull one: 50 records are listed, while a 51st
    // fails the search, so no patient is silently left out of the list.
    const Query query
        = patientsCollection(*_firestore, businessId)
              .where(PatientSchema::Field::phone.toString(), WhereOp::isEqualTo, number)
              .limit(maxRecordsPerPhone + 1);
    // The cache could hide a record that another counter created a moment ago.
    auto reading = query.get(Source::Server);
    const QuerySnapshot snapshot = co_await reading;
    if (snapshot.size() > maxRecordsPerPhone)
        throw StateError(kTooMany);
    QList<PatientSelection> records;
    records.reserve(snapshot.size());
    for (const DocumentSnapshot &document : snapshot.docs())
        records.push_back(PatientSelection::fromData(businessId, document.id(), document.data()));
    std::sort(records.begin(), records.end(),
              [](const PatientSelection &a, const PatientSelection &b) {
                  // "Anil" and "anil" compare equal here and fall back to the patient id. Without
                  // that second key std::sort could list such records in a different order from
                  // one search to the next, as it is not stable.
                  const int byName = QString::compare(a.name().toLower(), b.name().toLower());
                  return byName != 0 ? byName < 0 : a.patientId() < b.patientId();
              });
    co_return records;
}

QCoro::Task<PatientSelection> PatientIdentityService::create(PatientSelection selection) const
{
    // Trimmed before validate(), so the rules judge the very text that is stored.
    const PatientSelection record = recordToStore(selection);
    record.validate();
    const DocumentReference reference
        = patientReference(*_firestore, record.businessId(), record.patientId());
    // The lambda holds its own copies because the transaction may call it more than once, and each
    // run must start from the same record.
    auto running = _firestore->runTransaction<PatientSelection>(
        [reference, record](Transaction transaction) {
            return createInTransaction(transaction, reference, record);
        });
    const PatientSelection created = co_await running;
    co_return created;
}

QCoro::Task<PatientSelection> PatientIdentityService::verify(PatientSelection selection) const
{
    selection.validate();
    const DocumentReference reference
        = patientReference(*_firestore, selection.businessId(), selection.patientId());
    auto reading = reference.get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    // A document that exists but holds no data is treated as gone too, before fromData() has to
    // parse it.
    if (!snapshot.exists() || snapshot.data().isNull())
        throw StateError(BookingText::patientRecordGone);
    const PatientSelection stored = PatientSelection::fromData(
        selection.businessId(), selection.patientId(), snapshot.data());
    if (!stored.sameDetailsAs(selection))
        throw StateError(BookingText::patientChanged);
    // Returns the stored record and not the argument, so whatever sameDetailsAs() does not compare
    // comes from the server.
    co_return stored;
}

QString PatientIdentityService::newPatientId(const QString &businessId) const
{
    // Calling doc() without a name makes the id locally, with no request to the server, so the
    // caller can keep it across retries of create().
    return patientsCollection(*_firestore, businessId).doc().id();
}

} // namespace parvelo
