// Saving a medical bill's PDF over a temporary Documents folder: the name, a screen that stops
// wanting the file at any step, a slip that cannot be laid out, a name already taken and a disk
// that takes no more.

#include "services/pharmacy/pharmacy_bill_export.h"

#include "services/pharmacy/pharmacy_bill_export_native.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/child_test_run.h"
#include "support/documents_folder_inside.h"
#include "support/fakes/manual_clock.h"
#include "support/files/file_contents.h"
#include "support/fixtures/pharmacy/printed_pharmacy_bill.h"
#include "support/pdf_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_export_test {
namespace {

using Status = PharmacyBillExportStatus;
using test::readAll;
using test::runTask;
using test::writeFile;

const Timestamp kNow = Timestamp::fromMicros(1'709'613'912'345'678);
constexpr quint64 kRandom = 0x00a1b2c3d4e5f607;
const QString kName = u"Parvelo_Bill_1709613912345678_00a1b2c3d4e5f607.pdf"_s;
const QString kNotSaved = u"PDF सेव नहीं हुई। डिवाइस में खाली जगह जाँचकर फिर प्रयास करें।"_s;
const QString kTooLarge = u"बिल बहुत बड़ा है। दवाइयों की जानकारी जाँचकर फिर प्रयास करें।"_s;

// The platform's Documents folder pointed into a temporary home that has none yet.
class BillExportTest : public testing::Test
{
protected:
    QString documents() const { return _home.path() + u"/Documents"_s; }
    QString bills() const { return documents() + u"/ParveloBills"_s; }
    QString billPath(const QString &name) const
    {
        return QDir::toNativeSeparators(bills() + u'/' + name);
    }

    // What the bills folder holds, by name; none when there is no folder.
    std::optional<QStringList> billFiles() const
    {
        if (!QFileInfo(bills()).isDir())
            return std::nullopt;
        return QDir(bills()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // An exporter whose names are all kName.
    PharmacyBillExporter exporter() const
    {
        return PharmacyBillExporter(createPharmacyBillExportPlatform(), _clock,
                                    [] { return kRandom; });
    }

    PharmacyBillExportResult exportBill(const PharmacyBill &bill,
                                        PharmacyBillPaper paper = PharmacyBillPaper::mm58)
    {
        return runTask(exporter().exportPdf(
            bill, [] { return true; }, paper));
    }

private:
    QTemporaryDir _home;
    test::DocumentsFolderInside _inside {_home.path()};
    const ManualClock _clock {kNow};
};

QSizeF pageSizeOf(const QString &pdf)
{
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    const QRegularExpressionMatch match = size.match(test::pdfInfoField(pdf, u"Page size"_s));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

TEST(PharmacyBillExportResultTest, EachStatusSaysItsOwnText)
{
    struct Case
    {
        const char *name;
        PharmacyBillExportResult result;
        QString message;
    };
    const QString path = u"/home/a/Documents/ParveloBills/Parvelo_Bill_1_0000000000000001.pdf"_s;
    const Case cases[] = {
        {"saved", PharmacyBillExportResult(Status::saved, path), u"PDF सेव हो गई: "_s + path},
        {"shared", PharmacyBillExportResult(Status::shared, path),
         u"PDF सेव है। शेयर या डाउनलोड विकल्प चुना गया।"_s},
        {"cancelledBeforeTheFile", PharmacyBillExportResult(Status::cancelled),
         u"PDF डाउनलोड रद्द किया गया।"_s},
        {"cancelledAfterTheFile", PharmacyBillExportResult(Status::cancelled, path),
         u"शेयर रद्द किया गया। PDF की स्थानीय कॉपी सेव है।"_s},
        {"shareUnavailable", PharmacyBillExportResult(Status::shareUnavailable, path),
         u"PDF की स्थानीय कॉपी सेव है। शेयर या डाउनलोड विकल्प उपलब्ध नहीं हुआ।"_s},
        {"shareFailed", PharmacyBillExportResult(Status::shareFailed, path),
         u"PDF की स्थानीय कॉपी सेव है। शेयर या डाउनलोड के लिए फिर प्रयास करें।"_s},
        {"failed", PharmacyBillExportResult(Status::failed), kNotSaved},
        {"failedToLayOut", PharmacyBillExportResult::failedToLayOut(kTooLarge), kTooLarge},
        {"unsupported", PharmacyBillExportResult(Status::unsupported),
         u"बिल PDF डाउनलोड के लिए Android या Windows इस्तेमाल करें।"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.message(), c.message);
    }
    EXPECT_EQ(PharmacyBillExportResult::failedToLayOut(kTooLarge).status(), Status::failed);
}

TEST(PharmacyBillFileNameTest, IsTheStampAndSixteenHexDigitsThatTheWriterTakes)
{
    EXPECT_EQ(pharmacyBillFileName(kNow, kRandom), kName);
    EXPECT_EQ(pharmacyBillFileName(Timestamp::fromMicros(5), 0),
              u"Parvelo_Bill_5_0000000000000000.pdf"_s);
    EXPECT_EQ(pharmacyBillFileName(kNow, ~quint64(0)),
              u"Parvelo_Bill_1709613912345678_ffffffffffffffff.pdf"_s);
}

// The real clock and the system's random source: every export is a new file, and the 58 and
// 80 mm papers give pages of their widths.
TEST_F(BillExportTest, SavesTheRollPdfAsANewFileEachTime)
{
    const PharmacyBill bill = test::printedBill();
    const QRegularExpression name(
        QRegularExpression::anchoredPattern(u"Parvelo_Bill_[0-9]{16,}_[0-9a-f]{16}\\.pdf"_s));
    struct Case
    {
        const char *name;
        PharmacyBillPaper paper;
        double width;
    };
    const Case cases[]
        = {{"58mm", PharmacyBillPaper::mm58, 164.4}, {"80mm", PharmacyBillPaper::mm80, 226.8}};
    QStringList saved;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PharmacyBillExporter exporter;
        const PharmacyBillExportResult result = runTask(exporter.exportPdf(
            bill, [] { return true; }, c.paper));
        ASSERT_EQ(result.status(), Status::saved);
        ASSERT_TRUE(result.path());
        const QFileInfo file(*result.path());
        EXPECT_EQ(file.absolutePath(), QFileInfo(bills()).absoluteFilePath());
        EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
        EXPECT_EQ(result.message(), u"PDF सेव हो गई: "_s + *result.path());
        EXPECT_NEAR(pageSizeOf(*result.path()).width(), c.width, 1);
        EXPECT_EQ(test::pdfInfoField(*result.path(), u"Title"_s), u"MB-bill-1"_s);
        saved.append(file.fileName());
    }
    saved.sort();
    EXPECT_EQ(billFiles(), saved);
}

struct StopCase
{
    const char *name;
    // The check of `isCurrent` that first answers false, from 1; none when it never does.
    int falseAt;
    Status status;
    bool withPath;
    // What the bills folder holds afterwards; none when it was never made.
    std::optional<QStringList> left;
};

class BillExportStopTest : public BillExportTest, public testing::WithParamInterface<StopCase>
{ };

// The export asks before rendering, after rendering, the writer asks before each of its six
// steps, and the export asks once more at the end. Nothing is asked after the first false, a
// stop before the rename leaves no file and no ".part", and a stop after it keeps the file.
TEST_P(BillExportStopTest, AScreenThatStopsWantingTheFileStopsTheExportThere)
{
    const StopCase &c = GetParam();
    int asked = 0;
    const PharmacyBillExportResult result = runTask(exporter().exportPdf(
        test::printedBill(), [&] { return ++asked != c.falseAt; }, PharmacyBillPaper::mm58));

    EXPECT_EQ(result.status(), c.status);
    EXPECT_EQ(result.path(), c.withPath ? std::optional(billPath(kName)) : std::nullopt);
    EXPECT_EQ(asked, c.falseAt > 0 ? c.falseAt : 9);
    EXPECT_EQ(billFiles(), c.left);
    if (c.status == Status::cancelled) {
        EXPECT_EQ(result.message(),
                  c.withPath ? u"शेयर रद्द किया गया। PDF की स्थानीय कॉपी सेव है।"_s
                             : u"PDF डाउनलोड रद्द किया गया।"_s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BillExportStopTest,
    testing::Values(
        StopCase {"beforeRendering", 1, Status::cancelled, false, std::nullopt},
        StopCase {"afterRendering", 2, Status::cancelled, false, std::nullopt},
        StopCase {"onTheWritersEntry", 3, Status::cancelled, false, std::nullopt},
        StopCase {"afterTheDocumentsLookup", 4, Status::cancelled, false, std::nullopt},
        StopCase {"afterTheFolderIsMade", 5, Status::cancelled, false, QStringList()},
        StopCase {"afterTheNameIsFoundFree", 6, Status::cancelled, false, QStringList()},
        StopCase {"afterThePartFileIsWritten", 7, Status::cancelled, false, QStringList()},
        StopCase {"afterTheNameIsCheckedAgain", 8, Status::cancelled, false, QStringList()},
        StopCase {"afterTheFileIsSaved", 9, Status::cancelled, true, QStringList {kName}},
        StopCase {"never", 0, Status::saved, true, QStringList {kName}}),
    test::CaseName());

// A slip the layout refuses says why, in the layout's own words, and nothing is written.
TEST_F(BillExportTest, ABillTooLargeToLayOutFailsWithTheSlipsOwnText)
{
    const PharmacyBill bill = test::printedBill({.medicines = {QString(200'000, u'x'), u"ORS"_s}});
    const PharmacyBillExportResult result = exportBill(bill);
    EXPECT_EQ(result.status(), Status::failed);
    EXPECT_EQ(result.path(), std::nullopt);
    EXPECT_EQ(result.message(), kTooLarge);
    EXPECT_EQ(billFiles(), std::nullopt);
}

// A name already taken, by a file or by another save's ".part", is refused by the writer: what
// holds it stays as it was, and the operator reads the disk text.
TEST_F(BillExportTest, ATakenNameIsNeverWrittenOver)
{
    for (const QString &taken : QStringList {kName, kName + u".part"_s}) {
        SCOPED_TRACE(taken.toStdString());
        ASSERT_TRUE(QDir().mkpath(bills()));
        writeFile(bills() + u'/' + taken, "earlier");
        const PharmacyBillExportResult result = exportBill(test::printedBill());
        EXPECT_EQ(result, PharmacyBillExportResult(Status::failed));
        EXPECT_EQ(result.message(), kNotSaved);
        EXPECT_EQ(readAll(bills() + u'/' + taken), "earlier");
        EXPECT_EQ(billFiles(), QStringList {taken});
        ASSERT_TRUE(QFile::remove(bills() + u'/' + taken));
    }
}

struct DeviceCase
{
    const char *name;
    // The largest file the process may write, in bytes.
    int limit;
};

class BillExportDeviceTest : public BillExportTest, public testing::WithParamInterface<DeviceCase>
{ };

// A device that takes no byte, or that stops after the first 4096: the export fails with the
// disk text and its ".part" file goes; once the disk has room the same bill saves.
TEST_P(BillExportDeviceTest, AFailedWriteLeavesNoPartFile)
{
    const DeviceCase &c = GetParam();
#ifdef Q_OS_UNIX
    if (qEnvironmentVariable("PARVELO_TEST_BILL_FILE_LIMIT").isEmpty()) {
        // The limit holds for the whole process, so the export runs in a child of its own.
        QProcessEnvironment environment = test::childTestEnvironment();
        environment.insert(u"PARVELO_TEST_BILL_FILE_LIMIT"_s, QString::number(c.limit));
        test::expectChildTestPasses(environment,
                                    u"Devices/BillExportDeviceTest.AFailedWriteLeavesNoPartFile/"_s
                                        + QString::fromUtf8(c.name));
        return;
    }
    // Past the limit the kernel refuses the write with EFBIG; by default it also ends the
    // process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const rlimit lowered {rlim_t(c.limit), previous.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    const PharmacyBillExportResult result = exportBill(test::printedBill());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);

    EXPECT_EQ(result, PharmacyBillExportResult(Status::failed));
    EXPECT_EQ(result.message(), kNotSaved);
    EXPECT_EQ(billFiles(), QStringList());

    const PharmacyBillExportResult retry = exportBill(test::printedBill());
    EXPECT_EQ(retry, PharmacyBillExportResult(Status::saved, billPath(kName)));
    EXPECT_GT(readAll(bills() + u'/' + kName).size(), c.limit);
#else
    GTEST_SKIP() << "a file size limit is set through POSIX";
#endif
}

INSTANTIATE_TEST_SUITE_P(Devices, BillExportDeviceTest,
                         testing::Values(DeviceCase {"full", 0},
                                         DeviceCase {"cutAfter4096Bytes", 4096}),
                         test::CaseName());

} // namespace
} // namespace parvelo::pharmacy_bill_export_test
