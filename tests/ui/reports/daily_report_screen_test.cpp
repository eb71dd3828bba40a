/*
 * Drives the daily report page through its own widgets while the test plays the report source, the
 * PDF renderer and the file saver. A test opens the screen, waits for the load with a given
 * number, then answers, fails or reports progress on it by hand, so each state between request and
 * result can be looked at. Loads are numbered from 1 over the whole test, and opening the screen
 * makes the first. Exports run the same way: saverGate holds a save until its open is completed,
 * and pdf records the renders asked for. Widgets are found by object name, which ties these tests
 * to the names the screen gives them.
 */
#include "ui/reports/daily_report_screen.h"

#include "models/business/business_texts.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "support/drivers/golden_texts.h"
#include "support/drivers/screenshots.h"
#include "ui/reports/daily_report_controller.h"
#include "ui/reports/report_row_details_dialog.h"
#include "ui/reports/report_screen_world.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::daily_report_screen_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

// The day on which the screen opens unless a test moves the clock. As the last day of a 31-day
// month it makes "last month" a real case: there is no 31 February to step back to.
const QDate kToday(2025, 3, 31);

/// A report whose totals need all three notices: an unknown and an invalid bill, a cancelled
/// token marked paid, and the source's warning; a booking request waits beside them.
std::vector<ReportRow> qualifiedRows(QDate day)
{
    // Stands for a default fee that is not known, and every row gets it. A completed token that
    // saved no fee of its own then stays unknown instead of taking a default.
    const Value noFee;
    // Known bills are tokens 1 and 2: 300 + 150.5 gives the ₹450.50 the tests expect. Token 3 is
    // completed without a fee, the unknown bill; token 4 holds its fee as the text "300" and not
    // as a number, the invalid one. Token 5 is cancelled but paid, so its 200 appears in a notice
    // and not in the billed total. Changing a row here changes the notices' texts and the golden
    // file too.
    return {
        ReportRow::fromToken(u"1"_s, day,
                             reportToken(1, u"रमेश कुमार"_s, u"completed"_s,
                                         {{u"consultationFee"_s, 300},
                                          {u"paymentStatus"_s, u"paid"_s},
                                          {u"age"_s, 45},
                                          {u"gender"_s, u"Male"_s}}),
                             noFee),
        ReportRow::fromToken(
            u"2"_s, day,
            reportToken(2, u"Sita Devi"_s, u"completed"_s,
                        {{u"consultationFee"_s, 150.5}, {u"paymentStatus"_s, u"unpaid"_s}}),
            noFee),
        ReportRow::fromToken(u"3"_s, day,
                             reportToken(3, u"Mohan Lal"_s, u"completed"_s,
                                         {{u"tests"_s, ValueList {Value(u"CBC"_s)}}}),
                             noFee),
        ReportRow::fromToken(
            u"4"_s, day,
            reportToken(4, u"Geeta"_s, u"completed"_s, {{u"consultationFee"_s, u"300"_s}}), noFee),
        ReportRow::fromToken(
            u"5"_s, day,
            reportToken(5, u"Arti Singh"_s, u"cancelled"_s,
                        {{u"consultationFee"_s, 200}, {u"paymentStatus"_s, u"paid"_s}}),
            noFee),
        ReportRow::fromToken(u"6"_s, day, reportToken(6, u"Vijay"_s, u"waiting"_s), noFee),
        ReportRow::fromToken(u"req-1"_s, day,
                             reportToken(7, u"Online Patient"_s, u"pending_approval"_s), noFee),
    };
}

// Goes in as the snapshot's warning and must come out word for word as the third notice, after the
// two that are worked out from the rows.
const QString kFeeWarning = u"The current default fee is unavailable. Older entries without a "
                            "saved amount remain unknown; saved bills are still included."_s;

// Adds short readings of the page to the shared world. They look the widgets up anew at each call,
// so a test may call them before and after a reload.
class DailyReportScreenTest : public ReportScreenWorld
{
public:
    QString daysLine() const { return label(u"reportDaysChecked"_s); }
    QString errorText() const { return label(u"reportError"_s); }
    // File names without their path, read from the disk at each call. A folder that does not exist
    // yet gives an empty list, so "nothing was saved" can be checked before any export has made
    // the folder. Check the size before taking the first name.
    QStringList exportFiles() const
    {
        return QDir(documents.path() + u"/ParveloReports"_s).entryList(QDir::Files);
    }
    /// The controls that an export holds still.
    std::vector<QWidget *> periodControls() const
    {
        // The PDF button is among them, so this list suits tests in which a PDF renderer is
        // offered.
        return {presetList(),
                part(u"previousDay"_s),
                part(u"nextDay"_s),
                part(u"reportPeriodDay"_s),
                part(u"refreshReport"_s),
                part(u"export-csv"_s),
                part(u"export-pdf"_s)};
    }
};

// Follows one load from the busy page to the full report. The load stays unanswered until the test
// answers it, which is what lets the loading text, the day count and the disabled refresh button
// be checked without a race.
TEST_F(DailyReportScreenTest, OpeningLoadsTodayOnceAndShowsTheCompleteReportWithItsNotices)
{
    open();
    auto load = waitForLoad(1);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->ownerId, ownerUid);
    EXPECT_EQ(load->period, ReportPeriod::day(kToday));
    EXPECT_EQ(screen->preset(), u"day"_s);
    EXPECT_EQ(presetList()->objectName(), u"period-day"_s);
    EXPECT_EQ(label(u"reportLoadingText"_s), u"Loading the complete report..."_s);
    EXPECT_EQ(daysLine(), u"0 / 1 days checked"_s);
    EXPECT_FALSE(part(u"refreshReport"_s)->isEnabled());
    keepScreenshot(window.get(), u"daily_report_loading"_s);

    // Shown again (another page pushed and popped): no second load.
    navigator->push(new QWidget);
    navigator->pop();
    // Gives a second load, if showing the page again had asked for one, the time to reach the
    // source before the calls are counted.
    settle();
    EXPECT_EQ(calls->size(), 1u);

    load->progress(1, 1);
    // Read straight after the progress call with no turn of the event loop between: the line has
    // to follow the source at once.
    EXPECT_EQ(daysLine(), u"1 / 1 days checked"_s);
    load->answer.complete(answerFor(*load, qualifiedRows(kToday), {kFeeWarning}));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(shows(u"reportPage"_s));
    EXPECT_TRUE(part(u"refreshReport"_s)->isEnabled());
    EXPECT_TRUE(matchesGolden(*screen, u"daily_report_loaded"_s));
    // 300 from the first token and 150.5 from the second, the unpaid one: billed counts what was
    // charged, whether or not it was paid.
    EXPECT_EQ(label(u"billed-total"_s), u"₹450.50"_s);
    EXPECT_EQ(label(u"reportNotice1"_s),
              u"1 completed bill(s) have unknown amounts; 1 have invalid amounts. These amounts "
              "are excluded, not treated as free."_s);
    EXPECT_EQ(label(u"reportNotice2"_s),
              u"1 cancelled token(s) are marked paid. Known bills: ₹200; 0 have unverified "
              "amounts. Review payment/refund records separately."_s);
    EXPECT_EQ(label(u"reportNotice3"_s), kFeeWarning);
    EXPECT_TRUE(shows(u"export-pdf"_s));
    EXPECT_EQ(part<QPushButton>(u"export-pdf"_s)->text(), u"Export PDF"_s);
    keepScreenshot(window.get(), u"daily_report_loaded"_s);
    settle();
    EXPECT_EQ(calls->size(), 1u);
}

