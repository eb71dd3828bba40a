// Real printing through the private CUPS daemon and cups-pdf queue that
// scripts/with_test_services.sh starts; every job lands there as "<job name>.pdf".

#include "models/payments/token_print_document.h"
#include "platform/clock.h"
#include "services/printing/token_pdf_renderer.h"
#include "ui/printing/printer_picker_dialog.h"
#include "ui/printing/system_print_service.h"
#include "ui/printing/thermal_printer_manager.h"
#include "ui/printing/token_printer.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_print_service.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace parvelo::cups_printing_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ScopedPrintService;
using test::startTask;

// Points per millimetre, about 2.835: the slips are laid out in points, so 58 mm of roll become
// about 164.4 points.
constexpr double kMm = 72.0 / 25.4;
constexpr int kDpi = 150;

// An unset or empty variable records a failure but still returns, since a function with a return
// value cannot use ASSERT; SetUp therefore checks the results again and stops the test there.
QString required(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // Run under scripts/with_test_services.sh (scripts/test.sh does): a missing queue fails.
    EXPECT_FALSE(value.isEmpty()) << name << " is not set: run under with_test_services.sh";
    return value;
}

/// A slip of `pages` pages of `size` points: ink near the top-left and bottom-right corners and
/// a line of text, so that a shifted, scaled or cut print shows.
QByteArray slipPdf(QSizeF size, int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so the kMm lengths below can be drawn as
    // they are.
    writer.setResolution(72);
    // ExactMatch keeps the roll size as given instead of letting a near standard paper size take
    // its place.
    writer.setPageLayout(
        QPageLayout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.fillRect(QRectF(4 * kMm, 4 * kMm, 30 * kMm, 8 * kMm), Qt::black);
        // On a 58 by 200 mm slip this block spans 34 to 54 mm across and 186 to 196 mm down, which
        // leaves 4 mm to the right and bottom edges.
        painter.fillRect(
            QRectF(size.width() - 24 * kMm, size.height() - 14 * kMm, 20 * kMm, 10 * kMm),
            Qt::black);
        QFont font = painter.font();
        font.setPointSizeF(14);
        painter.setFont(font);
        painter.drawText(QPointF(6 * kMm, 24 * kMm), QStringLiteral("TOKEN %1").arg(page + 1));
        // The bar grows with the page, 8 mm on the first and 12 mm on the second, so the pages
        // differ in more than their text.
        painter.fillRect(QRectF(6 * kMm, 30 * kMm, 4 * kMm * (page + 2), 3 * kMm), Qt::black);
    }
    // Ending the painter makes the writer finish the PDF, so the bytes are whole before they are
    // returned.
    painter.end();
    return bytes;
}

/// A prescription on A4 as the live queue prints it: the Hindi name and address become strips,
/// the other lines PDF text, and its medicines run onto a second page.
TokenPrintDocument a4Prescription(qint64 tokenNumber)
{
    QStringList medicines;
    // The slip numbers the lines itself.
    for (int i = 1; i <= 24; ++i)
        medicines.push_back(QStringLiteral("Tab. Paracetamol %1 mg, 1-0-1 after food").arg(i * 25));
    return TokenPrintDocument({.businessName = QStringLiteral("Sehat Clinic"),
                               .ownerName = QStringLiteral("Dr. Asha Verma"),
                               .customerName = QStringLiteral("सुनीता क्षत्रिय"),
                               .phone = QStringLiteral("9812345678"),
                               .category = QStringLiteral("WALK-IN ENTRY"),
                               .date = QStringLiteral("2026-12-15"),
                               .tokenNumber = tokenNumber,
                               .isPrescription = true,
                               .prescriptionValidityDays = Value(5),
                               .doctorDegree = QStringLiteral("MBBS"),
                               .doctorRegistrationNumber = QStringLiteral("RMC-45678"),
                               .age = QStringLiteral("34"),
                               .gender = QStringLiteral("Female"),
                               .weight = std::nullopt,
                               .bp = QStringLiteral("120/80"),
                               .address = QStringLiteral("ग्राम प्रज्ञापुर, ज्ञानगंज"),
                               .pulse = std::nullopt,
                               .spo2 = std::nullopt,
                               .bloodSugar = std::nullopt,
                               .rbs = std::nullopt,
                               .fee = QStringLiteral("300"),
                               .medicines = std::move(medicines)});
}

// Takes the bytes by value so that the coroutine's frame holds them for as long as the task lives.
QCoro::Task<QByteArray> ready(QByteArray bytes)
{
    co_return bytes;
}

// The returned builder keeps its own copy and makes a new task at each call, so it can be asked
// for the document more than once.
PrintPdfBuilder builderOf(QByteArray bytes)
{
    return [bytes] { return ready(bytes); };
}

QImage ownRendering(const QByteArray &pdf, int page)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QSizeF points = document.pagePointSize(page);
    // Rounded up so that no part of a pixel is lost: 58 mm give about 342.5 pixels, hence 343.
    const QSize pixels(int(std::ceil(points.width() * kDpi / 72)),
                       int(std::ceil(points.height() * kDpi / 72)));
    QImage flat(pixels, QImage::Format_RGB32);
    // Pixels that the rendering leaves transparent must count as paper, so the page is painted
    // over white before it becomes grey.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, document.render(page, pixels));
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

