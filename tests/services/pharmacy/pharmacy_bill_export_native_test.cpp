// The bill PDF writer over a temporary Documents folder: the names it takes, a session that ends
// at any step of a save, and names that are already taken, which it never touches.

#include "services/pharmacy/pharmacy_bill_export_native.h"

#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/documents_folder_inside.h"
#include "support/files/file_contents.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_export_native_test {
namespace {

using test::answerFolder;
using test::readAll;
using test::writeFile;

using test::runTask;
using test::thrownMessage;

const QString kName = u"Parvelo_Bill_Lab_ORD_7_1709613912345678.pdf"_s;
const QByteArray kPdf("%PDF-1.4 bill");

// The platform's Documents folder pointed into a temporary home that has none yet.
class BillWriterTest : public testing::Test
{
protected:
    QString documents() const { return _home.path() + u"/Documents"_s; }
    QString bills() const { return documents() + u"/ParveloBills"_s; }
    QString billPath(const QString &name) const { return bills() + u'/' + name; }

    // What the bills folder holds, by name; none when there is no folder.
    std::optional<QStringList> billFiles() const
    {
        if (!QFileInfo(bills()).isDir())
            return std::nullopt;
        return QDir(bills()).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::Dirs
                                           | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }

    QString save(const QString &name, const QByteArray &bytes)
    {
        const auto writer = createPharmacyBillExportPlatform();
        return runTask(writer->save(name, bytes, [] { return true; }));
    }

private:
    QTemporaryDir _home;
    test::DocumentsFolderInside _inside {_home.path()};
};

TEST_F(BillWriterTest, SavesIntoTheBillsFolderOfTheDocumentsFolderShownWithNativeSeparators)
{
    EXPECT_EQ(save(kName, kPdf), QDir::toNativeSeparators(billPath(kName)));
    EXPECT_EQ(readAll(billPath(kName)), kPdf);
    EXPECT_EQ(billFiles(), QStringList {kName});
}

struct StopCase
{
    const char *name;
    // The check of `isCurrent` that first answers false, from 1; none when it never does.
    int falseAt;
    // What the bills folder holds afterwards; none when it was never made.
    std::optional<QStringList> left;
};

class BillWriterStopTest : public BillWriterTest, public testing::WithParamInterface<StopCase>
{ };

// A session that ends at any step stops the save there with PrintRequestExpired; from the write
// on, the ".part" file it wrote goes with it.
TEST_P(BillWriterStopTest, ASessionThatEndsStopsTheSaveAtThatStep)
{
    const StopCase &c = GetParam();
    int asked = 0;
    const auto writer = createPharmacyBillExportPlatform();
    std::optional<QString> path;
    bool expired = false;
    try {
        path = runTask(writer->save(kName, kPdf, [&] { return ++asked != c.falseAt; }));
    } catch (const PrintRequestExpired &) {
        expired = true;
    }

    EXPECT_EQ(billFiles(), c.left);
    if (c.falseAt > 0) {
        EXPECT_TRUE(expired);
        EXPECT_EQ(asked, c.falseAt); // nothing asked, and nothing done, after the first false
        EXPECT_FALSE(path);
    } else {
        EXPECT_FALSE(expired);
        EXPECT_EQ(asked, 6);
        EXPECT_EQ(path, QDir::toNativeSeparators(billPath(kName)));
        EXPECT_EQ(readAll(billPath(kName)), kPdf);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, BillWriterStopTest,
                         testing::Values(StopCase {"onEntry", 1, std::nullopt},
                                         StopCase {"afterTheDocumentsLookup", 2, std::nullopt},
                                         StopCase {"afterTheFolderIsMade", 3, QStringList()},
                                         StopCase {"afterTheNameIsFoundFree", 4, QStringList()},
                                         StopCase {"afterThePartFileIsWritten", 5, QStringList()},
                                         StopCase {"afterTheNameIsCheckedAgain", 6, QStringList()},
                                         StopCase {"never", 0, QStringList {kName}}),
                         test::CaseName());

struct NameCase
{
    const char *name;
    QString fileName;
    bool accepted;
};

class BillWriterNameTest : public BillWriterTest, public testing::WithParamInterface<NameCase>
{ };

// A refused name is refused before the Documents folder is looked up or any folder made.
TEST_P(BillWriterNameTest, TakesOnlyTheBillNameForm)
{
    const NameCase &c = GetParam();
    int lookups = 0;
    NativePharmacyBillExport writer([&]() {
        ++lookups;
        return answerFolder(documents());
    });
    const auto refusal = thrownMessage<ArgumentError>(
        [&] { runTask(writer.save(c.fileName, kPdf, [] { return true; })); });
    if (c.accepted) {
        EXPECT_EQ(refusal, test::kNothingThrown);
        EXPECT_EQ(billFiles(), QStringList {c.fileName});
    } else {
        EXPECT_EQ(refusal, "Invalid bill filename.");
        EXPECT_EQ(lookups, 0);
        EXPECT_FALSE(QFileInfo::exists(documents()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BillWriterNameTest,
    testing::Values(NameCase {"labBill", kName, true},
                    NameCase {"pharmacyBill", u"Parvelo_Bill_Store-12_a.pdf"_s, true},
                    NameCase {"oneCharacter", u"Parvelo_Bill_x.pdf"_s, true},
                    NameCase {"nothingBetween", u"Parvelo_Bill_.pdf"_s, false},
                    NameCase {"otherPrefix", u"Parvelo_Report_x.pdf"_s, false},
                    NameCase {"noPrefix", u"Bill_x.pdf"_s, false},
                    NameCase {"lowerCasePrefix", u"parvelo_bill_x.pdf"_s, false},
                    NameCase {"upperCaseExtension", u"Parvelo_Bill_x.PDF"_s, false},
                    NameCase {"otherExtension", u"Parvelo_Bill_x.csv"_s, false},
                    NameCase {"partFile", u"Parvelo_Bill_x.pdf.part"_s, false},
                    NameCase {"space", u"Parvelo_Bill_a b.pdf"_s, false},
                    NameCase {"dotBeforeExtension", u"Parvelo_Bill_a.b.pdf"_s, false},
                    NameCase {"subFolder", u"Parvelo_Bill_a/b.pdf"_s, false},
                    NameCase {"parentFolder", u"Parvelo_Bill_../../a.pdf"_s, false},
                    NameCase {"backslash", u"Parvelo_Bill_a\\b.pdf"_s, false},
                    NameCase {"trailingLineBreak", u"Parvelo_Bill_a.pdf\n"_s, false},
                    NameCase {"devanagari", u"Parvelo_Bill_बिल.pdf"_s, false}),
    test::CaseName());

struct LabNameCase
{
    const char *name;
    QString billId;
    QString fileName;
};

class LabBillFileNameTest : public BillWriterTest, public testing::WithParamInterface<LabNameCase>
{ };

// Whatever the bill id holds, the lab bill's name passes the writer's rule.
TEST_P(LabBillFileNameTest, ReplacesEveryCharacterOutsideTheRuleAndIsSaved)
{
    const LabNameCase &c = GetParam();
    const QString name = labBillFileName(c.billId, Timestamp::fromMicros(1709613912345678));
    EXPECT_EQ(name, c.fileName);
    EXPECT_EQ(save(name, kPdf), QDir::toNativeSeparators(billPath(name)));
}

INSTANTIATE_TEST_SUITE_P(
    Ids, LabBillFileNameTest,
    testing::Values(
        LabNameCase {"plain", u"aB3_x-9"_s, u"Parvelo_Bill_Lab_aB3_x-9_1709613912345678.pdf"_s},
        LabNameCase {"slashAndBlank", u"ORD/2024 7"_s,
                     u"Parvelo_Bill_Lab_ORD_2024_7_1709613912345678.pdf"_s},
        LabNameCase {"dotsAndLineBreak", u"../a.b\n"_s,
                     u"Parvelo_Bill_Lab____a_b__1709613912345678.pdf"_s},
        LabNameCase {"devanagari", u"बि"_s, u"Parvelo_Bill_Lab____1709613912345678.pdf"_s}),
    test::CaseName());

// A taken name is refused with the writer's own error and whatever holds it stays as it was.
TEST_F(BillWriterTest, NeverTouchesAFileOrALeftoverPartFileOfTheSameName)
{
    ASSERT_TRUE(QDir().mkpath(bills()));
    writeFile(billPath(kName), "earlier bill");
    const QString otherName = u"Parvelo_Bill_Lab_ORD_8_1.pdf"_s;
    writeFile(billPath(otherName + u".part"_s), "another save's part");

    EXPECT_EQ(thrownMessage<BillExportExists>([&] { save(kName, kPdf); }),
              "Bill export already exists.");
    EXPECT_EQ(thrownMessage<BillExportExists>([&] { save(otherName, kPdf); }),
              "Bill export already exists.");

    EXPECT_EQ(readAll(billPath(kName)), "earlier bill");
    EXPECT_EQ(readAll(billPath(otherName + u".part"_s)), "another save's part");
    EXPECT_EQ(billFiles(), (QStringList {kName, otherName + u".part"_s}));
}

TEST_F(BillWriterTest, ADocumentsFolderThatCannotBeFoundOrHoldTheBillsFolderFails)
{
    const QString relative = u"Documents"_s;
    for (const QString &lookedUp : {QString(), relative}) {
        NativePharmacyBillExport writer([lookedUp] { return answerFolder(lookedUp); });
        EXPECT_EQ(thrownMessage<BillFileError>(
                      [&] { runTask(writer.save(kName, kPdf, [] { return true; })); }),
                  "The Documents folder could not be found.");
    }
    ASSERT_TRUE(QDir().mkpath(documents()));
    writeFile(bills(), "not a folder");
    EXPECT_EQ(thrownMessage<BillFileError>([&] { save(kName, kPdf); }),
              "The bills folder could not be created.");
    EXPECT_EQ(readAll(bills()), "not a folder");
}

} // namespace
} // namespace parvelo::pharmacy_bill_export_native_test
