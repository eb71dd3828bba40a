/*
 * Runs the visitor reminder banner in a real window against a SQLite store in a temporary folder,
 * and checks its title, subtitle, alerts, clicks and queries. The fixture writes cases to the
 * store before or after the banner opens. The banner reads them through a server wrapper that
 * records the query windows and can fail a query. Time comes from a manual clock, so a test moves
 * it and then waits for the banner's answer. Tests that go through a table of cases call stop()
 * and then start() for each row, because the store, the clients and the counters must not carry
 * over.
 */
#include "ui/visitors/cases/visitor_reminder_banner.h"

#include "backend/store/sqlite_document_server.h"
#include "models/visitors/visitor_case.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/theme/look.h"
#include "ui/widgets/home_action_card.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_reminder_banner_test {
namespace {

using test::fields;
using test::runTask;
namespace Schema = VisitorCaseSchema;

// Serves both as the signed-in account and as the business under which the cases are stored, so
// the banner's queries and the saved paths meet.
const QString kOwner = u"owner-1"_s;
// 5 January 2026, 10:00 UTC.
constexpr Timestamp kNow = Timestamp::fromMSecs(1'767'607'200'000);
// The leading space belongs to the text: tests put the count straight in front, as in "5" or
// "20+".
const QString kDueTitle = u" कार्यों का फॉलो-अप देय है"_s;
const QString kUpcomingTitle = u"आगामी कार्य रिमाइंडर"_s;
const QString kPendingSubtitle = u"लंबित कार्य देखें और कार्रवाई अपडेट करें"_s;
const QString kErrorTitle = u"कार्य रिमाइंडर लोड नहीं हुए"_s;
const QString kErrorSubtitle = u"सूची खोलकर फिर कोशिश करें।"_s;

// Builds the expected subtitle with the same formatter for case times, so the tests hold no fixed
// date text. The offset counts from kNow, not from where the clock stands now.
QString next(std::chrono::microseconds fromNow)
{
    return u"अगला: "_s + visitorCaseTime((kNow + fromNow).toDateTime());
}

/// Passes every call on, and remembers the windows of the reminder queries it is asked:
/// the due query's end and the upcoming query's start, each new one once. Either query can
/// be made to fail.
class WatchingServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    std::vector<Timestamp> dueWindows;
    std::vector<Timestamp> upcomingStarts;
    bool failDue = false;
    bool failUpcoming = false;

    // Tells the two queries apart by their filters on the due time. One with a lower bound is the
    // upcoming query, even if it has an upper bound too; one with only an upper bound is the due
    // query. Queries with neither bound pass through unrecorded and never fail here.
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        std::optional<Timestamp> until;
        std::optional<Timestamp> after;
        for (const QuerySpec::Filter &filter : query.filters) {
            if (filter.field != Schema::Field::dueAt)
                continue;
            if (filter.op == WhereOp::isGreaterThan)
                after = filter.value.toTimestamp();
            else if (filter.op == WhereOp::isLessThanOrEqualTo)
                until = filter.value.toTimestamp();
        }
        // The window is noted before a failure is thrown, so settleAnswers() also gets past its
        // wait when a query is set to fail.
        if (after)
            remember(upcomingStarts, *after);
        else if (until)
            remember(dueWindows, *until);
        if ((after && failUpcoming) || (!after && until && failDue))
            throw StoreException(u"unavailable"_s, u"offline"_s);
        auto running = inner()->runQuery(std::move(caller), std::move(query));
        co_return co_await running;
    }

private:
    static void remember(std::vector<Timestamp> &seen, Timestamp value)
    {
        // Looks through the whole list, not just the last entry, so asking again with a known
        // window leaves the size alone. The tests can therefore read the size as the number of
        // different windows.
        if (std::find(seen.begin(), seen.end(), value) == seen.end())
            seen.push_back(value);
    }
};

struct Case
{
    QString id;
    // Counted from kNow; a negative value is already overdue at the start.
    std::chrono::microseconds dueIn;
    // A Value rather than an int, so that a test can store a revision of the wrong type, such as
    // 1.0 or "2".
    Value revision = Value(1);
    // The default applies only when the initializer stops before this field. Rows that pass {}
    // here to reach the status store an empty priority, not the normal one.
    QString priority = Schema::normalPriority.toString();
    QString status = u"open"_s;
};

