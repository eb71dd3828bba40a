// The lab bill's print entry over a scripted printing system, and its PDF export into a
// temporary Documents folder with the account changing at each step.

#include "ui/diagnostics/pathology/pathology_bill_printer.h"

#include "platform/errors.h"
#include "ui/widgets/snack_bar.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/documents_folder_inside.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/manual_clock.h"
#include "support/files/file_contents.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_printer_test {
namespace {

using test::FakePrintService;
using test::runTask;
using test::ScopedPrintService;
using test::startTask;
using test::thrownMessage;

// The export tests compare these two texts with what() of the exception thrown: the first belongs
// to a stop that leaves no file, the second to one that comes when the PDF is already in the
// folder.
constexpr const char *kAccountChanged = "Your account changed. Reopen the saved bill.";
constexpr const char *kChangedAfterSave = "The account changed after PDF was saved.";
const QString kBillId = u"b1_2025-03-04_7_1"_s;

/// The fixture's lab bill of token 7, with `orderId` as its order's and so its own id.
PathologyBill labBill(const QString &orderId = kBillId)
{
    const Value referral
        = test::withDiagnosticField(test::diagnosticReferralDocument(), {u"orderId"_s}, orderId);
    return PathologyBill::fromMap(test::pathologyBillDocument(u"lab1"_s, referral));
}

class PathologyBillPrinterTest : public ::testing::Test
{
protected:
    // Snack bars are timed by the fixture's clock, which no test here moves forward, so real time
    // cannot dismiss a bar before it is checked. The destructor takes the clock away again while
    // it still exists, since its body runs before the members are destroyed.
    PathologyBillPrinterTest() { setSnackBarTimers(&clock); }
    ~PathologyBillPrinterTest() override { setSnackBarTimers(nullptr); }

    // Reads `screen` at the moment of the call, so a test that has reset it passes a null context,
    // just as a closed page would.
    QCoro::Task<PrintJobResult> print(DiagnosticPaper paper)
    {
        return PathologyBillPrinter::print(labBill(), screen.get(), isCurrent, paper, clock);
    }

    /// The text lines of the PDF the printing system was given last.
    QStringList receivedText()
    {
        // Calling back() on an empty vector is undefined, so a print that delivered nothing yields
        // an empty list and the caller's own check on the lines fails instead.
        if (service.received.empty())
            return {};
        return test::pdfTextLines(
            test::savedFile(scratch.path(), u"received.pdf"_s, service.received.back()));
    }

