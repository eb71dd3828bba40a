/*
 * Sends roll prints and A4 token prints to a fake print service and checks the result, the dialogs
 * opened and the snack bar shown for each course a request takes. The tests set the fake's answers
 * first, then run a print to its end with runTask, or start it with startTask, wait until it
 * stands in the held dialog and finish that dialog themselves. Each of the two kinds of print has
 * its own busy state that outlives a single call, so a print started here has to end before its
 * test does.
 */
#include "ui/printing/thermal_printer_manager.h"

#include "ui/widgets/snack_bar.h"

#include "ui/printing/token_printer_probe.h"

#include "models/payments/token_print_document.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/manual_clock.h"
#include "support/print_job_printers.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QRectF>
#include <QSemaphore>
#include <QSize>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace parvelo::thermal_printer_manager_test {
namespace {

using test::FakePrintService;
using test::runTask;
using test::ScopedPrintService;
using test::startTask;

// The tests only compare these bytes with what the service received, so they need not form a
// readable PDF.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4 roll slip");
const PrinterRecord kCounter {QStringLiteral("Counter58"), QStringLiteral("58 mm roll"), false};

QCoro::Task<QByteArray> slipPdf()
{
    co_return kPdf;
}

// The co_return is never reached, but it makes this a coroutine: the exception is kept in the task
// and thrown where the slip is awaited.
QCoro::Task<QByteArray> refusedSlip()
{
    throw PrintDocumentException(QStringLiteral("पर्ची खाली है।"));
    co_return {};
}

class ThermalPrinterManagerTest : public ::testing::Test
{
protected:
    ThermalPrinterManagerTest() { setSnackBarTimers(&clock); }
    // The snack bars' timers are shared beyond this object, so they are taken off `clock` here,
    // before the members are destroyed.
    ~ThermalPrinterManagerTest() override { setSnackBarTimers(nullptr); }

    // Reads `screen` when called, so after screen.reset() the manager is given a null parent. The
    // empty default options name no destination.
    QCoro::Task<PrintJobResult> print(ThermalPrinterManager::Options options = {},
                                      PrintPdfBuilder build = slipPdf)
    {
        return ThermalPrinterManager::printPreparedDocument(
            screen.get(), QStringLiteral("Token_12"), rollPrintFormat(58, 200), isCurrent,
            std::move(build), clock, std::move(options));
    }

    // Empty when no bar is shown, so comparing with QString() means that the print told the user
    // nothing.
    QString snackText() const
    {
        const SnackBar *bar = SnackBar::current(screen.get());
        return bar ? bar->text() : QString();
    }