// Most of this asks the preset calculation directly, with today handed in, so no screen or clock
// is needed. The last part opens the screen to show which today it hands in.
TEST_F(DailyReportScreenTest, PresetsAreCountedFromIndiasToday)
{
    const struct
    {
        const char *name;
        QDate today;
        QString preset;
        QDate first;
        // The last day belongs to the period. 90 days up to 31 March 2025 begin on 1 January, as
        // 31 + 28 + 31 = 90; 180 days begin on 3 October 2024, as 29 + 30 + 31 days of that year
        // add the other 90.
        QDate last;
    } cases[] = {
        {"today", kToday, u"today"_s, kToday, kToday},
        {"yesterday on the 1st", QDate(2025, 3, 1), u"yesterday"_s, QDate(2025, 2, 28),
         QDate(2025, 2, 28)},
        {"this month to date", kToday, u"this_month"_s, QDate(2025, 3, 1), kToday},
        {"last month in January", QDate(2025, 1, 15), u"last_month"_s, QDate(2024, 12, 1),
         QDate(2024, 12, 31)},
        {"last month on 31 March", kToday, u"last_month"_s, QDate(2025, 2, 1), QDate(2025, 2, 28)},
        {"last month on 31 March of a leap year", QDate(2024, 3, 31), u"last_month"_s,
         QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {"90 days", kToday, u"90"_s, QDate(2025, 1, 1), kToday},
        {"180 days", kToday, u"180"_s, QDate(2024, 10, 3), kToday},
    };
    // A day that no case expects, so a preset that wrongly kept the chosen period would fail its
    // case.
    const ReportPeriod chosen = ReportPeriod::day(QDate(2020, 6, 6));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReportPeriod period
            = DailyReportController::_periodForPreset(c.preset, c.today, chosen);
        EXPECT_EQ(period.start(), c.first);
        EXPECT_EQ(period.lastDay(), c.last);
    }
    // "day" has no dates of its own and keeps the period already chosen. A preset the calculation
    // does not know, here "week", does the same instead of failing.
    EXPECT_EQ(DailyReportController::_periodForPreset(u"day"_s, kToday, chosen), chosen);
    EXPECT_EQ(DailyReportController::_periodForPreset(u"week"_s, kToday, chosen), chosen);
    EXPECT_EQ(DailyReportController::_periodForPreset(u"90"_s, kToday, chosen).dayCount(), 90);
    EXPECT_EQ(DailyReportController::_periodForPreset(u"180"_s, kToday, chosen).dayCount(), 180);

    // 23:00 UTC is already the next day in India: the screen's today is India's.
    clock.setNow(Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 30), QTime(23, 0), Qt::UTC)));
    // The clock has to be set before this, because opening starts the load. 23:00 UTC plus 5:30 is
    // 04:30 on 31 March, so the period must be that day although UTC is still on the 30th.
    open();
    ASSERT_TRUE(waitForLoad(1));
    EXPECT_EQ(calls->at(0)->period, ReportPeriod::day(kToday));
}

TEST_F(DailyReportScreenTest, ChoosingNinetyDaysLoadsThemAndCountsEveryDayChecked)
{
    open();
    // Ends the opening load first, so that the load for the 90 days starts from a page at rest and
    // is number 2.
    answer(1, {});
    choose(u"90"_s);
    auto load = waitForLoad(2);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->period.dayCount(), 90);
    EXPECT_EQ(load->period.lastDay(), kToday);
    EXPECT_EQ(screen->preset(), u"90"_s);
    EXPECT_EQ(presetList()->objectName(), u"period-90"_s);
    EXPECT_EQ(part<QPushButton>(u"reportPeriodDay"_s)->text(), u"2025-01-01 to 2025-03-31"_s);
    // A step of one day makes sense for a single day; with a range shown, both arrows are gone.
    EXPECT_FALSE(shows(u"previousDay"_s));
    EXPECT_FALSE(shows(u"nextDay"_s));
    // Each report of the source must show on its own, not just the last. The assertion ends the
    // test at the first day missed instead of repeating the failure up to 90 times.
    for (int day = 1; day <= 90; ++day) {
        load->progress(day, 90);
        ASSERT_EQ(daysLine(), u"%1 / 90 days checked"_s.arg(day));
    }
    keepScreenshot(window.get(), u"daily_report_loading_days"_s);
    load->answer.complete(answerFor(*load, reportRows(kToday, 2)));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(label(u"reportMatchCount"_s), u"2 matching token(s)"_s);
}

// Two things protect the newer load: the older one is told to stop, and whatever it still sends is
// ignored. The scripted call can report and answer after its cancellation, so the second is tested
// apart from the first.
TEST_F(DailyReportScreenTest, ANewPeriodDuringALoadCancelsItAndDropsItsLateAnswer)
{
    open();
    auto first = waitForLoad(1);
    ASSERT_TRUE(first);
    choose(u"yesterday"_s);
    auto second = waitForLoad(2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->cancellation.isCancelled());
    EXPECT_FALSE(second->cancellation.isCancelled());
    first->progress(1, 1);
    EXPECT_EQ(daysLine(), u"0 / 1 days checked"_s) << "a superseded load reports nothing";
    // Five rows of today arrive after yesterday was chosen. They may neither show as the report
    // nor end the loading state, which now belongs to the second load.
    first->answer.complete(answerFor(*first, reportRows(kToday, 5)));
    settle();
    EXPECT_TRUE(screen->loading());
    EXPECT_FALSE(screen->report());
    second->answer.complete(answerFor(*second, reportRows(kToday.addDays(-1), 2)));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(screen->report());
    EXPECT_EQ(screen->report()->period(), ReportPeriod::day(kToday.addDays(-1)));
}

