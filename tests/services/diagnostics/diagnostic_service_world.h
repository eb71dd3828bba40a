/*
 * Sets up the store, clients and services that the diagnostics tests share, and turns the end of a
 * call into text they can compare. Calls through `store` pass the watched server, which counts
 * them and runs the hooks before handing them to the SQLite server. `otherDevice` goes to that
 * same SQLite server directly, so its work changes the same documents but is neither counted nor
 * hooked. SetUp builds the clients first, then the services on them, and seeds the clinic last,
 * clearing the counts so that a test starts from zero.
 */
#pragma once

// One clinic on the real local store: its doctor, a counter staff member and the documents
// that give them access, the referral service over a client whose server calls a test can
// watch and interrupt, and a second client for another device.

#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_bill_service.h"
#include "services/diagnostics/diagnostic_catalog_service.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::test {

using namespace Qt::StringLiterals;

/// Passes every call on; records what was read and committed, and runs a test's hooks before
/// a read is answered and after a query is answered (as another device acting in between).
class WatchedDocumentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QStringList readPaths;
    int queries = 0;
    int commits = 0;
    // Runs on each batch read, after the paths are recorded and before the inner server is asked,
    // so what the hook writes can appear in the answer.
    std::function<void()> beforeRead;
    std::function<void()> afterQuery;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // The paths are copied out first because the call below moves the vector away.
        for (const QString &path : paths)
            readPaths.append(path);
        if (beforeRead)
            beforeRead();
        return inner()->batchGet(std::move(caller), std::move(paths));
    }

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return hookedQuery(this, std::move(caller), std::move(query));
    }

    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        // Counted before the call is passed on, so a commit that the server then refuses is
        // counted too.
        ++commits;
        return inner()->commit(std::move(caller), std::move(writes));
    }

    // Clears the records only; hooks that a test has set stay in place.
    void forget()
    {
        readPaths.clear();
        queries = 0;
        commits = 0;
    }

private:
    // The caller and query are taken by value so that they live in the coroutine while it waits.
    // `self` is a plain pointer, so the server must outlive the task.
    static QCoro::Task<std::vector<StoredDocument>>
    hookedQuery(WatchedDocumentServer *self, CallerIdentity caller, QuerySpec query)
    {
        ++self->queries;
        auto running = self->inner()->runQuery(std::move(caller), std::move(query));
        // The result is held before the hook runs, so the caller gets the documents as they were,
        // even if the hook has just changed them.
        std::vector<StoredDocument> result = co_await running;
        if (self->afterQuery)
            self->afterQuery();
        co_return result;
    }
};

/// How a call ended: "ok", or the failure's kind and text, so a table states both.
template<typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    // The task's value is dropped, as only the way it ended matters. A StateError with the text
    // "x" gives "state: x", which is what stateError builds for the expected side.
    try {
        runTask(std::move(task));
    } catch (const ArgumentError &e) {
        return u"argument: "_s + e.message();
    } catch (const StateError &e) {
        return u"state: "_s + e.message();
    } catch (const std::exception &e) {
        return u"other: "_s + QString::fromUtf8(e.what());
    }
    return u"ok"_s;
}

inline QString argumentError(const QString &message)
{
    return u"argument: "_s + message;
}
inline QString stateError(const QString &message)
{
    return u"state: "_s + message;
}

/// One catalogue entry as the settings screen saves it.
inline Value catalogItem(Value name, Value paise)
{
    return fields({{u"testName"_s, std::move(name)}, {u"pricePaise"_s, std::move(paise)}});
}

class DiagnosticServiceTest : public SqliteServerTest
{
public:
    using SqliteServerTest::put;
    using SqliteServerTest::read;
    using SqliteServerTest::updateTime;