    ManualClock clock;
    FakePrintService service;
    ScopedPrintService scoped {service};
    // Held by pointer so that a test can destroy the screen before or during a print.
    std::unique_ptr<QWidget> screen = std::make_unique<QWidget>();
    std::shared_ptr<bool> current = std::make_shared<bool>(true);
    // Holds a copy of the shared pointer, so setting `*current` to false makes requests stale
    // while they run. It must stay below `current`, which has to be initialised first.
    PrintRequestCheck isCurrent = [flag = current] { return *flag; };
};

TEST_F(ThermalPrinterManagerTest, WithoutADestinationTheDialogKeepsThePrintersPaper)
{
    EXPECT_EQ(runTask(print()), PrintJobResult::submitted());
    EXPECT_EQ(service.dialogCount, 1);
    EXPECT_EQ(service.directCount, 0);
    EXPECT_TRUE(service.lastUsePrinterSettings);
    EXPECT_EQ(service.lastJobName, QStringLiteral("Token_12"));
    EXPECT_EQ(service.received, std::vector<QByteArray> {kPdf});
    EXPECT_EQ(snackText(), PrintJobResult::submitted().message);
}

TEST_F(ThermalPrinterManagerTest, WithADestinationItPrintsThereWithoutADialog)
{
    EXPECT_EQ(runTask(print({PreparedPrintDestination {kCounter}, false})),
              PrintJobResult::submitted());
    EXPECT_EQ(service.dialogCount, 0);
    EXPECT_EQ(service.lastPrinter, kCounter);
    // Rounding to whole millimetres keeps unit conversion from failing the comparison.
    EXPECT_EQ(service.lastFormat->fullRect(QPageLayout::Millimeter).size().toSize(),
              QSize(58, 200));
    EXPECT_EQ(snackText(), QString()); // the caller shows the outcome itself
}

TEST_F(ThermalPrinterManagerTest, ASecondPrintWhileOneRunsIsBusyAndTheFirstGoesOn)
{
    service.holdDialog = true;
    auto first = startTask(print());
    // The first print must stand in its dialog before the second starts, or there would be nothing
    // for it to collide with.
    ASSERT_TRUE(test::waitUntil([&] { return service.dialogWaiting(); }));

    EXPECT_EQ(runTask(print()), PrintJobResult::busy());
    EXPECT_EQ(snackText(), PrintJobResult::busy().message);
    EXPECT_EQ(service.dialogCount, 1);

    service.finishDialog(true);
    ASSERT_TRUE(test::waitUntil([&] { return first->done(); }));
    EXPECT_EQ(first->result(), PrintJobResult::submitted());
    // Free again once the first ended.
    service.holdDialog = false;
    EXPECT_EQ(runTask(print()), PrintJobResult::submitted());
}

TEST_F(ThermalPrinterManagerTest, AGoneScreenIsCancelledSilentlyAndLeavesTheFlagAlone)
{
    screen.reset();
    EXPECT_EQ(runTask(print()), PrintJobResult::cancelled());
    // The service is not even asked what it can do, as the null screen ends the request first.
    EXPECT_EQ(service.infoCount, 0);

    screen = std::make_unique<QWidget>();
    // This succeeds only if the cancelled request did not leave the manager marked as busy.
    EXPECT_EQ(runTask(print()), PrintJobResult::submitted());
}

TEST_F(ThermalPrinterManagerTest, AScreenClosedWhileTheDialogIsOpenEndsAtItsNextAsk)
{
    service.holdDialog = true;
    service.dialogDocumentCalls = 0;
    auto probe = startTask(print());
    ASSERT_TRUE(test::waitUntil([&] { return service.dialogWaiting(); }));
    screen.reset();
    // Asks for the document while the dialog is still open. With the screen gone the request
    // throws instead of handing over a slip, and the print ends as cancelled.
    EXPECT_THROW(service.callDocument(), PrintRequestExpired);
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result(), PrintJobResult::cancelled());
    // The fake's dialog is still held; the print above ended without waiting for it.
    service.finishDialog(false);
}

