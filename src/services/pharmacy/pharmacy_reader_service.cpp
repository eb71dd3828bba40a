/*
 * Turns live Firestore documents and queries into typed streams of a pharmacy operator's data. A
 * watch method builds its reference or query, makes it a live source and gives readEach a function
 * that reads one snapshot. Reading starts when a caller invokes the returned stream with
 * callbacks, and the Subscription that caller gets is the source's own. Values, unreadable
 * snapshots and listener failures all leave through those callbacks; a mismatched paging anchor is
 * instead thrown before a stream exists.
 */
#include "services/pharmacy/pharmacy_reader_service.h"

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"
#include "services/shell/live_source.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

const QString FirestorePharmacyReaderStore::invalidPageText = u"Invalid prescription page."_s;

namespace pharmacy_reader_store_detail {
namespace {

/// The store's stream of `source`, each snapshot read by `read` and passed on with its flags.
/// A FormatError of `read` is that snapshot's error and the stream goes on.
template<typename Snapshot, typename T>
PharmacyStream<T> readEach(LiveSource<Snapshot> source, std::function<T(const Snapshot &)> read)
{
    // The lambda owns the source and the reader, so the stream stays usable after the watch method
    // has returned.
    return
        [source = std::move(source), read = std::move(read)](PharmacyStreamCallbacks<T> callbacks) {
            SnapshotCallbacks<Snapshot> store;
            store.onNext = [callbacks, read](const Snapshot &snapshot) {
                // The optional keeps the read alone inside the try: a FormatError thrown by the
                // subscriber's own onNext is not mistaken for an unreadable snapshot.
                std::optional<T> value;
                try {
                    value.emplace(read(snapshot));
                } catch (const FormatError &) {
                    // Without an onError the unreadable snapshot is dropped silently. onNext is
                    // called unchecked, so a subscriber must supply it.
                    if (callbacks.onError)
                        callbacks.onError(std::current_exception());
                    return;
                }
                const SnapshotMetadata &metadata = snapshot.metadata();
                callbacks.onNext(PharmacySnapshot<T> {std::move(*value), metadata.isFromCache,
                                                      metadata.hasPendingWrites});
            };
            // Wrapped as an exception_ptr so that listener failures share one callback with format
            // errors; a subscriber rethrows it to tell them apart.
            store.onError = [callbacks](const StoreException &error) {
                if (callbacks.onError)
                    callbacks.onError(std::make_exception_ptr(error));
            };
            store.onDone = [callbacks] {
                if (callbacks.onDone)
                    callbacks.onDone();
            };
            return source(std::move(store));
        };
}

// A missing document is a value, not an error: the subscriber gets a snapshot holding nullopt and
// can tell "no account" from a failed read.
std::optional<PharmacyAccount> accountOf(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return PharmacyAccount::fromData(snapshot.data());
}

std::optional<PharmacyAccount> publicAccountOf(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return PharmacyAccount::fromPublicData(snapshot.data());
}

} // namespace
} // namespace pharmacy_reader_store_detail

using namespace pharmacy_reader_store_detail;

FirestorePharmacyReaderStore::FirestorePharmacyReaderStore(Firestore &firestore)
    : _firestore(&firestore)
{ }

PharmacyStream<std::optional<PharmacyAccount>>
FirestorePharmacyReaderStore::watchAccount(const QString &uid) const
{
    return readEach<DocumentSnapshot, std::optional<PharmacyAccount>>(
        liveSource(_firestore->doc(UserSchema::path(uid)), MetadataChanges::Include), accountOf);
}

PharmacyStream<std::vector<PharmacyClinic>>
FirestorePharmacyReaderStore::watchMemberships(const QString &phoneE164) const
{
    namespace F = PharmacyMembershipSchema::Field;
    // The query narrows by phone number only; the active state and the document id are checked on
    // every result below.
    const Query links = _firestore->collection(PharmacyMembershipSchema::collection.toString())
                            .where(F::phoneE164.toString(), WhereOp::isEqualTo, Value(phoneE164));
    return readEach<QuerySnapshot, std::vector<PharmacyClinic>>(
        liveSource(links, MetadataChanges::Include), [phoneE164](const QuerySnapshot &snapshot) {
            std::vector<PharmacyClinic> clinics;
            for (const DocumentSnapshot &document : snapshot.docs()) {
                const Value data = document.data();
                // An unfit link is skipped rather than reported, so the operator's other clinics
                // still arrive.
                if (!isActivePharmacyMembership(data, phoneE164))
                    continue;
                const QString businessId = data[F::businessId].text();
                // The id is rebuilt from the clinic and the number. As ids are unique in a
                // collection, this also keeps a clinic from being listed twice.
                if (document.id() != PharmacyMembershipSchema::documentId(businessId, phoneE164))
                    continue;
                clinics.push_back({businessId, phoneE164});
            }
            return clinics;
        });
}

PharmacyStream<std::optional<PharmacyAccount>>
FirestorePharmacyReaderStore::watchClinic(const QString &businessId) const
{
    return readEach<DocumentSnapshot, std::optional<PharmacyAccount>>(
        liveSource(_firestore->doc(PharmacyBusinessSchema::path(businessId)),
                   MetadataChanges::Include),
        publicAccountOf);
}

PharmacyStream<std::vector<PharmacyPrescription>> FirestorePharmacyReaderStore::watchPrescriptions(
    const QString &businessId, const QString &dateKey,
    const std::optional<PharmacyPrescription> &anchor) const
{
    namespace F = PharmacyFeedSchema::Field;
    // The anchor's time and id become a position in this clinic's query for this date, so one from
    // another list would start the page at a meaningless place.
    if (anchor && (anchor->businessId() != businessId || anchor->date() != dateKey))
        throw ArgumentError(invalidPageText);
    // The document id breaks ties between equal share times; without it a page boundary inside
    // such a tie could not be placed exactly. The cursor values below must keep the same order:
    // time first, then id.
    Query page = _firestore->collection(PharmacyFeedSchema::collectionPath(businessId))
                     .where(F::date.toString(), WhereOp::isEqualTo, Value(dateKey))
                     .orderBy(F::firstSharedAt.toString())
                     .orderBy(documentIdField());
    if (anchor)
        page = page.startAfter(
            ValueList {Value(anchor->firstSharedAt()), Value(anchor->encounterId())});
    // With pageSize 50 this asks for 51 rows. The extra row is passed on too, so the caller has to
    // leave it out of the page it shows.
    page = page.limit(pageSize + 1);
    return readEach<QuerySnapshot, std::vector<PharmacyPrescription>>(
        liveSource(page, MetadataChanges::Include),
        [businessId, dateKey](const QuerySnapshot &snapshot) {
            std::vector<PharmacyPrescription> prescriptions;
            // Only the server's answer is read: an unconfirmed page shows nothing anyway.
            const SnapshotMetadata &metadata = snapshot.metadata();
            // Returning before fromData also keeps an unreadable cached document from raising an
            // error. A subscriber must check isConfirmed() to tell this empty list from a day
            // without prescriptions.
            if (metadata.isFromCache || metadata.hasPendingWrites)
                return prescriptions;
            // One document that fromData refuses fails the whole snapshot, unlike the memberships:
            // a list with a silent gap is not delivered.
            prescriptions.reserve(snapshot.docs().size());
            for (const DocumentSnapshot &document : snapshot.docs())
                prescriptions.push_back(PharmacyPrescription::fromData(
                    document.id(), document.data(), businessId, dateKey));
            return prescriptions;
        });
}

} // namespace parvelo