/// What a page caught between the steps of showing a report may never show: a summary and
/// cards of two different reports, the summary before it is filled, or an export to press.
/// Empty when the page is consistent.
std::string halfReport(const DailyReportScreenTest &world)
{
    // While the busy page shows, the summary may already be filled behind it, so nothing is
    // compared until the report page itself is visible.
    if (!world.shows(u"reportPage"_s))
        return {};
    ReportRowsModel *cards = world.rows();
    const QString issued = world.label(u"reportCount-issued"_s);
    // Holds while nothing is searched for: a search would lower the matching count while the
    // summary goes on describing the whole report. The rows the callers load are all counted as
    // issued.
    if (issued != u"Issued: %1"_s.arg(cards->matchingCount()))
        return issued.toStdString() + " beside " + std::to_string(cards->matchingCount())
            + " cards";
    // Each card is compared with the first one, so no card or a single card passes. It finds a
    // mixture only if the two reports are of different days, as the older and newer ones in the
    // next test are.
    for (int row = 1; row < cards->rowCount(); ++row) {
        if (cards->rowAt(row).day() != cards->rowAt(0).day())
            return "cards of two days";
    }
    // Loading lasts until the last step of showing, so an enabled export button during it would
    // offer a report that is still incomplete.
    if (world.screen->loading() && world.part(u"export-csv"_s)->isEnabled())
        return "an export offered before the report shows in full";
    return {};
}

// A newer choice while the older report is still being shown drops the older report's steps
// left, wherever it is caught: the page never mixes the two, and ends with the newer whole.
TEST_F(DailyReportScreenTest, ANewPeriodWhileAReportIsShownInStepsShowsOnlyTheNewPeriod)
{
    // Each moment is a condition that holds between two steps of showing the older report of 240
    // rows. The newer report has 30, so the two cannot be taken for each other by their counts.
    const struct
    {
        const char *name;
        std::function<bool(const DailyReportScreenTest &)> caught;
    } moments[] = {
        {"the summary filled behind the busy page",
         [](const DailyReportScreenTest &world) {
             return world.label(u"reportCount-issued"_s) == u"Issued: 240"_s
                 && world.shows(u"reportLoadingIndicator"_s);
         }},
        {"the first cards shown",
         [](const DailyReportScreenTest &world) {
             // Some cards but fewer than a hundred: the first batch is in and the rest of the
             // first hundred is still to come.
             return world.shows(u"reportPage"_s) && world.rows()->rowCount() > 0
                 && world.rows()->rowCount() < 100;
         }},
    };
    // Goes on counting over both moments, because the calls recorded are not cleared when the
    // screen is opened again. The first moment uses loads 1 and 2, the second 3 and 4.
    std::size_t loads = 0;
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.name);
        open();
        auto older = waitForLoad(++loads);
        ASSERT_TRUE(older);
        older->answer.complete(answerFor(*older, reportRows(kToday, 240)));
        ASSERT_TRUE(waitUntil([&] { return moment.caught(*this); }));
        // Makes sure the older report was caught half shown. Had it already finished, the choice
        // below would test an ordinary reload.
        ASSERT_TRUE(screen->loading());
        EXPECT_FALSE(screen->report()) << "nothing shows as loaded before the last step";

        // Must follow the catch with no settle() between them: a turn of the event loop would let
        // the older report take its next steps and leave the moment.
        choose(u"yesterday"_s);
        auto newer = waitForLoad(++loads);
        ASSERT_TRUE(newer);
        // 501 is the number the patients' names start from. The first card must later read
        // "Patient 501", which a card left over from the older report would not.
        newer->answer.complete(answerFor(*newer, reportRows(kToday.addDays(-1), 30, 501)));
        std::string seen;
        // The page is examined at each poll, not just at the end, since a mixture may last for a
        // single turn. The first finding is kept, as later states could look right again.
        ASSERT_TRUE(waitUntil([&] {
            if (seen.empty())
                seen = halfReport(*this);
            return !screen->loading();
        }));
        EXPECT_EQ(seen, "");
        // A step left over from the older report could still run after loading has ended, so the
        // page gets time for it and is then checked once more.
        settle();
        ASSERT_TRUE(screen->report());
        EXPECT_EQ(screen->report()->period(), ReportPeriod::day(kToday.addDays(-1)));
        EXPECT_EQ(label(u"reportCount-issued"_s), u"Issued: 30"_s);
        EXPECT_EQ(label(u"reportMatchCount"_s), u"30 matching token(s)"_s);
        ASSERT_EQ(rows()->rowCount(), 30);
        EXPECT_EQ(rows()->rowAt(0).name(), u"Patient 501"_s);
        EXPECT_EQ(halfReport(*this), "");
    }
}

// Shown a step a turn: the busy page until the summary is filled, then the page with a first
// batch of cards, then the rest of the first hundred. Once all steps ran, the summary, the
// cards and the controls are those of the whole report, at every size around a batch.
TEST_F(DailyReportScreenTest, AReportShownInStepsEndsWithTheSummaryAndCardsOfTheWhole)
{
    open();
    std::size_t loads = 0;
    // Empty, one row, then one below, at and above both limits: the first batch of 25 and the
    // hundred shown at a time. 250 comes last because the press of the button after the loop needs
    // a report with more than 200 rows.
    for (const int count : {0, 1, 24, 25, 26, 99, 100, 101, 250}) {
        SCOPED_TRACE(count);
        // The first load comes from opening the screen, the later ones from the refresh button.
        if (loads > 0)
            part<QPushButton>(u"refreshReport"_s)->click();
        auto load = waitForLoad(++loads);
        ASSERT_TRUE(load);
        // Kept in a variable so that the report on the screen can be compared with it, by address
        // as well as by content.
        const ReportSnapshot snapshot = answerFor(*load, reportRows(kToday, count));
        load->answer.complete(snapshot);
        std::string seen;
        bool fewerCardsFirst = false;
        ASSERT_TRUE(waitUntil([&] {
            if (seen.empty())
                seen = halfReport(*this);
            // Becomes true when a poll finds the page visible with cards still missing from what
            // it will show in the end. With 26 rows the first batch leaves one card out and this
            // is seen; with 25 the first batch is already the whole.
            if (screen->loading() && shows(u"reportPage"_s) && rows()->rowCount() < count
                && rows()->rowCount() < 100)
                fewerCardsFirst = true;
            return !screen->loading();
        }));
        EXPECT_EQ(seen, "");
        EXPECT_EQ(fewerCardsFirst, count > 25) << "the cards come in batches";
        ASSERT_TRUE(screen->report());
        // Compares addresses, not contents: the snapshot is copied on its way to the screen, yet
        // all copies must share one set of rows.
        EXPECT_EQ(&screen->report()->rows(), &snapshot.rows());
        EXPECT_TRUE(shows(u"reportPage"_s));
        EXPECT_EQ(label(u"reportCount-issued"_s), u"Issued: %1"_s.arg(count));
        EXPECT_EQ(label(u"billed-total"_s),
                  u"₹"_s + formatReportMoney(snapshot.summary().knownBilledPaise));
        // The list stops at a hundred: 99 rows show 99, while 101 and 250 both show 100 and leave
        // the rest to the button.
        const int shown = std::min(count, 100);
        ASSERT_EQ(rows()->rowCount(), shown);
        for (int row = 0; row < shown; ++row)
            ASSERT_EQ(rows()->data(rows()->index(row), ReportRowsModel::KeyRole).toString(),
                      u"row-"_s + snapshot.rows()[std::size_t(row)].id());
        EXPECT_EQ(shows(u"showNext100"_s), count > 100);
        EXPECT_TRUE(part(u"export-csv"_s)->isEnabled());
        EXPECT_TRUE(part(u"refreshReport"_s)->isEnabled());
    }
    // The next hundred come at once, as before.
    part<QPushButton>(u"showNext100"_s)->click();
    // Read with no wait after the press: 100 shown and 100 more of the 250.
    EXPECT_EQ(rows()->rowCount(), 200);
}

