// A lab bill printed on roll paper for real through the private CUPS daemon and cups-pdf queue
// that scripts/with_test_services.sh starts (the queue is the default printer there); the job
// lands there as "<job name>.pdf".

#include "ui/diagnostics/pathology/pathology_bill_printer.h"

#include "platform/clock.h"
#include "ui/printing/system_print_service.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/recording_print_service.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"
#include "support/test_print_queue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::pathology_bill_cups_print_test {
namespace {

QPrintDialog *openPrintDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QPrintDialog *>(widget);
        if (dialog && dialog->objectName() == u"systemPrintDialog"_s && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(PathologyBillCupsPrintTest, A58mmBillPrintsOnTheDefaultQueueUnderItsJobName)
{
    const QString output = test::printServiceVariable("PARVELO_TEST_PRINTER_OUTPUT");
    ASSERT_FALSE(output.isEmpty());
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());

    SystemPrintService system;
    test::RecordingPrintService recording(system);
    test::ScopedPrintService scoped(recording);
    SystemTimerFactory timers;
    QWidget page;

    // The job is named after the bill: one of this run's own, as other suites print too.
    const QString billId = u"b1_2025-03-04_7_%1"_s.arg(QCoreApplication::applicationPid());
    const Value referral
        = test::withDiagnosticField(test::diagnosticReferralDocument(), {u"orderId"_s}, billId);
    const PathologyBill bill
        = PathologyBill::fromMap(test::pathologyBillDocument(u"lab1"_s, referral));

    auto printing = test::startTask(PathologyBillPrinter::print(
        bill, &page, [] { return true; }, DiagnosticPaper::mm58, timers));
    // The lab chooses no printer ahead: the dialog opens on the default queue and is accepted.
    ASSERT_TRUE(test::waitUntil([] { return openPrintDialog() != nullptr; }, 60s));
    openPrintDialog()->accept();
    ASSERT_TRUE(test::waitUntil([&] { return printing->done(); }, 90s));
    EXPECT_EQ(printing->result(), PrintJobResult::submitted());

    const QString landed = test::landedPrintJob(output, u"Pathology_Bill_"_s + billId);
    ASSERT_FALSE(landed.isEmpty())
        << "no Pathology_Bill_" << billId.toStdString() << ".pdf in " << output.toStdString();
    EXPECT_EQ(test::pdfInfoField(landed, u"Pages"_s), u"1"_s);

    // What the program sent carries the text; the queue keeps the pages as images.
    ASSERT_EQ(recording.jobs().size(), 1u);
    const QStringList sent = test::pdfTextLines(
        test::savedFile(scratch.path(), u"sent.pdf"_s, recording.jobs().front().pdf));
    ASSERT_GE(sent.size(), 3);
    // The title is longer than the roll's 32 columns and wraps between its words.
    EXPECT_EQ(sent.mid(0, 2).join(u' '), u"Pathology bill "_s + billId);
    EXPECT_EQ(sent[sent.size() - 2], u"POWERED BY PARVELO"_s);
}

} // namespace
} // namespace parvelo::pathology_bill_cups_print_test
