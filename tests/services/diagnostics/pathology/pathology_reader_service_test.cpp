/*
 * Drives PathologyReaderController through scripted streams and a hand-moved clock, and checks
 * what it tells the page. A sign-in event leads to the account and the clinic links, a chosen link
 * to the clinic record, and the clinic to the orders of one day. Answers from the cache are not
 * accepted as confirmed at any of these steps. When an earlier step changes, what was shown after
 * it is cleared, and generation counters rise. Errors and clock moves are followed by settle(), so
 * their effects have landed before the checks.
 */
#include "services/diagnostics/pathology/pathology_reader_service.h"

#include "models/business/business_clock.h"
#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/scripted_query_stream.h"
#include "support/fakes/store/scripted_document_stream.h"
#include "support/fixtures/diagnostics/lab_reader_script.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_reader_service_test {
namespace {

using namespace test;

// The texts are compared whole. Several causes can share one: signing out, a failed user stream
// and an ended one all show kSignInAgain.
const QString kLoadingAccess = u"Loading pathology access…"_s;
const QString kSignInAgain = u"Sign in again to open pathology."_s;
const QString kPhoneRequired = u"Sign in with the mobile number linked by your doctor."_s;
const QString kAccountUnconfirmed
    = u"Account permission is not confirmed. Check your connection."_s;
const QString kAccountInactive = u"Your account is not active. Contact support or sign in again."_s;
const QString kAccountFailed = u"Could not confirm account access."_s;
const QString kConfirmingLinks = u"Confirming laboratory access…"_s;
const QString kNoLink = u"No active clinic link. Saved bills are available in history."_s;
const QString kLinksFailed = u"Could not load clinic links. Check access and connection."_s;
const QString kClinicUnconfirmed
    = u"Clinic access could not be confirmed. Refresh or choose another clinic."_s;
const QString kClinicFailed = u"Clinic permission changed. Reopen or refresh the dashboard."_s;
const QString kLoadingOrders = u"Loading referred tests…"_s;
const QString kWaiting = u"Waiting for server confirmation…"_s;
const QString kNoOrders = u"No tests referred for this date."_s;
const QString kOrderReview = u"A saved test order needs review. Contact the clinic."_s;
const QString kOrdersFailed
    = u"Could not load referred tests. Check the connection and clinic access."_s;

// The two ways an answer can be unconfirmed: read from the cache, or still holding a local write.
// Either one keeps the reader waiting for the account.
const SnapshotMetadata kCached {.hasPendingWrites = false, .isFromCache = true};
const SnapshotMetadata kPending {.hasPendingWrites = true, .isFromCache = false};

// The account that openOrders() leaves signed in, so sending it again counts as the same user.
const AuthUser kOperator = labUser(kLabUid, kLabPhone);

// The token numbers in the reader's order, a short way to compare both which orders show and how
// they are sorted.
QStringList tokensOf(const std::vector<DiagnosticReferral> &orders)
{
    QStringList tokens;
    for (const DiagnosticReferral &order : orders)
        tokens.append(QString::number(order.tokenNumber()));
    return tokens;
}

// A base class rather than a member of ReaderWorld: bases are built before members and in the
// order listed, so the clock exists when LabReaderScript takes it.
struct ClockHolder
{
    ManualClock clock {kLabMorning};
};

/// A reader over scripted streams and a manual clock, counting its notifications.
struct ReaderWorld : ClockHolder, LabReaderScript
{
    // Declared in the derived struct, so it is destroyed before the streams and the clock in the
    // bases.
    std::unique_ptr<PathologyReaderController> reader;
    int notified = 0;