    QTemporaryDir scratch;
    ManualClock clock;
    FakePrintService service;
    // Declared after `service`, which it is built from, and therefore destroyed before it.
    ScopedPrintService scoped {service};
    std::unique_ptr<QWidget> screen = std::make_unique<QWidget>();
    std::shared_ptr<bool> current = std::make_shared<bool>(true);
    // The lambda holds its own copy of the shared pointer. Tests must change the flag through
    // `*current`; giving `current` a new pointer would leave this check reading the old flag.
    PrintRequestCheck isCurrent = [flag = current] { return *flag; };
};

TEST_F(PathologyBillPrinterTest, ARequestNoLongerCurrentIsCancelledWithoutADialog)
{
    struct Case
    {
        const char *name;
        DiagnosticPaper paper;
        bool closeScreen;
    };
    // In each row just one of the two conditions fails, either the page or the flag, so each is
    // shown to cancel by itself on a roll and on A4.
    const Case cases[] = {
        {"roll, page closed", DiagnosticPaper::mm58, true},
        {"roll, account changed", DiagnosticPaper::mm80, false},
        {"A4, page closed", DiagnosticPaper::a4, true},
        {"A4, account changed", DiagnosticPaper::a4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before has either destroyed the page or cleared the flag, so both are restored
        // before one of them is broken again.
        screen = std::make_unique<QWidget>();
        *current = true;
        if (c.closeScreen)
            screen.reset();
        else
            *current = false;
        const PrintJobResult result = runTask(print(c.paper));
        EXPECT_EQ(result, PrintJobResult::cancelled());
        EXPECT_EQ(result.message, u"प्रिंट रद्द किया गया।"_s);
    }
    // The counters run over all four rows, so zero here means that no row even asked the printing
    // system for its details.
    EXPECT_EQ(service.infoCount, 0);
    EXPECT_EQ(service.dialogCount, 0);
    EXPECT_EQ(service.directCount, 0);
}

TEST_F(PathologyBillPrinterTest, RollsGoThroughThePreparedPrintWhichShowsItsResult)
{
    struct Case
    {
        const char *name;
        DiagnosticPaper paper;
        // The expected page in whole millimetres, and below it the most characters a text line may
        // have on that roll.
        QSize pageMm;
        int columns;
    };
    const Case cases[] = {
        {"58 mm", DiagnosticPaper::mm58, {58, 200}, 32},
        {"80 mm", DiagnosticPaper::mm80, {80, 200}, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps growing from row to row, so each row compares with its own starting
        // value.
        const int dialogs = service.dialogCount;
        EXPECT_EQ(runTask(print(c.paper)), PrintJobResult::submitted());
        EXPECT_EQ(service.dialogCount, dialogs + 1);
        EXPECT_EQ(service.lastJobName, u"Pathology_Bill_"_s + kBillId);
        // The roll driver's own paper settings, on the roll's page.
        EXPECT_TRUE(service.lastUsePrinterSettings);
        ASSERT_TRUE(service.lastFormat.has_value());
        // The page size comes back in fractions of a millimetre; toSize() rounds to the nearest
        // whole, so 57.9 would still count as 58.
        EXPECT_EQ(service.lastFormat->fullRect(QPageLayout::Millimeter).size().toSize(), c.pageMm);
        const QStringList text = receivedText();
        // Stops before first() and the index size() - 2 are used. With three lines these are
        // entries 0 and 1, so the heading and the closing text are different lines.
        ASSERT_GE(text.size(), 3);
        EXPECT_EQ(text.first(), u"Pathology bill "_s + kBillId);
        EXPECT_EQ(text[text.size() - 2], u"POWERED BY PARVELO"_s);
        for (const QString &line : text)
            EXPECT_LE(line.size(), c.columns) << line.toStdString();

        // Looked up from the page that was passed as context, because for rolls the print itself
        // reports the outcome there.
        const SnackBar *shown = SnackBar::current(screen.get());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), PrintJobResult::submitted().message);
    }
    EXPECT_EQ(service.directCount, 0);
}

TEST_F(PathologyBillPrinterTest, A4IsRenderedThenGivenToTheDialogOnA4)
{
    EXPECT_EQ(runTask(print(DiagnosticPaper::a4)), PrintJobResult::submitted());
    EXPECT_EQ(service.dialogCount, 1);
    EXPECT_EQ(service.directCount, 0);
    EXPECT_EQ(service.lastJobName, u"Pathology_Bill_"_s + kBillId);
    // The opposite of the roll case: the page format handed over decides, not the driver's paper
    // settings.
    EXPECT_FALSE(service.lastUsePrinterSettings);
    ASSERT_TRUE(service.lastFormat.has_value());
    EXPECT_EQ(service.lastFormat->pageSize().id(), QPageSize::A4);
    // The comparison covers the whole extracted text, so any additional text line in the PDF would
    // fail it.
    EXPECT_EQ(receivedText(), QStringList({u"PATHOLOGY TEST BILL"_s, u"PARVELO | 1/1"_s}));
    // Nobody here shows the A4 result.
    EXPECT_EQ(SnackBar::current(screen.get()), nullptr);
}

TEST_F(PathologyBillPrinterTest, ARequestEndedWhileTheA4BillRendersOpensNoDialog)
{
    for (const bool closeScreen : {true, false}) {
        SCOPED_TRACE(closeScreen ? "page closed" : "account changed");
        screen = std::make_unique<QWidget>();
        *current = true;
        // The task runs up to its first suspension and returns. The assertion after it matters:
        // had the print finished already, the change below would come too late to test anything.
        auto printing = startTask(print(DiagnosticPaper::a4));
        ASSERT_FALSE(printing->done());
        if (closeScreen)
            screen.reset();
        else
            *current = false;
        // Waiting lets the suspended print resume and meet the closed page or the cleared flag
        // once its rendering is over.
        ASSERT_TRUE(test::waitUntil([&] { return printing->done(); }));
        EXPECT_EQ(printing->result(), PrintJobResult::cancelled());
    }
    EXPECT_EQ(service.dialogCount, 0);
}

/// The export over a temporary home whose Documents folder does not exist yet.
class PathologyBillExportTest : public ::testing::Test
{
protected:
    QString bills() const { return _home.path() + u"/Documents/ParveloBills"_s; }

    /// The files in the bills folder; empty when there is none.
    QStringList billFiles() const { return QDir(bills()).entryList(QDir::Files | QDir::Hidden); }

    /// An isCurrent that answers false from its `falseAt`-th call on (never when 0), counting
    /// every call in `calls`.
    PrintRequestCheck countingCheck(int falseAt)
    {
        // The call is counted before it is compared: with falseAt 3, calls 1 and 2 answer true and
        // call 3 and later ones false. The counter is shared with the fixture, so setting `*calls`
        // to 0 also restarts a check that was handed out earlier.
        return [calls = calls, falseAt] {
            ++*calls;
            return falseAt == 0 || *calls < falseAt;
        };
    }

