#pragma once

#include "platform/subscription.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

namespace parvelo {

struct DocumentChange;
class SqliteDocumentServer;
class TriggerRegistry;
class Timer;
class TimerFactory;

/// Keeps each clinic's public record `pharmacy_businesses/{businessId}`, which its linked labs
/// and medical stores read, in step with the owner's profile `users/{businessId}`, whoever
/// wrote there: the record exists exactly while the profile is an active, unsuspended owner of
/// a clinical business, and holds what PharmacyBusinessSchema::publicRecord() builds from it.
///
/// Every record is recomputed from fresh reads and written with preconditions on what was
/// read, so repeated, late or concurrent runs end with the record of the latest profile; a
/// record already in step is not written again.
class ClinicPublicRecords final
{
public:
    /// Registers the store trigger; the changes of the store are followed while this lives.
    /// The first run, `delay` after the start, also brings every record in step once; later
    /// runs recompute the records whose profiles changed, once for all the changes that
    /// arrive meanwhile, on a timer of `timers` (the system's when null).
    explicit ClinicPublicRecords(std::shared_ptr<SqliteDocumentServer> store,
                                 TimerFactory *timers = nullptr,
                                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    /// Writes what is still waiting to be written.
    ~ClinicPublicRecords();
    ClinicPublicRecords(const ClinicPublicRecords &) = delete;
    ClinicPublicRecords &operator=(const ClinicPublicRecords &) = delete;

    /// Recomputes `pharmacy_businesses/{uid}` now from `users/{uid}`. Ignores a uid that
    /// cannot name a document.
    void refresh(const QString &uid);
    /// Runs what the start and the changes have asked for so far.
    void flush();

private:
    void onChange(const DocumentChange &change);
    void scheduleFlush();
    /// Every owner's uid and every recorded business id there is now.
    QSet<QString> everyRecordedUid();

    std::shared_ptr<SqliteDocumentServer> _store;
    QSet<QString> _uids;
    bool _everyRecordDue = true;
    std::chrono::milliseconds _delay;
    QObject _context;
    Timer *_flushTimer; // owned by _context
    Subscription _trigger;
};

/// Registers the clinic public records as the trigger "clinicPublicRecords".
void addClinicPublicRecords(TriggerRegistry &registry);

} // namespace parvelo