    ReaderWorld()
        : LabReaderScript(clock)
        , reader(std::make_unique<PathologyReaderController>(deps()))
    {
        // Connected after the reader is built, so counting starts then. The lambda holds this, so
        // a world must stay where it was made.
        QObject::connect(reader.get(), &PathologyReaderController::changed, reader.get(),
                         [this] { ++notified; });
    }
};

// One state of the reader: the events that lead there from a fresh world, and the loading flag and
// message expected on arrival.
struct Situation
{
    const char *name;
    std::function<void(ReaderWorld &)> reach;
    bool loading;
    QString message;
};

// Every row of the reader's situations: what the page is told while it stands there.
TEST(PathologyReaderTest, EachSituationShowsItsLoadingAndMessage)
{
    // Captured by value in the rows that use it, and shared because the message shown depends on
    // which stream failed, not on the error.
    const auto failure = StoreException(u"permission-denied"_s, u"denied"_s);
    const std::vector<Situation> rows {
        {"created", [](ReaderWorld &) {}, true, kLoadingAccess},
        {"session_restarted", [](ReaderWorld &w) { w.event(kOperator); }, true, kLoadingAccess},
        {"signed_out", [](ReaderWorld &w) { w.event(std::nullopt); }, false, kSignInAgain},
        {"user_stream_failed",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.onUserError();
         },
         false, kSignInAgain},
        {"user_stream_ended",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.onUserEnd();
         },
         false, kSignInAgain},
        {"no_phone", [](ReaderWorld &w) { w.event(labUser(kLabUid, std::nullopt)); }, false,
         kPhoneRequired},
        {"empty_phone", [](ReaderWorld &w) { w.event(labUser(kLabUid, QString())); }, false,
         kPhoneRequired},
        {"account_cached",
         [](ReaderWorld &w) {
             // The account itself is good; its coming from the cache is what keeps the reader
             // loading.
             w.event(kOperator);
             w.accountIs(labAccount(), kCached);
         },
         true, kAccountUnconfirmed},
        {"account_pending",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.accountIs(labAccount(), kPending);
         },
         true, kAccountUnconfirmed},
        {"account_missing",
         [](ReaderWorld &w) {
             w.event(kOperator);
             // No account document, confirmed by the server, so this is a final refusal and not a
             // wait.
             w.accountIs(std::nullopt);
         },
         false, kAccountInactive},
        {"account_suspended",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.accountIs(labAccount(u"suspended"_s));
         },
         false, kAccountInactive},
        {"account_blocked",
         [](ReaderWorld &w) {
             w.event(kOperator);
             // The status is left as labAccount() gives it, so the flag alone must refuse.
             w.accountIs(withDiagnosticField(labAccount(), {u"adminAccessBlocked"_s}, Value(true)));
         },
         false, kAccountInactive},
        {"account_stream_failed",
         [failure](ReaderWorld &w) {
             w.event(kOperator);
             w.accountStream.error(failure);
             settle();
         },
         false, kAccountFailed},
        {"links_cached",
         [](ReaderWorld &w) {
             w.event(kOperator);
             // No account answer is scripted here or in the next link rows, so the state of the
             // links decides the text.
             w.linksAre({labLink(u"b1"_s)}, kCached);
         },
         true, kConfirmingLinks},
        {"no_link",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.linksAre({});
         },
         false, kNoLink},
        {"only_inactive_or_foreign_links",
         [](ReaderWorld &w) {
             w.event(kOperator);
             auto removed = labLink(u"b1"_s);
             // Three links, each failing one check: active is false, the document id names b3
             // while the link is b2's, and the schema version is 2. None may count, so the result
             // is the same as having no links.
             removed.second = withDiagnosticField(removed.second, {u"active"_s}, Value(false));
             auto misfiled = labLink(u"b2"_s);
             misfiled.first = u"b3__"_s + kLabPhone;
             auto oldVersion = labLink(u"b4"_s);
             oldVersion.second
                 = withDiagnosticField(oldVersion.second, {u"schemaVersion"_s}, Value(2));
             w.linksAre({removed, misfiled, oldVersion});
         },
         false, kNoLink},
        {"link_stream_failed",
         [failure](ReaderWorld &w) {
             w.event(kOperator);
             w.linkStream.error(failure);
             settle();
         },
         false, kLinksFailed},
        {"clinic_cached",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.accountIs(labAccount());
             w.linksAre({labLink(u"b1"_s)});
             // Unlike a cached account or link list, a cached clinic record stops the loading and
             // asks for a refresh or another clinic.
             w.clinicIs(clinicRecord(), kCached);
         },
         false, kClinicUnconfirmed},
        {"clinic_missing",
         [](ReaderWorld &w) {
             w.event(kOperator);
             w.accountIs(labAccount());
             w.linksAre({labLink(u"b1"_s)});
             w.clinicIs(std::nullopt);
         },
         false, kClinicUnconfirmed},
        {"clinic_stream_failed",
         [failure](ReaderWorld &w) {
             w.event(kOperator);
             w.accountIs(labAccount());
             w.linksAre({labLink(u"b1"_s)});
             // The clinic stream is opened for a chosen link, so the account and links must be
             // answered before it can fail.
             w.clinicStream.error(failure);
             settle();
         },
         false, kClinicFailed},
        {"orders_loading", [](ReaderWorld &w) { w.openOrders(); }, true, kLoadingOrders},
        {"orders_cached",
         [](ReaderWorld &w) {
             w.openOrders();
             w.ordersAre(labOrders(2), kCached);
         },
         true, kWaiting},
        {"orders_none",
         [](ReaderWorld &w) {
             w.openOrders();
             w.ordersAre({});
         },
         false, kNoOrders},
        {"orders_loaded",
         [](ReaderWorld &w) {
             w.openOrders();
             w.ordersAre(labOrders(2));
         },
         false, QString()},
        {"orders_stream_failed",
         [failure](ReaderWorld &w) {
             w.openOrders();
             // Orders are on show before the stream fails, so the check for an empty list below
             // proves that they are taken away.
             w.ordersAre(labOrders(2));
             w.orderStream.error(failure);
             settle();
         },
         false, kOrdersFailed},
    };
    for (const Situation &row : rows) {
        SCOPED_TRACE(row.name);
        // A new world for each row, so no state reaches the next one.
        ReaderWorld world;
        row.reach(world);
        EXPECT_EQ(world.reader->loading(), row.loading);
        EXPECT_EQ(world.reader->message(), row.message);
        // A message and orders never stand together in these rows. A null QString equals an empty
        // one, so only the row with loaded orders passes this by.
        if (row.message != QString()) {
            EXPECT_TRUE(world.reader->orders().empty());
        }
    }
}

