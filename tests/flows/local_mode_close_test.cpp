// Closing the program's window while the store client still has writes on their way to the
// local cloud's thread.

#include "app/local_mode.h"
#include "backend/actions/back_end_actions.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/fixtures/local_cloud_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::local_mode_close_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Tally shared by all the writes. Each writeNote coroutine holds its own shared_ptr to it, so a
// write that resumes late still has a live object to report to.
struct Outcomes
{
    QStringList acknowledged;
    int failed = 0;
    int pending = 0;
};

// A QCoro task runs at once up to its first suspension and goes on when its Task is dropped, so
// calling this without awaiting is enough to send the write. The parameters are taken by value
// because the coroutine outlives the caller's temporaries.
QCoro::Task<> writeNote(DocumentReference note, int number, std::shared_ptr<Outcomes> outcomes)
{
    ++outcomes->pending;
    bool ok = true;
    try {
        auto writing = note.set(Value(ValueMap {{u"number"_s, number}}));
        co_await writing;
    } catch (const std::exception &) {
        // A refused write is an answer too, so pending falls on both paths.
        ok = false;
    }
    if (ok)
        outcomes->acknowledged << note.path();
    else
        ++outcomes->failed;
    // Comes last, so that pending == 0 means both tallies are complete.
    --outcomes->pending;
}

TEST(LocalModeClose, WritesInFlightWhenTheWindowClosesAreKeptOnceAcknowledged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto outcomes = std::make_shared<Outcomes>();
    {
        LocalMode mode(test::quickCloudSettings(folder.path()), backEndActions(),
                       backEndTriggers());
        runTask(mode.start());
        Firestore &store = *mode.firestore();
        for (int n = 1; n <= 5; ++n)
            runTask(writeNote(store.doc(u"notes/early-%1"_s.arg(n)), n, outcomes));
        ASSERT_EQ(outcomes->acknowledged.size(), 5);
        // Still on their way when the window closes.
        for (int n = 1; n <= 40; ++n)
            writeNote(store.doc(u"notes/late-%1"_s.arg(n)), n, outcomes);
        // No event loop has run since the loop began, so all 40 must still be unanswered here;
        // otherwise stop() would not be tested with writes in flight.
        ASSERT_EQ(outcomes->pending, 40);
        runTask(mode.stop());
        EXPECT_FALSE(mode.isRunning());
        // Every write has its answer; none is left waiting on a closed cloud.
        EXPECT_TRUE(waitUntil([&] { return outcomes->pending == 0; }));
    }
    // 5 early and 40 late writes, each counted in exactly one tally.
    EXPECT_EQ(outcomes->acknowledged.size() + qsizetype(outcomes->failed), 45);
    // Opened on the database file after the LocalMode is destroyed, so it shows what was stored,
    // not what a client remembers. Failed writes are not looked up.
    SqliteDocumentServer reopened(LocalCloud::documentStorePath(folder.path()));
    for (const QString &path : std::as_const(outcomes->acknowledged)) {
        SCOPED_TRACE(path.toStdString());
        const auto found = reopened.getDocuments({path});
        EXPECT_TRUE(found.at(0).has_value());
    }
}

} // namespace
} // namespace parvelo::local_mode_close_test