    // This id serves both as the doctor's user id and as the clinic's business id, and it is the
    // first part of the queue's id.
    static inline const QString kClinic = QStringLiteral("b1");
    static inline const QString kStaff = QStringLiteral("s1");
    static inline const QString kPhone = QStringLiteral("+919812345678");
    static inline const QString kQueue = QStringLiteral("b1_2026-03-12");

    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked for here before `sqlite` is used.
        if (HasFatalFailure())
            return;
        watched = std::make_shared<WatchedDocumentServer>(sqlite);
        store = std::make_unique<Firestore>(watched, CallerIdentity {kClinic, {}});
        otherDevice = std::make_unique<Firestore>(sqlite, CallerIdentity {kClinic, {}});
        service = std::make_unique<DiagnosticReferralService>(*store, auth, clock);
        otherService = std::make_unique<DiagnosticReferralService>(*otherDevice, auth, clock);
        bills = std::make_unique<DiagnosticBillService>(*store, auth);
        otherBills = std::make_unique<DiagnosticBillService>(*otherDevice, auth);
        catalogs = std::make_unique<DiagnosticCatalogService>(*store, auth);
        otherCatalogs = std::make_unique<DiagnosticCatalogService>(*otherDevice, auth);
        seedClinic();
    }

    /// The doctor signed in; the clinic, the staff account, its assignment and its enabled
    /// grant as they should be.
    void seedClinic()
    {
        // This changes only who `auth` reports. The two store clients keep the clinic's identity
        // they were built with, whoever signs in later.
        signIn(kClinic);
        put(UserSchema::path(kClinic), ownerProfile());
        put(UserSchema::path(kStaff), Value(activeStaff(kClinic)));
        put(StaffGrantSchema::assignmentPath(kPhone), fields({{u"businessId"_s, kClinic}}));
        put(DiagnosticPaths::staff(kClinic, kPhone), counterGrant(true));
        watched->forget();
    }

    // Deletes straight on the SQLite server, so the watched server's commit count does not change
    // and no hook runs.
    void remove(const QString &path)
    {
        DocumentWrite write;
        write.kind = DocumentWrite::Kind::Delete;
        write.path = path;
        sqlite->commitWrites({write});
    }

    void TearDown() override
    {
        runTask(store->terminate());
        runTask(otherDevice->terminate());
    }

    void signIn(const QString &uid, std::optional<QString> phone = std::nullopt)
    {
        AuthUser user;
        user.uid = uid;
        user.phoneNumber = std::move(phone);
        auth.setUser(user);
    }
    // Passing std::nullopt signs the staff member in with no phone number, while the default is
    // the number that the seeded grant is stored under.
    void signInStaff(std::optional<QString> phone = kPhone) { signIn(kStaff, std::move(phone)); }

    static Value ownerProfile()
    {
        return with(Value(activeOwner()),
                    {{u"name"_s, "Dr. Meera Rao"},
                     {u"businessName"_s, "City Clinic"},
                     {u"doctorDegree"_s, "MBBS"},
                     {u"doctorRegistrationNumber"_s, "UP-12345"},
                     {u"address"_s, "12 Civil Lines, Kanpur"},
                     {u"phone"_s, "0512-2345678"}});
    }
    // With false it gives the same grant switched off, for a test to put over the seeded one.
    static Value counterGrant(bool enabled)
    {
        return fields({{u"schemaVersion"_s, 1}, {u"phoneE164"_s, kPhone}, {u"enabled"_s, enabled}});
    }

    FakeAuthClient auth;
    // 12 March 2026, 10:03 India time.
    ManualClock clock {Timestamp::fromMicros(1'773'290'000'000'000)};
    // Members are destroyed in reverse order, so the services below go before the clients, the
    // clock and the auth object they were built from.
    std::shared_ptr<WatchedDocumentServer> watched;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<Firestore> otherDevice;
    std::unique_ptr<DiagnosticReferralService> service;
    std::unique_ptr<DiagnosticReferralService> otherService;
    std::unique_ptr<DiagnosticBillService> bills;
    std::unique_ptr<DiagnosticBillService> otherBills;
    std::unique_ptr<DiagnosticCatalogService> catalogs;
    std::unique_ptr<DiagnosticCatalogService> otherCatalogs;
};

} // namespace parvelo::test