/// The owner of an office on a home-wide window over the real local store, on a clock and
/// timers that move only when the test says so.
class VisitorReminderBannerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
        auth.setCurrentUser(kOwner);
        start();
    }

    void TearDown() override { stop(); }

    /// A new, empty store at kNow; tables of cases start one for each.
    void start()
    {
        clock.setNow(kNow);
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        SqliteDocumentServer::Options options;
        // With an hour between polls, a write made straight to the server, as save() does, stays
        // unknown to an open banner until it asks again. The test of the six-hour window depends
        // on this.
        options.pollInterval = std::chrono::hours(1);
        sqlite = std::make_shared<SqliteDocumentServer>(folder->path() + u"/documents.sqlite"_s,
                                                        options);
        watching = std::make_shared<WatchingServer>(sqlite);
        // Only the banner's session uses the watched server. The admin client goes to the same
        // SQLite store directly, so its traffic is neither recorded nor made to fail.
        client = std::make_unique<Firestore>(watching, CallerIdentity {kOwner, {}});
        admin = std::make_unique<Firestore>(sqlite, CallerIdentity {u"admin"_s, {}});
        session.emplace(test::testSession(
            {.auth = auth, .firestore = *client, .clock = clock, .urls = urls, .drafts = drafts}));
        opened = 0;
        alerts = 0;
    }

    // Takes things down from the user inwards: the window first, which deletes the banner as its
    // child, then the session, and the clients last. Pending deletes are flushed before the
    // session goes, so no widget waiting for deletion outlives it.
    void stop()
    {
        window.reset();
        // The window owned the banner, so the pointer dangles by now; null makes shown() answer
        // false.
        banner = nullptr;
        flushDeferredDeletes();
        session.reset();
        runTask(client->terminate());
        runTask(admin->terminate());
        flushDeferredDeletes();
    }

    // Writes all five fields each time, so saving a case again replaces anything the caller left
    // out with the defaults in Case. The due time stays tied to kNow even after the clock has
    // moved.
    static Value caseData(const Case &c)
    {
        return fields({{Schema::Field::status.toString(), c.status},
                       {Schema::Field::dueAt.toString(), kNow + c.dueIn},
                       {Schema::Field::revision.toString(), c.revision},
                       {Schema::Field::reminderPriority.toString(), c.priority},
                       {Schema::Field::visitorName.toString(), u"Ram Kumar"_s}});
    }

    /// Writes cases as another screen would, all at once.
    void save(const std::vector<Case> &cases)
    {
        std::vector<DocumentWrite> writes;
        for (const Case &c : cases) {
            DocumentWrite write;
            write.path = Schema::casePath(kOwner, c.id);
            write.data = caseData(c);
            writes.push_back(write);
        }
        sqlite->commitWrites(writes);
    }
    /// One write that the open banner hears.
    void saveLive(const Case &c)
    {
        runTask(admin->doc(Schema::casePath(kOwner, c.id)).set(caseData(c)));
    }
    void saveRaw(const QString &id, const Value &data)
    {
        runTask(admin->doc(Schema::casePath(kOwner, id)).set(data));
    }

    // Cases meant for the first answers must be saved before this call. It returns after the
    // queries have been asked and given time to answer, so callers may check the title at once.
    void openBanner()
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(u"queueHomeContent"_s);
        setSurface(window.get(), SurfaceLook::TintedPage);
        window->resize(600, 200);
        auto *column = new QVBoxLayout(window.get());
        banner = new VisitorReminderBanner(
            *session, kOwner, [this] { ++opened; }, [this] { ++alerts; });
        column->addWidget(banner);
        column->addStretch(1);
        window->show();
        settleAnswers();
    }

    /// Lets both queries answer whatever the store holds now.
    void settleAnswers()
    {
        // Being recorded means only that a query was asked, hence the settling afterwards. Once
        // the banner has opened, both lists are filled and this wait ends immediately.
        waitUntil(
            [&] { return !watching->dueWindows.empty() && !watching->upcomingStarts.empty(); });
        settle();
        settle();
    }

    HomeActionCard *card() const { return banner->card(); }
    bool shown() const { return banner && banner->isVisible(); }
    // Empty whenever the banner is not visible, which lets a test compare with an empty string to
    // mean "no banner".
    QString title() const { return shown() ? card()->title() : QString(); }
    QString subtitle() const { return shown() ? card()->subtitle() : QString(); }

    bool waitForTitle(const QString &expected)
    {
        const bool reached = waitUntil([&] { return title() == expected; });
        EXPECT_TRUE(reached) << "title: " << title().toStdString();
        return reached;
    }

    // Declared before the store and the clients, so it is destroyed after them and the database
    // file keeps its folder until they are gone.
    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<SqliteDocumentServer> sqlite;
    std::shared_ptr<WatchingServer> watching;
    std::unique_ptr<Firestore> client;
    std::unique_ptr<Firestore> admin;
    ManualClock clock {kNow};
    test::FakeAuthClient auth;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from draftStorage and clock, so it must stay declared after both.
    PrivateDraftStore drafts {draftStorage, clock};
    std::optional<SessionContext> session;
    std::unique_ptr<QWidget> window;
    // Not owned: the window deletes it through the parent relation that the layout sets up.
    VisitorReminderBanner *banner = nullptr;
    int opened = 0;
    int alerts = 0;
};

