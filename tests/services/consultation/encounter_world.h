/*
 * Sets up a fresh store for each test and offers shortcuts for one fixed visit. SetUp() builds a
 * chain: the SQLite server in a temporary folder, a counting server in front of it, and the store
 * client on top, then seed() writes the starting documents. The services work through the client,
 * while put(), read() and updateTime() go straight to SQLite and so leave the counts alone. A
 * typical check takes stored() before and after a refused call and compares the two.
 */
#pragma once

// One clinic's visit on the real SQLite document server: the day queue, a linked token, the
// patient record and the owner's profile, with the consultation's services over them.

#include "backend/store/sqlite_document_server.h"
#include "models/booking/patient_schema.h"
#include "models/consultation/encounter_rules.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"
#include "services/consultation/encounter_service.h"
#include "services/pharmacy/pharmacy_publisher.h"
#include "support/consultation_documents.h"
#include "support/manual_clock.h"
#include "support/patient_register_fixture.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/thrown_message.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace parvelo::test {

using namespace Qt::StringLiterals;

/// What a refused call must leave as it was, with when each was last written.
struct VisitDocuments
{
    // A null Value stands for a document that does not exist; its time is then nullopt.
    Value token, visit, feed, patient;
    std::optional<Timestamp> tokenTime, visitTime, feedTime, patientTime;
    bool operator==(const VisitDocuments &) const = default;
};

// Prints the values but not the times, so two snapshots that differ only in a write time look the
// same in a failure message.
inline void PrintTo(const VisitDocuments &s, std::ostream *os)
{
    *os << "token " << s.token.debugString().toStdString() << "\nvisit "
        << s.visit.debugString().toStdString() << "\nfeed " << s.feed.debugString().toStdString()
        << "\npatient " << s.patient.debugString().toStdString();
}

class EncounterWorld : public ::testing::Test
{
protected:
    static inline const QString owner = u"owner-1"_s;
    static inline const QString patientId = u"P-ravi-0001"_s;
    static inline const QString date = u"2026-03-12"_s;
    // Must stay the owner, an underscore and the date: seed() stores the queue made from those two
    // under this id.
    static inline const QString queueId = u"owner-1_2026-03-12"_s;
    static constexpr qint64 number = 7;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SqliteDocumentServer::Options options;
        options.pollInterval = std::chrono::milliseconds(10);
        options.clock = &clock;
        sqlite = std::make_shared<SqliteDocumentServer>(folder.filePath(u"documents.sqlite"_s),
                                                        options);
        // Only the client is given the counting server; the fixture keeps its own handle on the
        // one behind it.
        counting = std::make_shared<CountingDocumentServer>(sqlite);
        store = std::make_unique<Firestore>(counting, CallerIdentity {owner, {}});
        seed();
    }

    void TearDown() override { runTask(store->terminate()); }

    /// The visit as the queue leaves it: nothing saved, nothing shared.
    void seed()
    {
        put(QueueSchema::path(queueId), paymentQueue(owner, date));
        put(tokenPath(), consultationToken(owner, patientId, number, date));
        put(patientPath(), Value(patientRecord(owner, patientId)));
        put(u"users/"_s + owner,
            with(Value(clinicOwnerProfile()), {{u"doctorDegree"_s, "MBBS, MD"}}));
        // Clears what an earlier save wrote, so a test can call seed() again to start over.
        remove(visitPath());
        remove(feedPath());
    }

    void put(const QString &path, const Value &data)
    {
        sqlite->commitWrites({{DocumentWrite::Kind::Set, path, data, {}, false}});
    }
    void remove(const QString &path)
    {
        sqlite->commitWrites({{DocumentWrite::Kind::Delete, path, {}, {}, false}});
    }
    /// Changes some fields of a stored document.
    void change(const QString &path, std::initializer_list<ValueMap::Entry> changes)
    {
        // Reads, then writes back in a separate commit, so nothing else may write this document in
        // between.
        put(path, with(read(path), changes));
    }
    Value read(const QString &path) const
    {
        const auto found = sqlite->getDocuments({path});
        return found.at(0) ? found.at(0)->data : Value();
    }
    std::optional<Timestamp> updateTime(const QString &path) const
    {
        const auto found = sqlite->getDocuments({path});
        return found.at(0) ? std::optional(found.at(0)->updateTime) : std::nullopt;
    }

    static QString tokenPath(qint64 n = number) { return TokenSchema::path(queueId, n); }
    static QString patientPath() { return PatientSchema::path(owner, patientId); }
    // The visit and the feed entry use the same encounterId, made from the queue and the token
    // number; only their parent paths differ.
    static QString visitPath()
    {
        return VisitRecordSchema::path(owner, patientId, encounterId(queueId, number));
    }
    static QString feedPath()
    {
        return PharmacyFeedSchema::path(owner, encounterId(queueId, number));
    }

    PharmacyPublisher publisher(const QString &uid = owner)
    {
        // Captures uid by value because the publisher may ask for it after the argument is gone.
        return PharmacyPublisher(*store, [uid] { return std::optional<QString>(uid); });
    }
    /// The owner's service shares every save; staff's shares nothing.
    EncounterService ownerService() { return EncounterService(*store, clock, publisher()); }
    // Uses the same client as the owner's service, so its calls still carry the owner's identity.
    EncounterService staffService() { return EncounterService(*store, clock); }

    Value save(const EncounterService &service, qint64 savedRevision,
               const QStringList &lines = {u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet"_s})
    {
        return runTask(service.save(savedRevision, lines, owner, patientId, queueId, number));
    }

    /// The text of a refused call; kNothingThrown when it succeeded.
    template<typename T>
    ThrownMessage refusal(QCoro::Task<T> task)
    {
        // A QCoro task keeps its exception until it is awaited, so the refusal surfaces here,
        // inside the guard, and not where the call was written.
        return thrownMessage<UserFacingError>([&] { runTask(std::move(task)); });
    }

    VisitDocuments stored() const
    {
        // The order must follow the members of VisitDocuments: four values, then their four times.
        return {read(tokenPath()),      read(visitPath()),        read(feedPath()),
                read(patientPath()),    updateTime(tokenPath()),  updateTime(visitPath()),
                updateTime(feedPath()), updateTime(patientPath())};
    }

    // Members are destroyed from the bottom up: the client goes first, then the servers, then the
    // clock that SQLite points to, and last the folder with its file.
    QTemporaryDir folder;
    // 12 March 2026, 10:03 India time.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    std::shared_ptr<SqliteDocumentServer> sqlite;
    /// In front of the store client's server: counts its calls and can lose a commit's answer.
    std::shared_ptr<CountingDocumentServer> counting;
    std::unique_ptr<Firestore> store;
};

} // namespace parvelo::test
