/*
 * Submits print jobs against a fake print service and checks which result each one ends with and
 * when the document callback stops giving out bytes. A job takes the PDF, a check that its request
 * is still current, and either opens the system dialog or hands a callback to a direct sender. The
 * tests steer it from outside: they flip the shared `current` flag, hold or answer the fake
 * dialog, and move a manual clock. Where a job stays open, a test first waits until the fake has
 * been reached, and only then changes the flag or the time.
 */
#include "services/printing/print_job.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/manual_clock.h"
#include "support/print_job_printers.h"

#include <QPageSize>
#include <QRectF>
#include <QSize>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace parvelo::print_job_test {
namespace {

using namespace std::chrono_literals;
using test::FakePrintService;
using test::runTask;
using test::ScopedPrintService;
using test::startTask;

// Not a complete PDF; the tests only compare the bytes.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4 slip");

class PrintJobTest : public ::testing::Test
{
protected:
    FakePrintService service;
    // Declared after the service it refers to, so it is destroyed first.
    ScopedPrintService scoped {service};
    ManualClock clock;
    std::shared_ptr<bool> current = std::make_shared<bool>(true);
    // Copies the shared pointer, not the value, so setting `*current` later changes the answer of
    // checks already handed to a running job.
    PrintRequestCheck isCurrent = [flag = current] { return *flag; };
};

TEST_F(PrintJobTest, SystemPrintOfAStaleRequestOpensNoDialog)
{
    *current = false;
    EXPECT_EQ(runTask(submitSystemPrint(kPdf, isCurrent, QStringLiteral("Token_7"))),
              PrintJobResult::cancelled());
    EXPECT_EQ(service.dialogCount, 0);
}

TEST_F(PrintJobTest, SystemPrintHandsTheDialogTheSameBytesAsOftenAsItAsks)
{
    // Makes the fake dialog ask for the document three times within one job.
    service.dialogDocumentCalls = 3;
    const QPageLayout roll = rollPrintFormat(58, 200);
    EXPECT_EQ(runTask(submitSystemPrint(kPdf, isCurrent, QStringLiteral("Roll_3"), roll, true)),
              PrintJobResult::submitted());
    EXPECT_EQ(service.received, (std::vector<QByteArray> {kPdf, kPdf, kPdf}));
    EXPECT_EQ(service.lastJobName, QStringLiteral("Roll_3"));
    EXPECT_TRUE(service.lastUsePrinterSettings);
    EXPECT_EQ(service.lastFormat->fullRect(QPageLayout::Millimeter).size().toSize(),
              QSize(58, 200));
}

TEST_F(PrintJobTest, SystemPrintDefaultsToA4WithoutThePrintersSettings)
{
    EXPECT_EQ(runTask(submitSystemPrint(kPdf, isCurrent, QStringLiteral("Token_1"))),
              PrintJobResult::submitted());
    EXPECT_FALSE(service.lastUsePrinterSettings);
    EXPECT_EQ(service.lastFormat->pageSize().id(), QPageSize::A4);
    EXPECT_NEAR(service.lastFormat->margins(QPageLayout::Millimeter).left(), 20, 0.01);
}

TEST_F(PrintJobTest, SystemPrintMapsTheDialogsAnswer)
{
    struct Case
    {
        const char *name;
        bool answer;
        // Null means the dialog does not throw. In the failing case the answer is true as well,
        // which shows that the error decides.
        std::exception_ptr error;
        PrintJobResult expected;
    };
    const Case cases[] = {
        {"accepted", true, nullptr, PrintJobResult::submitted()},
        {"cancelled by the user", false, nullptr, PrintJobResult::cancelled()},
        {"dialog failed", true, std::make_exception_ptr(std::runtime_error("spooler")),
         PrintJobResult::failed()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both are set on each pass, so nothing carries over from the case before.
        service.dialogAnswer = c.answer;
        service.dialogError = c.error;
        EXPECT_EQ(runTask(submitSystemPrint(kPdf, isCurrent, QStringLiteral("Token_2"))),
                  c.expected);
    }
}

TEST_F(PrintJobTest, SystemPrintExpiresAtTheDialogsNextAsk)
{
    // Failed once the dialog had the bytes (a page may be out), cancelled when it never had.
    for (const int earlierCalls : {0, 1}) {
        SCOPED_TRACE(earlierCalls);
        *current = true;
        service.received.clear();
        // Keeps the dialog open until finishDialog(), so the request can go stale while the job is
        // running.
        service.holdDialog = true;
        service.dialogDocumentCalls = earlierCalls;
        auto probe = startTask(submitSystemPrint(kPdf, isCurrent, QStringLiteral("Token_4")));
        // The job was only started, not awaited; the flag may change only after the dialog has
        // been reached, or this would be the stale request that opens no dialog.
        ASSERT_TRUE(test::waitUntil([&] { return service.dialogWaiting(); }));
        *current = false;
        EXPECT_THROW(service.callDocument(), PrintRequestExpired);
        // The job ends on the refused ask alone, while the dialog is still held open.
        ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
        EXPECT_EQ(probe->result(),
                  earlierCalls ? PrintJobResult::failed() : PrintJobResult::cancelled());
        // The bytes are gone for good, even for a request that is current again.
        *current = true;
        EXPECT_THROW(service.callDocument(), PrintRequestExpired);
        // Releases the held dialog before the next pass; the job already has its result.
        service.finishDialog(false);
    }
}

TEST_F(PrintJobTest, SystemPrintKeepsTheDialogsOutcomeWhenItCameFirst)
{
    service.holdDialog = true;
    auto probe = startTask(submitSystemPrint(kPdf, isCurrent, QStringLiteral("Token_5")));
    ASSERT_TRUE(test::waitUntil([&] { return service.dialogWaiting(); }));
    service.finishDialog(true);
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    *current = false;
    EXPECT_THROW(service.callDocument(), PrintRequestExpired);
    // Gives pending work a chance to run, so a late change of the result would show in the next
    // line.
    settle();
    EXPECT_EQ(probe->result(), PrintJobResult::submitted());
}

// Wraps the fake's direct print as a sender. It holds the service by reference, so the service has
// to outlive the returned function.
DirectPrintSend sendThrough(PrintService &service)
{
    return [&service](PrintService::DocumentCallback document) {
        return service.directPrint({QStringLiteral("Counter58"), QString(), false},
                                   std::move(document), QStringLiteral("Roll_1"),
                                   rollPrintFormat(58, 200));
    };
}

TEST_F(PrintJobTest, DirectPrintOfAStaleRequestSendsNothing)
{
    *current = false;
    EXPECT_EQ(runTask(submitPreparedDirectPrint(kPdf, isCurrent, sendThrough(service), clock)),
              PrintJobResult::cancelled());
    EXPECT_EQ(service.directCount, 0);
}

TEST_F(PrintJobTest, DirectPrintMapsTheSendersAnswer)
{
    struct Case
    {
        const char *name;
        DirectPrintSend send;
        PrintJobResult expected;
    };
    const Case cases[] = {
        {"printer took it", sendThrough(service), PrintJobResult::submitted()},
        {"printer declined",
         [this](PrintService::DocumentCallback document) {
             // Set when the job sends, not when the table is built, because the loop puts the
             // answer back to true before each case.
             service.directAnswer = false;
             return sendThrough(service)(std::move(document));
         },
         PrintJobResult::cancelled()},
        {"send refused at once",
         [](PrintService::DocumentCallback) -> QCoro::Task<bool> {
             // No co_return here, so this is a plain function that throws before a task exists.
             throw std::runtime_error("no spooler");
         },
         PrintJobResult::failed()},
        {"send failed later",
         [](PrintService::DocumentCallback) -> QCoro::Task<bool> {
             throw std::runtime_error("paper jam");
             // Not reached, but it makes the lambda a coroutine, so the exception is kept in the
             // task and comes out when that is awaited.
             co_return true;
         },
         PrintJobResult::failed()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.directAnswer = true;
        EXPECT_EQ(runTask(submitPreparedDirectPrint(kPdf, isCurrent, c.send, clock)), c.expected);
    }
    EXPECT_EQ(service.received.front(), kPdf);
    EXPECT_EQ(service.lastPrinter->name, QStringLiteral("Counter58"));
}

TEST_F(PrintJobTest, DirectPrintFailsAfterFortySecondsAndRefusesTheDocumentAfter)
{
    // The sender gives no answer, so only the clock can end the job.
    service.directEndless = true;
    auto probe = startTask(submitPreparedDirectPrint(kPdf, isCurrent, sendThrough(service), clock));
    ASSERT_TRUE(test::waitUntil([&] { return service.directCount == 1; }));
    // One millisecond short of the limit the job must still be open; the last one ends it, so the
    // limit itself counts as expired.
    clock.advance(kDirectPrintLimit - 1ms);
    settle();
    EXPECT_FALSE(probe->done());
    EXPECT_EQ(service.callDocument(), kPdf); // still running: the printer may ask again
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result(), PrintJobResult::failed());
    EXPECT_THROW(service.callDocument(), PrintRequestExpired);
}

TEST_F(PrintJobTest, DirectPrintRefusesTheDocumentOnceTheRequestIsStale)
{
    service.directEndless = true;
    auto probe = startTask(submitPreparedDirectPrint(kPdf, isCurrent, sendThrough(service), clock));
    ASSERT_TRUE(test::waitUntil([&] { return service.directCount == 1; }));
    *current = false;
    EXPECT_THROW(service.callDocument(), PrintRequestExpired);
    clock.advance(kDirectPrintLimit);
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    // Failed, not cancelled: sending had already begun when the request went stale.
    EXPECT_EQ(probe->result(), PrintJobResult::failed());
}

} // namespace
} // namespace parvelo::print_job_test