// ---------------------------------------------------------------------------- what it shows

struct ShowCase
{
    const char *name;
    std::vector<Case> cases;
    /// "" for no banner at all.
    QString title;
    QString subtitle;
    int alerts;
};

// Gives each case its own id and due time, one minute earlier per step: 25 cases from -1h run from
// d0 at -1h to d24 at -1h24min.
std::vector<Case> many(const QString &prefix, int count, std::chrono::microseconds dueIn,
                       const QString &priority = Schema::normalPriority.toString())
{
    std::vector<Case> cases;
    for (int i = 0; i < count; ++i)
        cases.push_back(
            {prefix + QString::number(i), dueIn - std::chrono::minutes(i), Value(1), priority});
    return cases;
}

// The two lists need different id prefixes; cases with equal ids share a path, and the later write
// would replace the earlier.
std::vector<Case> joined(std::vector<Case> a, const std::vector<Case> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(VisitorReminderBannerTest, ShowsTheDueAndTheComingCasesOfTheNextDay)
{
    const QString important = Schema::importantPriority.toString();
    // The alert count is per banner, not per case: 25 due cases still give one alert. Important
    // cases count only once due, so 2 important and 3 normal ones read as 5 due, 2 important,
    // while an important case 2 hours ahead adds nothing. A case 25 hours ahead lies outside the
    // day and shows no banner.
    const std::vector<ShowCase> cases = {
        {"nothing within a day",
         {{u"later"_s, 25h}, {u"done"_s, -1h, Value(1), {}, u"resolved"_s}},
         {},
         {},
         0},
        {"25 due: the query brings 20", many(u"d"_s, 25, -1h), u"20+"_s + kDueTitle,
         kPendingSubtitle, 1},
        {"two important among five", joined(many(u"i"_s, 2, -2h, important), many(u"n"_s, 3, -1h)),
         u"5"_s + kDueTitle, u"2 महत्वपूर्ण · सूची खोलकर कार्रवाई करें"_s, 1},
        {"an important case not yet due is not counted",
         {{u"soon"_s, 2h, Value(1), important}, {u"now"_s, -1min}},
         u"1"_s + kDueTitle,
         kPendingSubtitle,
         1},
        {"only upcoming: the earliest comes next",
         {{u"b"_s, 5h}, {u"a"_s, 3h}, {u"far"_s, 30h}},
         kUpcomingTitle,
         next(3h),
         0},
        {"in progress counts as open",
         {{u"p"_s, -5min, Value(2), {}, u"in_progress"_s}},
         u"1"_s + kDueTitle,
         kPendingSubtitle,
         1},
        {"a stored revision that is not an integer is counted but never announced",
         {{u"x"_s, -1h, Value(1.0)}, {u"y"_s, -1h, Value(u"2"_s)}},
         u"2"_s + kDueTitle,
         kPendingSubtitle,
         0},
    };
    for (const ShowCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Also discards the empty store that SetUp() made, so the first row starts like the
        // others.
        stop();
        start();
        save(c.cases);
        openBanner();
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(subtitle(), c.subtitle);
        EXPECT_EQ(shown(), !c.title.isEmpty());
        EXPECT_EQ(alerts, c.alerts);
    }
}

TEST_F(VisitorReminderBannerTest, ADueTimeThatIsNotAStoreTimestampIsLeftOut)
{
    save({{u"real"_s, 2h}});
    // Read as a time, this text would be one hour before kNow and therefore due. The banner must
    // still show only the real case, without a count or an alert.
    saveRaw(u"text"_s,
            fields({{u"status"_s, u"open"_s},
                    {u"dueAt"_s, u"2026-01-05T09:00:00Z"_s},
                    {u"revision"_s, 1}}));
    openBanner();
    EXPECT_EQ(title(), kUpcomingTitle);
    EXPECT_EQ(subtitle(), next(2h));
    EXPECT_EQ(alerts, 0);
}

// -------------------------------------------------------------------------- as time goes by

TEST_F(VisitorReminderBannerTest, ACaseFallingDueTurnsTheBannerAndAlertsOncePerRevision)
{
    save({{u"a"_s, 30s}, {u"b"_s, 3h}});
    openBanner();
    EXPECT_EQ(title(), kUpcomingTitle);
    EXPECT_EQ(subtitle(), next(30s));
    // Kept as a baseline, so the later check asks for exactly one new start, whatever the number
    // at opening.
    const auto upcomingQueries = watching->upcomingStarts.size();

    // Within one tick the banner turns, and the home is asked once.
    clock.advance(60s);
    // Checked without waiting: the case was already inside the first due window, which reaches to
    // kNow + 24h, so turning the banner needs no new answer from the store.
    EXPECT_EQ(title(), u"1"_s + kDueTitle);
    EXPECT_EQ(subtitle(), kPendingSubtitle);
    ASSERT_TRUE(waitUntil([&] { return alerts == 1; }));
    // The upcoming window moves on past the case that fell due; the due window stays.
    ASSERT_TRUE(waitUntil([&] { return watching->upcomingStarts.size() == upcomingQueries + 1; }));
    // The case was due at kNow + 30s, so a start of kNow + 60s leaves it out of the upcoming
    // query.
    EXPECT_EQ(watching->upcomingStarts.back(), kNow + 60s);
    EXPECT_EQ(watching->dueWindows.size(), 1u);

    clock.advance(5min);
    settle();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(title(), u"1"_s + kDueTitle);

    // Saved again, still due: a new revision is announced once more.
    saveLive({u"a"_s, 30s, Value(2)});
    ASSERT_TRUE(waitUntil([&] { return alerts == 2; }));
    clock.advance(60s);
    settle();
    EXPECT_EQ(alerts, 2);

    // Resolved: back to what is coming, then nothing at all.
    saveLive({u"a"_s, 30s, Value(3), {}, u"resolved"_s});
    ASSERT_TRUE(waitForTitle(kUpcomingTitle));
    EXPECT_EQ(subtitle(), next(3h));
    saveLive({u"b"_s, 3h, Value(2), {}, u"resolved"_s});
    EXPECT_TRUE(waitUntil([&] { return !shown(); }));
    // isHidden() asks more than "not visible": the banner itself was hidden, so it takes no room
    // in the layout.
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(alerts, 2);
}

TEST_F(VisitorReminderBannerTest, TheDueWindowMovesOnlyOnceItIsSixHoursOld)
{
    save({{u"a"_s, 20h}});
    openBanner();
    ASSERT_EQ(watching->dueWindows, std::vector<Timestamp>({kNow + 24h}));

    // Resumed after two hours in the background: redrawn, with the same queries.
    save({{u"b"_s, 90min}});
    clock.setNow(kNow + 2h);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(watching->dueWindows, std::vector<Timestamp>({kNow + 24h}));
    settle();
    // Checked again after settling, to catch a query that starts only later.
    EXPECT_EQ(watching->dueWindows, std::vector<Timestamp>({kNow + 24h}));

    // After seven: new queries from now on.
    clock.setNow(kNow + 7h);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return watching->dueWindows.size() == 2; }));
    // The window reaches 24 hours past the moment it is made: 7h + 24h = 31h.
    EXPECT_EQ(watching->dueWindows.back(), kNow + 31h);
    EXPECT_EQ(watching->upcomingStarts.back(), kNow + 7h);
    // "b" was written behind the banner's back and is due now; the new window finds it.
    ASSERT_TRUE(waitForTitle(u"1"_s + kDueTitle));

    // The ticks follow the same rule: nothing new until the window is six hours old.
    clock.advance(5h + 59min);
    settle();
    EXPECT_EQ(watching->dueWindows.size(), 2u);
    clock.advance(1min);
    ASSERT_TRUE(waitUntil([&] { return watching->dueWindows.size() == 3; }));
    EXPECT_EQ(watching->dueWindows.back(), kNow + 37h);
}

