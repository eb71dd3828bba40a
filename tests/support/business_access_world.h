#pragma once

// The documents behind business access in a real local store, and a signed-in session that
// tests switch by hand.

#include "backend/store/sqlite_document_server.h"
#include "models/business/business_access.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/business/business_access_service.h"
#include "support/document_builders.h"
#include "support/manual_clock.h"
#include "support/store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace parvelo::test {

using namespace Qt::StringLiterals;

inline const QString ownerUid = u"owner-1"_s;
inline const QString otherOwnerUid = u"owner-2"_s;
inline const QString staffUid = u"staff-1"_s;
inline const QString staffPhone = u"+919800000002"_s;

inline Value assignment(const QString &businessId = ownerUid, const QString &name = u"Asha"_s)
{
    return fields({{u"businessId"_s, businessId}, {u"name"_s, name}});
}

inline Value grant(bool enabled, const QString &businessId = ownerUid, bool canControlQueue = true)
{
    return staffGrant(businessId, staffPhone, enabled, canControlQueue);
}

inline QString grantPath(const QString &businessId = ownerUid)
{
    return staffGrantPath(businessId, staffPhone);
}

inline QString assignmentPath()
{
    return staffAssignmentPath(staffPhone);
}

/// Hands out the signed-in session the way the auth client will: a reader and a stream.
class FakeSessions
{
public:
    std::optional<BusinessSession> current;

    BusinessSessionReader reader()
    {
        return [this] { return current; };
    }

    BusinessSessionStream stream()
    {
        return [this](std::function<void(const std::optional<BusinessSession> &)> onNext,
                      std::function<void(std::exception_ptr)> onError) {
            _onNext = std::move(onNext);
            _onError = std::move(onError);
            return Subscription([this] {
                _onNext = {};
                _onError = {};
            });
        };
    }

    /// A new session: the reader gives it from now on and the stream delivers it.
    void change(std::optional<BusinessSession> session)
    {
        current = session;
        if (_onNext)
            _onNext(session);
    }

    void fail()
    {
        if (_onError)
            _onError(std::make_exception_ptr(std::runtime_error("stream failed")));
    }

private:
    std::function<void(const std::optional<BusinessSession> &)> _onNext;
    std::function<void(std::exception_ptr)> _onError;
};

inline BusinessSession ownerSession()
{
    return {ownerUid, std::nullopt};
}

inline BusinessSession staffSession(std::optional<QString> phone = staffPhone)
{
    return {staffUid, std::move(phone)};
}

/// One local store with two servers on its file. Writes through `write()` reach the
/// listeners at once; writes through `writeUnseen()` come from the second server, which the
/// first does not poll, so only server reads see them: a live decision that lags behind.
class BusinessAccessWorld : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SqliteDocumentServer::Options options;
        options.pollInterval = std::chrono::hours(1);
        const QString file = folder.path() + u"/documents.sqlite"_s;
        server = std::make_shared<SqliteDocumentServer>(file, options);
        otherServer = std::make_shared<SqliteDocumentServer>(file, options);
        client = std::make_unique<Firestore>(server, CallerIdentity {staffUid, staffPhone});
        admin = std::make_unique<Firestore>(server, CallerIdentity {u"admin"_s, {}});
        otherAdmin = std::make_unique<Firestore>(otherServer, CallerIdentity {u"admin"_s, {}});
        store = std::make_shared<FirestoreBusinessAccessStore>(*client);
    }

    void TearDown() override
    {
        store.reset();
        settle();
    }

    void write(const QString &path, const Value &data) { runTask(admin->doc(path).set(data)); }
    void remove(const QString &path) { runTask(admin->doc(path).remove()); }
    void writeUnseen(const QString &path, const Value &data)
    {
        runTask(otherAdmin->doc(path).set(data));
    }

    /// The owner and an active staff member with an enabled grant.
    void seedBusiness(bool grantEnabled = true)
    {
        write(u"users/"_s + ownerUid, activeOwner());
        write(u"users/"_s + staffUid, activeStaff(ownerUid));
        write(assignmentPath(), assignment());
        write(grantPath(), grant(grantEnabled));
    }

    std::unique_ptr<BusinessAccessController> makeController()
    {
        return std::make_unique<BusinessAccessController>(sessions.reader(), sessions.stream(),
                                                          store, clock);
    }

    QTemporaryDir folder;
    std::shared_ptr<SqliteDocumentServer> server;
    std::shared_ptr<SqliteDocumentServer> otherServer;
    std::unique_ptr<Firestore> client;
    std::unique_ptr<Firestore> admin;
    std::unique_ptr<Firestore> otherAdmin;
    std::shared_ptr<FirestoreBusinessAccessStore> store;
    ManualClock clock;
    FakeSessions sessions;
};

} // namespace parvelo::test
