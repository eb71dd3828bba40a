// The lab's saved bills over a SQLite server and a reader whose streams the test scripts: the
// pages of a day, India's day bounds, the search over the loaded bills, the page ceasing to be
// current, a bill that fails its checks, the date picker's bounds and opening a bill.

#include "ui/diagnostics/pathology/pathology_bill_history_screen.h"

#include "platform/async/completion.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"
#include "services/diagnostics/pathology/pathology_reader_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/diagnostics/computer_zone.h"
#include "support/fixtures/diagnostics/lab_bill_documents.h"
#include "support/fixtures/diagnostics/lab_reader_script.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/sqlite_server_test.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/full_height_list.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_history_screen_test {
namespace {

using namespace test;

const QString kDenied = u"Account permission changed. Return to the dashboard."_s;
const QString kLoadFailed = u"Could not load saved bills. Check your connection and retry."_s;
const QString kNoMatch = u"No matching saved bills."_s;

/// Counts the queries and, while held, keeps each answer back after the server gave it until
/// the test releases it: what changes meanwhile makes the answer late.
class LateAnswerServer final : public ForwardingDocumentServer
{
public:
    explicit LateAnswerServer(std::shared_ptr<DocumentServer> inner)
        : ForwardingDocumentServer(std::move(inner))
    {
        _gate.complete();
    }

    void hold() { _gate = Completion<> {}; }
    void release() { _gate.complete(); }

    int queries = 0;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        ++queries;
        const Completion<> gate = _gate;
        auto answering = inner()->runQuery(std::move(caller), std::move(query));
        std::vector<StoredDocument> answer = co_await answering;
        co_await gate;
        co_return answer;
    }

private:
    Completion<> _gate;
};

struct ClockHolder
{
    ManualClock clock {kLabMorning};
};

class PathologyBillHistoryScreenTest : public SqliteServerTest, public ClockHolder
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        server = std::make_shared<LateAnswerServer>(sqlite);
        store = std::make_unique<Firestore>(server, CallerIdentity {kLabUid, {}});
        billing = std::make_unique<PathologyBillingService>(*store, auth, action.call());
        reader = std::make_unique<PathologyReaderController>(script.deps());
        navigator = std::make_unique<Navigator>();
        navigator->resize(600, 760);
        navigator->push(new QWidget);
        navigator->show();
        // The operator is signed in and the account confirmed active; no clinic is needed.
        script.event(labUser(kLabUid, kLabPhone));
        script.accountIs(labAccount());
    }

    void TearDown() override
    {
        navigator.reset();
        flushDeferredDeletes();
        reader.reset();
        if (store)
            runTask(store->terminate());
    }

    void putAll(const std::vector<std::pair<QString, Value>> &bills)
    {
        for (const auto &[path, bill] : bills)
            put(path, bill);
    }

    /// Opens the page and, unless told not to, waits for its first load.
    void open(bool wait = true)
    {
        screen = new PathologyBillHistoryScreen(*reader, *billing,
                                                [this](const PathologyBill &bill) -> QWidget * {
                                                    opened.push_back(bill.billId());
                                                    auto *page = new QWidget;
                                                    page->setObjectName(u"openedBill"_s);
                                                    return page;
                                                });
        navigator->push(screen);
        if (wait)
            idle();
        else
            settle();
    }
    void idle()
    {
        settle();
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
        settle();
    }

    template<typename T>
    T *part(const QString &name) const
    {
        return screen->findChild<T *>(name);
    }
    bool shown(const QString &name) const
    {
        auto *widget = part<QWidget>(name);
        return widget && widget->isVisibleTo(screen);
    }
    QString text(const QString &name) const { return part<QLabel>(name)->text(); }
    FullHeightList *rows() const { return part<FullHeightList>(u"pathologyBillRows"_s); }
    /// The rows' titles as listed; none while the list is hidden.
    QStringList titles() const
    {
        QStringList found;
        if (!shown(u"pathologyBillRows"_s))
            return found;
        for (int row = 0; row < rows()->model()->rowCount(); ++row)
            found.append(rows()->model()->index(row, 0).data().toString());
        return found;
    }
    void search(const QString &query)
    {
        part<QLineEdit>(u"pathologyBillSearch"_s)->setText(query);
        settle();
    }
    void click(const QString &name)
    {
        part<QPushButton>(name)->click();
        idle();
    }
    /// The date picker that the date button opened, once it shows.
    DatePickerDialog *openPicker()
    {
        part<QPushButton>(u"pathologyBillDate"_s)->click();
        DatePickerDialog *picker = nullptr;
        waitUntil([&] {
            picker = screen->findChild<DatePickerDialog *>();
            return picker && picker->isVisible();
        });
        return picker;
    }
    void pickDate(QDate date)
    {
        DatePickerDialog *picker = openPicker();
        ASSERT_TRUE(picker);
        picker->calendar()->setSelectedDate(date);
        picker->accept();
        idle();
    }

    LabReaderScript script {clock};
    FakeAuthClient auth;
    FakeSecureAction action;
    std::shared_ptr<LateAnswerServer> server;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<PathologyBillingService> billing;
    std::unique_ptr<PathologyReaderController> reader;
    std::unique_ptr<Navigator> navigator;
    PathologyBillHistoryScreen *screen = nullptr;
    QStringList opened;
};

