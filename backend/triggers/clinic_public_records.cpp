#include "backend/triggers/clinic_public_records.h"

#include "backend/triggers/trigger_registry.h"

#include "backend/store/sqlite_document_server.h"
#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "platform/clock.h"
#include "platform/store/store_exception.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace parvelo {

namespace {

// A recomputation loses its commit only to another writer of the profile or the record; the
// next attempt reads that writer's result.
constexpr int kRecordAttempts = 8;

bool namesDocument(const QString &uid)
{
    return validPharmacyBusinessId(Value(uid)) && uid != u"." && uid != u"..";
}

/// The version a write must still find: the read's update time, or "still missing".
Precondition readVersion(const std::optional<StoredDocument> &document)
{
    return document ? Precondition::updatedAt(document->updateTime) : Precondition::missing();
}

/// The writes that make the record match the profile, each on the condition that neither
/// document changed since it was read; none when the record is in step already.
std::vector<DocumentWrite> recordWrites(const QString &uid,
                                        const std::optional<StoredDocument> &profile,
                                        const std::optional<StoredDocument> &record)
{
    const QString recordPath = PharmacyBusinessSchema::path(uid);
    const std::optional<ValueMap> due
        = PharmacyBusinessSchema::publicRecord(profile ? profile->data : Value());
    // The profile and the record were read at one instant, so a record in step needs no write:
    // any later change of the profile runs this again and reads after it.
    if (due ? record && record->data == Value(*due) : !record)
        return {};
    const DocumentWrite profileUnchanged {
        DocumentWrite::Kind::Verify, UserSchema::path(uid), {}, readVersion(profile), true};
    if (!due)
        return {
            DocumentWrite {DocumentWrite::Kind::Delete, recordPath, {}, readVersion(record), true},
            profileUnchanged};
    return {DocumentWrite {DocumentWrite::Kind::Set, recordPath, Value(*due), readVersion(record),
                           true},
            profileUnchanged};
}

std::vector<QString> idsOf(const std::vector<StoredDocument> &documents)
{
    std::vector<QString> ids;
    ids.reserve(documents.size());
    for (const StoredDocument &document : documents)
        ids.push_back(document.path.section(u'/', -1));
    return ids;
}

} // namespace

ClinicPublicRecords::ClinicPublicRecords(std::shared_ptr<SqliteDocumentServer> store,
                                         TimerFactory *timers, std::chrono::milliseconds delay)
    : _store(std::move(store))
    , _delay(delay)
{
    static SystemTimerFactory systemTimers;
    _flushTimer = (timers ? timers : &systemTimers)->createTimer(&_context);
    _flushTimer->setSingleShot(true);
    QObject::connect(_flushTimer, &Timer::timeout, &_context, [this] { flush(); });
    _trigger = _store->addWriteTrigger([this](const DocumentChange &change) { onChange(change); });
    // Records written before this trigger ran (by an earlier program, or lost with a change
    // log that was cut back) are brought in step without holding up the start.
    scheduleFlush();
}

ClinicPublicRecords::~ClinicPublicRecords()
{
    _trigger.cancel();
    _flushTimer->stop();
    flush();
}

void ClinicPublicRecords::onChange(const DocumentChange &change)
{
    const QStringList segments = change.path.split(u'/');
    if (segments.size() != 2 || segments.at(0) != UserSchema::collection)
        return;
    _uids.insert(segments.at(1));
    scheduleFlush();
}

void ClinicPublicRecords::scheduleFlush()
{
    if (!_flushTimer->isActive())
        _flushTimer->start(_delay);
}

void ClinicPublicRecords::flush()
{
    if (std::exchange(_everyRecordDue, false)) {
        try {
            _uids.unite(everyRecordedUid());
        } catch (const StoreException &error) {
            qWarning("The clinics' public records were not brought in step: %s", error.what());
        }
    }
    const QSet<QString> uids = std::exchange(_uids, {});
    for (const QString &uid : uids) {
        try {
            refresh(uid);
        } catch (const StoreException &error) {
            qWarning("The clinic's public record was not updated: %s", error.what());
        }
    }
}

void ClinicPublicRecords::refresh(const QString &uid)
{
    if (!namesDocument(uid))
        return;
    const QString profilePath = UserSchema::path(uid);
    const QString recordPath = PharmacyBusinessSchema::path(uid);
    SqliteDocumentServer &store = *_store;
    for (int i = 1;; ++i) {
        const auto read = store.getDocuments({profilePath, recordPath});
        const std::vector<DocumentWrite> writes = recordWrites(uid, read.at(0), read.at(1));
        if (writes.empty())
            return;
        try {
            store.commitWrites(writes);
            return;
        } catch (const StoreException &error) {
            if (error.code() != storecode::aborted || i >= kRecordAttempts)
                throw StoreException(error.code(),
                                     QStringLiteral("%1: %2").arg(recordPath, error.message()));
        }
    }
}

QSet<QString> ClinicPublicRecords::everyRecordedUid()
{
    // Only an owner's profile can be due a record; any other record is to be removed.
    QuerySpec owners;
    owners.collectionPath = UserSchema::collection.toString();
    owners.filters.push_back(
        {UserSchema::Field::role.toString(), WhereOp::isEqualTo, Value(QStringLiteral("owner"))});
    QuerySpec records;
    records.collectionPath = PharmacyBusinessSchema::collection.toString();
    const std::vector<QString> owned
        = idsOf(_store->query(owners, {UserSchema::Field::role.toString()}));
    const std::vector<QString> recorded
        = idsOf(_store->query(records, {PharmacyBusinessSchema::Field::businessName.toString()}));
    QSet<QString> uids(owned.begin(), owned.end());
    for (const QString &uid : recorded)
        uids.insert(uid);
    return uids;
}

void addClinicPublicRecords(TriggerRegistry &registry)
{
    registry.add(QStringLiteral("clinicPublicRecords"), [](const TriggerContext &context) {
        return std::static_pointer_cast<void>(
            std::make_shared<ClinicPublicRecords>(context.store, context.timers));
    });
}

} // namespace parvelo
