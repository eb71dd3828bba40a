// The owner's daily report as a new owner meets it, over the program's own wiring and the real
// local back end: a morning's walk-ins, a fee taken, patients seen and one cancelled, then the
// report of the day, its search and its CSV file; a busy day's PDF prepared while the screen
// keeps answering.

#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "models/reports/report_csv.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/queue_transition_service.h"
#include "support/documents_folder_inside.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fixtures/console_fixture.h"
#include "support/pdf_tools.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/reports/daily_report_screen.h"
#include "ui/reports/report_row_list.h"
#include "ui/reports/report_rows_model.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace parvelo::daily_report_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
// Used for both the staff account and the owner's grant in the last test. The two calls name the
// same person by this number, so it has to stay identical in both.
const QString staffPhone = u"+919800000002"_s;

// Walk-ins are issued and closed through the screens, while `move` goes through the transition
// service and `seedDay` writes documents directly. Helpers that return a screen or dialog give
// null on failure, so a caller asserts the pointer before using it; the void ones use ASSERT and
// are called inside ASSERT_NO_FATAL_FAILURE.
class DailyReportFlowTest : public ConsoleFixture
{
protected:
    /// Books a new walk-in through "Walk-in Entry" and waits for its receipt dialog.
    StaffBookingReceiptDialog *issueWalkIn(const QString &name, const QString &phone)
    {
        clickTile(u"Walk-in Entry"_s);
        StaffBookingForm *form = nullptr;
        // The page and its form are looked up afresh at each poll, because the click may not have
        // changed the page yet. Waiting for the draft controller as well means typing starts only
        // once the draft has finished loading.
        const bool ready = waitUntil([&] {
            auto *page = qobject_cast<WalkInScreen *>(shownPage());
            form = page ? page->form() : nullptr;
            return form && form->pageState() == u"ready"_s && form->draftController()
                && !form->draftController()->loading();
        });
        EXPECT_TRUE(ready);
        // ASSERT macros need a void function, so a helper that returns a pointer records the
        // failure with EXPECT and leaves by hand.
        if (!ready)
            return nullptr;
        typeText(form->findChild<QLineEdit *>(u"staffBookingName"_s), name);
        typeText(form->findChild<QLineEdit *>(u"staffBookingPhone"_s), phone);
        // The patient lookup waits out a delay on the test's clock after the phone is typed.
        // Moving that clock forward lets it run without a real pause. The status awaited next is
        // the one for an unknown number, so each call needs a phone that the clinic has not yet
        // saved.
        clock.advance(PatientBookingAutofill::lookupDelay);
        EXPECT_TRUE(waitUntil([&] {
            return autofillStatus(form) == u"New patient. Details will be saved with the token."_s;
        }));
        // The remaining details are entered only after the lookup has answered, so its result
        // cannot arrive in the middle of the typing.
        typeText(form->findChild<QLineEdit *>(u"patient-age"_s), u"40"_s);
        chooseGender(form, u"Female"_s);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Mill Road"_s);
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        StaffBookingReceiptDialog *receipt = nullptr;
        // A hidden dialog does not count, but one still open from an earlier walk-in would be
        // taken for the new one. Close each receipt before issuing the next.
        const bool opened = waitUntil(
            [&] {
                receipt = window->findChild<StaffBookingReceiptDialog *>();
                return receipt && receipt->isVisible();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(opened) << "message: " << snackBarText().toStdString();
        return opened ? receipt : nullptr;
    }

    void closeReceipt(StaffBookingReceiptDialog *receipt)
    {
        receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
        // The next walk-in starts from a tile on the home page, so the helper returns only when
        // that page is shown again.
        ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }, std::chrono::seconds(20)));
    }

    /// Moves the queue as the console does, guarded by what the queue shows now.
    void move(QueueAction action, std::optional<qint64> token = std::nullopt)
    {
        // The queue is read from the server rather than a local cache, since the service is given
        // the current token and revision as they stand before the move. A missing field counts as
        // 0.
        const Value queue
            = runTask(otherCounter->doc(QueueSchema::path(queueId)).get(Source::Server)).data();
        QueueTransitionService service(*otherCounter, clock);
        // `token` stays empty for actions on the current token; cancelling passes the number of
        // the token meant.
        const QueueActionResult result = runTask(service.apply(
            action, u"Owner"_s, queue[QueueSchema::Field::currentToken].toInt().value_or(0),
            queue[QueueSchema::Field::transitionRevision].toInt().value_or(0), queueId, token));
        ASSERT_TRUE(result.ok);
    }

    DailyReportScreen *openReport()
    {
        clickTile(u"Daily Report"_s);
        DailyReportScreen *screen = nullptr;
        // `screen` keeps the value from the last poll, so after a timeout the message below can
        // quote the screen's own error, or nothing if another page was showing.
        const bool loaded = waitUntil(
            [&] {
                screen = qobject_cast<DailyReportScreen *>(shownPage());
                return screen && screen->report().has_value();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(loaded) << (screen && screen->error() ? screen->error()->toStdString() : "");
        return loaded ? screen : nullptr;
    }

    /// A closed queue of `day` holding `count` completed walk-ins as the back end leaves them:
    /// Hindi names and "+91" mobiles, each fee saved.
    void seedDay(QDate day, int count)
    {
        static const QStringList names {u"क्षितिज प्रसाद"_s, u"प्रिया शर्मा"_s, u"ज्ञानेश्वर राव"_s,
                                        u"सिद्धि मिश्रा"_s};
        // The id is built from owner and day, so the seeded queue is the one belonging to that
        // date, and a second call for the same day would write to the same paths.
        const QString queue = QueueSchema::queueId(owner, day);
        const auto set = [](QString path, ValueMap data) {
            return DocumentWrite {
                DocumentWrite::Kind::Set, std::move(path), Value(std::move(data)), {}, false};
        };
        std::vector<DocumentWrite> writes;
        // The totals have to agree with the tokens written below: all `count` issued and
        // completed, none current, the queue closed.
        writes.push_back(set(QueueSchema::path(queue),
                             {{u"businessId"_s, owner},
                              {u"queueId"_s, queue},
                              {u"date"_s, queueDateKey(day)},
                              {u"currentToken"_s, 0},
                              {u"totalIssued"_s, count},
                              {u"completedTokens"_s, count},
                              {u"transitionRevision"_s, count * 2},
                              {u"status"_s, u"closed"_s}}));
        // Token numbers start at 1. For example, n = 3 gives the fourth name followed by 3, the
        // mobile +919876500003, age 33, Female, unpaid, at 543 minutes after the day's start. The
        // time grows by a minute per token, so a count above 899 would run past 24 hours from that
        // start.
        for (int n = 1; n <= count; ++n) {
            writes.push_back(set(
                TokenSchema::path(queue, n),
                {{u"businessId"_s, owner},
                 {u"queueId"_s, queue},
                 {u"queueDate"_s, queueDateKey(day)},
                 {u"tokenNumber"_s, n},
                 {u"status"_s, u"completed"_s},
                 {u"paymentStatus"_s, n % 3 == 0 ? u"unpaid"_s : u"paid"_s},
                 {u"customerName"_s, QString(names[n % names.size()] + u' ' + QString::number(n))},
                 {u"customerPhone"_s, u"+9198765%1"_s.arg(n, 5, 10, QChar(u'0'))},
                 {u"age"_s, 30 + n % 40},
                 {u"gender"_s, n % 2 ? u"Female"_s : u"Male"_s},
                 {u"consultationFee"_s, 300},
                 {u"timestamp"_s, businessDayStart(day) + std::chrono::minutes(9 * 60 + n)}}));
        }
        commitInCloud(writes);
    }

    // A missing label reads as empty text, so the comparison fails with a message instead of
    // crashing on null.
    static QString text(DailyReportScreen *screen, const QString &name)
    {
        auto *label = screen->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
};

TEST_F(DailyReportFlowTest, TheOwnersDayShowsItsCountsBilledTotalSearchAndCsv)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
    // The fixture opens on the live queue; the tiles used from here on are on the home page behind
    // it.
    console->findChild<QAbstractButton *>(u"liveQueueBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; }));

    // Three walk-ins; the first pays the fee in cash at the counter.
    StaffBookingReceiptDialog *receipt = issueWalkIn(u"Gopal Das"_s, u"9876543219"_s);
    ASSERT_TRUE(receipt);
    // The payment form can appear later than the receipt dialog itself, so it gets its own wait.
    ASSERT_TRUE(
        waitUntil([&] { return receipt->paymentForm() && receipt->paymentForm()->isVisible(); },
                  std::chrono::seconds(20)));
    // The confirmation is ticked before the cash chip is pressed; the chip is the last input
    // before the payment's receipt is awaited.
    receipt->paymentForm()->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    receipt->paymentForm()->findChild<QPushButton *>(u"paymentCashChip"_s)->click();
    ASSERT_TRUE(
        waitUntil([&] { return receipt->inlineReceipt().has_value(); }, std::chrono::seconds(20)));
    // One fee must reach the back end as exactly one call; a double submission would count 2.
    EXPECT_EQ(served(u"recordPayment"_s), 1);
    ASSERT_NO_FATAL_FAILURE(closeReceipt(receipt));
    // Neither of these two pays, which keeps the paid total at the first patient's 300.
    for (const auto &[name, phone] : {std::pair {u"सीता देवी"_s, u"9123456780"_s},
                                      std::pair {u"Mohan Lal"_s, u"9988776655"_s}}) {
        receipt = issueWalkIn(name, phone);
        ASSERT_TRUE(receipt);
        ASSERT_NO_FATAL_FAILURE(closeReceipt(receipt));
    }
    EXPECT_EQ(served(u"issueCounterToken"_s), 3);

    // The first two are seen; the third is set aside and then cancelled.
    ASSERT_NO_FATAL_FAILURE(move(QueueAction::next));
    // The first call brought in token 1; this one completes it and calls 2, and the next completes
    // 2 and calls 3. That is where the report's two completed tokens come from.
    ASSERT_NO_FATAL_FAILURE(move(QueueAction::next));
    ASSERT_NO_FATAL_FAILURE(move(QueueAction::next));
    ASSERT_NO_FATAL_FAILURE(move(QueueAction::skip));
    ASSERT_NO_FATAL_FAILURE(move(QueueAction::cancel, 3));

    DailyReportScreen *screen = openReport();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->period(), ReportPeriod::day(today));
    EXPECT_EQ(text(screen, u"reportCount-issued"_s), u"Issued: 3"_s);
    EXPECT_EQ(text(screen, u"reportCount-completed"_s), u"Completed: 2"_s);
    EXPECT_EQ(text(screen, u"reportCount-cancelled"_s), u"Cancelled: 1"_s);
    // Billed counts the two completed tokens, 2 × 300, whether paid or not, and leaves out the
    // cancelled third. Paid holds only the one cash fee.
    EXPECT_EQ(text(screen, u"billed-total"_s), u"₹600"_s) << "the two completed fees of 300";
    EXPECT_EQ(text(screen, u"paid-total"_s), u"₹300"_s);
    EXPECT_EQ(text(screen, u"reportMatchCount"_s), u"3 matching token(s)"_s);
    keepScreenshot(window.get(), u"daily_report_flow"_s);

    // Part of a mobile number finds its row; the cards keep the whole day.
    auto *search = screen->findChild<QLineEdit *>(u"report-search-"_s + owner);
    ASSERT_TRUE(search);
    // These digits occur only in 9123456780; the other two numbers do not contain them in this
    // order.
    typeText(search, u"3456"_s);
    ReportRowsModel *rows = screen->rowList()->rows();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->rowAt(0).name(), u"सीता देवी"_s);
    EXPECT_EQ(text(screen, u"reportMatchCount"_s), u"1 matching token(s)"_s);
    EXPECT_EQ(text(screen, u"billed-total"_s), u"₹600"_s);
    EXPECT_EQ(text(screen, u"reportCount-issued"_s), u"Issued: 3"_s);

    // The whole day goes into the file, whatever the search shows.
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    // Must be in place before the export is clicked, so the file lands in the temporary directory.
    // Being declared after `user`, it is also destroyed before that directory is removed.
    const DocumentsFolderInside documents(user.path());
    screen->findChild<QPushButton *>(u"export-csv"_s)->click();
    // Not exporting is also true before an export begins, so the message is required too.
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting() && screen->exportMessage(); },
                          std::chrono::seconds(20)));
    const QString reports = QDir(user.path() + u"/Documents/ParveloReports"_s).absolutePath();
    const QStringList files = QDir(reports).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << screen->exportMessage()->toStdString();
    const QString path = reports + u'/' + files[0];
    EXPECT_EQ(text(screen, u"export-result"_s), u"Report saved.\n"_s + path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected bytes come from the same renderer, so this proves that the full report was
    // written, not that its rows are right. The names below check the rows separately, in token
    // order.
    EXPECT_EQ(file.readAll(), renderReportCsv(*screen->report()));
    QStringList names;
    for (const ReportRow &row : screen->report()->rows())
        names << reportExportRow(row).at(2);
    EXPECT_EQ(names, (QStringList {u"Gopal Das"_s, u"सीता देवी"_s, u"Mohan Lal"_s}));
}