TEST(PathologyReaderTest, ConfirmedOrdersOfTheChosenDayAreShownOldestFirst)
{
    ReaderWorld world;
    world.openOrders();
    // Opening the orders must ask once, for the chosen clinic, today's date and a first page of
    // 50.
    ASSERT_EQ(world.ordersAsked.size(), 1u);
    EXPECT_EQ(world.ordersAsked[0].businessId, u"b1"_s);
    EXPECT_EQ(world.ordersAsked[0].dateKey, kLabToday);
    EXPECT_EQ(world.ordersAsked[0].limit, 50);
    world.ordersAre(labOrders(3));
    EXPECT_TRUE(world.reader->allowed());
    // Tokens 1, 2 and 3 in that order stand for oldest to newest.
    EXPECT_EQ(tokensOf(world.reader->orders()), (QStringList {u"1"_s, u"2"_s, u"3"_s}));
    EXPECT_EQ(world.reader->clinic()->businessName(), u"City Clinic"_s);
}

// One bad order empties the whole page: a foreign clinic's, another day's, one not yet
// stamped by the server, one shared by the text "true", one filed under another id.
TEST(PathologyReaderTest, AnyOrderFailingItsChecksEmptiesThePage)
{
    // A valid order that goes in beside each bad one. It has token 1 and the bad ones token 2, so
    // the two do not clash.
    const Value good = labOrder(u"b1"_s, kLabToday, 1, kLabMorning);
    struct Bad
    {
        const char *name;
        std::pair<QString, Value> order;
    };
    const std::vector<Bad> rows {
        {"foreign_clinic", orderEntry(labOrder(u"b2"_s, kLabToday, 2, kLabMorning))},
        {"other_day", orderEntry(labOrder(u"b1"_s, u"2025-03-03"_s, 2, kLabMorning))},
        {"no_created_at", orderEntry(labOrder(u"b1"_s, kLabToday, 2, std::nullopt))},
        {"shared_as_text",
         orderEntry(withDiagnosticField(labOrder(u"b1"_s, kLabToday, 2, kLabMorning),
                                        {u"pathologyShared"_s}, Value(u"true"_s)))},
        {"other_document_id",
         {u"b1_2025-03-04_9_1"_s, labOrder(u"b1"_s, kLabToday, 2, kLabMorning)}},
    };
    for (const Bad &row : rows) {
        SCOPED_TRACE(row.name);
        ReaderWorld world;
        world.openOrders();
        // The good order comes along to show that it is dropped too, not shown with the bad one
        // left out.
        world.ordersAre({orderEntry(good), row.order});
        EXPECT_TRUE(world.reader->orders().empty());
        EXPECT_FALSE(world.reader->hasMore());
        // The page counts as answered: no wait and no offer of more, just the text that sends the
        // user to the clinic.
        EXPECT_FALSE(world.reader->loading());
        EXPECT_EQ(world.reader->message(), kOrderReview);
    }
}