    std::shared_ptr<int> calls = std::make_shared<int>(0);

private:
    // Must stay above `_inside`, which is built from its path and, being destroyed first, is gone
    // before the folder is removed.
    QTemporaryDir _home;
    test::DocumentsFolderInside _inside {_home.path()};
};

TEST_F(PathologyBillExportTest, SavesTheA4BillInTheBillsFolderUnderAFileSafeName)
{
    struct Case
    {
        const char *name;
        QString billId;
        QString fileStem;
    };
    // Both ids lead to the same stem, since the slash and the blank become underscores. Only the
    // digits that follow can keep the two files apart.
    const Case cases[] = {
        {"plain id", kBillId, u"Parvelo_Bill_Lab_b1_2025-03-04_7_1_"_s},
        {"slash and blank", u"b1/2025-03-04 7_1"_s, u"Parvelo_Bill_Lab_b1_2025-03-04_7_1_"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder lives through both rows, so the new file is found by taking the earlier names
        // away from the later list.
        const QStringList before = billFiles();
        const QString message
            = runTask(PathologyBillPrinter::exportPdf(labBill(c.billId), [] { return true; }));

        QStringList added = billFiles();
        for (const QString &name : before)
            added.removeOne(name);
        // This also catches an overwrite: if the second bill replaced the first under the same
        // name, nothing would be left after the subtraction.
        ASSERT_EQ(added.size(), 1) << billFiles().join(u' ').toStdString();
        static const QRegularExpression digits(u"^[0-9]+\\.pdf$"_s);
        ASSERT_TRUE(added.front().startsWith(c.fileStem)) << added.front().toStdString();
        // What remains after the stem has to be digits and the extension alone, so no unexpected
        // character from the id can hide there.
        EXPECT_TRUE(digits.match(added.front().mid(c.fileStem.size())).hasMatch())
            << added.front().toStdString();

        const QString path = bills() + u'/' + added.front();
        EXPECT_EQ(message, u"PDF saved: "_s + QDir::toNativeSeparators(path));
        EXPECT_EQ(test::pdfTextLines(path),
                  QStringList({u"PATHOLOGY TEST BILL"_s, u"PARVELO | 1/1"_s}));
    }
}

TEST_F(PathologyBillExportTest, AGivenDocumentsFolderIsWhereTheBillGoes)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // The third argument supplies the folder through a task. It takes the place of the Documents
    // folder of the temporary home, which is why that one must stay without a bill at the end.
    const QString message = runTask(PathologyBillPrinter::exportPdf(
        labBill(), [] { return true; },
        [path = other.path()] { return test::answerFolder(path); }));
    const QStringList saved = QDir(other.path() + u"/ParveloBills"_s).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(message,
              u"PDF saved: "_s
                  + QDir::toNativeSeparators(other.path() + u"/ParveloBills/"_s + saved.front()));
    EXPECT_TRUE(billFiles().isEmpty());
}

TEST_F(PathologyBillExportTest, AnAccountChangeEndsTheExportWithItsOwnText)
{
    // A whole export's checks, counted, so that the last one can be made to fail alone.
    runTask(PathologyBillPrinter::exportPdf(labBill(), countingCheck(0)));
    // Copied out because every case sets the counter back to 0.
    const int checks = *calls;
    // With fewer than four checks, the last check would coincide with one of the first three, and
    // the "after the save" row would contradict an earlier one.
    ASSERT_GE(checks, 4);
    const QStringList saved = billFiles();
    ASSERT_EQ(saved.size(), 1);

    struct Case
    {
        const char *name;
        int falseAt;
        QString message;
        bool fileKept;
    };
    // The row that keeps its file has to come last. The file count is compared with the single
    // file of the counting run, so the expected counts are 1, 1, 1 and then 2.
    const Case cases[] = {
        {"before rendering", 1, QString::fromUtf8(kAccountChanged), false},
        {"while rendering", 2, QString::fromUtf8(kAccountChanged), false},
        // The writer's own stop, at its first check.
        {"on entering the save", 3, QString::fromUtf8(PrintRequestExpired().what()), false},
        {"after the save", checks, QString::fromUtf8(kChangedAfterSave), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *calls = 0;
        // Turns either kind of exception into its text so that one comparison serves all rows; an
        // export that ends normally gives a text that matches none of them.
        const QString message = [&]() -> QString {
            try {
                runTask(PathologyBillPrinter::exportPdf(labBill(), countingCheck(c.falseAt)));
            } catch (const StateError &error) {
                return QString::fromUtf8(error.what());
            } catch (const PrintRequestExpired &error) {
                return QString::fromUtf8(error.what());
            }
            return test::kNothingThrown;
        }();
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(billFiles().size(), saved.size() + (c.fileKept ? 1 : 0))
            << billFiles().join(u' ').toStdString();
        // Nothing after the failing check asks again.
        EXPECT_EQ(*calls, c.falseAt);
    }
}

} // namespace
} // namespace parvelo::pathology_bill_printer_test