/// "Patient <n> · ₹ 700.00" for the tokens from `from` down to `to`: the day's bills newest
/// first.
QStringList dayTitles(int from, int to)
{
    QStringList titles;
    for (int token = from; token >= to; --token)
        titles.append(u"Patient %1 · ₹ 700.00"_s.arg(token));
    return titles;
}

struct PagesCase
{
    const char *name;
    int bills;
    /// How many rows show after the first page and after each "Load more bills".
    std::vector<int> shownAfter;
};

class PathologyBillHistoryPages : public PathologyBillHistoryScreenTest,
                                  public testing::WithParamInterface<PagesCase>
{ };

// Load more stays while the last page was full; a further page that finds nothing clears it
// and keeps what was listed.
TEST_P(PathologyBillHistoryPages, ListNewestFirstAcrossPages)
{
    const PagesCase &row = GetParam();
    for (int token = 1; token <= row.bills; ++token)
        putAll({dayBill(token)});
    open();
    for (std::size_t page = 0; page < row.shownAfter.size(); ++page) {
        SCOPED_TRACE(page);
        if (page > 0)
            click(u"pathologyBillLoadMore"_s);
        const int count = row.shownAfter[page];
        EXPECT_EQ(titles(), dayTitles(row.bills, row.bills - count + 1));
        const bool last = page + 1 == row.shownAfter.size();
        EXPECT_EQ(shown(u"pathologyBillLoadMore"_s), !last);
        EXPECT_EQ(shown(u"pathologyBillEmpty"_s), count == 0);
        EXPECT_FALSE(shown(u"pathologyBillMessage"_s));
        EXPECT_FALSE(shown(u"pathologyBillProgress"_s));
    }
    EXPECT_EQ(server->queries, int(row.shownAfter.size()));
    if (row.bills == 0) {
        EXPECT_EQ(text(u"pathologyBillEmpty"_s), kNoMatch);
    }
}

