/*
 * Reads a laboratory's bills of one day through PathologyBillHistory::page and checks their order,
 * page sizes, day limits and refusals. The fixture puts a query-counting server in front of the
 * SQLite one, builds a Firestore on it as the caller lab1, and gives that store to the billing
 * service that page() takes. Tests write bill documents straight to the server with put or putAll,
 * then read them back page by page, handing each page's cursor to the next call. The server's
 * query count shows whether a call reached it at all.
 */
#include "services/diagnostics/pathology/pathology_bill_history.h"

#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/diagnostics/computer_zone.h"
#include "support/fixtures/diagnostics/lab_bill_documents.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/sqlite_server_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_history_test {
namespace {

using namespace test;

const QString kLab = u"lab1"_s;

/// Counts the queries and refuses them while `offline`, as a server out of reach.
class CountingQueryServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    bool offline = false;
    int queries = 0;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        // Counted before the offline check, so a refused query counts as well; the offline test
        // relies on that to tell a failed server read from one that was never tried.
        ++queries;
        if (offline)
            throw StoreException(storecode::unavailable, u"offline"_s);
        return inner()->runQuery(std::move(caller), std::move(query));
    }
};

class PathologyBillHistoryTest : public SqliteServerTest
{
public:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base ends only the base's own SetUp, so it has to be looked for
        // here before sqlite is used.
        if (HasFatalFailure())
            return;
        server = std::make_shared<CountingQueryServer>(sqlite);
        // The store speaks to the server as lab1, the same operator whose bills page() asks for.
        store = std::make_unique<Firestore>(server, CallerIdentity {kLab, {}});
        billing = std::make_unique<PathologyBillingService>(*store, auth, action.call());
    }

    void TearDown() override { runTask(store->terminate()); }

    void putAll(const std::vector<std::pair<QString, Value>> &bills)
    {
        for (const auto &[path, bill] : bills)
            put(path, bill);
    }

    PathologyBillPage page(QDate date, std::optional<DocumentSnapshot> after = std::nullopt)
    {
        return runTask(PathologyBillHistory::page(*billing, kLab, date, std::move(after)));
    }

    /// The bill ids of `date`, page after page until a short one, and each page's size.
    std::pair<QStringList, std::vector<int>> allPages(QDate date)
    {
        QStringList ids;
        std::vector<int> sizes;
        std::optional<DocumentSnapshot> cursor;
        // The first pass has no cursor and so starts at the newest bill. A full page can't tell
        // whether more follow, so 50 bills take two calls: 50, then 0.
        for (;;) {
            const PathologyBillPage next = page(date, cursor);
            sizes.push_back(int(next.bills.size()));
            for (const PathologyBill &bill : next.bills)
                ids.append(bill.billId());
            // Must come before the cursor is taken over: an empty page has none, and passing that
            // on would start again at the first page and never end.
            if (next.bills.size() < std::size_t(PathologyBillHistory::pageSize))
                break;
            cursor = next.cursor;
        }
        return {ids, sizes};
    }

    FakeAuthClient auth;
    FakeSecureAction action;
    std::shared_ptr<CountingQueryServer> server;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<PathologyBillingService> billing;
};

struct DayCase
{
    const char *name;
    int bills;
    // The expected size of each page in reading order, with the empty one that follows when the
    // last bill fills its page.
    std::vector<int> pages;
};

class PathologyBillHistoryDays : public PathologyBillHistoryTest,
                                 public testing::WithParamInterface<DayCase>
{ };

// Full pages go on after the last bill; the last page is short or empty. Bills of the days
// either side and of another operator never join.
TEST_P(PathologyBillHistoryDays, ComeInPagesOfFiftyNewestFirst)
{
    const DayCase &row = GetParam();
    // The nearest misses on both sides: one second before the day starts, and the exact instant
    // the next day starts, which tests that the end is exclusive. The third bill is of the day but
    // belongs to lab2.
    putAll({labBill(900, u"Yesterday"_s, kBillDayStart - std::chrono::seconds(1)),
            labBill(901, u"Tomorrow"_s, kBillDayStart + std::chrono::hours(24)),
            dayBill(902, u"lab2"_s)});
    QStringList expected;
    for (int token = 1; token <= row.bills; ++token) {
        putAll({dayBill(token)});
        // Tokens are stored in rising order and expected in falling order: after tokens 1, 2 and 3
        // the list reads 3, 2, 1. The pair's second half is the document, its first the path.
        expected.prepend(dayBill(token).second[u"billId"].text());
    }

    const auto [ids, sizes] = allPages(kBillDay);
    EXPECT_EQ(sizes, row.pages);
    EXPECT_EQ(ids, expected);
}