TEST_F(DailyReportScreenTest, EveryFailureReplacesTheReportWithItsTextAndRetryLoadsAgain)
{
    const QString tooLong
        = u"This period took too long to load. Choose a shorter period or retry."_s;
    // Pairs what the source may throw with what the user reads. StateError and ArgumentError show
    // their own text. A ReportTimeout shows one common text whether it was a 20 s request or the
    // 120 s budget. A StoreException is told apart by its code, and its own message, "no" or
    // "down", does not appear.
    const struct
    {
        const char *name;
        std::function<std::exception_ptr()> failure;
        QString shown;
    } cases[] = {
        {"a refusal of the source",
         [] {
             return std::make_exception_ptr(
                 StateError(u"A queue changed while loading. Retry the report."_s));
         },
         u"A queue changed while loading. Retry the report."_s},
        {"a bad argument",
         [] { return std::make_exception_ptr(ArgumentError(u"A valid clinic ID is required."_s)); },
         u"A valid clinic ID is required."_s},
        {"one request past 20 s",
         [] {
             return std::make_exception_ptr(
                 ReportTimeout(u"A report server request timed out. Retry."_s, 20s));
         },
         tooLong},
        {"the 120 s budget",
         [] {
             return std::make_exception_ptr(ReportTimeout(
                 u"The report took too long. Choose a smaller date range or retry."_s, 120s));
         },
         tooLong},
        {"permission denied",
         [] { return std::make_exception_ptr(StoreException(u"permission-denied"_s, u"no"_s)); },
         u"You no longer have access to this report. Reopen the dashboard."_s},
        {"offline",
         [] { return std::make_exception_ptr(StoreException(u"unavailable"_s, u"down"_s)); },
         u"The complete report could not load. Check your connection and retry."_s},
    };
    open();
    // A report is on the page before the first failure, so that failure has something to remove.
    // The later cases start from the error of the case before, which also shows that refresh works
    // from there.
    answer(1, reportRows(kToday, 3));
    std::size_t loads = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        part<QPushButton>(u"refreshReport"_s)->click();
        auto load = waitForLoad(++loads);
        ASSERT_TRUE(load);
        load->answer.fail(c.failure());
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
        EXPECT_FALSE(screen->report()) << "nothing partial is shown";
        EXPECT_EQ(errorText(), c.shown);
        EXPECT_TRUE(shows(u"retryReport"_s));
        EXPECT_FALSE(shows(u"reportPage"_s));
    }
    keepScreenshot(window.get(), u"daily_report_error"_s);
    part<QPushButton>(u"retryReport"_s)->click();
    auto retried = waitForLoad(++loads);
    ASSERT_TRUE(retried);
    // Retry repeats the period that failed.
    EXPECT_EQ(retried->period, ReportPeriod::day(kToday));
    retried->answer.complete(answerFor(*retried, reportRows(kToday, 3)));
    ASSERT_TRUE(waitUntil([&] { return screen->report().has_value(); }));
    EXPECT_FALSE(screen->error());
}

// Even an answer that arrives without an error is checked against what was asked for. Each of the
// two snapshots is wrong in one point alone, so owner and period must both be compared.
TEST_F(DailyReportScreenTest, ASnapshotOfAnotherClinicOrPeriodIsRefused)
{
    const QString mismatch
        = u"The report does not match this clinic and date range. Please retry."_s;
    open();
    auto first = waitForLoad(1);
    ASSERT_TRUE(first);
    // The right period, but the report of another owner.
    first->answer.complete(
        ReportSnapshot(otherOwnerUid, first->period, {}, Timestamp(), Timestamp(), {}));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->error(), mismatch);

    part<QPushButton>(u"retryReport"_s)->click();
    auto second = waitForLoad(2);
    ASSERT_TRUE(second);
    // The right owner, but the day before the one asked for.
    second->answer.complete(ReportSnapshot(ownerUid, ReportPeriod::day(kToday.addDays(-1)), {},
                                           Timestamp(), Timestamp(), {}));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->error(), mismatch);
    EXPECT_FALSE(screen->report());
}

// The check runs before the source is asked, so there is no load to wait for here: the screen
// leaves the loading state by itself with the refusal, and the recorded calls stay empty.
TEST_F(DailyReportScreenTest, StaffFailTheOwnerCheckBeforeAnythingIsRead)
{
    open(staffSession(), ownerUid);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(calls->empty());
    EXPECT_EQ(screen->error(), BusinessText::noQueuePermission);
    EXPECT_TRUE(shows(u"retryReport"_s));
}

TEST_F(DailyReportScreenTest, TheListShowsAHundredRowsAtATimeAndTheSearchStartsAgainAtAHundred)
{
    const struct
    {
        int rows;
        // The first number is what shows before any press, each later one what shows after one
        // more press. 250 rows give 100, 200 and then 250, the last press adding just the 50 that
        // are left.
        QList<int> shownAfterEachPress;
    } cases[] = {
        {100, {100}},
        {200, {100, 200}},
        {250, {100, 200, 250}},
    };
    open();
    // The number of the load to answer next. Opening has already made load 1, so the first case
    // answers that one and needs no refresh.
    std::size_t loads = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        if (loads > 1)
            part<QPushButton>(u"refreshReport"_s)->click();
        answer(loads++, reportRows(kToday, c.rows));
        EXPECT_EQ(label(u"reportMatchCount"_s), u"%1 matching token(s)"_s.arg(c.rows));
        for (int press = 0; press < c.shownAfterEachPress.size(); ++press) {
            EXPECT_EQ(rows()->rowCount(), c.shownAfterEachPress[press]);
            // The button has to be there exactly as long as another number follows. With 200 rows
            // it goes after one press, as nothing is left to show.
            const bool more = press + 1 < c.shownAfterEachPress.size();
            ASSERT_EQ(shows(u"showNext100"_s), more);
            if (more)
                part<QPushButton>(u"showNext100"_s)->click();
        }
    }
    // 250 rows, all shown: a search goes back to the first hundred of what it finds.
    QTest::keyClicks(searchField(), u"patient"_s);
    // All 250 names contain "patient", so the search drops no row; what goes back from 250 to 100
    // is how many of them are shown.
    EXPECT_EQ(screen->visibleRows(), 100);
    EXPECT_EQ(rows()->rowCount(), 100);
    EXPECT_EQ(label(u"reportMatchCount"_s), u"250 matching token(s)"_s);
    EXPECT_TRUE(shows(u"showNext100"_s));
}

