// The medical bill's print entry over a scripted printing system: what it hands the prepared
// print, and what a request that has ended or a slip that cannot be laid out gives.

#include "ui/pharmacy/billing/pharmacy_bill_printer.h"

#include "ui/widgets/snack_bar.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/pharmacy/printed_pharmacy_bill.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"

#include <QPageLayout>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_printer_test {
namespace {

using test::FakePrintService;
using test::runTask;
using test::ScopedPrintService;

// Each test starts with an open page and a current request; a test spoils one of them to see how
// printing ends.
class PharmacyBillPrinterTest : public ::testing::Test
{
protected:
    // Snack bars keep a pointer to this clock. The destructor clears it in its body, which runs
    // while `clock` still exists.
    PharmacyBillPrinterTest() { setSnackBarTimers(&clock); }
    ~PharmacyBillPrinterTest() override { setSnackBarTimers(nullptr); }

    // The default bill is a temporary that lives only until the end of the calling expression, so
    // pass the returned task to runTask in that same expression instead of storing it.
    QCoro::Task<PrintJobResult> print(PharmacyBillPaper paper,
                                      const PharmacyBill &bill = test::printedBill())
    {
        return PharmacyBillPrinter::print(bill, screen.get(), isCurrent, paper, clock);
    }

    /// The text lines of the PDF the printing system was given last.
    QStringList receivedText()
    {
        // Gives an empty list when nothing was received, so callers check the size before
        // indexing.
        if (service.received.empty())
            return {};
        return test::pdfTextLines(
            test::savedFile(scratch.path(), u"received.pdf"_s, service.received.back()));
    }

    QTemporaryDir scratch;
    ManualClock clock;
    FakePrintService service;
    // Declared after `service` so that it is destroyed first and never outlasts the service it
    // refers to.
    ScopedPrintService scoped {service};
    std::unique_ptr<QWidget> screen = std::make_unique<QWidget>();
    std::shared_ptr<bool> current = std::make_shared<bool>(true);
    // Shares ownership of the flag and reads it on each call, so a test can flip `*current` after
    // the check was handed over. `current` must be declared first, as it is copied here.
    PrintRequestCheck isCurrent = [flag = current] { return *flag; };
};

TEST_F(PharmacyBillPrinterTest, ARequestNoLongerCurrentIsCancelledWithoutAskingThePrinter)
{
    for (const bool closeScreen : {true, false}) {
        SCOPED_TRACE(closeScreen ? "page closed" : "session changed");
        // Both conditions are restored on each pass, so only one reason for cancelling is present
        // at a time.
        screen = std::make_unique<QWidget>();
        *current = true;
        // Without a screen, print() passes a null page.
        if (closeScreen)
            screen.reset();
        else
            *current = false;
        EXPECT_EQ(runTask(print(PharmacyBillPaper::mm58)), PrintJobResult::cancelled());
    }
    // Covers both passes: the printing system was not even asked for its abilities.
    EXPECT_EQ(service.infoCount, 0);
    EXPECT_EQ(service.dialogCount, 0);
}

// The roll PDF goes to the system print dialog with the roll printer's own settings, named
// after the bill; the print path shows the outcome over the page.
TEST_F(PharmacyBillPrinterTest, TheRollPdfGoesToThePrintDialogNamedAfterTheBill)
{
    struct Case
    {
        const char *name;
        PharmacyBillPaper paper;
        QSize pageMm;
        // The longest line allowed, in characters.
        int columns;
    };
    const Case cases[] = {
        {"58 mm", PharmacyBillPaper::mm58, {58, 200}, 32},
        {"80 mm", PharmacyBillPaper::mm80, {80, 200}, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service counts across both cases, so each is compared with the count before it: 0 to
        // 1, then 1 to 2.
        const int dialogs = service.dialogCount;
        EXPECT_EQ(runTask(print(c.paper)), PrintJobResult::submitted());
        EXPECT_EQ(service.dialogCount, dialogs + 1);
        EXPECT_EQ(service.lastJobName, u"MB-bill-1"_s);
        EXPECT_TRUE(service.lastUsePrinterSettings);
        ASSERT_TRUE(service.lastFormat.has_value());
        // The size is rounded to whole millimetres, so the small error of converting from points
        // does not matter.
        EXPECT_EQ(service.lastFormat->fullRect(QPageLayout::Millimeter).size().toSize(), c.pageMm);
        const QStringList text = receivedText();
        // The next-to-last line is read below; with three lines it is the middle one, apart from
        // the first.
        ASSERT_GE(text.size(), 3);
        EXPECT_EQ(text.first(), u"MB-bill-1"_s);
        EXPECT_EQ(text[text.size() - 2], u"POWERED BY PARVELO"_s);
        for (const QString &line : text)
            EXPECT_LE(line.size(), c.columns) << line.toStdString();

        const SnackBar *shown = SnackBar::current(screen.get());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), PrintJobResult::submitted().message);
    }
    // Checked after both papers: neither went to direct printing.
    EXPECT_EQ(service.directCount, 0);
}

TEST_F(PharmacyBillPrinterTest, ASlipThatCannotBeLaidOutFailsWithItsOwnText)
{
    const QString tooLarge = u"बिल बहुत बड़ा है। दवाइयों की जानकारी जाँचकर फिर प्रयास करें।"_s;
    // At 48 columns a name of 200,000 characters needs at least 4,167 lines, far more than a
    // normal slip.
    const PharmacyBill bill = test::printedBill({.medicines = {QString(200'000, u'x'), u"ORS"_s}});
    const PrintJobResult result = runTask(print(PharmacyBillPaper::mm80, bill));
    EXPECT_EQ(result.status, PrintJobStatus::failed);
    EXPECT_EQ(result.message, tooLarge);
    // The failure comes before the dialog opens, yet the page still shows the message.
    EXPECT_EQ(service.dialogCount, 0);
    const SnackBar *shown = SnackBar::current(screen.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), tooLarge);
}

} // namespace
} // namespace parvelo::pharmacy_bill_printer_test