// ------------------------------------------------------------------------------- failures

TEST_F(VisitorReminderBannerTest, AFailingQueryShowsTheErrorCardThatOpensTheRegister)
{
    struct Failing
    {
        const char *name;
        bool due;
        bool upcoming;
        /// The other query's documents still raise the alert.
        int alerts;
    };
    for (const Failing &f : std::vector<Failing> {{"the due query", true, false, 0},
                                                  {"the upcoming query", false, true, 1},
                                                  {"both", true, true, 0}}) {
        SCOPED_TRACE(f.name);
        stop();
        start();
        // Set after start(), which creates a new server with both flags off, and before
        // openBanner(), so that the very first queries fail.
        watching->failDue = f.due;
        watching->failUpcoming = f.upcoming;
        save({{u"due"_s, -1h}, {u"coming"_s, 2h}});
        openBanner();
        ASSERT_TRUE(waitForTitle(kErrorTitle));
        EXPECT_EQ(subtitle(), kErrorSubtitle);
        settle();
        EXPECT_EQ(alerts, f.alerts);

        card()->click();
        EXPECT_EQ(opened, 1);
        // Focus given to the banner must land on the card, or the key presses would not reach it.
        banner->setFocus();
        EXPECT_TRUE(card()->hasFocus());
        QTest::keyClick(card(), Qt::Key_Return);
        // Return is counted with a delay, so the test waits for 2 before pressing Space, which
        // must bring the count to 3 at once.
        EXPECT_TRUE(waitUntil([&] { return opened == 2; }));
        QTest::keyClick(card(), Qt::Key_Space);
        EXPECT_EQ(opened, 3);
    }
}

