// A referral slip printed for real through the private CUPS daemon and cups-pdf queue that
// scripts/with_test_services.sh starts; the job lands there as "<job name>.pdf".

#include "ui/diagnostics/diagnostic_printer.h"

#include "platform/clock.h"
#include "ui/printing/system_print_service.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/recording_print_service.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"
#include "support/test_print_queue.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::diagnostic_cups_print_test {
namespace {

TEST(DiagnosticCupsPrintTest, A58mmSlipPrintsOnTheCountersPrinter)
{
    const QString queue = test::printServiceVariable("PARVELO_TEST_PRINTER");
    const QString output = test::printServiceVariable("PARVELO_TEST_PRINTER_OUTPUT");
    ASSERT_FALSE(queue.isEmpty() || output.isEmpty());
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());

    SystemPrintService system;
    test::RecordingPrintService recording(system);
    test::ScopedPrintService scoped(recording);
    SystemTimerFactory timers;
    QWidget page;

    // The job is named after the order: one of this run's own, as other suites print too.
    const QString orderId = u"b1_2025-03-04_12_%1"_s.arg(QCoreApplication::applicationPid());
    const Value referral = test::withDiagnosticField(
        test::withDiagnosticField(test::diagnosticReferralDocument(), {u"tokenNumber"_s}, 12),
        {u"orderId"_s}, orderId);
    const DiagnosticPrintDocument slip(DiagnosticReferral::fromMap(referral));
    const PreparedPrintDestination counter {{queue, QString(), true}};

    const PrintJobResult result = test::runTask(
        DiagnosticPrinter::print(
            &page, slip, [] { return true; }, DiagnosticPaper::mm58, timers, counter),
        90s);
    EXPECT_EQ(result, PrintJobResult::submitted());

    const QString landed = test::landedPrintJob(output, u"Test_Order_"_s + orderId);
    ASSERT_FALSE(landed.isEmpty())
        << "no Test_Order_" << orderId.toStdString() << ".pdf in " << output.toStdString();
    EXPECT_EQ(test::pdfInfoField(landed, u"Pages"_s), u"1"_s);
    // The queue printed on the roll's own paper, 58 by 200 mm.
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    const QRegularExpressionMatch match = size.match(test::pdfInfoField(landed, u"Page size"_s));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_NEAR(match.captured(1).toDouble(), 164.4, 1.5);
    EXPECT_NEAR(match.captured(2).toDouble(), 566.9, 1.5);

    // What the program sent carries the text; the queue keeps the pages as images.
    ASSERT_EQ(recording.jobs().size(), 1u);
    const QStringList sent = test::pdfTextLines(
        test::savedFile(scratch.path(), u"sent.pdf"_s, recording.jobs().front().pdf));
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent.first(), u"Token 12 | Order"_s);
    EXPECT_EQ(sent[sent.size() - 2], u"POWERED BY PARVELO"_s);
}

} // namespace
} // namespace parvelo::diagnostic_cups_print_test