TEST(PathologyReaderTest, AFullPageOffersMoreAndLoadMoreAsksForFiftyMore)
{
    // The reader judges by count: as many orders as the limit means there may be more, so 50 of 50
    // offers more and 49 of 50 does not.
    struct Page
    {
        int count;
        bool hasMore;
    };
    for (const Page page : {Page {50, true}, Page {49, false}}) {
        SCOPED_TRACE(page.count);
        ReaderWorld world;
        world.openOrders();
        world.ordersAre(labOrders(page.count));
        EXPECT_EQ(world.reader->orders().size(), std::size_t(page.count));
        EXPECT_EQ(world.reader->hasMore(), page.hasMore);
    }

    ReaderWorld world;
    world.openOrders();
    world.ordersAre(labOrders(50));
    const std::uint64_t access = world.reader->accessGeneration();
    // Raises the limit from 50 to 100 and asks for the whole list anew, rather than for a second
    // page that follows the first.
    world.reader->loadMore();
    EXPECT_EQ(world.reader->limit(), 100);
    ASSERT_EQ(world.ordersAsked.size(), 2u);
    EXPECT_EQ(world.ordersAsked.back().limit, 100);
    // The order stream is opened anew, and the access generation rises with it even though the
    // clinic is the same.
    EXPECT_GT(world.reader->accessGeneration(), access);
    // 60 orders under a limit of 100 is a short page, so nothing more is offered.
    world.ordersAre(labOrders(60));
    EXPECT_EQ(world.reader->orders().size(), 60u);
    EXPECT_FALSE(world.reader->hasMore());
    // Nothing more to ask for.
    world.reader->loadMore();
    EXPECT_EQ(world.ordersAsked.size(), 2u);
}