TEST_F(DailyReportScreenTest, SearchFindsPartOfANameInAnyCaseOrOfAMobileWhileTotalsStay)
{
    open();
    answer(1, qualifiedRows(kToday), {kFeeWarning});
    // The booking request is among the seven, and the line then speaks of records. Reports made of
    // tokens alone say "token(s)".
    EXPECT_EQ(label(u"reportMatchCount"_s), u"7 matching record(s)"_s);
    EXPECT_TRUE(shows(u"reportBookingNote"_s));
    const QString billed = label(u"billed-total"_s);
    // The typed texts cover another case of letters, spaces around the text, the end and the
    // shared beginning of a mobile number, and Devanagari. ".*" finds nothing because it is taken
    // as plain text and not as a pattern. The empty text comes last and must bring all rows back,
    // in their first order.
    const struct
    {
        QString typed;
        QStringList keys;
    } cases[] = {
        {u"SITA"_s, {u"row-2"_s}},
        {u"  devi "_s, {u"row-2"_s}},
        {u"00005"_s, {u"row-5"_s}},
        {u"रमेश"_s, {u"row-1"_s}},
        {u"98765"_s,
         {u"row-1"_s, u"row-2"_s, u"row-3"_s, u"row-4"_s, u"row-5"_s, u"row-6"_s, u"row-req-1"_s}},
        {u".*"_s, {}},
        {u""_s,
         {u"row-1"_s, u"row-2"_s, u"row-3"_s, u"row-4"_s, u"row-5"_s, u"row-6"_s, u"row-req-1"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Typed as a commit of the input method: keyClicks cannot type Devanagari.
        searchField()->setText(c.typed);
        // Read with no wait after the text was set: the list must be filtered by the time
        // setText() returns.
        QStringList keys;
        for (int row = 0; row < rows()->rowCount(); ++row)
            keys << rows()->data(rows()->index(row), ReportRowsModel::KeyRole).toString();
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(label(u"reportMatchCount"_s), u"%1 matching record(s)"_s.arg(c.keys.size()));
        // The search narrows the cards and their count. The totals, and the rows the report holds,
        // stay those of the whole period.
        EXPECT_EQ(label(u"billed-total"_s), billed);
        EXPECT_EQ(screen->report()->rows().size(), 7u);
    }
}

TEST_F(DailyReportScreenTest, AReloadEmptiesTheSearchFieldWithTheFilter)
{
    open();
    answer(1, reportRows(kToday, 3));
    searchField()->setText(u"Patient 2"_s);
    // The filter must be seen to work first, or the three rows after the reload would prove
    // nothing.
    EXPECT_EQ(rows()->rowCount(), 1);
    part<QPushButton>(u"refreshReport"_s)->click();
    answer(2, reportRows(kToday, 3));
    EXPECT_EQ(screen->query(), QString());
    EXPECT_EQ(searchField()->text(), QString());
    EXPECT_EQ(rows()->rowCount(), 3);
}

// A period without tokens is a valid report and not an error: its totals read zero and it can be
// exported. What would have nothing to say, such as the list, the notices and the pending count,
// is not shown.
TEST_F(DailyReportScreenTest, AnEmptyReportShowsZeroTotalsTheExportAndNoTokens)
{
    open();
    answer(1, {});
    EXPECT_EQ(label(u"reportMatchCount"_s), u"No tokens recorded for this period."_s);
    for (const QString &key : {u"billed-total"_s, u"estimated-total"_s, u"paid-total"_s,
                               u"unpaid-total"_s, u"payment-unknown-total"_s})
        EXPECT_EQ(label(key), u"₹0"_s) << key.toStdString();
    EXPECT_EQ(label(u"reportCount-issued"_s), u"Issued: 0"_s);
    EXPECT_FALSE(shows(u"reportCount-pendingApproval"_s));
    EXPECT_FALSE(shows(u"reportBookingNote"_s));
    EXPECT_FALSE(shows(u"reportNotice1"_s));
    EXPECT_TRUE(shows(u"export-csv"_s));
    EXPECT_FALSE(shows(u"reportRowList"_s));
    EXPECT_FALSE(shows(u"showNext100"_s));
}

TEST_F(DailyReportScreenTest, CountsArePillsNoticesAttentionBoxesAndThePageShowsThrough)
{
    open();
    answer(1, qualifiedRows(kToday), {kFeeWarning});
    settle();
    struct Box
    {
        const char *name;
        ColourRole fill;
        ColourRole edge;
    };
    // One pill and one notice box stand for their kinds. Their colours are read from a picture of
    // the widget, so a style that is set but not painted would fail.
    for (const Box &box :
         {Box {"reportCount-issued", ColourRole::AccentContainer, ColourRole::Outline},
          Box {"reportNotice1", ColourRole::QueueSkippedTint, ColourRole::Attention}}) {
        SCOPED_TRACE(box.name);
        QWidget *boxed = part(QString::fromLatin1(box.name));
        const QImage look = boxed->grab().toImage();
        // Inside the padding, left of the text; and the middle of the top edge.
        EXPECT_EQ(look.pixelColor(5, look.height() / 2).rgb(), paletteColour(box.fill).rgb());
        EXPECT_EQ(look.pixelColor(look.width() / 2, 0).rgb(), paletteColour(box.edge).rgb());
        EXPECT_EQ(boxed->palette().color(QPalette::WindowText), paletteColour(ColourRole::Text));
    }

    // The scrolled column has no fill of its own: the margin beside it is the screen's surface.
    QWidget *viewport = part<QScrollArea>(u"reportPage"_s)->viewport();
    // The whole screen is painted, because the colour expected here comes from behind the
    // viewport; the point therefore has to be turned into the screen's coordinates. 4 pixels from
    // the left edge lies in the margin beside the column.
    const QPoint margin = viewport->mapTo(screen, QPoint(4, viewport->height() / 2));
    EXPECT_EQ(screen->grab().toImage().pixelColor(margin).rgb(),
              paletteColour(ColourRole::Surface).rgb());
}

TEST_F(DailyReportScreenTest, AReloadShowsOnlyTheNewReportsFiguresAndNotices)
{
    open();
    answer(1, qualifiedRows(kToday), {kFeeWarning});
    // What must be gone after the reload has to be there before it, or the checks below would pass
    // without testing anything.
    ASSERT_TRUE(shows(u"reportNotice3"_s));
    ASSERT_TRUE(shows(u"reportCount-pendingApproval"_s));

    // The summary's widgets stay from one report to the next: nothing of the first may show.
    part<QPushButton>(u"refreshReport"_s)->click();
    answer(2, reportRows(kToday, 2));
    EXPECT_EQ(label(u"reportCount-issued"_s), u"Issued: 2"_s);
    EXPECT_FALSE(shows(u"reportCount-pendingApproval"_s));
    EXPECT_FALSE(shows(u"reportBookingNote"_s));
    // Asks for the label itself and not whether it is visible: a notice of the first report must
    // not remain even hidden, where it could be found under the same name later.
    EXPECT_EQ(screen->findChild<QLabel *>(u"reportNotice1"_s), nullptr);
    EXPECT_EQ(label(u"estimated-total"_s), u"₹0"_s);

    part<QPushButton>(u"refreshReport"_s)->click();
    answer(3, qualifiedRows(kToday), {kFeeWarning});
    EXPECT_EQ(label(u"reportNotice3"_s), kFeeWarning);
    // Searches hidden widgets as well, so a label kept from the first report would make this 2.
    EXPECT_EQ(screen->findChildren<QLabel *>(u"reportNotice3"_s).size(), 1);
    // The same golden file as for a first load: a reload must leave no trace in the page's texts.
    EXPECT_TRUE(matchesGolden(*screen, u"daily_report_loaded"_s));
}

TEST_F(DailyReportScreenTest, ThePickerClosedWithoutADayKeepsThePeriodAndPreset)
{
    open();
    answer(1, {});
    // Moves away from the preset and day of the opening, so that "kept" can be told from "set back
    // to the start".
    choose(u"yesterday"_s);
    answer(2, {});
    ASSERT_EQ(screen->preset(), u"yesterday"_s);

    choose(u"day"_s);
    // The dialog is deleted once closed, and the QPointer then turns null, which is how the test
    // knows that it is gone. Choosing "day" opens it without starting a load.
    QPointer<DatePickerDialog> picker = screen->findChild<DatePickerDialog *>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->date(), kToday.addDays(-1));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2023, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2026, 12, 31));
    QTest::keyClick(picker->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));
    settle();
    EXPECT_EQ(screen->preset(), u"yesterday"_s);
    // The list had already moved to "day" when the picker opened, so it has to be put back by the
    // cancelled choice.
    EXPECT_EQ(presetList()->currentData().toString(), u"yesterday"_s);
    EXPECT_EQ(screen->period(), ReportPeriod::day(kToday.addDays(-1)));
    EXPECT_EQ(calls->size(), 2u);

    // The day's button opens it too; a day taken loads that day as "Selected date".
    part<QPushButton>(u"reportPeriodDay"_s)->click();
    picker = screen->findChild<DatePickerDialog *>();
    ASSERT_TRUE(picker);
    picker->calendar()->setSelectedDate(QDate(2024, 11, 5));
    QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
    auto load = waitForLoad(3);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->period, ReportPeriod::day(QDate(2024, 11, 5)));
    EXPECT_EQ(screen->preset(), u"day"_s);
    EXPECT_EQ(presetList()->currentData().toString(), u"day"_s);
}

