// The report file saver over a temporary Documents folder: the names it takes, and the names and
// folders it refuses without touching what is there. A disk that fills up while the file is
// written is tried through the exporter (report_export_test).

#include "services/reports/report_export_native.h"

#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/files/file_contents.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::report_export_native_test {
namespace {

using test::answerFolder;
using test::readAll;
using test::writeFile;

using test::runTask;
using test::thrownMessage;

const QString kName
    = u"Parvelo_Report_2024-03-05_2024-03-05_1709613912345678_0f1e2d3c4b5a6978.csv"_s;

// A Documents folder that does not exist yet, inside a temporary folder, and a saver bound to
// it that counts how often it was asked for the folder.
class ReportSaverTest : public testing::Test
{
protected:
    QString documents() const { return _root.path() + u"/home/Documents"_s; }
    QString reports() const { return documents() + u"/ParveloReports"_s; }
    QString reportPath(const QString &name) const { return reports() + u'/' + name; }

    NativeReportExport saverAt(const QString &folder)
    {
        return NativeReportExport([this, folder] {
            ++lookups;
            return answerFolder(folder);
        });
    }
    NativeReportExport saver() { return saverAt(documents()); }

    QString save(const QString &name, const QByteArray &bytes)
    {
        NativeReportExport native = saver();
        return runTask(native.save(name, bytes));
    }

    // What the reports folder holds, by name.
    QStringList reportFiles() const
    {
        return QDir(reports()).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::Dirs
                                             | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }

