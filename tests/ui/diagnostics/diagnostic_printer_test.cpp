/*
 * Sends a sample order slip and a sample bill through DiagnosticPrinter::print and checks the
 * PrintJobResult against what the fake print service recorded: dialogs, direct prints, job name,
 * layout and PDF bytes. The fixture holds the screen, the flag that keeps a request current and
 * the manual clock, so a test can close the page, end the session or pass a time limit. runTask
 * takes a print to its end, while startTask leaves it running so the test can act in between. The
 * service's counters run on within a test, so loops with dialogs compare against the count taken
 * before each print.
 */
#include "ui/diagnostics/diagnostic_printer.h"

#include "ui/widgets/snack_bar.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/manual_clock.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"
#include "support/qt_printers.h"

#include <QPageSize>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::diagnostic_printer_test {
namespace {

using test::FakePrintService;
using test::runTask;
using test::ScopedPrintService;
using test::startTask;

// The refusal a roll print must pass on word for word; the test wraps it in a
// PrintDocumentException and compares whole results, so a changed wording fails.
constexpr const char *kUnconfirmed = "सेव हुए टेस्ट पर्चे की पुष्टि नहीं हुई। पर्चा दोबारा खोलें।";
// The chosen printer of the direct prints. The whole record is compared with the one the service
// was given, not just its name.
const PrinterRecord kCounter {u"Counter58"_s, u"58 mm roll"_s, false};

// Both values come back in the output: token 12 opens the header line, and the order id ends the
// job name, as in Test_Order_b1_2025-03-04_12_1.
Value token12Referral()
{
    const Value referral
        = test::withDiagnosticField(test::diagnosticReferralDocument(), {u"tokenNumber"_s}, 12);
    return test::withDiagnosticField(referral, {u"orderId"_s}, u"b1_2025-03-04_12_1"_s);
}

DiagnosticPrintDocument slip(const Value &referral = token12Referral())
{
    return DiagnosticPrintDocument(DiagnosticReferral::fromMap(referral));
}

// Passing the bill next to its order is what makes the document a bill. It is issued from the same
// referral as the slip, so both share the token and the order id in the expected texts.
DiagnosticPrintDocument bill()
{
    const DiagnosticBill issued
        = DiagnosticBill::fromMap(test::diagnosticBillDocument(token12Referral()));
    return DiagnosticPrintDocument(issued.order(), issued);
}

class DiagnosticPrinterTest : public ::testing::Test
{
protected:
    // The snack bar timers keep a pointer to this clock outside the fixture. The destructor's body
    // runs before the members are destroyed, so the pointer is withdrawn while the clock still
    // exists.
    DiagnosticPrinterTest() { setSnackBarTimers(&clock); }
    ~DiagnosticPrinterTest() override { setSnackBarTimers(nullptr); }

    // The screen pointer is read when print() is called. A test that resets screen first hands
    // over null; one that resets it later leaves the running print to find its page gone.
    QCoro::Task<PrintJobResult> print(DiagnosticPrintDocument document, DiagnosticPaper paper,
                                      std::optional<PreparedPrintDestination> destination
                                      = std::nullopt)
    {
        return DiagnosticPrinter::print(screen.get(), std::move(document), isCurrent, paper, clock,
                                        std::move(destination));
    }

    /// The text lines of the PDF the printing system was given last.
    QStringList receivedText()
    {
        // Before the first print there is no last PDF to read, so the result is an empty list.
        if (service.received.empty())
            return {};
        return test::pdfTextLines(
            test::savedFile(scratch.path(), u"received.pdf"_s, service.received.back()));
    }