INSTANTIATE_TEST_SUITE_P(Days, PathologyBillHistoryPages,
                         testing::Values(PagesCase {"NoBills", 0, {0}},
                                         PagesCase {"ExactlyFifty", 50, {50, 50}},
                                         PagesCase {"OneHundredTwenty", 120, {50, 100, 120}}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(PathologyBillHistoryScreenTest, ShowsItsPartsAndARowTellsPatientTotalClinicAndTime)
{
    putAll({labBill(4, u"Asha Devi"_s, kBillDayStart + std::chrono::minutes(95))});
    open();
    EXPECT_EQ(part<QLabel>(u"pathologyBillHistoryTitle"_s)->text(), u"Saved pathology bills"_s);
    EXPECT_EQ(part<QPushButton>(u"pathologyBillDate"_s)->text(), u"4/3/2025"_s);
    EXPECT_EQ(part<QPushButton>(u"pathologyBillRefresh"_s)->toolTip(), u"Refresh bills"_s);
    EXPECT_EQ(text(u"pathologyBillNote"_s),
              u"Search applies to the loaded bills for the selected bill date."_s);
    EXPECT_EQ(part<QLineEdit>(u"pathologyBillSearch"_s)->placeholderText(), u"Patient name"_s);
    EXPECT_TRUE(part<QWidget>(u"pathology-bill-history-list"_s)->isVisibleTo(screen));
    ASSERT_EQ(titles(), QStringList {u"Asha Devi · ₹ 700.00"_s});
    EXPECT_EQ(rows()->model()->index(0, 0).data(Qt::UserRole + 1).toString(),
              u"City Clinic · 04/03/2025 01:35 IST"_s);
    EXPECT_EQ(screen->focusProxy(), part<QLineEdit>(u"pathologyBillSearch"_s));
}

TEST_F(PathologyBillHistoryScreenTest, AClickOrEnterOnARowOpensThatBill)
{
    putAll({dayBill(1), dayBill(2), dayBill(3)});
    open();
    ASSERT_EQ(titles().size(), 3);
    const QRect second = rows()->visualRect(rows()->model()->index(1, 0));
    ASSERT_FALSE(second.isEmpty());
    QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, second.center());
    settle();
    EXPECT_EQ(opened, QStringList {dayBill(2).second[u"billId"].text()});
    EXPECT_EQ(navigator->currentPage()->objectName(), u"openedBill"_s);
    navigator->pop();
    settle();

    rows()->setFocus();
    rows()->setCurrentIndex(rows()->model()->index(2, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(rows(), &enter);
    settle();
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), dayBill(1).second[u"billId"].text());
    EXPECT_EQ(navigator->currentPage()->objectName(), u"openedBill"_s);
}

// India's day, whatever the computer's zone: a bill of 23:59 belongs to its own date and one
// of 00:00 to the next. Today is 5 March in India at 10:00.
TEST_F(PathologyBillHistoryScreenTest, ABillIsListedUnderItsOwnIndianDate)
{
    const Timestamp fifthMidnight = kBillDayStart + std::chrono::hours(24);
    clock.setNow(fifthMidnight + std::chrono::hours(10));
    putAll({labBill(1, u"Late Evening"_s, fifthMidnight - std::chrono::minutes(1)),
            labBill(2, u"Midnight"_s, fifthMidnight)});
    for (const char *zone : {"<-10>10", "<+14>-14"}) {
        SCOPED_TRACE(zone);
        const ComputerZone computer(zone);
        open();
        EXPECT_EQ(part<QPushButton>(u"pathologyBillDate"_s)->text(), u"5/3/2025"_s);
        EXPECT_EQ(titles(), QStringList {u"Midnight · ₹ 700.00"_s});
        pickDate(QDate(2025, 3, 4));
        EXPECT_EQ(part<QPushButton>(u"pathologyBillDate"_s)->text(), u"4/3/2025"_s);
        EXPECT_EQ(titles(), QStringList {u"Late Evening · ₹ 700.00"_s});
        EXPECT_EQ(rows()->model()->index(0, 0).data(Qt::UserRole + 1).toString(),
                  u"City Clinic · 04/03/2025 23:59 IST"_s);
        navigator->pop();
        settle();
    }
}

// The search runs over the loaded bills only, on every keystroke, and never reads.
TEST_F(PathologyBillHistoryScreenTest, TheSearchFindsAnyCaseAmongTheLoadedBillsOnly)
{
    const QString names[] = {u"Asha Devi"_s, u"Ravi Kumar"_s, u"Meena Kumari"_s};
    for (int token = 1; token <= 50; ++token)
        putAll({labBill(token + 1, names[token % 3], kBillDayStart + std::chrono::minutes(token))});
    // The oldest bill, on the second page.
    putAll({labBill(1, u"Zoya Unloaded"_s, kBillDayStart)});
    open();
    const int queries = server->queries;

    struct Query
    {
        QString typed;
        int found;
    };
    const Query rows[] = {
        {u"  ASHA "_s, 16}, {u"kum"_s, 34},   {u"meena KUMARI"_s, 17},
        {u"zoya"_s, 0},     {u"nobody"_s, 0}, {QString(), 50},
    };
    for (const Query &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        search(row.typed);
        EXPECT_EQ(titles().size(), row.found);
        EXPECT_EQ(shown(u"pathologyBillEmpty"_s), row.found == 0);
    }
    EXPECT_EQ(server->queries, queries);

    click(u"pathologyBillLoadMore"_s);
    search(u"ZOYA"_s);
    EXPECT_EQ(titles(), QStringList {u"Zoya Unloaded · ₹ 700.00"_s});
}

// Signing out while a page is read: the answer that comes after is dropped, and the page
// says why it shows nothing.
TEST_F(PathologyBillHistoryScreenTest, ASignOutDuringALoadDropsTheLateAnswer)
{
    putAll({dayBill(1), dayBill(2)});
    server->hold();
    open(false);
    ASSERT_TRUE(screen->loading());
    script.event(std::nullopt);
    EXPECT_FALSE(screen->loading());
    EXPECT_TRUE(shown(u"pathologyBillDenied"_s));
    EXPECT_FALSE(shown(u"pathology-bill-history-list"_s));
    EXPECT_EQ(text(u"pathologyBillDenied"_s), kDenied);

    server->release();
    settle();
    EXPECT_TRUE(screen->loadedBills().empty());
    EXPECT_TRUE(shown(u"pathologyBillDenied"_s));
    EXPECT_EQ(server->queries, 1);
}

// Signed out and in again while a page is read: the page is current again but reads nothing
// until asked, and the older answer, arriving then, never lands.
TEST_F(PathologyBillHistoryScreenTest, AnAnswerFromBeforeASignOutNeverLandsAfterSignIn)
{
    putAll({dayBill(1), dayBill(2)});
    server->hold();
    open(false);
    ASSERT_TRUE(screen->loading());
    script.event(std::nullopt);
    script.event(labUser(kLabUid, kLabPhone));
    script.accountIs(labAccount());
    ASSERT_TRUE(shown(u"pathology-bill-history-list"_s));
    EXPECT_FALSE(screen->loading());
    EXPECT_TRUE(shown(u"pathologyBillEmpty"_s));

    server->release();
    settle();
    EXPECT_TRUE(screen->loadedBills().empty());
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_EQ(server->queries, 1);

    click(u"pathologyBillRefresh"_s);
    EXPECT_EQ(titles(), dayTitles(2, 1));
}

TEST_F(PathologyBillHistoryScreenTest, AnotherOperatorSignedInSeesNothingOfTheFirstOnesBills)
{
    putAll({dayBill(1)});
    open();
    ASSERT_EQ(titles().size(), 1);
    script.event(labUser(u"lab2"_s, kLabPhone));
    script.accountIs(labAccount());
    settle();
    EXPECT_TRUE(screen->loadedBills().empty());
    EXPECT_EQ(text(u"pathologyBillDenied"_s), kDenied);
    EXPECT_TRUE(shown(u"pathologyBillDenied"_s));
}

// One stored bill whose total does not add up fails the whole page; a refresh tries again.
TEST_F(PathologyBillHistoryScreenTest, OneBillThatDoesNotAddUpFailsThePage)
{
    const auto [path, good] = dayBill(2);
    putAll({dayBill(1), dayBill(3)});
    put(path, withDiagnosticField(good, {u"totalPaise"_s}, Value(qint64(1))));
    open();
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_TRUE(shown(u"pathologyBillMessage"_s));
    EXPECT_EQ(text(u"pathologyBillMessage"_s), kLoadFailed);
    EXPECT_FALSE(shown(u"pathologyBillLoadMore"_s));

    put(path, good);
    click(u"pathologyBillRefresh"_s);
    EXPECT_FALSE(shown(u"pathologyBillMessage"_s));
    EXPECT_EQ(titles(), dayTitles(3, 1));
}

// While a page is read the date, the refresh and "Load more bills" wait for it, under a busy
// bar; the bills listed stay.
TEST_F(PathologyBillHistoryScreenTest, WhileAPageLoadsItsButtonsWait)
{
    for (int token = 1; token <= 51; ++token)
        putAll({dayBill(token)});
    open();
    ASSERT_TRUE(part<QPushButton>(u"pathologyBillLoadMore"_s)->isEnabled());
    server->hold();
    part<QPushButton>(u"pathologyBillLoadMore"_s)->click();
    settle();
    ASSERT_TRUE(screen->loading());
    EXPECT_TRUE(shown(u"pathologyBillProgress"_s));
    for (const QString &name :
         {u"pathologyBillDate"_s, u"pathologyBillRefresh"_s, u"pathologyBillLoadMore"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(part<QPushButton>(name)->isEnabled());
    }
    EXPECT_EQ(titles().size(), 50);
    part<QPushButton>(u"pathologyBillRefresh"_s)->click();
    EXPECT_EQ(server->queries, 2) << "one load at a time";

    server->release();
    idle();
    EXPECT_FALSE(shown(u"pathologyBillProgress"_s));
    EXPECT_TRUE(part<QPushButton>(u"pathologyBillDate"_s)->isEnabled());
    EXPECT_EQ(titles(), dayTitles(51, 1));
}

// A further page that fails keeps the bills listed before and offers "Load more bills" again.
TEST_F(PathologyBillHistoryScreenTest, AFailedFurtherPageKeepsTheBillsBeforeIt)
{
    for (int token = 1; token <= 52; ++token)
        putAll({dayBill(token)});
    const auto [path, good] = dayBill(1);
    put(path, withDiagnosticField(good, {u"discountPaise"_s}, Value(qint64(-1))));
    open();
    ASSERT_EQ(titles().size(), 50);

    click(u"pathologyBillLoadMore"_s);
    EXPECT_EQ(text(u"pathologyBillMessage"_s), kLoadFailed);
    EXPECT_TRUE(shown(u"pathologyBillMessage"_s));
    EXPECT_EQ(titles(), dayTitles(52, 3));
    EXPECT_TRUE(shown(u"pathologyBillLoadMore"_s));

    put(path, good);
    click(u"pathologyBillLoadMore"_s);
    EXPECT_FALSE(shown(u"pathologyBillMessage"_s));
    EXPECT_EQ(titles(), dayTitles(52, 1));
    EXPECT_FALSE(shown(u"pathologyBillLoadMore"_s));
}

// The picker ends on India's today even where the computer is already on the next day
// (23:00 in India is 07:30 the next morning at UTC+14), and starts in 2020.
TEST_F(PathologyBillHistoryScreenTest, TheDatePickerOffersNothingAfterTodayNorBefore2020)
{
    const ComputerZone kiritimati("<+14>-14");
    clock.setNow(kLabMorning + std::chrono::hours(13));
    open();
    DatePickerDialog *picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2025, 3, 4));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2025, 3, 4));
    picker->reject();
    settle();
    EXPECT_EQ(screen->billDate(), QDate(2025, 3, 4));
}