// 120 bills come as 50 + 50 + 20, where the short 20 ends the reading without another query;
// exactly 50 need the extra empty page.
INSTANTIATE_TEST_SUITE_P(Bills, PathologyBillHistoryDays,
                         testing::Values(DayCase {"NoBills", 0, {0}},
                                         DayCase {"ExactlyOnePage", 50, {50, 0}},
                                         DayCase {"ThreePages", 120, {50, 50, 20}}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(PathologyBillHistoryTest, APageKeepsTheCheckedBillsAndEndsAtItsLastDocument)
{
    putAll({dayBill(1), dayBill(2)});
    const PathologyBillPage first = page(kBillDay);
    ASSERT_EQ(first.bills.size(), 2u);
    // Newest first puts token 2 at the front, so the page's last document, and with it the cursor,
    // is token 1.
    EXPECT_EQ(first.bills[0].data(), dayBill(2).second);
    EXPECT_EQ(first.bills[0].order().patient()[u"name"], Value(u"Patient 2"_s));
    ASSERT_TRUE(first.cursor);
    EXPECT_EQ(first.cursor->id(), dayBill(1).second[u"billId"].text());
    EXPECT_FALSE(page(QDate(2025, 3, 5)).cursor) << "an empty page has nowhere to go on from";
}

// India's midnight bounds the day, whatever zone the computer is set to: a bill of 23:59 is
// its own day's, one of 00:00 the next day's.
TEST_F(PathologyBillHistoryTest, TheDayIsIndiasWhateverTheComputersZone)
{
    // The last minute of the day and the first of the next are only 60 seconds apart, so a limit
    // moved by any zone difference puts at least one of the three bills on the wrong page.
    const Timestamp nextMidnight = kBillDayStart + std::chrono::hours(24);
    putAll({labBill(1, u"First minute"_s, kBillDayStart),
            labBill(2, u"Last minute"_s, nextMidnight - std::chrono::minutes(1)),
            labBill(3, u"Next midnight"_s, nextMidnight)});
    const auto names = [](const PathologyBillPage &bills) {
        QStringList found;
        for (const PathologyBill &bill : bills.bills)
            found.append(bill.order().patient()[u"name"].text());
        return found;
    };
    // POSIX zone strings count westwards, so "<-10>10" is UTC-10 and "<+14>-14" is UTC+14. With
    // India at UTC+5:30, a day cut at UTC midnight would start at 05:30 Indian time and lose the
    // 00:00 bill; one cut at UTC+14 would end at 15:30 and lose the 23:59 bill.
    for (const char *zone : {"<-10>10", "<+14>-14", "UTC0"}) {
        SCOPED_TRACE(zone);
        const ComputerZone computer(zone);
        EXPECT_EQ(names(page(kBillDay)), (QStringList {u"Last minute"_s, u"First minute"_s}));
        EXPECT_EQ(names(page(kBillDay.addDays(1))), QStringList {u"Next midnight"_s});
        EXPECT_TRUE(names(page(kBillDay.addDays(-1))).isEmpty());
    }
}

struct BadBillCase
{
    const char *name;
    QString path;
    Value bill;
    QString message;
};

std::vector<BadBillCase> badBills()
{
    // Token 5 lies between the good tokens 1 and 9 that the test stores, so a bill silently
    // skipped would leave its gap in the middle of the page.
    const Value good = dayBill(5).second;
    const QString other = u"This bill belongs to a different account or order."_s;
    // One paisa too much is the smallest error the total check has to catch.
    const Value total = good[u"totalPaise"].toInt().value_or(0) + 1;
    return {
        {"TotalDoesNotAddUp", dayBill(5).first, withDiagnosticField(good, {u"totalPaise"_s}, total),
         u"The saved bill total does not match its test prices."_s},
        {"AnotherOperatorsBill", dayBill(5).first, dayBill(5, u"lab2"_s).second, other},
        {"UnderAnotherOrdersId", PathologyBillSchema::bill(kLab, u"b1_2025-03-04_99_1"_s), good,
         other},
    };
}

class PathologyBillHistoryBadBills : public PathologyBillHistoryTest,
                                     public testing::WithParamInterface<BadBillCase>
{ };

// One bill that fails its checks fails the page: a list with a hole in it would read as
// complete.
TEST_P(PathologyBillHistoryBadBills, FailTheWholePage)
{
    const BadBillCase &row = GetParam();
    putAll({dayBill(1), dayBill(9)});
    put(row.path, row.bill);
    // EXPECT_THROW can't look at the message, and the message is what tells a wrong total from a
    // bill of another account or order. An exception of another type leaves the try block and
    // fails the test.
    try {
        (void)page(kBillDay);
        ADD_FAILURE() << "the page was read";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Bills, PathologyBillHistoryBadBills, testing::ValuesIn(badBills()),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(PathologyBillHistoryTest, ReadsTheServerNeverTheCache)
{
    putAll({dayBill(1)});
    ASSERT_EQ(page(kBillDay).bills.size(), 1u);
    // The bill has just been read successfully, so if a cached copy were allowed as an answer,
    // this is where it would be used.
    server->offline = true;
    EXPECT_THROW((void)page(kBillDay), StoreException);
    // Two queries show that the second call did go to the server and failed there, rather than
    // being refused beforehand.
    EXPECT_EQ(server->queries, 2);
}

TEST_F(PathologyBillHistoryTest, RefusesAUidThatWouldNameAnotherPath)
{
    // The uid becomes one segment of the document path. An empty one leaves that segment out, and
    // a slash splits it in two, so either would point somewhere else.
    for (const QString &uid : {u""_s, u"lab1/bills"_s}) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_THROW((void)runTask(PathologyBillHistory::page(*billing, uid, kBillDay)),
                     ArgumentError);
    }
    // The refusal comes before any query is sent.
    EXPECT_EQ(server->queries, 0);
}

} // namespace
} // namespace parvelo::pathology_bill_history_test
