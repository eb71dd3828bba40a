/*
 * Tests a live list of staff assignments against a SQLite-backed store and against a server that
 * refuses requests. Each test builds a session over a Firestore client, then pumps events until
 * the phase or the rows reach the expected state, because answers arrive after the constructor has
 * returned. The fixture's tests share one client acting as kOwner, terminated in TearDown; the
 * refusal tests create and terminate their own.
 */
#include "services/staff/staff_list_session.h"

#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/async/store_test_support.h"
#include "support/async/wait_until.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace parvelo::staff_list_session_test {
namespace {

using test::fields;
using test::runTask;
using test::waitUntil;
namespace Schema = StaffGrantSchema;

const QString kOwner = u"owner-1"_s;
const QString kOther = u"owner-2"_s;

// Pads n to nine digits behind a leading 9, so 7 gives 9000000007: ten digits, and a different
// number for each n used here.
QString phoneIdOf(int n)
{
    return Schema::phoneId(u"9%1"_s.arg(n, 9, 10, QChar(u'0')));
}

class StaffListSessionTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before sqlite is used.
        if (HasFatalFailure())
            return;
        client = std::make_unique<Firestore>(sqlite, CallerIdentity {kOwner, {}});
    }
    void TearDown() override { runTask(client->terminate()); }

    std::unique_ptr<Firestore> client;
    ManualClock clock;
};

TEST_F(StaffListSessionTest, ListsAtMostAPageOfTheOwnersOwnAssignments)
{
    // One more than the page of 100, so that a missing limit would show as 101 rows.
    for (int n = 0; n < 101; ++n)
        put(Schema::assignmentPath(phoneIdOf(n)),
            fields({{u"businessId"_s, kOwner}, {u"name"_s, u"Staff %1"_s.arg(n)}}));
    for (int n = 101; n < 106; ++n)
        put(Schema::assignmentPath(phoneIdOf(n)), fields({{u"businessId"_s, kOther}}));

    StaffListSession session(*client, clock, kOwner);
    // Checked before events are pumped, so the first phase is still visible.
    EXPECT_EQ(session.phase(), StaffListSession::Phase::loading);
    ASSERT_TRUE(waitUntil([&] { return session.phase() == StaffListSession::Phase::ready; }));

    ASSERT_EQ(session.rows().size(), 100u);
    // A repeated row would keep the count at 100 but make this set smaller.
    std::set<QString> ids;
    for (const StaffAssignment &row : session.rows()) {
        EXPECT_EQ(row.businessId(), kOwner) << row.phoneId.toStdString();
        ids.insert(row.phoneId);
    }
    EXPECT_EQ(ids.size(), 100u);
}

TEST_F(StaffListSessionTest, FollowsTheStoreLive)
{
    StaffListSession session(*client, clock, kOwner);
    // Waiting for ready first makes the empty list below an answer from the store, not just the
    // state before one.
    ASSERT_TRUE(waitUntil([&] { return session.phase() == StaffListSession::Phase::ready; }));
    EXPECT_TRUE(session.rows().empty());

    // An entry made by the administrators: no name, role or phone.
    runTask(client->doc(Schema::assignmentPath(u"+919876543210"_s))
                .set(fields({{u"businessId"_s, kOwner}, {u"phoneE164"_s, u"+919876543210"_s}})));
    ASSERT_TRUE(waitUntil([&] { return session.rows().size() == 1; }));
    const StaffAssignment &row = session.rows().front();
    EXPECT_EQ(row.phoneId, u"+919876543210"_s);
    EXPECT_EQ(row.mobile(), u"9876543210"_s);
    EXPECT_EQ(row.displayName(), u"Unknown"_s);
    EXPECT_EQ(row.displayRole(), u"Staff"_s);
    EXPECT_EQ(row.storedPhone(), u""_s);

    runTask(client->doc(Schema::assignmentPath(u"+919876543210"_s)).remove());
    ASSERT_TRUE(waitUntil([&] { return session.rows().empty(); }));
    EXPECT_EQ(session.phase(), StaffListSession::Phase::ready);
}

TEST(StaffListSession, WithoutAnOwnerFollowsNothing)
{
    Firestore failing(std::make_shared<test::FailingDocumentServer>(u"permission-denied"_s));
    ManualClock clock;
    StaffListSession session(failing, clock, std::nullopt);
    // Gives a query, had one been started, the chance to fail and move the phase.
    test::drainEvents();
    EXPECT_EQ(session.phase(), StaffListSession::Phase::noOwner);
    EXPECT_TRUE(session.rows().empty());
    runTask(failing.terminate());
}

TEST(StaffListSession, AFailedQueryShowsAsFailedAndCanBeRetried)
{
    Firestore failing(std::make_shared<test::FailingDocumentServer>(u"permission-denied"_s));
    ManualClock clock;
    StaffListSession session(failing, clock, kOwner);
    int changes = 0;
    QObject::connect(&session, &StaffListSession::changed, &session, [&] { ++changes; });
    ASSERT_TRUE(waitUntil([&] { return session.phase() == StaffListSession::Phase::failed; }));
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(session.rows().empty());

    session.retry();
    // Without this check the next wait could pass at once on the failed phase left from the first
    // attempt.
    EXPECT_EQ(session.phase(), StaffListSession::Phase::loading);
    ASSERT_TRUE(waitUntil([&] { return session.phase() == StaffListSession::Phase::failed; }));
    runTask(failing.terminate());
}

} // namespace
} // namespace parvelo::staff_list_session_test