// Pictures for a person to look at: a few bills with long and Hindi names, and a search with
// no match.
TEST_F(PathologyBillHistoryScreenTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    const QString names[] = {u"रमेश कुमार"_s, u"Sita Devi Sharma Agarwal Chaturvedi Srivastava"_s,
                             u"Meena"_s, u"अब्दुल रहमान खान"_s, u"Asha Devi"_s};
    int token = 0;
    for (const QString &name : names) {
        ++token;
        putAll({labBill(token, name, kBillDayStart + std::chrono::minutes(37 * token))});
    }
    open();
    for (const int width : {600, 420}) {
        navigator->resize(width, 760);
        settle();
        keepScreenshot(navigator.get(), u"pathology_bill_history_%1"_s.arg(width));
    }
    search(u"nobody"_s);
    keepScreenshot(navigator.get(), u"pathology_bill_history_no_match"_s);
    search(QString());
    for (token = 6; token <= 55; ++token)
        putAll({dayBill(token)});
    click(u"pathologyBillRefresh"_s);
    auto *list = part<QScrollArea>(u"pathology-bill-history-list"_s);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    keepScreenshot(navigator.get(), u"pathology_bill_history_load_more"_s);
}

} // namespace
} // namespace parvelo::pathology_bill_history_screen_test