TEST_F(DailyReportScreenTest, PreviousAndNextDayMoveASingleDayWithoutBounds)
{
    open();
    answer(1, {});
    part<QPushButton>(u"previousDay"_s)->click();
    auto load = waitForLoad(2);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->period, ReportPeriod::day(kToday.addDays(-1)));
    part<QPushButton>(u"nextDay"_s)->click();
    // Pressed twice with no wait: the first press returns to today as load 3, the second goes on
    // to tomorrow as load 4. From 30 March the screen thus reaches 1 April, a day after its own
    // today.
    part<QPushButton>(u"nextDay"_s)->click();
    load = waitForLoad(4);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->period, ReportPeriod::day(kToday.addDays(1)));
    EXPECT_EQ(screen->preset(), u"day"_s);
    // Loads 2 and 3, at index 1 and 2, were never answered, so each had to be cancelled by the
    // press that followed it.
    EXPECT_TRUE(calls->at(1)->cancellation.isCancelled());
    EXPECT_TRUE(calls->at(2)->cancellation.isCancelled());
}

TEST_F(DailyReportScreenTest, ExportCsvSavesTheWholeReportAndHoldsTheControlsMeanwhile)
{
    open();
    answer(1, qualifiedRows(kToday), {kFeeWarning});
    // Narrows the cards to one before the export, so that the file's contents can show that the
    // search has no part in it.
    searchField()->setText(u"sita"_s);
    saverGate->holding = true;
    part<QPushButton>(u"export-csv"_s)->click();
    // From here the export stands still at the saver until the gate is opened, so the state of the
    // controls during it can be checked at leisure.
    ASSERT_TRUE(waitUntil([&] { return saverGate->waiting == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(screen->exporting());
    EXPECT_TRUE(shows(u"exportProgress"_s));
    for (QWidget *control : periodControls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Neither a second export nor a load starts while the export runs.
    part<QPushButton>(u"export-csv"_s)->click();
    part<QPushButton>(u"previousDay"_s)->click();
    settle();
    // click() does nothing on a disabled button, so this proves what the page itself allows.
    EXPECT_EQ(saverGate->waiting, 1);
    EXPECT_EQ(calls->size(), 1u);

    saverGate->open.complete();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }, std::chrono::seconds(10)));
    // Must stop the test if it fails, as the lines below take the first file's name. The name
    // carries the first and last day of the period, the same day twice for a single day.
    ASSERT_EQ(exportFiles().size(), 1);
    const QString path = QDir(documents.path() + u"/ParveloReports"_s).filePath(exportFiles()[0]);
    EXPECT_TRUE(exportFiles()[0].startsWith(u"Parvelo_Report_2025-03-31_2025-03-31_"_s));
    EXPECT_EQ(screen->exportMessage(), u"Report saved.\n"_s + QDir::toNativeSeparators(path));
    EXPECT_EQ(label(u"export-result"_s), *screen->exportMessage());
    EXPECT_TRUE(part<QLabel>(u"export-result"_s)->textInteractionFlags()
                & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shows(u"exportProgress"_s));
    for (QWidget *control : periodControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // The file holds every row, not only those the search shows.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The search for "sita" would have left Sita Devi alone. The other three names, the booking
    // request's among them, show that the rows came from the report and not from the list.
    for (const char *name : {"Sita Devi", "Mohan Lal", "Arti Singh", "Online Patient"})
        EXPECT_TRUE(bytes.contains(name)) << name;
}

TEST_F(DailyReportScreenTest, WithoutAPdfRendererOnlyCsvIsOffered)
{
    offerPdf = false;
    // The choice above has to be made before this, while the screen and its export parts are not
    // yet built.
    open();
    answer(1, reportRows(kToday, 2));
    EXPECT_TRUE(shows(u"export-csv"_s));
    EXPECT_FALSE(shows(u"export-pdf"_s));
}

// The bar counts the rows the renderer has laid out, then moves without a measure while the
// file is saved.
TEST_F(DailyReportScreenTest, ExportPdfCountsTheRowsLaidOutThenSavesTheRenderersBytes)
{
    open();
    answer(1, reportRows(kToday, 7));
    saverGate->holding = true;
    part<QPushButton>(u"export-pdf"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return pdf.calls().size() == 1; }));
    const auto render = pdf.calls()[0];
    EXPECT_EQ(render->snapshot.rows().size(), 7u);
    auto *bar = part<QProgressBar>(u"exportProgress"_s);
    EXPECT_TRUE(shows(u"exportProgress"_s));
    // A QProgressBar whose minimum and maximum are both 0 shows movement without a measure. The
    // maximum turns to 7 with the renderer's first report, even though that report counts no row
    // yet.
    EXPECT_EQ(bar->maximum(), 0) << "nothing counted yet";
    for (QWidget *control : periodControls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();

    render->progress(0, 7);
    EXPECT_EQ(bar->maximum(), 7);
    EXPECT_EQ(bar->value(), 0);
    render->progress(3, 7);
    EXPECT_EQ(bar->value(), 3);
    keepScreenshot(window.get(), u"daily_report_pdf_export"_s);
    render->progress(7, 7);
    render->answer.complete(QByteArray("%PDF-1.4 scripted"));
    ASSERT_TRUE(waitUntil([&] { return saverGate->waiting == 1; }, std::chrono::seconds(10)));
    // Laying out is over and the bar returns to the state without a measure, though it stays
    // visible: the export ends with the file and not with the renderer's answer.
    EXPECT_EQ(bar->maximum(), 0) << "saving has nothing to count";
    EXPECT_TRUE(shows(u"exportProgress"_s));

    saverGate->open.complete();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }, std::chrono::seconds(10)));
    ASSERT_EQ(exportFiles().size(), 1);
    EXPECT_TRUE(exportFiles()[0].endsWith(u".pdf"_s));
    const QString path = QDir(documents.path() + u"/ParveloReports"_s).filePath(exportFiles()[0]);
    EXPECT_EQ(screen->exportMessage(), u"Report saved.\n"_s + QDir::toNativeSeparators(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are no real PDF: they must pass from the renderer to the file unchanged.
    EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.4 scripted"));
    EXPECT_FALSE(shows(u"exportProgress"_s));
    for (QWidget *control : periodControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    // Closed while the next PDF is laid out: what the renderer still reports reaches nothing,
    // and nothing is saved.
    saverGate->holding = false;
    // The gate no longer holds saves back, so one wrongly begun after the screen closed would go
    // through and be counted as a second file below.
    part<QPushButton>(u"export-pdf"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return pdf.calls().size() == 2; }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    // The screen is gone by now, but the renderer's call is still alive in the test. Its progress
    // and its answer must reach no deleted widget.
    pdf.calls()[1]->progress(5, 7);
    pdf.calls()[1]->answer.complete(QByteArray("%PDF-1.4 late"));
    settle();
    EXPECT_EQ(exportFiles().size(), 1);
}

TEST_F(DailyReportScreenTest,
       APdfRefusalShowsItsOwnTextOtherFailuresThePreparationTextAndCsvStillSaves)
{
    // A ReportExportException is written for the user and shows as it is. Another error is
    // replaced by a general text, even a StateError, whose own words would be shown if a load had
    // failed with it.
    const struct
    {
        const char *name;
        std::exception_ptr failure;
        QString message;
    } cases[] = {
        {"too large",
         std::make_exception_ptr(ReportExportException(
             u"This PDF is too large. Choose a shorter period or export CSV."_s)),
         u"This PDF is too large. Choose a shorter period or export CSV."_s},
        {"a picture not made", std::make_exception_ptr(StateError(u"Text rendering failed."_s)),
         u"The report could not be prepared. Please retry or choose CSV."_s},
    };
    open();
    answer(1, reportRows(kToday, 3));
    std::size_t renders = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        part<QPushButton>(u"export-pdf"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return pdf.calls().size() == renders + 1; }));
        pdf.calls()[renders++]->answer.fail(c.failure);
        // Waits for both, the end of the export and its message, so that neither is read halfway.
        ASSERT_TRUE(waitUntil([&] { return !screen->exporting() && screen->exportMessage(); }));
        EXPECT_EQ(screen->exportMessage(), c.message);
        EXPECT_EQ(label(u"export-result"_s), c.message);
        EXPECT_TRUE(exportFiles().isEmpty());
        // Unlike a failed load, a failed export leaves the report in place, so it can be tried
        // again or saved as CSV.
        EXPECT_TRUE(screen->report());
    }
    part<QPushButton>(u"export-csv"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting() && screen->exportMessage(); },
                          std::chrono::seconds(10)));
    EXPECT_TRUE(screen->exportMessage()->startsWith(u"Report saved.\n"_s));
    EXPECT_EQ(exportFiles().size(), 1);
}