// Blocks until the program ends. A failed start, more than 60 seconds or a non-zero exit code
// gives an empty string, as does a program that prints nothing.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// Waits until CUPS has no job left and the job's file is there, polling (cups-pdf tells
/// nobody when it is done).
QString landedJob(const QString &output, const QString &jobName)
{
    const QString path = output + QLatin1Char('/') + jobName + QStringLiteral(".pdf");
    // Nothing is connected to this timer; its ticks put an event into the loop every 250 ms,
    // because neither the file nor the queue sends one.
    QTimer tick;
    tick.start(250);
    const bool landed = waitUntil(
        [&] {
            // The file's existence is tested first as it starts no process. An empty job list and
            // a file that pdfinfo can read then tell a finished PDF from one still being written.
            return QFileInfo::exists(path)
                && run(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed().isEmpty()
                && !run(QStringLiteral("pdfinfo"), {path}).isEmpty();
        },
        120s);
    return landed ? path : QString();
}

// A line such as "Pages: 2" gives 2. Without such a line, as when pdfinfo fails and `info` is
// empty, the result is -1, which matches no expected count.
int pageCount(const QString &path)
{
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// Rasters one page with pdftoppm, which counts from 1: page 0 is asked for as -f 1 -l 1. With
// -singlefile the name carries no page number, so each call writes the same page.png and reads it
// into memory before the next call replaces it.
QImage printedPage(const QString &path, int page, const QString &scratch)
{
    const QString prefix = scratch + QStringLiteral("/page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
         QString::number(page + 1), QStringLiteral("-l"), QString::number(page + 1), path, prefix});
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

/// The share of 0.5 mm cells over the slip, from the page's top-left, that are inked alike on
/// the slip's own rendering and on the printed page.
double cellAgreement(const QImage &slip, const QImage &printed)
{
    // At 150 dpi 0.5 mm is 2.95 pixels, rounded to 3.
    const int cell = std::max(1, int(std::lround(0.5 * kDpi / 25.4)));
    // A print may be larger than the slip, or smaller by up to one cell: for a slip 343 pixels
    // wide, 340 passes and 339 scores 0.
    if (printed.width() + cell < slip.width() || printed.height() + cell < slip.height())
        return 0;
    const auto inked = [cell](const QImage &image, int x0, int y0) {
        long sum = 0;
        int count = 0;
        for (int y = y0; y < std::min(y0 + cell, image.height()); ++y) {
            const uchar *row = image.constScanLine(y);
            for (int x = x0; x < std::min(x0 + cell, image.width()); ++x, ++count)
                sum += row[x];
        }
        // Inked means darker on average than 128: of 3 by 3 pixels, five black and four white sum
        // to 1020, under 1152, while four black give 1275. A cell wholly outside the image has no
        // pixels and counts as blank.
        return count > 0 && sum < 128L * count;
    };
    int agree = 0;
    int cells = 0;
    // Only whole cells count, so 343 pixels give 114 cells and the last pixel is left out.
    for (int y = 0; y + cell <= slip.height(); y += cell) {
        for (int x = 0; x + cell <= slip.width(); x += cell, ++cells)
            agree += inked(slip, x, y) == inked(printed, x, y) ? 1 : 0;
    }
    return cells > 0 ? double(agree) / cells : 0;
}

// Null when no such window is visible, which the tests use both to wait for a dialog and to show
// that none is open.
template<typename Widget>
Widget *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<Widget *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

class CupsPrintingTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a named
    // queue and a shown screen.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        queue = required("PARVELO_TEST_PRINTER");
        output = required("PARVELO_TEST_PRINTER_OUTPUT");
        ASSERT_FALSE(queue.isEmpty() || output.isEmpty());
        screen.resize(640, 480);
        screen.show();
    }

    // The process id keeps a file left by an earlier run from passing for this one: landedJob
    // looks for the file by job name.
    QString uniqueName(const QString &stem) const
    {
        return stem + QStringLiteral("_%1").arg(QCoreApplication::applicationPid());
    }

    QTemporaryDir scratch;
    QString queue;
    QString output;
    SystemPrintService system;
    // Declared after `system` so that it is destroyed before the service it refers to.
    ScopedPrintService scoped {system};
    SystemTimerFactory timers;
    QWidget screen;
    PrintRequestCheck current = [] { return true; };
};

