// The exporter between a report and its file: the name it gives, when it stops because the caller
// no longer wants the result, and how every failure of the PDF renderer and of the saver reaches
// the screen. The saver's faults run against the real saver over a temporary Documents folder.

#include "services/reports/report_export.h"

#include "models/reports/report_csv.h"
#include "services/reports/report_export_native.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/child_test_run.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace parvelo::report_export_test {
namespace {

using test::fields;
using test::runTask;
using test::thrownMessage;

// Both this day and kNow are spelled out digit for digit in the expected file names below, so
// changing either one means changing those strings too.
const QDate kDay(2024, 3, 5);
// 2024-03-05T04:45:12.345678Z.
const Timestamp kNow = Timestamp::fromMicros(1'709'613'912'345'678);
// These texts are compared word for word with what the exporter throws, so a change of wording
// there has to be repeated here.
const char *const kNotPrepared = "The report could not be prepared. Please retry or choose CSV.";
const char *const kNotSaved = "The report could not be saved. Check available storage and retry.";
const char *const kTooLarge = "This PDF is too large. Choose a shorter period or export CSV.";

// Builds a report with a single row dated at the start of the period. The progress test relies on
// that count: the fake renderer reports 0 of 1 and then 1 of 1.
ReportSnapshot snapshotOf(ReportPeriod period = ReportPeriod::day(kDay))
{
    std::vector<ReportRow> rows;
    rows.push_back(ReportRow::fromToken(
        u"t1"_s, period.start(),
        fields({{u"status"_s, "completed"}, {u"tokenNumber"_s, 1}, {u"customerName"_s, "सीता"}}),
        Value(150)));
    return ReportSnapshot(u"owner-1"_s, period, std::move(rows), kNow, kNow, {});
}

// The path is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller's string is gone.
QCoro::Task<QString> answerFolder(QString path)
{
    co_return path;
}

QCoro::Task<QByteArray> answerBytes(QByteArray bytes)
{
    co_return bytes;
}

// Fails through the task, not at the call. The co_return below the throw is not reached, but it
// makes this function a coroutine, so the exception is held in the task and surfaces when that is
// awaited.
QCoro::Task<QByteArray> failRendering(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return QByteArray();
}

// The same device as failRendering, for the saver: the co_return turns the throw into a task that
// fails when awaited.
QCoro::Task<QString> failSaving(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return QString();
}

// Remembers what it was asked to save; answers with a path or fails as told.
class RecordingSaver final : public ReportExportPlatform
{
public:
    std::vector<QString> names;
    std::vector<QByteArray> saved;
    std::exception_ptr failure;

    // The name and bytes are recorded before the failure is considered, so a failed attempt is
    // visible to the test as well.
    QCoro::Task<QString> save(QString fileName, QByteArray bytes) override
    {
        names.push_back(fileName);
        saved.push_back(bytes);
        if (failure)
            return failSaving(failure);
        return answerFolder(u"/documents/ParveloReports/"_s + fileName);
    }
};

// A PDF renderer that counts its calls and answers with fixed bytes or fails as told.
struct FakePdfRenderer
{
    int calls = 0;
    std::exception_ptr failure;
    bool failAtOnce = false;

    // The returned callable holds a pointer to this object, so the renderer has to outlive the
    // exporter. The tests declare it first, which destroys it last.
    ReportPdfRender callable()
    {
        // This lambda is not a coroutine itself, as it only returns tasks made elsewhere. Its body
        // therefore runs during the call, and a throw in it leaves the call directly.
        return [this](ReportSnapshot snapshot,
                      ReportExportProgress progress) -> QCoro::Task<QByteArray> {
            ++calls;
            const int rows = int(snapshot.rows().size());
            // The progress callback may be empty, and calling an empty std::function would throw.
            if (progress) {
                progress(0, rows);
                progress(rows, rows);
            }
            // With failAtOnce the exception escapes before any task exists; otherwise it travels
            // inside the returned task. The exporter has to treat both alike.
            if (failure && failAtOnce)
                std::rethrow_exception(failure);
            if (failure)
                return failRendering(failure);
            return answerBytes(QByteArray("%PDF-1.7 report"));
        };
    }
};

TEST(ReportExportTest, FileNamesCarryThePeriodTheStampAndSixteenRandomDigits)
{
    const struct
    {
        const char *name;
        // The end of a range is exclusive while the file name shows the last day covered: a range
        // from 1 March to 1 April is named 2024-03-01_2024-03-31.
        ReportPeriod period;
        ReportExportFormat format;
        // Each byte becomes two lowercase hex digits with leading zeros kept, so eight bytes give
        // sixteen digits: 0, 15, 16, 255 turn into 000f10ff.
        std::array<quint8, 8> random;
        QString fileName;
    } cases[] = {
        {"one day",
         ReportPeriod::day(kDay),
         ReportExportFormat::csv,
         {0, 15, 16, 255, 1, 2, 3, 4},
         u"Parvelo_Report_2024-03-05_2024-03-05_1709613912345678_000f10ff01020304.csv"_s},
        {"a month",
         ReportPeriod::range(QDate(2024, 3, 1), QDate(2024, 4, 1)),
         ReportExportFormat::pdf,
         {171, 205, 239, 18, 52, 86, 120, 154},
         u"Parvelo_Report_2024-03-01_2024-03-31_1709613912345678_abcdef123456789a.pdf"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportExportFileName(c.period, c.format, kNow, c.random), c.fileName);
    }
}

TEST(ReportExportTest, SavesTheReportsCsvUnderAFreshNameEachTime)
{
    QTemporaryDir root;
    // Nothing here creates this folder or ParveloReports inside it, so the test also shows that
    // the saver makes the missing folders.
    const QString documents = root.path() + u"/Documents"_s;
    auto saver
        = std::make_shared<NativeReportExport>([documents] { return answerFolder(documents); });
    const ManualClock clock(kNow);
    // No PDF renderer is given, since a CSV export does not need one.
    const ReportExporter exporter(saver, nullptr, clock);
    const ReportSnapshot snapshot = snapshotOf();

    const ReportExportResult first
        = runTask(exporter.exportReport(snapshot, ReportExportFormat::csv, [] { return true; }));
    const ReportExportResult second
        = runTask(exporter.exportReport(snapshot, ReportExportFormat::csv, [] { return true; }));

    EXPECT_EQ(first.status(), ReportExportStatus::saved);
    // A fatal check, because the next line dereferences the optional path.
    ASSERT_TRUE(first.path());
    const QFileInfo file(*first.path());
    // Both sides are converted to native separators so that the comparison does not depend on
    // which kind of slash the saver returns.
    EXPECT_EQ(QDir::toNativeSeparators(file.absolutePath()),
              QDir::toNativeSeparators(documents + u"/ParveloReports"_s));
    // The random digits cannot be predicted, so only their shape is checked. The closing \z
    // matches at the very end alone, whereas $ would also accept a trailing newline.
    EXPECT_TRUE(
        QRegularExpression(
            u"^Parvelo_Report_2024-03-05_2024-03-05_1709613912345678_[0-9a-f]{16}\\.csv\\z"_s)
            .match(file.fileName())
            .hasMatch())
        << file.fileName().toStdString();
    QFile saved(*first.path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), renderReportCsv(snapshot));

    // The same moment still gives another name: the random part differs.
    ASSERT_TRUE(second.path());
    EXPECT_NE(*second.path(), *first.path());
}

// isStillWanted is asked before rendering, before saving and after saving.
TEST(ReportExportTest, StopsWhereTheCallerStopsWantingTheResult)
{
    const struct
    {
        const char *name;
        // One answer for each time the exporter is expected to ask; the length of the list is
        // itself part of the expectation.
        std::vector<bool> answers;
        int renders;
        int saves;
        // Only the status is compared from this value. The path is checked against the name the
        // saver recorded, because a generated name ends in random digits.
        ReportExportResult result;
    } cases[] = {
        {"not wanted at the start",
         {false},
         0,
         0,
         ReportExportResult(ReportExportStatus::cancelled, std::nullopt)},
        {"not wanted once rendered",
         {true, false},
         1,
         0,
         ReportExportResult(ReportExportStatus::cancelled, std::nullopt)},
        // The file is written by then and stays.
        {"not wanted once saved",
         {true, true, false},
         1,
         1,
         ReportExportResult(ReportExportStatus::cancelled, u"/documents/ParveloReports/x"_s)},
        {"wanted throughout",
         {true, true, true},
         1,
         1,
         ReportExportResult(ReportExportStatus::saved, u"/documents/ParveloReports/x"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto saver = std::make_shared<RecordingSaver>();
        FakePdfRenderer renderer;
        const ManualClock clock(kNow);
        const ReportExporter exporter(saver, renderer.callable(), clock);
        std::size_t asked = 0;
        const auto answers = c.answers;
        // at() throws when the exporter asks more often than there are answers, and the count
        // checked afterwards catches it asking less often.
        const ReportExportResult result = runTask(exporter.exportReport(
            snapshotOf(), ReportExportFormat::pdf, [&] { return answers.at(asked++); }));

        EXPECT_EQ(asked, c.answers.size());
        EXPECT_EQ(renderer.calls, c.renders);
        ASSERT_EQ(int(saver->names.size()), c.saves);
        EXPECT_EQ(result.status(), c.result.status());
        // A path is expected whenever a file was written, even if the export then counts as
        // cancelled, so the caller can still find that file.
        if (c.saves == 1) {
            EXPECT_EQ(result.path(), u"/documents/ParveloReports/"_s + saver->names[0]);
            EXPECT_EQ(saver->saved[0], QByteArray("%PDF-1.7 report"));
            EXPECT_TRUE(saver->names[0].endsWith(u".pdf"_s));
        } else {
            EXPECT_EQ(result.path(), std::nullopt);
        }
    }
}

// The bar counts the rows the renderer lays out, then moves without a measure while saving.
TEST(ReportExportTest, ProgressHearsTheRowsLaidOutThenTheSaving)
{
    for (const ReportExportFormat format : {ReportExportFormat::pdf, ReportExportFormat::csv}) {
        SCOPED_TRACE(reportExportExtension(format).toStdString());
        auto saver = std::make_shared<RecordingSaver>();
        FakePdfRenderer renderer;
        const ManualClock clock(kNow);
        const ReportExporter exporter(saver, renderer.callable(), clock);
        // The third number is how many saves had begun when the progress was heard. It proves that
        // the last report comes before the saver is called, not after.
        std::vector<std::tuple<int, int, std::size_t>> heard;
        runTask(exporter.exportReport(
            snapshotOf(), format, [] { return true; },
            [&](int done, int total) { heard.emplace_back(done, total, saver->names.size()); }));
        using Heard = std::vector<std::tuple<int, int, std::size_t>>;
        // With one row the PDF gives 0 of 1, 1 of 1 and then 0 of 0, where a total of zero stands
        // for progress without a measure. CSV gives only the last, as the renderer is not called.
        if (format == ReportExportFormat::pdf)
            EXPECT_EQ(heard, (Heard {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}}));
        else
            EXPECT_EQ(heard, (Heard {{0, 0, 0}}));
        EXPECT_EQ(saver->names.size(), 1u);
    }
}

TEST(ReportExportTest, ThePdfRenderersOwnRefusalReachesTheUserOthersBecomeThePreparationText)
{
    const struct
    {
        const char *name;
        // A ReportExportException already carries a text meant for the user and passes through
        // unchanged; any other type in the table is replaced by the preparation text.
        std::exception_ptr failure;
        bool atOnce;
        const char *message;
    } cases[] = {
        {"too large", std::make_exception_ptr(ReportExportException(QString::fromUtf8(kTooLarge))),
         false, kTooLarge},
        {"too large at once",
         std::make_exception_ptr(ReportExportException(QString::fromUtf8(kTooLarge))), true,
         kTooLarge},
        {"font load", std::make_exception_ptr(StateError(u"The print font could not be loaded."_s)),
         false, kNotPrepared},
        {"image encoding", std::make_exception_ptr(std::runtime_error("PNG")), false, kNotPrepared},
        {"fails at once", std::make_exception_ptr(std::runtime_error("layout")), true,
         kNotPrepared},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto saver = std::make_shared<RecordingSaver>();
        FakePdfRenderer renderer;
        renderer.failure = c.failure;
        renderer.failAtOnce = c.atOnce;
        const ManualClock clock(kNow);
        const ReportExporter exporter(saver, renderer.callable(), clock);
        EXPECT_EQ(thrownMessage<ReportExportException>([&] {
                      runTask(exporter.exportReport(snapshotOf(), ReportExportFormat::pdf,
                                                    [] { return true; }));
                  }),
                  c.message);
        // A failed rendering must end the export before the saver is reached.
        EXPECT_TRUE(saver->names.empty());
    }
}

TEST(ReportExportTest, EveryFailureOfTheSaverBecomesTheOneSavingText)
{
    // Unrelated exception types on purpose: the type and message of the saver's failure must not
    // show through.
    const std::exception_ptr failures[] = {
        std::make_exception_ptr(ArgumentError(u"Invalid report filename."_s)),
        std::make_exception_ptr(ReportFileError(u"Report already exists."_s)),
        std::make_exception_ptr(std::runtime_error("disk")),
    };
    for (const std::exception_ptr &failure : failures) {
        auto saver = std::make_shared<RecordingSaver>();
        saver->failure = failure;
        const ManualClock clock(kNow);
        const ReportExporter exporter(saver, nullptr, clock);
        EXPECT_EQ(thrownMessage<ReportExportException>([&] {
                      runTask(exporter.exportReport(snapshotOf(), ReportExportFormat::csv,
                                                    [] { return true; }));
                  }),
                  kNotSaved);
    }
}

// The first two put a file in the way of the new name, the next two spoil the folder, and the last
// two limit how far a file may grow: to nothing, or to 4096 bytes.
enum class Fault {
    existingFile,
    leftoverPart,
    noDocumentsFolder,
    reportsFolderIsAFile,
    diskFull,
    cutAfter4096Bytes
};

struct FaultCase
{
    // Also the last part of the generated test's name, by which the child process is told which
    // case to run.
    const char *name;
    Fault fault;
};

// The real saver, which first puts a file or a ".part" in the way of the first name it is given.
class CollidingSaver final : public ReportExportPlatform
{
public:
    // Without a value in inTheWay nothing blocks the save; with one, it is the suffix added to the
    // first file name. The real saver's callback captures this and reads _documents on each call,
    // so the object must stay at one address.
    CollidingSaver(QString documents, std::optional<QString> inTheWay)
        : _documents(std::move(documents))
        , _inTheWay(std::move(inTheWay))
        , _real([this] { return answerFolder(_documents); })
    { }

    std::vector<QString> names;

    QCoro::Task<QString> save(QString fileName, QByteArray bytes) override
    {
        names.push_back(fileName);
        // Only the first save meets an obstacle, which leaves the way clear for the retry.
        if (names.size() == 1 && _inTheWay) {
            QDir().mkpath(_documents + u"/ParveloReports"_s);
            QFile file(_documents + u"/ParveloReports/"_s + fileName + *_inTheWay);
            if (file.open(QIODevice::WriteOnly))
                file.write("in the way");
        }
        return _real.save(std::move(fileName), std::move(bytes));
    }

    // Mends the folder between two saves; the real saver picks up the new path the next time it
    // asks for the folder.
    void setDocuments(QString documents) { _documents = std::move(documents); }

private:
    QString _documents;
    std::optional<QString> _inTheWay;
    NativeReportExport _real;
};

class ReportExportFaultTest : public testing::TestWithParam<FaultCase>
{ };

// Every fault ends in the one saving text, leaves no ".part" of this export behind and keeps
// the report as it was, so that a retry at once saves it under a new name.
TEST_P(ReportExportFaultTest, AFailedSaveLeavesNoPartFileAndARetryGetsANewName)
{
    const FaultCase &c = GetParam();
    const bool cut = c.fault == Fault::diskFull || c.fault == Fault::cutAfter4096Bytes;
#ifdef Q_OS_UNIX
    const rlim_t limit = c.fault == Fault::diskFull ? 0 : 4096;
    // The variable only marks the child: its presence is tested, while the limit is worked out
    // again from the fault. The text "0" is not empty, so the diskFull child is recognised too.
    if (cut && qEnvironmentVariable("PARVELO_TEST_REPORT_FILE_LIMIT").isEmpty()) {
        // The limit holds for the whole process, so the export runs in a child of its own.
        QProcessEnvironment environment = test::childTestEnvironment();
        environment.insert(u"PARVELO_TEST_REPORT_FILE_LIMIT"_s, QString::number(limit));
        // The name is put together from the suite prefix, the fixture, the test and the case, so
        // renaming any of them has to be followed here.
        test::expectChildTestPasses(
            environment,
            u"Faults/ReportExportFaultTest.AFailedSaveLeavesNoPartFileAndARetryGetsANewName/"_s
                + QString::fromUtf8(c.name));
        return;
    }
#else
    if (cut)
        GTEST_SKIP() << "a file size limit is set through POSIX";
#endif

    QTemporaryDir root;
    const QString documents = root.path() + u"/Documents"_s;
    const QString reports = documents + u"/ParveloReports"_s;
    std::optional<QString> inTheWay;
    // A value with nothing to append, so the obstacle takes the final file name itself.
    if (c.fault == Fault::existingFile)
        inTheWay = QString();
    if (c.fault == Fault::leftoverPart)
        inTheWay = u".part"_s;
    auto saver = std::make_shared<CollidingSaver>(
        c.fault == Fault::noDocumentsFolder ? QString() : documents, inTheWay);
    // A plain file where the folder belongs keeps the saver from creating or entering it.
    if (c.fault == Fault::reportsFolderIsAFile) {
        QDir().mkpath(documents);
        QFile file(reports);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const ManualClock clock(kNow);
    const ReportExporter exporter(saver, nullptr, clock);
    // A report of about 160 kB, well past the 4096 bytes.
    std::vector<ReportRow> rows;
    for (int i = 1; i <= 1000; ++i) {
        rows.push_back(ReportRow::fromToken(
            QString::number(i), kDay,
            fields(
                {{u"status"_s, "completed"}, {u"tokenNumber"_s, i}, {u"customerName"_s, "गीता"}}),
            Value(150)));
    }
    const ReportSnapshot snapshot(u"owner-1"_s, ReportPeriod::day(kDay), std::move(rows), kNow,
                                  kNow, {});

#ifdef Q_OS_UNIX
    // Kept so that the limit can be put back before the checks and the retry, which has to write
    // the whole report.
    rlimit previous {};
    if (cut) {
        // Past the limit the kernel refuses the write with EFBIG; by default it also ends the
        // process with SIGXFSZ.
        std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, since an unprivileged
        // process could not raise it again.
        const rlimit lowered {limit, previous.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
#endif
    // The message is stored and compared later, because the file size limit should be lifted
    // before the test does anything else that may write.
    const auto failure = thrownMessage<ReportExportException>([&] {
        runTask(exporter.exportReport(snapshot, ReportExportFormat::csv, [] { return true; }));
    });
#ifdef Q_OS_UNIX
    if (cut) {
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    }
#endif
    EXPECT_EQ(failure, kNotSaved);
    ASSERT_EQ(saver->names.size(), 1u);
    const QString first = saver->names[0];
    // Hidden entries are listed too, so a leftover cannot escape notice by its name. A folder that
    // does not exist gives an empty list.
    const QStringList left = QDir(reports).entryList(QDir::Files | QDir::Hidden);
    if (inTheWay)
        EXPECT_EQ(left, QStringList {first + *inTheWay}); // what was in the way, untouched
    else
        EXPECT_EQ(left, QStringList());

    // The fault mended, the same report is saved at once under another name.
    if (c.fault == Fault::noDocumentsFolder)
        saver->setDocuments(documents);
    if (c.fault == Fault::reportsFolderIsAFile) {
        ASSERT_TRUE(QFile::remove(reports));
    }
    // The same exporter and snapshot are used again, which shows that the failure left neither of
    // them spoiled.
    const ReportExportResult retry
        = runTask(exporter.exportReport(snapshot, ReportExportFormat::csv, [] { return true; }));
    EXPECT_EQ(retry.status(), ReportExportStatus::saved);
    ASSERT_EQ(saver->names.size(), 2u);
    // The clock has not moved, so the difference comes from fresh random digits.
    EXPECT_NE(saver->names[1], first);
    EXPECT_EQ(retry.path(), QDir::toNativeSeparators(reports + u'/' + saver->names[1]));
}

// The prefix Faults is repeated in the name handed to the child process and has to match it.
INSTANTIATE_TEST_SUITE_P(Faults, ReportExportFaultTest,
                         testing::Values(FaultCase {"existingFile", Fault::existingFile},
                                         FaultCase {"leftoverPart", Fault::leftoverPart},
                                         FaultCase {"noDocumentsFolder", Fault::noDocumentsFolder},
                                         FaultCase {"reportsFolderIsAFile",
                                                    Fault::reportsFolderIsAFile},
                                         FaultCase {"diskFull", Fault::diskFull},
                                         FaultCase {"cutAfter4096Bytes", Fault::cutAfter4096Bytes}),
                         test::CaseName());

} // namespace
} // namespace parvelo::report_export_test