TEST(PathologyReaderTest, TheFirstLinkIsChosenAndAnotherStaysChosenWhileItsLinkLasts)
{
    ReaderWorld world;
    world.openOrders({labLink(u"b1"_s), labLink(u"b2"_s)});
    EXPECT_EQ(world.reader->businessId(), u"b1"_s);
    EXPECT_EQ(world.clinicStream.path(), u"b1"_s);

    // An id outside the confirmed links is ignored and the present choice stays.
    world.reader->selectClinic(u"b9"_s); // not linked
    EXPECT_EQ(world.reader->businessId(), u"b1"_s);
    world.reader->selectClinic(u"b2"_s);
    EXPECT_EQ(world.reader->businessId(), u"b2"_s);
    EXPECT_EQ(world.clinicStream.path(), u"b2"_s);
    // The record of b1 is dropped at once; none shows until b2's own arrives.
    EXPECT_FALSE(world.reader->clinic());
    const int clinicsStarted = world.clinicStream.started();

    // The new list still holds b2, so the choice stays and its clinic stream is not opened again,
    // although b1 comes first.
    world.linksAre({labLink(u"b1"_s), labLink(u"b2"_s), labLink(u"b3"_s)});
    EXPECT_EQ(world.reader->businessId(), u"b2"_s);
    EXPECT_EQ(world.clinicStream.started(), clinicsStarted);
    EXPECT_EQ(world.reader->memberships().size(), 3u);
}

TEST(PathologyReaderTest, ACachedLinkSnapshotEmptiesTheLinksUntilTheServerAnswers)
{
    ReaderWorld world;
    world.openOrders({labLink(u"b1"_s), labLink(u"b2"_s)});
    world.reader->selectClinic(u"b2"_s);
    // The same two links as before, yet from the cache: they no longer prove access, so the links
    // and the choice are both dropped.
    world.linksAre({labLink(u"b1"_s), labLink(u"b2"_s)}, kCached);
    EXPECT_TRUE(world.reader->memberships().empty());
    EXPECT_FALSE(world.reader->businessId());
    EXPECT_FALSE(world.reader->allowed());
    EXPECT_TRUE(world.reader->loading());
    EXPECT_EQ(world.reader->message(), kConfirmingLinks);

    world.linksAre({labLink(u"b1"_s), labLink(u"b2"_s)});
    // The earlier choice of b2 is not remembered across the gap; the first confirmed link is
    // chosen again.
    EXPECT_EQ(world.reader->businessId(), u"b1"_s);
    EXPECT_EQ(world.clinicStream.path(), u"b1"_s);
}

TEST(PathologyReaderTest, RemovingTheChosenLinkMovesToTheNextOrEndsWithTheNoLinkText)
{
    ReaderWorld world;
    world.openOrders({labLink(u"b1"_s), labLink(u"b2"_s)});
    world.ordersAre(labOrders(2));
    ASSERT_EQ(world.reader->orders().size(), 2u);
    const std::uint64_t access = world.reader->accessGeneration();

    world.linksAre({labLink(u"b2"_s)});
    EXPECT_EQ(world.reader->businessId(), u"b2"_s);
    // The orders and the clinic record belonged to b1, so both must go in the same step as the
    // move to b2.
    EXPECT_TRUE(world.reader->orders().empty());
    EXPECT_FALSE(world.reader->clinic());
    EXPECT_GT(world.reader->accessGeneration(), access);
    // A late page of b1's stream lands nowhere.
    world.ordersAre(labOrders(3));
    EXPECT_TRUE(world.reader->orders().empty());

    // An empty list from the server is a final answer, so the reader stops loading.
    world.linksAre({});
    EXPECT_FALSE(world.reader->businessId());
    EXPECT_FALSE(world.reader->loading());
    EXPECT_EQ(world.reader->message(), kNoLink);
}

// The time left on the manual clock until the business date changes, which here is midnight in
// India.
std::chrono::microseconds untilMidnight(const ManualClock &clock)
{
    return untilNextBusinessDate(clock.now());
}