TEST_F(VisitorReminderBannerTest, ABusinessIdTheRegisterRefusesShowsTheErrorCardNotACrash)
{
    window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    // Built by hand because openBanner() always passes kOwner. The slash is the separator in
    // document paths, so this id cannot stand as a single segment.
    banner = new VisitorReminderBanner(
        *session, u"a/b"_s, [this] { ++opened; }, [] {});
    column->addWidget(banner);
    window->show();
    ASSERT_TRUE(waitForTitle(kErrorTitle));
    banner->card()->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(VisitorReminderBannerTest, TheCardOpensTheRegisterByMouseAndKeyboard)
{
    save({{u"due"_s, -1h}});
    openBanner();
    ASSERT_TRUE(shown());
    QTest::mouseClick(card(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    banner->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(card()->hasFocus());
    // Key_Enter is the keypad key, distinct from the Key_Return used with the error card.
    QTest::keyClick(card(), Qt::Key_Enter);
    EXPECT_TRUE(waitUntil([&] { return opened == 2; }));
}

// ---------------------------------------------------------------------------- screenshots

TEST_F(VisitorReminderBannerTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    save({{u"a"_s, -1h, Value(1), Schema::importantPriority.toString()},
          {u"b"_s, -30min},
          {u"c"_s, 4h}});
    openBanner();
    ASSERT_TRUE(waitForTitle(u"2"_s + kDueTitle));
    test::keepScreenshot(window.get(), u"visitor_reminder_banner_due"_s);

    saveLive({u"a"_s, -1h, Value(2), {}, u"resolved"_s});
    saveLive({u"b"_s, -30min, Value(2), {}, u"resolved"_s});
    ASSERT_TRUE(waitForTitle(kUpcomingTitle));
    test::keepScreenshot(window.get(), u"visitor_reminder_banner_upcoming"_s);

    // Failing alone changes nothing on screen, since the flag acts only when a query is asked.
    // Moving to 7h makes the window older than six hours, so the resume asks anew and meets the
    // failure.
    watching->failDue = true;
    clock.setNow(kNow + 7h);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitForTitle(kErrorTitle));
    test::keepScreenshot(window.get(), u"visitor_reminder_banner_error"_s);
}

} // namespace
} // namespace parvelo::visitor_reminder_banner_test