TEST_F(CupsPrintingTest, TheCountersPrinterIsChosenOnceThenPrintsWithoutADialog)
{
    // Only started, since it cannot end until the test answers the picker below.
    auto choosing = startTask(ThermalPrinterManager::selectDestination(&screen, current));
    PrinterPickerDialog *picker = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (picker = screen.findChild<PrinterPickerDialog *>()); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return picker->isVisible(); }));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("इस काउंटर का प्रिंटर चुनें"));
    auto *list = picker->findChild<QListWidget *>(QStringLiteral("printerPickerList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list; }));
    int row = -1;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(queue))
            row = i;
    }
    ASSERT_GE(row, 0);
    // The script makes the test queue the default, so its row carries the mark.
    EXPECT_TRUE(list->item(row)->text().endsWith(QStringLiteral("(डिफ़ॉल्ट)")));
    if (const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR"); !shots.isEmpty())
        picker->grab().save(shots + QStringLiteral("/printer_picker.png"));
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return choosing->done(); }));
    const std::optional<PreparedPrintDestination> destination = choosing->result();
    ASSERT_TRUE(destination.has_value());
    EXPECT_EQ(destination->printer.name, queue);

    // The slip has the size of the roll format below, so a true print needs no scaling.
    const QByteArray slip = slipPdf(QSizeF(58 * kMm, 200 * kMm), 1);
    const QString jobName = uniqueName(QStringLiteral("Roll"));
    const PrintPdfBuilder build = builderOf(slip);
    auto printing = startTask(ThermalPrinterManager::printPreparedDocument(
        &screen, jobName, rollPrintFormat(58, 200), current, build, timers, {destination, false}));
    ASSERT_TRUE(waitUntil([&] { return printing->done(); }, 60s));
    EXPECT_EQ(visibleTopLevel<QPrintDialog>(), nullptr);
    EXPECT_EQ(printing->result(), PrintJobResult::submitted());

    // A submitted job has only been handed over; the file appears later.
    const QString landed = landedJob(output, jobName);
    ASSERT_FALSE(landed.isEmpty())
        << "no " << jobName.toStdString() << ".pdf in " << output.toStdString();
    EXPECT_EQ(pageCount(landed), 1);
    EXPECT_GE(cellAgreement(ownRendering(slip, 0), printedPage(landed, 0, scratch.path())), 0.98);
}

TEST_F(CupsPrintingTest, AnA4TokenPrintsThroughTheAcceptedPrintDialog)
{
    // The token number names the job, so it carries the process id: 4321 gives 104321 and the file
    // Token_104321.pdf.
    const qint64 token = QCoreApplication::applicationPid() % 100000 + 100000;
    const TokenPrintDocument document = a4Prescription(token);
    const QByteArray slip = runTask(TokenPdfRenderer().render(document));
    const QString own = scratch.filePath(QStringLiteral("own.pdf"));
    {
        // The block closes the file, and so flushes it, before pdfinfo reads it by name.
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(slip);
    }
    const int pages = pageCount(own);
    ASSERT_GE(pages, 2);

    auto printing = startTask(TokenPrinter::printDocument(document, current));
    QPrintDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleTopLevel<QPrintDialog>()); }, 30s));
    EXPECT_EQ(dialog->printer()->printerName(), queue);
    // Accepted unchanged, so the job goes to the preselected queue.
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return printing->done(); }, 60s));
    EXPECT_EQ(printing->result(), PrintJobResult::submitted());

    const QString landed = landedJob(output, QStringLiteral("Token_%1").arg(token));
    ASSERT_FALSE(landed.isEmpty());
    EXPECT_EQ(pageCount(landed), pages);
    // What the printer produced, for a person to look at.
    const QString look = test::lookFolder(QStringLiteral("cups_a4_token"));
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        const QImage printed = printedPage(landed, page, scratch.path());
        printed.save(look + QStringLiteral("/page-%1.png").arg(page + 1));
        EXPECT_GE(cellAgreement(ownRendering(slip, page), printed), 0.98);
    }
}

TEST_F(CupsPrintingTest, APrinterThatIsGoneFailsWithoutPrinting)
{
    // A destination built by hand skips the picker. The slip itself is a real PDF, so the missing
    // queue is what makes this print fail.
    const PreparedPrintDestination gone {{QStringLiteral("NoSuchQueue"), QString(), false}};
    const QByteArray slip = slipPdf(QSizeF(58 * kMm, 200 * kMm), 1);
    const PrintPdfBuilder build = builderOf(slip);
    EXPECT_EQ(runTask(ThermalPrinterManager::printPreparedDocument(
                  &screen, uniqueName(QStringLiteral("Gone")), rollPrintFormat(58, 200), current,
                  build, timers, {gone, false})),
              PrintJobResult::failed());
}

TEST_F(CupsPrintingTest, BytesThatAreNoPdfFailWithoutPrinting)
{
    // The reverse of the case above: the queue exists, so the bytes alone must cause the failure.
    const PrintPdfBuilder build = builderOf(QByteArrayLiteral("not a pdf"));
    const PreparedPrintDestination here {{queue, QString(), true}};
    const QString jobName = uniqueName(QStringLiteral("Garbage"));
    EXPECT_EQ(
        runTask(ThermalPrinterManager::printPreparedDocument(
            &screen, jobName, rollPrintFormat(58, 200), current, build, timers, {here, false})),
        PrintJobResult::failed());
    EXPECT_FALSE(QFileInfo::exists(output + QLatin1Char('/') + jobName + QStringLiteral(".pdf")));
}

} // namespace
} // namespace parvelo::cups_printing_test