TEST_F(DailyReportScreenTest, AFailedSaveKeepsTheReportAndARetryGetsANewName)
{
    open();
    answer(1, reportRows(kToday, 2));
    // A file where the reports folder should be: the folder cannot be made.
    QFile blocker(documents.path() + u"/ParveloReports"_s);
    // Opening for writing creates the file, and its mere presence is what stands in the way; it is
    // closed at once and stays empty.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    part<QPushButton>(u"export-csv"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting() && screen->exportMessage(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(screen->exportMessage(),
              u"The report could not be saved. Check available storage and retry."_s);
    EXPECT_TRUE(screen->report());
    EXPECT_TRUE(shows(u"reportPage"_s));

    // With the blocker gone the folder can be made, so the second press must succeed without a new
    // load.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    part<QPushButton>(u"export-csv"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(screen->exportMessage()->startsWith(u"Report saved.\n"_s));
    EXPECT_EQ(exportFiles().size(), 1);
}

TEST_F(DailyReportScreenTest, AnExportWhoseOwnerCheckFailsSaysSoAndSavesNothing)
{
    open();
    answer(1, reportRows(kToday, 2));
    // Another account signed in behind the screen's back.
    sessions.current = staffSession();
    // The owner is checked again at the export and not just at the load, so a change of session
    // after the report was shown is noticed here. The message is the general one and does not name
    // the refusal.
    part<QPushButton>(u"export-csv"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting() && screen->exportMessage(); }));
    EXPECT_EQ(screen->exportMessage(),
              u"Export could not finish. The report is still available; please retry."_s);
    EXPECT_TRUE(exportFiles().isEmpty());
    EXPECT_TRUE(screen->report());
}