// Hundreds of rows take seconds to lay out: the screen paints and answers meanwhile, and its
// bar moves with the rows laid out.
TEST_F(DailyReportFlowTest, ABusyDaysPdfIsSavedWhileTheScreenKeepsAnswering)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
    console->findChild<QAbstractButton *>(u"liveQueueBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; }));
    const QDate yesterday = today.addDays(-1);
    constexpr int tokens = 400;
    // Seeded before the report opens, and for yesterday, so that today's queue from the fixture
    // stays untouched.
    seedDay(yesterday, tokens);

    DailyReportScreen *screen = openReport();
    ASSERT_TRUE(screen);
    // Found by type alone, so this takes the first combo box on the screen; another one placed
    // ahead of it would break the lookup of "yesterday".
    auto *presets = screen->findChild<QComboBox *>();
    const int index = presets->findData(u"yesterday"_s);
    ASSERT_GE(index, 0);
    presets->setCurrentIndex(index);
    // Qt emits `activated` only for a user's choice, not for `setCurrentIndex`, so the test sends
    // it itself.
    Q_EMIT presets->activated(index);
    // The report of today may still be held while the new one loads, so the period is compared as
    // well.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !screen->loading() && screen->report()
                && screen->report()->period() == ReportPeriod::day(yesterday);
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(screen->report()->rows().size(), std::size_t(tokens));

    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    const DocumentsFolderInside documents(user.path());
    auto *bar = screen->findChild<QProgressBar *>(u"exportProgress"_s);
    ASSERT_TRUE(bar);
    int ticks = 0;
    std::set<int> barValues;
    QTimer ticker;
    // A zero-interval timer fires whenever the event loop has handled its pending events, so a
    // blocked loop shows up as missing ticks.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        ++ticks;
        // Values count only once the bar's range equals the number of rows; the set keeps distinct
        // positions, so a bar that stands still adds one.
        if (bar->maximum() == tokens)
            barValues.insert(bar->value());
    });
    screen->findChild<QPushButton *>(u"export-pdf"_s)->click();
    ticker.start();
    // Waits for a bar between 133 and 399 of 400 rows, for the screenshot. An export that finishes
    // sooner also ends the wait, which is why it is checked again before the picture is taken.
    const bool midway = waitUntil(
        [&] {
            return !screen->exporting()
                || (bar->maximum() == tokens && bar->value() >= tokens / 3
                    && bar->value() < tokens);
        },
        std::chrono::seconds(120));
    if (midway && screen->exporting())
        keepScreenshot(window.get(), u"daily_report_pdf_export_flow"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->exporting(); }, std::chrono::seconds(240)));
    ticker.stop();
    EXPECT_GT(ticks, 1) << "the event loop ran while the PDF was prepared";
    EXPECT_GE(barValues.size(), 2u) << "the bar moved with the rows laid out";

    const QString reports = QDir(user.path() + u"/Documents/ParveloReports"_s).absolutePath();
    const QStringList files = QDir(reports).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << screen->exportMessage().value_or(QString()).toStdString();
    const QString path = reports + u'/' + files[0];
    EXPECT_TRUE(path.endsWith(u".pdf"_s));
    EXPECT_EQ(text(screen, u"export-result"_s), u"Report saved.\n"_s + path);
    // qpdf exits with a nonzero code for warnings as well as errors, so 0 demands a file it has no
    // complaint about.
    const ToolRun check = runTool(u"qpdf"_s, {u"--check"_s, path});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString() << check.errors.toStdString();
    EXPECT_EQ(pdfInfoField(path, u"Title"_s), u"Clinic report"_s);
    // Guards against a PDF that is valid but cut short: 400 rows are expected to need more than
    // ten pages.
    EXPECT_GT(pdfInfoField(path, u"Pages"_s).toInt(), 10);
}

TEST_F(DailyReportFlowTest, StaffTappingTheTileAreToldOnlyTheOwnerMayView)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    setup.signInEmail = staffEmail;
    // The account and the grant have to exist before the staff member signs in, so they are handed
    // to the fixture as a step to run rather than made after opening.
    setup.beforeOpening = [this] {
        admin().createAccount(staffEmail, password, staffPhone);
        admin().grantStaff(ownerEmail, staffPhone, true, false);
    };
    ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
    console->findChild<QAbstractButton *>(u"liveQueueBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; }));
    clickTile(u"Daily Report"_s);
    EXPECT_EQ(snackBarText(), u"Only the Owner can view Reports!"_s);
    // The refusal leaves the user on the home page, with no report opened behind the message.
    EXPECT_TRUE(home());
}

} // namespace
} // namespace parvelo::daily_report_flow_test
