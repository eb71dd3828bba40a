/*
 * Loads a clinic's medicine catalogue and changes the availability of one medicine in it. Loading
 * reads the catalogue and the older list together within a time limit, and accepts only what the
 * server confirmed. A change is validated first, then runs in a transaction that reads the
 * catalogue, applies the change and writes the whole document back. The signed-in uid is captured
 * at the start of either task and compared again after waits, so a result never passes to another
 * login. For a medical store operator, the transaction also reads and judges the operator's
 * account and link.
 */
#include "services/consultation/clinic_medicine_catalog_store.h"

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/async/completion.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

using CurrentUid = FirestoreClinicMedicineCatalogStore::CurrentUid;

const QString kLoginChanged = u"लॉगिन बदल गया है। दवाई सूची फिर से खोलें।"_s;
const QString kAccessChanged = u"क्लिनिक एक्सेस बदल गया है। सूची फिर से खोलें।"_s;
const QString kNotConfirmed = u"दवाई सूची की ऑनलाइन पुष्टि नहीं हो सकी। फिर प्रयास करें।"_s;
const QString kLegacyMalformed = u"पुरानी दवाई सूची सही नहीं है।"_s;

// A missing callback, no user and an empty uid all count as signed out, so later code can rely on
// a uid that is not empty.
QString signedInUid(const CurrentUid &currentUid)
{
    const std::optional<QString> uid = currentUid ? currentUid() : std::nullopt;
    if (!uid || uid->isEmpty())
        throw StateError(kLoginChanged);
    return *uid;
}

void requireSameUser(const CurrentUid &currentUid, const QString &uid)
{
    if (signedInUid(currentUid) != uid)
        throw StateError(kLoginChanged);
}

// The login is judged before the access, so a changed user is reported as such even when
// `canContinue` would refuse too. An empty `canContinue` sets no further condition.
void checkAccess(const CurrentUid &currentUid, const QString &uid,
                 const std::function<bool()> &canContinue)
{
    requireSameUser(currentUid, uid);
    if (canContinue && !canContinue())
        throw StateError(kAccessChanged);
}

// Both flags must be clear: a cached snapshot may be out of date, and one with pending writes
// shows local changes that the server has not acknowledged.
bool confirmedByServer(const DocumentSnapshot &snapshot)
{
    return !snapshot.metadata().isFromCache && !snapshot.metadata().hasPendingWrites;
}

// A missing document or a null field is an empty list, but one entry that is not text refuses the
// whole list, so no name is dropped silently.
QStringList legacyNames(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return {};
    const Value medicines = snapshot[u"medicines"];
    if (medicines.isNull())
        return {};
    if (!medicines.isList())
        throw FormatError(kLegacyMalformed);
    QStringList names;
    for (const Value &entry : medicines.list()) {
        if (!entry.isText())
            throw FormatError(kLegacyMalformed);
        names.append(entry.text());
    }
    return names;
}

struct CatalogReads
{
    DocumentSnapshot catalog;
    DocumentSnapshot legacy;
};

// Both reads are started before either is awaited, so they run side by side.
QCoro::Task<CatalogReads> readTogether(DocumentReference catalog, DocumentReference legacy)
{
    auto readingCatalog = catalog.get(Source::Server);
    auto readingLegacy = legacy.get(Source::Server);
    CatalogReads reads;
    reads.catalog = co_await readingCatalog;
    reads.legacy = co_await readingLegacy;
    co_return reads;
}

QCoro::Task<ClinicMedicineCatalog> loadCatalog(Firestore *firestore, CurrentUid currentUid,
                                               TimerFactory *timers, QString businessId)
{
    const QString uid = signedInUid(currentUid);
    checkClinicMedicineCatalogBusinessId(businessId);
    // share() lets the same pair of reads be awaited twice: first against the time limit, then for
    // the result.
    auto reads = share(readTogether(firestore->doc(clinicMedicineCatalogPath(businessId)),
                                    firestore->doc(legacyMedicineListPath(businessId))));
    auto waiting = reads.waitFor(*timers, FirestoreClinicMedicineCatalogStore::loadTimeLimit);
    const bool inTime = co_await waiting;
    if (!inTime)
        throw ClinicMedicineCatalogTimeout();
    std::optional<CatalogReads> read = co_await reads;
    if (!read)
        throw ClinicMedicineCatalogTimeout();
    // Another user may have signed in while the reads ran; their result must not reach that user.
    requireSameUser(currentUid, uid);
    if (!confirmedByServer(read->catalog) || !confirmedByServer(read->legacy))
        throw StateError(kNotConfirmed);
    const QStringList legacy = legacyNames(read->legacy);
    std::optional<Value> data;
    if (read->catalog.exists())
        data = read->catalog.data();
    co_return ClinicMedicineCatalog::fromData(businessId, data, legacy);
}

// Everything one change needs, held by value so that each run of the transaction has its own copy.
// setAvailability() leaves the uid, the phone number and the operator documents empty, and
// changeCatalog() fills them in before the transaction starts.
struct CatalogChange
{
    CurrentUid currentUid;
    QString uid;
    std::function<bool()> canContinue;
    QString businessId;
    QString name;
    bool available = true;
    /// The number of the medical store operator making the change; none for the console.
    std::optional<QString> operatorPhone;
    /// The operator's account and link to the clinic, read with the catalogue.
    std::vector<DocumentReference> operatorDocuments;
};