    QTemporaryDir scratch;
    ManualClock clock;
    FakePrintService service;
    // Declared after service because it is built from it: members are destroyed in reverse order,
    // so the scope ends while the service still exists.
    ScopedPrintService scoped {service};
    std::unique_ptr<QWidget> screen = std::make_unique<QWidget>();
    std::shared_ptr<bool> current = std::make_shared<bool>(true);
    // Captures the shared flag and not its value, so setting *current to false also reaches a
    // print that is already running.
    PrintRequestCheck isCurrent = [flag = current] { return *flag; };
};

TEST_F(DiagnosticPrinterTest, A4GoesToTheDialogOnA4UnderTheDocumentsName)
{
    struct Case
    {
        const char *name;
        DiagnosticPrintDocument document;
        QString jobName;
        QString header;
    };
    const Case cases[] = {
        {"slip", slip(), u"Test_Order_b1_2025-03-04_12_1"_s, u"Token 12 | Test order"_s},
        {"bill", bill(), u"Test_Bill_b1_2025-03-04_12_1"_s, u"Token 12 | Test bill"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog count runs on from case to case, so each print is measured by its difference
        // of one.
        const int dialogs = service.dialogCount;
        EXPECT_EQ(runTask(print(c.document, DiagnosticPaper::a4)), PrintJobResult::submitted());
        EXPECT_EQ(service.dialogCount, dialogs + 1);
        EXPECT_EQ(service.directCount, 0);
        EXPECT_EQ(service.lastJobName, c.jobName);
        // The slip's own page, not the printer's paper.
        EXPECT_FALSE(service.lastUsePrinterSettings);
        ASSERT_TRUE(service.lastFormat.has_value());
        EXPECT_EQ(service.lastFormat->pageSize().id(), QPageSize::A4);
        EXPECT_NEAR(service.lastFormat->margins(QPageLayout::Millimeter).left(), 20, 0.01);
        // The comparison covers the whole PDF: the header and the page count are its text lines,
        // and the body adds none of its own.
        EXPECT_EQ(receivedText(), QStringList({c.header, u"PARVELO | 1/1"_s}));
        // The print entry shows nothing itself.
        EXPECT_EQ(SnackBar::current(screen.get()), nullptr);
    }
}

TEST_F(DiagnosticPrinterTest, RollsAndChosenPrintersGoThroughThePreparedPrint)
{
    struct Case
    {
        const char *name;
        DiagnosticPaper paper;
        std::optional<PreparedPrintDestination> destination;
        QSize pageMm;
        QString firstLine;
    };
    // The first line also tells the widths apart: on 80 mm it holds the token and the order id, on
    // 58 mm it ends after the word Order.
    const Case cases[] = {
        {"58 mm by the dialog",
         DiagnosticPaper::mm58,
         std::nullopt,
         {58, 200},
         u"Token 12 | Order"_s},
        {"80 mm by the dialog",
         DiagnosticPaper::mm80,
         std::nullopt,
         {80, 200},
         u"Token 12 | Order b1_2025-03-04_12_1"_s},
        {"58 mm on the counter's printer",
         DiagnosticPaper::mm58,
         PreparedPrintDestination {kCounter},
         {58, 200},
         u"Token 12 | Order"_s},
        // A4 on a chosen printer is the same image PDF, without a dialog.
        {"A4 on the counter's printer",
         DiagnosticPaper::a4,
         PreparedPrintDestination {kCounter},
         {210, 297},
         u"Token 12 | Test order"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int dialogs = service.dialogCount;
        const int directs = service.directCount;
        EXPECT_EQ(runTask(print(slip(), c.paper, c.destination)), PrintJobResult::submitted());
        // The destination decides the route. Without one the dialog count rises by 1 and the
        // direct count by 0; with the counter's printer it is the other way round.
        EXPECT_EQ(service.dialogCount, dialogs + (c.destination ? 0 : 1));
        EXPECT_EQ(service.directCount, directs + (c.destination ? 1 : 0));
        EXPECT_EQ(service.lastJobName, u"Test_Order_b1_2025-03-04_12_1"_s);
        ASSERT_TRUE(service.lastFormat.has_value());
        // Rounded to whole millimetres, because the layout's size can come back from its own unit
        // with a small fraction.
        EXPECT_EQ(service.lastFormat->fullRect(QPageLayout::Millimeter).size().toSize(), c.pageMm);
        // A prepared print by the dialog asks for the printer's own settings, unlike the A4 dialog
        // print, which keeps the document's page.
        if (!c.destination)
            EXPECT_TRUE(service.lastUsePrinterSettings);
        else
            EXPECT_EQ(service.lastPrinter, kCounter);
        const QStringList text = receivedText();
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(text.first(), c.firstLine);
        EXPECT_EQ(SnackBar::current(screen.get()), nullptr);
    }
}

TEST_F(DiagnosticPrinterTest, ARequestNoLongerCurrentIsCancelledWithoutADialog)
{
    struct Case
    {
        const char *name;
        DiagnosticPaper paper;
        bool closeScreen;
    };
    const Case cases[] = {
        {"A4, page closed", DiagnosticPaper::a4, true},
        {"A4, session changed", DiagnosticPaper::a4, false},
        {"roll, page closed", DiagnosticPaper::mm58, true},
        {"roll, session changed", DiagnosticPaper::mm80, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before took away either the page or the flag, so both are put back first.
        screen = std::make_unique<QWidget>();
        *current = true;
        // One of the two goes at a time, which shows that either alone is enough to cancel.
        if (c.closeScreen)
            screen.reset();
        else
            *current = false;
        EXPECT_EQ(runTask(print(slip(), c.paper)), PrintJobResult::cancelled());
    }
    // Counted over all four cases: a request that is out of date ends before the service is asked
    // for printer information, a dialog or a direct print.
    EXPECT_EQ(service.infoCount, 0);
    EXPECT_EQ(service.dialogCount, 0);
    EXPECT_EQ(service.directCount, 0);
}

TEST_F(DiagnosticPrinterTest, APageClosedWhileTheA4SlipRendersOpensNoDialog)
{
    for (const bool closeScreen : {true, false}) {
        SCOPED_TRACE(closeScreen ? "page closed" : "session changed");
        screen = std::make_unique<QWidget>();
        *current = true;
        // The render runs on the worker; the page goes before it ends.
        auto printing = startTask(print(slip(), DiagnosticPaper::a4));
        // The print must still be under way here, or the page would go too late to show anything
        // about a render in progress.
        ASSERT_FALSE(printing->done());
        if (closeScreen)
            screen.reset();
        else
            *current = false;
        ASSERT_TRUE(test::waitUntil([&] { return printing->done(); }));
        EXPECT_EQ(printing->result(), PrintJobResult::cancelled());
    }
    EXPECT_EQ(service.dialogCount, 0);
}

TEST_F(DiagnosticPrinterTest, ARefusedLayoutFailsBeforeAnyDialog)
{
    // The text "pending" in createdAt is what makes the layout refuse this slip; everything else
    // is as in the slips that print.
    const Value unconfirmed
        = test::withDiagnosticField(token12Referral(), {u"createdAt"_s}, u"pending"_s);
    // The dialog path gives its fixed failure; the prepared print tells the refusal.
    EXPECT_EQ(runTask(print(slip(unconfirmed), DiagnosticPaper::a4)), PrintJobResult::failed());
    EXPECT_EQ(runTask(print(slip(unconfirmed), DiagnosticPaper::mm58)),
              PrintJobResult::fromDocumentException(
                  PrintDocumentException(QString::fromUtf8(kUnconfirmed))));
    EXPECT_EQ(service.dialogCount, 0);
    EXPECT_EQ(service.directCount, 0);
}

TEST_F(DiagnosticPrinterTest, ARollPrintUnderWayMakesTheNextRollWaitButNotA4)
{
    service.directEndless = true;
    auto first
        = startTask(print(slip(), DiagnosticPaper::mm58, PreparedPrintDestination {kCounter}));
    // The first print must have reached the printer before the next one starts, otherwise the roll
    // might not be taken yet.
    ASSERT_TRUE(test::waitUntil([&] { return service.directCount == 1; }));

    // The second roll print is turned away with busy and not queued. The single dialog counted
    // below belongs to the A4 print, which the open roll print does not hold up.
    EXPECT_EQ(runTask(print(slip(), DiagnosticPaper::mm80)), PrintJobResult::busy());
    EXPECT_EQ(runTask(print(slip(), DiagnosticPaper::a4)), PrintJobResult::submitted());
    EXPECT_EQ(service.dialogCount, 1);

    // The printer never answers: the first print fails at its limit.
    clock.advance(41s);
    ASSERT_TRUE(test::waitUntil([&] { return first->done(); }));
    EXPECT_EQ(first->result(), PrintJobResult::failed());
}

TEST_F(DiagnosticPrinterTest, PageLayoutsFollowThePapers)
{
    struct Case
    {
        DiagnosticPaper paper;
        QSizeF millimetres;
        double margin;
    };
    const Case cases[] = {
        {DiagnosticPaper::mm58, {58, 200}, 0},
        {DiagnosticPaper::mm80, {80, 200}, 0},
        {DiagnosticPaper::a4, {210, 297}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DiagnosticPaperSize::label(c.paper).toStdString());
        const QPageLayout layout = DiagnosticPrinter::pageLayout(c.paper);
        const QSizeF size = layout.fullRect(QPageLayout::Millimeter).size();
        EXPECT_NEAR(size.width(), c.millimetres.width(), 0.01);
        EXPECT_NEAR(size.height(), c.millimetres.height(), 0.01);
        const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
        for (const double side : {margins.left(), margins.top(), margins.right(), margins.bottom()})
            EXPECT_NEAR(side, c.margin, 0.01);
    }
    // Checked apart from the millimetres, since a size of 210 by 297 does not by itself show that
    // the layout carries the standard A4 id.
    EXPECT_EQ(DiagnosticPrinter::pageLayout(DiagnosticPaper::a4).pageSize().id(), QPageSize::A4);
}

} // namespace
} // namespace parvelo::diagnostic_printer_test