TEST(PathologyReaderTest, IndiaMidnightMovesAReaderThatFollowsToday)
{
    ReaderWorld world;
    world.openOrders();
    world.ordersAre(labOrders(2));
    // One second short of midnight, to show that the date does not move early.
    world.clock.advance(untilMidnight(world.clock) - std::chrono::seconds(1));
    settle();
    EXPECT_EQ(world.reader->dateKey(), kLabToday);

    // The last second crosses midnight. The reader takes the new date by itself, clears
    // yesterday's orders and asks for the new day's.
    world.clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(world.reader->dateKey(), u"2025-03-05"_s);
    EXPECT_TRUE(world.reader->followsToday());
    EXPECT_TRUE(world.reader->orders().empty());
    ASSERT_EQ(world.ordersAsked.size(), 2u);
    EXPECT_EQ(world.ordersAsked.back().dateKey, u"2025-03-05"_s);
    EXPECT_EQ(world.reader->message(), kLoadingOrders);

    // And the next midnight again.
    world.clock.advance(std::chrono::hours(24));
    settle();
    EXPECT_EQ(world.reader->dateKey(), u"2025-03-06"_s);
}

TEST(PathologyReaderTest, AnEarlierDayStaysAtMidnightUntilTodayIsPickedAgain)
{
    ReaderWorld world;
    world.openOrders();
    // Choosing a day other than today ends the following of today and asks for that day's orders
    // straight away.
    world.reader->selectDate(QDate(2025, 3, 1));
    EXPECT_FALSE(world.reader->followsToday());
    EXPECT_EQ(world.ordersAsked.back().dateKey, u"2025-03-01"_s);
    world.ordersAre(labOrders(1, u"2025-03-01"_s));
    EXPECT_EQ(world.reader->orders().size(), 1u);

    const std::size_t asked = world.ordersAsked.size();
    world.clock.advance(untilMidnight(world.clock));
    settle();
    EXPECT_EQ(world.reader->dateKey(), u"2025-03-01"_s);
    // No new request and the order still showing: midnight leaves a chosen earlier day alone.
    EXPECT_EQ(world.ordersAsked.size(), asked);
    EXPECT_EQ(world.reader->orders().size(), 1u);

    // Today is now the 5th: picking it follows today again, through the next midnight.
    world.reader->selectDate(QDate(2025, 3, 5));
    EXPECT_TRUE(world.reader->followsToday());
    // One more midnight, from the 5th to the 6th, proves that the reader moves again and does not
    // merely report that it follows today.
    world.clock.advance(untilMidnight(world.clock));
    settle();
    EXPECT_EQ(world.reader->dateKey(), u"2025-03-06"_s);
}

TEST(PathologyReaderTest, ASameAccountRefreshChangesNothing)
{
    ReaderWorld world;
    world.openOrders();
    world.ordersAre(labOrders(2));
    // Taken once the orders show, so whatever the refresh sets off would appear as a difference.
    const int notified = world.notified;
    const auto generations = std::vector<std::uint64_t> {
        world.reader->sessionGeneration(), world.reader->ordersGeneration(),
        world.reader->accessGeneration(), world.reader->accountGeneration()};
    const int accountsStarted = world.accountStream.started();

    world.event(kOperator); // a refreshed ID token or profile of the same account
    // Not even a notification, since a page that redraws on a token refresh would do so for no
    // change.
    EXPECT_EQ(world.notified, notified);
    EXPECT_EQ(generations,
              (std::vector<std::uint64_t> {
                  world.reader->sessionGeneration(), world.reader->ordersGeneration(),
                  world.reader->accessGeneration(), world.reader->accountGeneration()}));
    EXPECT_EQ(world.accountStream.started(), accountsStarted);
    EXPECT_EQ(world.reader->orders().size(), 2u);
    EXPECT_TRUE(world.reader->allowed());
}