// Once the saver has been reached, the file is finished whatever happens to the screen; just the
// message is dropped. A screen closed earlier, while a PDF is still laid out, saves nothing.
TEST_F(DailyReportScreenTest, ClosingOrMovingOnDuringAnExportShowsNothingAndKeepsTheFile)
{
    open();
    answer(1, reportRows(kToday, 2));
    saverGate->holding = true;
    part<QPushButton>(u"export-csv"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return saverGate->waiting == 1; }, std::chrono::seconds(10)));
    // Another business: a new load, which the export's result must not reach.
    screen->setBusinessId(otherOwnerUid);
    // The save of the first business ends while the screen belongs to another one. The controls
    // must be freed all the same, but the result is not announced there.
    saverGate->open.complete();
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(screen->exportMessage());
    EXPECT_EQ(exportFiles().size(), 1) << "a file once saved stays";

    // Closed while the next export waits to save: the file is finished and nothing is shown.
    open();
    // Load 2, although the business was changed in between: that change failed the owner check and
    // never reached the source.
    answer(2, reportRows(kToday, 2));
    // A fresh completion is needed, as the one used above is already done and would let the next
    // save pass without stopping.
    saverGate->open = {};
    // Set back so that the wait below sees the new export arrive and not the count left by the
    // first.
    saverGate->waiting = 0;
    part<QPushButton>(u"export-csv"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return saverGate->waiting == 1; }, std::chrono::seconds(10)));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    saverGate->open.complete();
    ASSERT_TRUE(waitUntil([&] { return exportFiles().size() == 2; }, std::chrono::seconds(10)));
}

TEST_F(DailyReportScreenTest, AnotherBusinessGetsANewSourceAndANewLoadTheSameNothing)
{
    open();
    answer(1, reportRows(kToday, 2));
    searchField()->setText(u"Patient 1"_s);
    // The starting point for the counts below: one source is made for the business the screen
    // opened with.
    ASSERT_EQ(sourcesMade, 1);
    screen->setBusinessId(ownerUid);
    settle();
    EXPECT_EQ(calls->size(), 1u);
    EXPECT_EQ(sourcesMade, 1);
    EXPECT_EQ(searchField()->text(), u"Patient 1"_s);

    // The owner check runs before the new load: this owner may not read another's report.
    screen->setBusinessId(otherOwnerUid);
    // Checked with no wait: the new source and the emptied search belong to the move itself and
    // come before the owner check has an answer.
    EXPECT_EQ(sourcesMade, 2);
    EXPECT_EQ(searchField()->text(), QString());
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->error(), BusinessText::noQueuePermission);
    // Still the one load of the first business: the new source was made but not asked for
    // anything.
    EXPECT_EQ(calls->size(), 1u);
}

TEST_F(DailyReportScreenTest, ClosingTheScreenCancelsItsLoad)
{
    open();
    auto load = waitForLoad(1);
    ASSERT_TRUE(load);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_TRUE(load->cancellation.isCancelled());
    // An answer to a load whose screen is gone. No check follows: the test passes if the late
    // answer can run to its end without touching the deleted screen.
    load->answer.complete(answerFor(*load, {}));
    settle();
}

TEST_F(DailyReportScreenTest, ACardOpensItsDetailsAndTheWalletOpensTheDaysPayments)
{
    open();
    answer(1, qualifiedRows(kToday), {kFeeWarning});
    ReportRowList *list = screen->rowList();
    const QRect card = list->cardRect(u"row-1"_s);
    // The rectangle is in the viewport's coordinates, where the click goes. An empty one would
    // mean the card is not laid out, and the click would hit something else.
    ASSERT_FALSE(card.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
    QPointer<ReportRowDetailsDialog> details = screen->findChild<ReportRowDetailsDialog *>();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->windowTitle(), u"रमेश कुमार"_s);
    EXPECT_TRUE(details->isVisible());
    keepScreenshot(details, u"daily_report_details"_s);
    QTest::keyClick(details->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return details.isNull(); }));
    EXPECT_TRUE(screen->report()) << "nothing of the report changes";

    // Enter on the card under the keyboard opens it too.
    list->setFocus();
    // Row 6 is the seventh and last of the rows, the booking request, so a card that is no token
    // opens its details as well.
    list->setCurrentIndex(rows()->index(6));
    QTest::keyClick(list, Qt::Key_Return);
    // The first dialog was seen to be deleted, so the one found now can only be the new one.
    details = screen->findChild<ReportRowDetailsDialog *>();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->windowTitle(), u"Online Patient"_s);
    details->reject();
    ASSERT_TRUE(waitUntil([&] { return details.isNull(); }));

    part<QPushButton>(u"dailyReportWallet"_s)->click();
    // The button leads to a page that holds the place of an unbuilt screen, so the name it carries
    // is all there is to check.
    auto *page = qobject_cast<UnbuiltScreenPage *>(navigator->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->screenName(), u"भुगतान / कैश मिलान"_s);
}

TEST_F(DailyReportScreenTest, ScreenshotsOfTheCardsAndOfThePeriodListOpen)
{
    // This test makes pictures and checks nothing, so without a folder for them it is skipped
    // instead of counted as passed.
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "set PARVELO_SCREENSHOT_DIR to keep pictures of the list";
    open();
    answer(1, qualifiedRows(kToday), {kFeeWarning});
    settle();
    QScrollBar *scroll = part<QScrollArea>(u"reportPage"_s)->verticalScrollBar();
    // The cards lie below the summary, so the page is scrolled to its end before the picture is
    // taken.
    scroll->setValue(scroll->maximum());
    keepScreenshot(window.get(), u"daily_report_cards"_s);
    // The open list is a window of its own: the whole screen shows it over the page.
    presetList()->showPopup();
    settle();
    // Window id 0 stands for the whole screen, which takes in the separate window of the open
    // list. Without a screen no picture is taken and the list is still closed below.
    if (QScreen *display = window->screen())
        display->grabWindow(0).save(qEnvironmentVariable("PARVELO_SCREENSHOT_DIR")
                                    + u"/daily_report_period_list.png"_s);
    presetList()->hidePopup();
}

} // namespace
} // namespace parvelo::daily_report_screen_test