    int lookups = 0;

private:
    QTemporaryDir _root;
};

TEST_F(ReportSaverTest, WritesTheFileIntoTheReportsFolderItCreatesAndLeavesNoPartFile)
{
    const QByteArray bytes("\xEF\xBB\xBF\"Clinic report\",\"2024-03-05\"\r\n");
    const QString path = save(kName, bytes);

    EXPECT_EQ(path, QDir::toNativeSeparators(reportPath(kName)));
    EXPECT_EQ(readAll(reportPath(kName)), bytes);
    EXPECT_EQ(reportFiles(), QStringList {kName});

    // The folder is there now; a second report goes beside the first.
    const QString pdf = u"Parvelo_Report_x.pdf"_s;
    EXPECT_EQ(save(pdf, QByteArray("%PDF-1.4")), QDir::toNativeSeparators(reportPath(pdf)));
    EXPECT_EQ(reportFiles(), (QStringList {kName, pdf}));
}

TEST_F(ReportSaverTest, AnEmptyReportIsStillAFile)
{
    save(kName, QByteArray());
    EXPECT_TRUE(QFileInfo(reportPath(kName)).isFile());
    EXPECT_EQ(reportFiles(), QStringList {kName});
}

struct NameCase
{
    const char *name;
    QString fileName;
    bool accepted;
};

class ReportSaverNameTest : public ReportSaverTest, public testing::WithParamInterface<NameCase>
{ };

// A refused name is refused before the Documents folder is even looked up.
TEST_P(ReportSaverNameTest, TakesOnlyTheReportNameForm)
{
    const NameCase &c = GetParam();
    NativeReportExport native = saver();
    const auto refusal = thrownMessage<ArgumentError>(
        [&] { runTask(native.save(c.fileName, QByteArray("bytes"))); });
    if (c.accepted) {
        EXPECT_EQ(refusal, test::kNothingThrown);
        EXPECT_EQ(reportFiles(), QStringList {c.fileName});
    } else {
        EXPECT_EQ(refusal, "Invalid report filename.");
        EXPECT_EQ(lookups, 0);
        EXPECT_FALSE(QFileInfo::exists(documents()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReportSaverNameTest,
    testing::Values(NameCase {"csv", kName, true},
                    NameCase {"pdf", u"Parvelo_Report_2024-03-01_2024-03-31_1_00.pdf"_s, true},
                    NameCase {"oneDash", u"Parvelo_Report_-.csv"_s, true},
                    NameCase {"space", u"Parvelo_Report_a b.csv"_s, false},
                    NameCase {"dotBeforeExtension", u"Parvelo_Report_a.b.csv"_s, false},
                    NameCase {"upperCaseExtension", u"Parvelo_Report_a.CSV"_s, false},
                    NameCase {"otherPrefix", u"Report_a.csv"_s, false},
                    NameCase {"lowerCasePrefix", u"parvelo_report_a.csv"_s, false},
                    NameCase {"nothingBetween", u"Parvelo_Report_.csv"_s, false},
                    NameCase {"otherExtension", u"Parvelo_Report_a.txt"_s, false},
                    NameCase {"partFile", u"Parvelo_Report_a.csv.part"_s, false},
                    NameCase {"trailingLineBreak", u"Parvelo_Report_a.csv\n"_s, false},
                    NameCase {"parentFolder", u"Parvelo_Report_../../a.csv"_s, false},
                    NameCase {"subFolder", u"Parvelo_Report_a/b.csv"_s, false},
                    NameCase {"backslash", u"Parvelo_Report_a\\b.csv"_s, false},
                    NameCase {"devanagari", u"Parvelo_Report_रिपोर्ट.csv"_s, false},
                    NameCase {"fullWidthDigit", u"Parvelo_Report_\uFF11.csv"_s, false}),
    test::CaseName());

// A taken name is refused and whatever holds it stays exactly as it was.
TEST_F(ReportSaverTest, NeverReplacesTheFileOrAPartFileOfTheSameName)
{
    ASSERT_TRUE(QDir().mkpath(reports()));
    writeFile(reportPath(kName), "earlier report");
    const QString otherName = u"Parvelo_Report_b.pdf"_s;
    writeFile(reportPath(otherName + u".part"_s), "another save's part");

    EXPECT_EQ(thrownMessage<ReportFileError>([&] { save(kName, "new"); }),
              "Report already exists.");
    EXPECT_EQ(thrownMessage<ReportFileError>([&] { save(otherName, "new"); }),
              "Report already exists.");

    EXPECT_EQ(readAll(reportPath(kName)), "earlier report");
    EXPECT_EQ(readAll(reportPath(otherName + u".part"_s)), "another save's part");
    EXPECT_EQ(reportFiles(), (QStringList {kName, otherName + u".part"_s}));
}

#ifdef Q_OS_UNIX
// A link in the place of the ".part" file would have the report written wherever it points.
TEST_F(ReportSaverTest, ALinkInThePlaceOfThePartFileIsTakenNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(reports()));
    const QString target = documents() + u"/elsewhere.txt"_s;
    ASSERT_TRUE(QFile::link(target, reportPath(kName + u".part"_s)));

    EXPECT_EQ(thrownMessage<ReportFileError>([&] { save(kName, "new"); }),
              "Report already exists.");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(reportPath(kName)));
}
#endif

struct FolderCase
{
    const char *name;
    // The Documents folder that the lookup gives, from the test's own Documents folder.
    QString (*documents)(const QString &own);
    // Makes the folder fail; none when the lookup alone does.
    void (*prepare)(const QString &own);
};

class ReportSaverFolderTest : public ReportSaverTest, public testing::WithParamInterface<FolderCase>
{ };

TEST_P(ReportSaverFolderTest, AFolderThatCannotTakeTheFileFailsAndLeavesNothing)
{
    const FolderCase &c = GetParam();
    if (c.prepare)
        c.prepare(documents());
    NativeReportExport native = saverAt(c.documents(documents()));

    EXPECT_TRUE(test::thrownBy<ReportFileError>([&] { runTask(native.save(kName, "bytes")); }));
    EXPECT_FALSE(QFileInfo::exists(reportPath(kName)));
    EXPECT_FALSE(QFileInfo::exists(reportPath(kName + u".part"_s)));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ReportSaverFolderTest,
    testing::Values(FolderCase {"noDocumentsFolder", [](const QString &) { return QString(); },
                                nullptr},
                    FolderCase {"relativeDocumentsFolder",
                                [](const QString &) { return u"Documents"_s; }, nullptr},
                    FolderCase {"reportsFolderIsAFile", [](const QString &own) { return own; },
                                [](const QString &own) {
                                    QDir().mkpath(own);
                                    writeFile(own + u"/ParveloReports"_s, "not a folder");
                                }},
                    FolderCase {"documentsFolderIsAFile", [](const QString &own) { return own; },
                                [](const QString &own) {
                                    QDir().mkpath(QFileInfo(own).path());
                                    writeFile(own, "not a folder");
                                }}),
    test::CaseName());

} // namespace
} // namespace parvelo::report_export_native_test
