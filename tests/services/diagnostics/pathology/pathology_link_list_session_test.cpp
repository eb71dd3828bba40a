// The clinic's live list of lab links: which links show and in what order, a failed stream and
// its retry, over a scripted stream; and the store's query over a real local store.

#include "services/diagnostics/pathology/pathology_link_list_session.h"

#include "models/diagnostics/pathology_membership.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/async/store_test_support.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/scripted_query_stream.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sqlite_server_test.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_link_list_session_test {
namespace {

using test::fields;
using test::ScriptedQueryStream;
using test::waitUntil;
using test::with;
using Phase = PathologyLinkListSession::Phase;
namespace Schema = PathologyMembershipSchema;

// The same id serves as the clinic whose links are stored, as the caller's identity in the store
// tests and as the clinic being watched, so the three agree.
const QString kClinic = u"clinic-1"_s;
const QString kCollection = Schema::collection.toString();

/// A stored link of `kClinic` for the number +91 and `digits`.
std::pair<QString, Value> link(const QString &digits, const Value &labName, const Value &active)
{
    // The number is part of the document id, so links within one snapshot need different digits.
    // Digits 9000000001 give phoneE164 +919000000001.
    const QString phone = u"+91"_s + digits;
    return {Schema::documentId(kClinic, phone),
            fields({{u"schemaVersion"_s, qint64(1)},
                    {u"businessId"_s, kClinic},
                    {u"phoneE164"_s, phone},
                    {u"operatorName"_s, u"Ravi"_s},
                    {u"labName"_s, labName},
                    {u"active"_s, active}})};
}

// The lab names in the order the session holds them, not sorted here, so a comparison checks the
// order as well as the choice of links.
QStringList labNames(const PathologyLinkListSession &session)
{
    QStringList names;
    for (const PathologyMembership &shown : session.links())
        names << shown.labName;
    return names;
}

class PathologyLinkListSessionTest : public testing::Test
{
protected:
    // The session under test is a local of each test body, so it is gone before this stream and
    // clock are destroyed.
    ScriptedQueryStream stream;
    ManualClock clock;
};

// One whole answer of the stream, and the lab names it must leave showing, in order.
struct ListCase
{
    const char *name;
    std::vector<std::pair<QString, Value>> stored;
    QStringList shown;
};

class PathologyLinkListShows : public PathologyLinkListSessionTest,
                               public testing::WithParamInterface<ListCase>
{ };

TEST_P(PathologyLinkListShows, TheActiveLinksByLabNameUnitByUnit)
{
    PathologyLinkListSession session(stream.factory(), clock);
    int changes = 0;
    // Connected after construction, so a change signalled while the session is being made is not
    // counted.
    QObject::connect(&session, &PathologyLinkListSession::changed, &session, [&] { ++changes; });
    EXPECT_EQ(session.phase(), Phase::loading);
    stream.push(test::querySnapshot(kCollection, GetParam().stored));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::ready; }));
    // At least one rather than exactly one: how many signals an answer raises is left open.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(labNames(session), GetParam().shown);
}

// GoogleTest builds the test names from the last argument, so each case name must be unique and
// hold no blanks or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathologyLinkListShows,
    testing::Values(
        ListCase {"NoLinks", {}, {}},
        // Upper case sorts before lower case, and "Zeta" before "alpha".
        ListCase {"CaseSensitiveOrder",
                  {link(u"9000000001"_s, u"alpha labs"_s, true),
                   link(u"9000000002"_s, u"Zeta Labs"_s, true),
                   link(u"9000000003"_s, u"Apex"_s, true), link(u"9000000004"_s, u"Zeta"_s, true)},
                  {u"Apex"_s, u"Zeta"_s, u"Zeta Labs"_s, u"alpha labs"_s}},
        // Unit by unit: the Devanagari name after every Latin one.
        ListCase {
            "NonLatinAfterLatin",
            {link(u"9000000001"_s, u"सिटी लैब"_s, true), link(u"9000000002"_s, u"city lab"_s, true)},
            {u"city lab"_s, u"सिटी लैब"_s}},
        // Only `active` stored exactly true shows.
        ListCase {"InactiveLinksHidden",
                  {link(u"9000000001"_s, u"Removed Lab"_s, false),
                   link(u"9000000002"_s, u"Text True Lab"_s, u"true"_s),
                   link(u"9000000003"_s, u"Number Lab"_s, qint64(1)),
                   link(u"9000000004"_s, u"Absent Lab"_s, Value()),
                   link(u"9000000005"_s, u"Live Lab"_s, true)},
                  {u"Live Lab"_s}},
        // A name that is not text sorts as the empty text.
        ListCase {"NamelessFirst",
                  {link(u"9000000001"_s, u"B Lab"_s, true), link(u"9000000002"_s, qint64(7), true)},
                  {u""_s, u"B Lab"_s}}),
    [](const testing::TestParamInfo<ListCase> &param) { return std::string(param.param.name); });