// The screen's view of the operator's access may lag the server by a snapshot: the account
// and the link are judged again at the transaction's own read point.
void checkOperatorAccess(const DocumentSnapshot &account, const DocumentSnapshot &link,
                         const CatalogChange &change)
{
    namespace Field = PharmacyMembershipSchema::Field;
    const bool operates
        = account.exists() && isPharmacyOperatorAccount(PharmacyAccount::fromData(account.data()));
    // The link must exist, be active for this phone number and name this very clinic. The number
    // is dereferenced here, so call this only when `operatorPhone` is set.
    const bool linked = link.exists()
        && isActivePharmacyMembership(link.data(), *change.operatorPhone)
        && link[Field::businessId] == Value(change.businessId);
    if (!operates || !linked)
        throw StateError(kAccessChanged);
}

QCoro::Task<ClinicMedicineCatalog>
changeInTransaction(Transaction transaction, DocumentReference reference, CatalogChange change)
{
    // Checked on both sides of the read: the body may run again after a conflict, and the login or
    // access may change while the read is awaited.
    checkAccess(change.currentUid, change.uid, change.canContinue);
    // The order matters: the catalogue is read[0], the operator's account read[1] and the link
    // read[2], which is also the order changeCatalog() puts them in. For the console, read[0] is
    // the only one.
    std::vector<DocumentReference> documents {reference};
    documents.insert(documents.end(), change.operatorDocuments.begin(),
                     change.operatorDocuments.end());
    auto reading = transaction.getAll(std::move(documents));
    const std::vector<DocumentSnapshot> read = co_await reading;
    checkAccess(change.currentUid, change.uid, change.canContinue);
    if (change.operatorPhone)
        checkOperatorAccess(read[1], read[2], change);
    const DocumentSnapshot &snapshot = read[0];
    // The change starts from the catalogue document alone, with no names from the older list; a
    // document that does not exist gives no data.
    std::optional<Value> data;
    if (snapshot.exists())
        data = snapshot.data();
    const ClinicMedicineCatalog updated = ClinicMedicineCatalog::fromData(change.businessId, data)
                                              .setAvailability(change.name, change.available);
    // Written whole, never merged: the two lists are checked against each other as one piece.
    ValueMap document = updated.toData(change.businessId);
    // The server fills in this time when it commits. Neither stamp is part of the catalogue
    // returned to the caller.
    document.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
    document.insert(u"updatedByUid"_s, change.uid);
    transaction.set(reference, std::move(document));
    co_return updated;
}

QCoro::Task<ClinicMedicineCatalog>
changeCatalog(Firestore *firestore, CatalogChange change,
              std::optional<PharmacyReaderSession> pharmacySession)
{
    change.uid = signedInUid(change.currentUid);
    // The pharmacy session must belong to the user signed in now, or the operator's rights would
    // be judged for another account.
    if (pharmacySession && pharmacySession->pharmacyUid != change.uid)
        throw StateError(kLoginChanged);
    if (pharmacySession) {
        // The link's path is built from the phone number, so a session without one cannot prove
        // its access.
        if (!pharmacySession->phoneNumber)
            throw StateError(kAccessChanged);
        change.operatorPhone = pharmacySession->phoneNumber;
    }
    // The validated name replaces the typed one before the body copies `change`, and a refused
    // name or business id ends the task before any document is read.
    change.name = validateCatalogMedicine(change.name);
    checkClinicMedicineCatalogBusinessId(change.businessId);
    if (change.operatorPhone) {
        change.operatorDocuments = {
            firestore->doc(UserSchema::path(change.uid)),
            firestore->doc(
                PharmacyMembershipSchema::path(change.businessId, *change.operatorPhone)),
        };
    }
    checkAccess(change.currentUid, change.uid, change.canContinue);
    const DocumentReference reference
        = firestore->doc(clinicMedicineCatalogPath(change.businessId));
    // The body captures copies and passes a fresh copy of `change` on each run; moving it out
    // would leave a repeated run with empty values.
    std::function<QCoro::Task<ClinicMedicineCatalog>(Transaction)> body
        = [reference, change](Transaction transaction) {
              return changeInTransaction(std::move(transaction), reference, change);
          };
    auto running = firestore->runTransaction<ClinicMedicineCatalog>(std::move(body));
    // Once committed the change stands: reporting it as failed would have the caller retry a
    // write that is already done. A caller that moved on drops the result itself.
    ClinicMedicineCatalog updated = co_await running;
    co_return updated;
}

} // namespace

ClinicMedicineCatalogTimeout::ClinicMedicineCatalogTimeout()
    : UserFacingError(u"The medicine list did not load in time. Please retry."_s)
{ }

FirestoreClinicMedicineCatalogStore::FirestoreClinicMedicineCatalogStore(
    Firestore &firestore, CurrentUid currentUid, TimerFactory &timers,
    std::optional<PharmacyReaderSession> pharmacySession)
    : _firestore(&firestore)
    , _currentUid(std::move(currentUid))
    , _timers(&timers)
    , _pharmacySession(std::move(pharmacySession))
{ }

// The task gets pointers and copies instead of `this`, so it may outlive the store object, though
// not the Firestore and the timers.
QCoro::Task<ClinicMedicineCatalog>
FirestoreClinicMedicineCatalogStore::load(QString businessId) const
{
    return loadCatalog(_firestore, _currentUid, _timers, std::move(businessId));
}

QCoro::Task<ClinicMedicineCatalog> FirestoreClinicMedicineCatalogStore::setAvailability(
    QString businessId, bool available, std::function<bool()> canContinue, QString name) const
{
    return changeCatalog(_firestore,
                         CatalogChange {_currentUid,
                                        {},
                                        std::move(canContinue),
                                        std::move(businessId),
                                        std::move(name),
                                        available,
                                        std::nullopt,
                                        {}},
                         _pharmacySession);
}

} // namespace parvelo