TEST(PathologyReaderTest, AnotherAccountOrPhoneOrASignOutRestartsTheSession)
{
    // A sign-in event that must not count as a refresh, and the text shown right after it.
    struct Change
    {
        const char *name;
        std::optional<AuthUser> next;
        QString message;
    };
    const std::vector<Change> rows {
        {"another_uid", labUser(u"lab2"_s, kLabPhone), kLoadingAccess},
        {"another_phone", labUser(kLabUid, u"+919800000001"_s), kLoadingAccess},
        {"phone_removed", labUser(kLabUid, std::nullopt), kPhoneRequired},
        {"signed_out", std::nullopt, kSignInAgain},
    };
    for (const Change &row : rows) {
        SCOPED_TRACE(row.name);
        ReaderWorld world;
        world.openOrders();
        world.ordersAre(labOrders(2));
        // Noted before the event. The checks ask only that the counters rise, not by how much.
        const std::uint64_t session = world.reader->sessionGeneration();
        const std::uint64_t accountBefore = world.reader->accountGeneration();
        const std::uint64_t access = world.reader->accessGeneration();
        const int notified = world.notified;

        world.event(row.next);
        EXPECT_GT(world.reader->sessionGeneration(), session);
        EXPECT_GT(world.reader->accountGeneration(), accountBefore);
        EXPECT_GT(world.reader->accessGeneration(), access);
        // Exactly one notification, though the orders, the access and the message all change.
        EXPECT_EQ(world.notified, notified + 1);
        EXPECT_EQ(world.reader->message(), row.message);
        EXPECT_TRUE(world.reader->orders().empty());
        EXPECT_FALSE(world.reader->allowed());
        // The uid follows the event even when the phone is missing; it is empty only after a
        // sign-out.
        EXPECT_EQ(world.reader->uid(), row.next ? std::optional(row.next->uid) : std::nullopt);
    }
}

TEST(PathologyReaderTest, RetryAndTheFirstEventAfterAStreamFailureRestart)
{
    ReaderWorld world;
    world.openOrders();
    std::uint64_t session = world.reader->sessionGeneration();
    // Restarts the session for the same user without a new sign-in event.
    world.reader->retry();
    EXPECT_GT(world.reader->sessionGeneration(), session);
    EXPECT_EQ(world.reader->message(), kLoadingAccess);

    world.onUserError();
    EXPECT_EQ(world.reader->message(), kSignInAgain);
    session = world.reader->sessionGeneration();
    // The same account as before, which would normally change nothing. After a failed user stream
    // it must start a session, or the page would stay on the sign-in text.
    world.event(kOperator);
    EXPECT_GT(world.reader->sessionGeneration(), session);
    EXPECT_EQ(world.reader->uid(), kLabUid);
}

TEST(PathologyReaderTest, AnAccountTurningInactiveRaisesTheAccountGeneration)
{
    ReaderWorld world;
    world.openOrders();
    world.ordersAre(labOrders(2));
    const std::uint64_t before = world.reader->accountGeneration();
    // The sign-in is unchanged; the account document alone turns inactive, and that is enough to
    // take the orders away.
    world.accountIs(labAccount(u"suspended"_s));
    EXPECT_GT(world.reader->accountGeneration(), before);
    EXPECT_TRUE(world.reader->orders().empty());
    EXPECT_EQ(world.reader->message(), kAccountInactive);
}

TEST(PathologyReaderTest, NothingLandsOrNotifiesAfterDispose)
{
    ReaderWorld world;
    world.openOrders();
    world.reader->dispose();
    // Counted after dispose(), so a signal raised by dispose() itself would not fail the test.
    const int notified = world.notified;
    // Tries both ways in which something could still arrive: a late answer of the order stream,
    // and the midnight timer.
    world.ordersAre(labOrders(2));
    world.clock.advance(untilMidnight(world.clock));
    settle();
    EXPECT_EQ(world.notified, notified);
    EXPECT_TRUE(world.reader->orders().empty());
    EXPECT_FALSE(world.orderStream.listening());
    // No timer is left waiting on the clock, which the test still owns after the reader has been
    // disposed.
    EXPECT_EQ(world.clock.activeTimerCount(), 0);
}

} // namespace
} // namespace parvelo::pathology_reader_service_test