TEST_F(PathologyLinkListSessionTest, FollowsEveryAnswerAndDropsALinkOnceRemoved)
{
    PathologyLinkListSession session(stream.factory(), clock);
    stream.push(test::querySnapshot(
        kCollection,
        {link(u"9000000001"_s, u"B Lab"_s, true), link(u"9000000002"_s, u"A Lab"_s, true)}));
    ASSERT_TRUE(waitUntil([&] { return session.links().size() == 2; }));
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(labNames(session), (QStringList {u"A Lab"_s, u"B Lab"_s}));

    // The second answer still carries A Lab, now with active false. A snapshot replaces the list
    // instead of adding to it.
    stream.push(test::querySnapshot(
        kCollection,
        {link(u"9000000001"_s, u"B Lab"_s, true), link(u"9000000002"_s, u"A Lab"_s, false)}));
    // Waiting for the ready phase could end on the first answer; the count falling from 2 to 1
    // shows that the second has landed.
    ASSERT_TRUE(waitUntil([&] { return session.links().size() == 1; }));
    EXPECT_EQ(labNames(session), QStringList {u"B Lab"_s});
    EXPECT_EQ(session.links().front().phoneE164, u"+919000000001"_s);
    EXPECT_EQ(session.links().front().operatorName, u"Ravi"_s);
}

TEST_F(PathologyLinkListSessionTest, AFailedStreamIsFailedUntilARetryFollowsAnew)
{
    PathologyLinkListSession session(stream.factory(), clock);
    stream.push(test::querySnapshot(kCollection, {link(u"9000000001"_s, u"A Lab"_s, true)}));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::ready; }));

    stream.error(StoreException(storecode::permissionDenied, u"refused"_s));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::failed; }));
    // Still one start: the failure by itself opens no new stream.
    EXPECT_EQ(stream.started(), 1);

    session.retry();
    // Checked without waiting: retry() has opened the new stream, gone back to loading and emptied
    // the links by the time it returns.
    EXPECT_EQ(stream.started(), 2);
    EXPECT_TRUE(stream.listening());
    EXPECT_EQ(session.phase(), Phase::loading);
    EXPECT_TRUE(session.links().empty());
    // Another lab than before, so the list below can only come from the second stream.
    stream.push(test::querySnapshot(kCollection, {link(u"9000000002"_s, u"B Lab"_s, true)}));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::ready; }));
    EXPECT_EQ(labNames(session), QStringList {u"B Lab"_s});
}

TEST_F(PathologyLinkListSessionTest, AStreamThatCannotStartOrEndsIsFailed)
{
    {
        SCOPED_TRACE("refused at the start");
        // Set before the session is made, so that the refusal meets its first attempt to start.
        stream.refuseWith(
            std::make_exception_ptr(StoreException(storecode::permissionDenied, u"refused"_s)));
        PathologyLinkListSession session(stream.factory(), clock);
        ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::failed; }));
        // Both blocks share the fixture's stream, so the refusal is lifted to let the next session
        // start normally.
        stream.refuseWith(nullptr);
    }
    {
        SCOPED_TRACE("ended by the store");
        PathologyLinkListSession session(stream.factory(), clock);
        // An end that carries no error also leaves the session failed, not ready with a list that
        // no longer follows the store.
        stream.end();
        ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::failed; }));
    }
}

// Runs the session over a Firestore client on the local SQLite store, so the query itself is put
// to the test instead of a scripted answer.
class PathologyLinkListStoreTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // looked up here before the store is used.
        if (HasFatalFailure())
            return;
        client = std::make_unique<Firestore>(sqlite, CallerIdentity {kClinic, {}});
    }
    void TearDown() override { test::runTask(client->terminate()); }

    std::unique_ptr<Firestore> client;
    ManualClock clock;
};

TEST_F(PathologyLinkListStoreTest, FollowsOnlyTheClinicsOwnLinks)
{
    const auto [ownId, own] = link(u"9000000001"_s, u"Own Lab"_s, true);
    put(kCollection + u'/' + ownId, own);
    // Another clinic's link of the same number.
    put(Schema::path(u"clinic-2"_s, u"+919000000001"_s),
        with(own, {{u"businessId"_s, u"clinic-2"_s}, {u"labName"_s, u"Elsewhere"_s}}));

    // The factory from watchForClinic takes the place of the scripted one. The other clinic's link
    // is active and has the same phone, so the clinic in the query is what keeps it out.
    PathologyLinkListSession session(PathologyLinkListSession::watchForClinic(*client, kClinic),
                                     clock);
    ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::ready; }));
    EXPECT_EQ(labNames(session), QStringList {u"Own Lab"_s});

    const auto [newId, added] = link(u"9000000002"_s, u"Added Lab"_s, true);
    // Written while the session listens, so it must arrive as a further answer without a new
    // session.
    test::runTask(client->doc(kCollection + u'/' + newId).set(added));
    ASSERT_TRUE(waitUntil([&] { return session.links().size() == 2; }));
    // Added Lab sorts before Own Lab although it was stored later.
    EXPECT_EQ(labNames(session), (QStringList {u"Added Lab"_s, u"Own Lab"_s}));
}

} // namespace
} // namespace parvelo::pathology_link_list_session_test