TEST_F(ThermalPrinterManagerTest, PlatformAndSlipFailuresBecomeTheirResults)
{
    struct Case
    {
        const char *name;
        // Thrown when the service is asked what it can do; null lets the request go on to build
        // the slip.
        std::exception_ptr infoError;
        PrintPdfBuilder build;
        PrintJobResult expected;
        SnackBarKind snack;
    };
    // Two platform codes have their own results, shown as Info. Another code or another exception
    // type ends as plain `failed`, and a refused slip keeps its own message; both are shown as
    // Error.
    const Case cases[] = {
        {"permission",
         std::make_exception_ptr(
             PrintPlatformError(QStringLiteral("permission_denied"), QStringLiteral("nope"))),
         slipPdf, PrintJobResult::permissionDenied(), SnackBarKind::Info},
        {"bluetooth",
         std::make_exception_ptr(PrintPlatformError(QStringLiteral("bluetooth_unavailable"),
                                                    QStringLiteral("no radio"))),
         slipPdf, PrintJobResult::bluetoothUnavailable(), SnackBarKind::Info},
        {"other platform code",
         std::make_exception_ptr(
             PrintPlatformError(QStringLiteral("printer_missing"), QStringLiteral("gone"))),
         slipPdf, PrintJobResult::failed(), SnackBarKind::Error},
        {"other failure", std::make_exception_ptr(std::runtime_error("spooler")), slipPdf,
         PrintJobResult::failed(), SnackBarKind::Error},
        {"slip refused", nullptr, refusedSlip,
         PrintJobResult::fromDocumentException(
             PrintDocumentException(QStringLiteral("पर्ची खाली है।"))),
         SnackBarKind::Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.infoError = c.infoError;
        // The rows share one service, so its count is compared with the one before the row.
        const int dialogsBefore = service.dialogCount;
        EXPECT_EQ(runTask(print({}, c.build)), c.expected);
        EXPECT_EQ(service.dialogCount, dialogsBefore); // nothing was sent
        ASSERT_NE(SnackBar::current(screen.get()), nullptr);
        EXPECT_EQ(snackText(), c.expected.message);
        EXPECT_EQ(SnackBar::current(screen.get())->kind(), c.snack);
    }
}

TEST_F(ThermalPrinterManagerTest, AServiceThatCannotPrintIsUnavailable)
{
    service.infoAnswer = {false, false};
    EXPECT_EQ(runTask(print()), PrintJobResult::cannotPrint());
    EXPECT_EQ(service.dialogCount, 0);
}

TEST_F(ThermalPrinterManagerTest, ARequestThatGoesStaleWhileTheSlipIsBuiltIsCancelled)
{
    // Goes stale in the very call that asks for the slip, so the request was current when it
    // began; the check that catches it has to come after the build and before the dialog.
    const auto buildThenLeave = [flag = current]() -> QCoro::Task<QByteArray> {
        *flag = false;
        return slipPdf();
    };
    EXPECT_EQ(runTask(print({}, buildThenLeave)), PrintJobResult::cancelled());
    EXPECT_EQ(service.dialogCount, 0);
    EXPECT_EQ(snackText(), QString());
}

TEST_F(ThermalPrinterManagerTest, SelectDestinationAsksOnlyWhenThereIsAPrinterToChoose)
{
    struct Case
    {
        const char *name;
        // As the rows use it, a false first value means that nothing can be printed, and a false
        // second one that there is no printer to choose.
        PrintServiceInfo info;
        std::optional<PrinterRecord> picked;
        int picks;
        std::optional<PreparedPrintDestination> expected;
    };
    // The rows where nothing may be picked still have kCounter as the answer, so a picker opened
    // by mistake would show up as a destination and not only in the count.
    const Case cases[] = {
        {"no printer installed", {true, false}, kCounter, 0, std::nullopt},
        {"cannot print", {false, false}, kCounter, 0, std::nullopt},
        {"chosen", {true, true}, kCounter, 1, PreparedPrintDestination {kCounter}},
        {"dismissed", {true, true}, std::nullopt, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.infoAnswer = c.info;
        service.pickAnswer = c.picked;
        service.pickCount = 0;
        EXPECT_EQ(runTask(ThermalPrinterManager::selectDestination(screen.get(), isCurrent)),
                  c.expected);
        EXPECT_EQ(service.pickCount, c.picks);
    }
    EXPECT_EQ(service.lastPickTitle, QStringLiteral("इस काउंटर का प्रिंटर चुनें"));
}

TEST_F(ThermalPrinterManagerTest, ChoosingTheSamePrinterAgainGivesThatPrinterAgain)
{
    // The printing system's answer must not be used up by the first choice.
    service.pickAnswer = kCounter;
    const std::optional<PreparedPrintDestination> expected = PreparedPrintDestination {kCounter};
    EXPECT_EQ(runTask(ThermalPrinterManager::selectDestination(screen.get(), isCurrent)), expected);
    EXPECT_EQ(runTask(ThermalPrinterManager::selectDestination(screen.get(), isCurrent)), expected);
    // Two picks show that the second choice asked again instead of reusing the first answer.
    EXPECT_EQ(service.pickCount, 2);
}

TEST_F(ThermalPrinterManagerTest, SelectDestinationOfAGoneScreenAsksNothing)
{
    screen.reset();
    EXPECT_EQ(runTask(ThermalPrinterManager::selectDestination(nullptr, isCurrent)), std::nullopt);
    EXPECT_EQ(service.infoCount, 0);
}

// Adds nothing to the fixture but a suite name of its own, so roll prints can be run beside token
// prints.
class TokenPrinterTest : public ThermalPrinterManagerTest
{ };

TokenPrintDocument tokenDocument(QStringList medicines)
{
    // The fields are set in order, so `isPrescription` reads the list before the last line moves
    // it away. An empty list gives a slip that is no prescription.
    return TokenPrintDocument({.businessName = QStringLiteral("Sehat Clinic"),
                               .ownerName = QStringLiteral("Dr. Asha Verma"),
                               .customerName = QStringLiteral("सुनीता"),
                               .phone = QStringLiteral("9812345678"),
                               .category = QStringLiteral("WALK-IN ENTRY"),
                               .date = QStringLiteral("2026-12-15"),
                               .tokenNumber = 12,
                               .isPrescription = !medicines.isEmpty(),
                               .prescriptionValidityDays = Value(),
                               .doctorDegree = std::nullopt,
                               .doctorRegistrationNumber = std::nullopt,
                               .age = std::nullopt,
                               .gender = std::nullopt,
                               .weight = std::nullopt,
                               .bp = std::nullopt,
                               .address = std::nullopt,
                               .pulse = std::nullopt,
                               .spo2 = std::nullopt,
                               .bloodSugar = std::nullopt,
                               .rbs = std::nullopt,
                               .medicines = std::move(medicines)});
}

TEST_F(TokenPrinterTest, PrintsTheDocumentsA4PdfOrItsRefusal)
{
    EXPECT_EQ(runTask(TokenPrinter::printDocument(tokenDocument({}), isCurrent)),
              PrintJobResult::submitted());
    EXPECT_EQ(service.lastJobName, QStringLiteral("Token_12"));
    EXPECT_FALSE(service.lastUsePrinterSettings);
    ASSERT_EQ(service.received.size(), 1u);
    QBuffer buffer(&service.received.front());
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QPdfDocument pdf;
    pdf.load(&buffer);
    ASSERT_EQ(pdf.status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(),
              QStringLiteral("Token 12"));
    EXPECT_EQ(pdf.pageCount(), 1);

    // Too many medicine lines: refused with the renderer's message, no dialog.
    QStringList medicines;
    // The `<=` gives one line more than the limit, the smallest list that is refused.
    for (qsizetype i = 0; i <= TokenPrintDocument::kMaxMedicineLines; ++i)
        medicines.push_back(QStringLiteral("Tab. Paracetamol 500 mg"));
    EXPECT_EQ(runTask(TokenPrinter::printDocument(tokenDocument(medicines), isCurrent)),
              PrintJobResult::fromDocumentException(
                  PrintDocumentException(TokenPrintDocument::tooLargeMessage())));
    EXPECT_EQ(service.dialogCount, 1);
}

TEST_F(TokenPrinterTest, PrintsThroughTheDialogOnA4UnderTheTokensName)
{
    EXPECT_EQ(runTask(TokenPrinterProbe::print(12, slipPdf, isCurrent)),
              PrintJobResult::submitted());
    EXPECT_EQ(service.lastJobName, QStringLiteral("Token_12"));
    EXPECT_FALSE(service.lastUsePrinterSettings);
    EXPECT_EQ(service.lastFormat->pageSize().id(), QPageSize::A4);
    EXPECT_EQ(snackText(), QString()); // this path never shows one
}

TEST_F(TokenPrinterTest, IsBusyEvenForAStaleRequestWhileAnotherRuns)
{
    service.holdDialog = true;
    auto first = startTask(TokenPrinterProbe::print(1, slipPdf, isCurrent));
    ASSERT_TRUE(test::waitUntil([&] { return service.dialogWaiting(); }));
    const PrintRequestCheck stale = [] { return false; };
    // A stale request would otherwise end as cancelled, so this result shows that the busy check
    // comes first.
    EXPECT_EQ(runTask(TokenPrinterProbe::print(2, slipPdf, stale)), PrintJobResult::busy());
    // Its own flag: a roll print may run beside it.
    service.holdDialog = false;
    EXPECT_EQ(runTask(print({PreparedPrintDestination {kCounter}, false})),
              PrintJobResult::submitted());
    service.finishDialog(true);
    ASSERT_TRUE(test::waitUntil([&] { return first->done(); }));
    EXPECT_EQ(first->result(), PrintJobResult::submitted());
}

TEST_F(TokenPrinterTest, ARenderWaitingForTheWorkerKeepsTheLoopRunningAndThePrintBusy)
{
    // With the fonts loaded beforehand, the print below has only the render to wait for.
    runTask(PrintFontLoad::bundled().ensureLoaded());
    // The worker is busy with another long render until the end of this scope.
    QSemaphore otherRender;
    // Frees the worker even when an ASSERT leaves the test early, and waits for its task, which
    // refers to `otherRender`. Being declared after the semaphore, this runs before the semaphore
    // is destroyed. After a normal run the extra release just leaves one permit unused.
    struct Finish
    {
        QSemaphore &render;
        ~Finish()
        {
            render.release();
            documentRenderPool().waitForDone();
        }
    } finish {otherRender};
    documentRenderPool().start([&otherRender] { otherRender.acquire(); });

    auto first = startTask(TokenPrinter::printDocument(tokenDocument({}), isCurrent));
    // The UI thread's loop runs all this while; the print waits for its render.
    EXPECT_FALSE(test::waitUntil([&] { return first->done(); }, std::chrono::milliseconds(300)));
    // The first print holds the busy state already while it renders, before a dialog opens.
    EXPECT_EQ(runTask(TokenPrinter::printDocument(tokenDocument({}), isCurrent)),
              PrintJobResult::busy());
    EXPECT_EQ(service.dialogCount, 0);

    otherRender.release();
    ASSERT_TRUE(test::waitUntil([&] { return first->done(); }));
    EXPECT_EQ(first->result(), PrintJobResult::submitted());
    EXPECT_EQ(service.dialogCount, 1);
    EXPECT_EQ(runTask(TokenPrinter::printDocument(tokenDocument({}), isCurrent)),
              PrintJobResult::submitted());
}

TEST_F(TokenPrinterTest, EndsInAResultWhateverFails)
{
    EXPECT_EQ(runTask(TokenPrinterProbe::print(3, slipPdf, [] { return false; })),
              PrintJobResult::cancelled());
    EXPECT_EQ(runTask(TokenPrinterProbe::print(3, refusedSlip, isCurrent)),
              PrintJobResult::fromDocumentException(
                  PrintDocumentException(QStringLiteral("पर्ची खाली है।"))));
    service.infoAnswer = {false, false};
    EXPECT_EQ(runTask(TokenPrinterProbe::print(3, slipPdf, isCurrent)),
              PrintJobResult::cannotPrint());
    // Put back to a service that can print, so that only the exception can decide the next result.
    service.infoAnswer = {true, true};
    service.infoError = std::make_exception_ptr(std::runtime_error("spooler"));
    EXPECT_EQ(runTask(TokenPrinterProbe::print(3, slipPdf, isCurrent)), PrintJobResult::failed());
    // None of the four requests above got as far as a dialog.
    EXPECT_EQ(service.dialogCount, 0);
}

} // namespace
} // namespace parvelo::thermal_printer_manager_test
