// The customer's receipts file over a temporary data folder: the file's form, the merge of a
// save into what is on file, saves in a row, damaged files that are never overwritten, a
// ".pending" file left by a stopped save, and a disk that takes no more bytes.

#include "services/customer/customer_receipt_storage_native.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/child_test_run.h"
#include "support/files/file_contents.h"
#include "support/thrown_message.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace parvelo::customer_receipt_storage_native_test {
namespace {

using test::readAll;
using test::runTask;
using test::thrownMessage;
using test::writeFile;
using Receipts = QList<CustomerBookingReceipt>;

// Both uids contain the word "customer", so the two-account test can look for that one word to
// find either uid in a file's name or content.
const QString kUid = u"customer-uid-1"_s;
const QString kOtherUid = u"customer-uid-2"_s;

// The defaults give a receipt of kUid, so most tests name just the business, day and token. The
// key is built from those: b1 on 2024-02-03 with token 7 has the key "b1_2024-02-03/7". The
// business name is not part of it.
CustomerBookingReceipt receipt(const QString &businessId, QDate date, qint64 tokenNumber,
                               const QString &businessName = u"Clinic"_s, const QString &uid = kUid)
{
    return CustomerBookingReceipt(uid, businessId, businessName, date, tokenNumber);
}

// `count` receipts of business b1, one a day back from `newest`, token numbers from `firstToken`.
Receipts dailyReceipts(int count, QDate newest, qint64 firstToken = 1)
{
    // Dates fall while token numbers rise: 3 receipts from 30 June give 30 June with token 1, 29
    // June with token 2 and 28 June with token 3. The list is therefore already newest first, and
    // its keys can be compared with a loaded list as they stand.
    Receipts receipts;
    for (int i = 0; i < count; ++i)
        receipts.append(receipt(u"b1"_s, newest.addDays(-i), firstToken + i));
    return receipts;
}

// Keeps the order of the list, so one comparison of keys checks both which receipts are there and
// how they are sorted.
QStringList keysOf(const Receipts &receipts)
{
    QStringList keys;
    for (const CustomerBookingReceipt &r : receipts)
        keys.append(r.key());
    return keys;
}

// Works out the expected file name apart from the storage's own code. The result is 64 lower-case
// hex digits of the hash of the uid's UTF-8 bytes.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The receipts folder injected two levels below a temporary data folder that has neither yet.
class ReceiptsFileTest : public testing::Test
{
protected:
    QString folder() const { return _data.path() + u"/app/customer_receipts"_s; }
    // Built without NativeCustomerReceiptStorage::filePath(), so the first-save test can hold the
    // two against each other.
    QString pathOf(const QString &uid) const
    {
        return folder() + u'/' + sha256Hex(uid) + u".json"_s;
    }

    // What the receipts folder holds, by name.
    QStringList folderFiles() const
    {
        // Hidden files, system files and directories are listed too, so that a leftover of any
        // kind breaks the comparisons. A folder that does not exist also lists as empty, so tests
        // that care about the folder itself check it separately.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs
                                            | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

    // Runs the load to its end before returning. An error of the storage comes out as an exception
    // here, which is what the thrownMessage() checks rely on.
    Receipts load(const QString &uid = kUid) { return runTask(_storage.load(uid)); }
    void save(const Receipts &receipts, const QString &uid = kUid)
    {
        runTask(_storage.save(uid, receipts));
    }
    // Puts bytes on file without going through the storage, so the folder has to be made here
    // first. A failed assertion leaves only this helper, not the test that called it.
    void putFile(const QByteArray &bytes, const QString &uid = kUid)
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        writeFile(pathOf(uid), bytes);
    }

    // For tests that start a save without waiting for it, which save() cannot do. The member is
    // private, and each test body is a class derived from the fixture.
    NativeCustomerReceiptStorage &storage() { return _storage; }

private:
    // Must stay declared before _storage: the initialiser of _storage calls folder(), which reads
    // the path of _data. Destruction runs the other way round, so the storage goes before its
    // folder is removed.
    QTemporaryDir _data;
    NativeCustomerReceiptStorage _storage {folder()};
};

TEST_F(ReceiptsFileTest, AFirstSaveMakesTheFolderAndWritesTheGivenReceiptsNewestFirst)
{
    ASSERT_FALSE(QFileInfo::exists(folder()));
    // Given out of order on purpose: 3 February token 7, 5 February token 1, 3 February token 12.
    // The file must hold 5 February first, then token 12 before token 7, because the higher token
    // number comes first within a day.
    save({receipt(u"b1"_s, QDate(2024, 2, 3), 7, u"क्लिनिक \"A\""_s),
          receipt(u"b2"_s, QDate(2024, 2, 5), 1, QString()),
          receipt(u"b1"_s, QDate(2024, 2, 3), 12)});

    EXPECT_EQ(folderFiles(), QStringList {sha256Hex(kUid) + u".json"_s});
    // filePath() answers with the platform's own separators, so the expected path is converted
    // before the comparison.
    EXPECT_EQ(NativeCustomerReceiptStorage::filePath(folder(), kUid),
              QDir::toNativeSeparators(pathOf(kUid)));
    // The whole text is compared, which fixes the order of the fields, the absence of spaces, the
    // escaped quotes and the Hindi letters written as plain UTF-8. The owner's uid does not appear
    // in it.
    EXPECT_EQ(
        QString::fromUtf8(readAll(pathOf(kUid))),
        uR"({"version":1,"receipts":[)"
        uR"({"queueId":"b2_2024-02-05","clinicName":"","date":"2024-02-05","tokenNumber":1},)"
        uR"({"queueId":"b1_2024-02-03","clinicName":"Clinic","date":"2024-02-03","tokenNumber":12},)"
        uR"({"queueId":"b1_2024-02-03","clinicName":"क्लिनिक \"A\"","date":"2024-02-03","tokenNumber":7}]})"_s);

    const Receipts loaded = load();
    EXPECT_EQ(keysOf(loaded),
              (QStringList {u"b2_2024-02-05/1"_s, u"b1_2024-02-03/12"_s, u"b1_2024-02-03/7"_s}));
    ASSERT_EQ(loaded.size(), 3);
    // The uid is not in the file, so the owner comes from the uid the load was asked for. The
    // business id is recovered from the queueId.
    EXPECT_EQ(loaded[2].ownerUid(), kUid);
    EXPECT_EQ(loaded[2].businessId(), u"b1"_s);
    EXPECT_EQ(loaded[2].businessName(), u"क्लिनिक \"A\""_s);
    // A null QString equals an empty one, so this accepts either form of the empty name.
    EXPECT_EQ(loaded[0].businessName(), QString());
}

TEST_F(ReceiptsFileTest, NoFileLoadsAsNothingAndStillMakesTheFolder)
{
    // A load makes the folder as well, so a missing file is an empty list and not an error.
    EXPECT_TRUE(load().isEmpty());
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(folderFiles(), QStringList());
}

// The lists are functions, called in the test body. onFile is called twice there, so it has to
// give the same list each time.
struct MergeCase
{
    const char *name;
    std::function<Receipts()> onFile;
    std::function<Receipts()> given;
    // The keys the file holds afterwards, in order.
    std::function<QStringList()> expected;
};

class ReceiptsMergeTest : public ReceiptsFileTest, public testing::WithParamInterface<MergeCase>
{ };

TEST_P(ReceiptsMergeTest, TheFileKeepsTheNewestTwoHundredOfBoth)
{
    const MergeCase &c = GetParam();
    // With nothing on file the first save is left out altogether, so the given list meets a
    // missing file and not one with an empty list.
    if (!c.onFile().isEmpty())
        save(c.onFile());
    save(c.given());
    EXPECT_EQ(keysOf(load()), c.expected());
}

const QDate kDay(2025, 6, 30);

INSTANTIATE_TEST_SUITE_P(
    Merges, ReceiptsMergeTest,
    testing::Values(
        MergeCase {"nothingOnFile", [] { return Receipts(); },
                   [] { return dailyReceipts(3, kDay); },
                   [] { return keysOf(dailyReceipts(3, kDay)); }},
        MergeCase {"allAlreadyOnFile", [] { return dailyReceipts(5, kDay); },
                   [] { return dailyReceipts(5, kDay); },
                   [] { return keysOf(dailyReceipts(5, kDay)); }},
        // 150 a day apart on file, then 100 newer ones: the 100 and the newest 100 on file.
        MergeCase {"150OnFileAnd100Newer", [] { return dailyReceipts(150, kDay); },
                   [] { return dailyReceipts(100, kDay.addDays(100), 1000); },
                   [] {
                       // The newer receipts run from 100 days after kDay back to the day after it,
                       // so they join the ones on file without sharing a day. Of 250 receipts the
                       // 50 oldest on file drop out.
                       return keysOf(dailyReceipts(100, kDay.addDays(100), 1000))
                           + keysOf(dailyReceipts(100, kDay));
                   }},
        // 150 tokens of one day on file and 100 more of the same day: the 200 highest numbers.
        MergeCase {"250OfOneDayKeepTheHighestTokens",
                   [] {
                       // The even numbers 2 to 300 are on file.
                       Receipts r;
                       for (int n = 1; n <= 150; ++n)
                           r.append(receipt(u"b1"_s, kDay, n * 2));
                       return r;
                   },
                   [] {
                       // The odd numbers 1 to 199 are given, so no key is shared and the two lists
                       // interleave below 200.
                       Receipts r;
                       for (int n = 0; n < 100; ++n)
                           r.append(receipt(u"b1"_s, kDay, n * 2 + 1));
                       return r;
                   },
                   [] {
                       // Counts down from 300 and skips the odd numbers above 200, which nobody
                       // has. That gives 51 even numbers from 300 to 200, then all 149 numbers
                       // from 199 down to 51, which makes 200. Tokens 50 and below are dropped,
                       // whichever list they came from.
                       QStringList keys;
                       for (int n = 300; keys.size() < 200; --n)
                           if (n % 2 == 0 || n < 200)
                               keys.append(u"b1_2025-06-30/%1"_s.arg(n));
                       return keys;
                   }},
        MergeCase {"200Over200Newer", [] { return dailyReceipts(200, kDay); },
                   [] { return dailyReceipts(200, kDay.addDays(200), 500); },
                   [] { return keysOf(dailyReceipts(200, kDay.addDays(200), 500)); }},
        MergeCase {"200Over200Older", [] { return dailyReceipts(200, kDay); },
                   [] { return dailyReceipts(200, kDay.addDays(-200), 500); },
                   [] { return keysOf(dailyReceipts(200, kDay)); }}),
    test::CaseName());

TEST_F(ReceiptsFileTest, AGivenReceiptReplacesTheOneOnFileWithItsKey)
{
    // Both saves give token 4 of the same day, so the keys are equal though the names differ.
    // Token 3 is missing from the second save and must survive it.
    save({receipt(u"b1"_s, kDay, 4, u"Old name"_s), receipt(u"b1"_s, kDay, 3, u"Kept"_s)});
    save({receipt(u"b1"_s, kDay, 4, u"New name"_s)});
    const Receipts loaded = load();
    ASSERT_EQ(keysOf(loaded), (QStringList {u"b1_2025-06-30/4"_s, u"b1_2025-06-30/3"_s}));
    EXPECT_EQ(loaded[0].businessName(), u"New name"_s);
    EXPECT_EQ(loaded[1].businessName(), u"Kept"_s);
}

// Two saves asked for one right after the other, neither awaited before the other starts: the
// second merges into what the first wrote, and wins where both give one key.
TEST_F(ReceiptsFileTest, TwoSavesInARowKeepTheReceiptsOfBoth)
{
    // Token 2 is given by both saves under different names, while tokens 1 and 9 belong to one
    // save each. Had either save worked from the file as it was before the other, a token would be
    // lost.
    auto first = test::startTask(
        storage().save(kUid, {receipt(u"b1"_s, kDay, 1), receipt(u"b1"_s, kDay, 2, u"First"_s)}));
    auto second = test::startTask(
        storage().save(kUid, {receipt(u"b2"_s, kDay, 9), receipt(u"b1"_s, kDay, 2, u"Second"_s)}));
    ASSERT_TRUE(test::waitUntil([&] { return first->done() && second->done(); }));
    first->result();
    second->result();

    const Receipts loaded = load();
    EXPECT_EQ(keysOf(loaded),
              (QStringList {u"b2_2025-06-30/9"_s, u"b1_2025-06-30/2"_s, u"b1_2025-06-30/1"_s}));
    ASSERT_EQ(loaded.size(), 3);
    // The later request wins the shared key, which shows that the saves took effect in the order
    // they were asked for.
    EXPECT_EQ(loaded[1].businessName(), u"Second"_s);
    EXPECT_EQ(folderFiles(), QStringList {sha256Hex(kUid) + u".json"_s});
}

// The storage a save was asked of may go at once (the dashboard closes): the save still ends.
TEST_F(ReceiptsFileTest, ASaveOutlivesTheStorageItWasAskedOf)
{
    std::unique_ptr<CustomerReceiptStorage> shortLived = createCustomerReceiptStorage(folder());
    auto saving = test::startTask(shortLived->save(kUid, {receipt(u"b1"_s, kDay, 1)}));
    // Destroys the storage object while the task is still held. The load below goes through the
    // fixture's own storage over the same folder.
    shortLived.reset();
    ASSERT_TRUE(test::waitUntil([&] { return saving->done(); }));
    saving->result();
    EXPECT_EQ(keysOf(load()), QStringList {u"b1_2025-06-30/1"_s});
}

TEST_F(ReceiptsFileTest, TwoAccountsHaveTwoFilesThatDoNotNameThem)
{
    save({receipt(u"b1"_s, kDay, 1)});
    save({receipt(u"b1"_s, kDay, 2, u"Clinic"_s, kOtherUid)}, kOtherUid);

    const QStringList files = folderFiles();
    ASSERT_EQ(files.size(), 2);
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        // 64 hex digits and the 5 characters of ".json".
        EXPECT_EQ(name.size(), 64 + 5);
        EXPECT_FALSE(name.contains(u"customer"_s));
        EXPECT_FALSE(readAll(folder() + u'/' + name).contains("customer"));
    }
    EXPECT_EQ(keysOf(load()), QStringList {u"b1_2025-06-30/1"_s});
    // Each account sees just its own receipt, and the owner is again the uid that was asked for.
    const Receipts other = load(kOtherUid);
    EXPECT_EQ(keysOf(other), QStringList {u"b1_2025-06-30/2"_s});
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].ownerUid(), kOtherUid);
}

struct RefusedSaveCase
{
    const char *name;
    QString uid;
    std::function<Receipts()> receipts;
    QString message;
};

// Each case runs on a fresh fixture, so the receipts folder does not exist before the refused
// save.
class RefusedSaveTest : public ReceiptsFileTest, public testing::WithParamInterface<RefusedSaveCase>
{ };

// A save refused at once touches nothing: not even the folder is made.
TEST_P(RefusedSaveTest, IsAStateErrorAndTouchesNothing)
{
    const RefusedSaveCase &c = GetParam();
    EXPECT_EQ(thrownMessage<StateError>([&] { save(c.receipts(), c.uid); }), c.message);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

const QString kNotThisAccount = u"Saved bookings do not match the signed-in account."_s;

// The limit of 200 works in two ways: a single save that gives 201 receipts is refused whole,
// while a merge that comes to more is trimmed. One receipt of another account is likewise enough
// to refuse the whole list, even next to a good one.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedSaveTest,
    testing::Values(
        RefusedSaveCase {"emptyUid", QString(), [] { return Receipts(); },
                         u"Sign in to view device bookings."_s},
        RefusedSaveCase {"201Receipts", kUid, [] { return dailyReceipts(201, kDay); },
                         kNotThisAccount},
        RefusedSaveCase {"anotherAccountsReceipt", kUid,
                         [] {
                             return Receipts {receipt(u"b1"_s, kDay, 1),
                                              receipt(u"b1"_s, kDay, 2, u"C"_s, kOtherUid)};
                         },
                         kNotThisAccount},
        RefusedSaveCase {"invalidTokenNumber", kUid,
                         [] { return Receipts {receipt(u"b1"_s, kDay, 0)}; }, kNotThisAccount},
        RefusedSaveCase {"businessIdWithSlash", kUid,
                         [] { return Receipts {receipt(u"b/1"_s, kDay, 1)}; }, kNotThisAccount}),
    test::CaseName());

TEST_F(ReceiptsFileTest, AnEmptyUidLoadsNothing)
{
    // Unlike a load that merely finds no file, this one is refused before the folder is made.
    EXPECT_EQ(thrownMessage<StateError>([&] { load(QString()); }),
              "Sign in to view device bookings.");
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

// The damaged cases change this text by byte replacement, which does nothing if the searched text
// is not found. The spelling and spacing here must therefore match what they search for.
const QByteArray kEntry
    = R"({"queueId":"b1_2024-02-03","clinicName":"C","date":"2024-02-03","tokenNumber":1})";

// The version is pasted in as raw JSON, so a case can pass 1.0 or a quoted "1" and get that very
// token in the file.
QByteArray fileOf(const QByteArray &entries, const QByteArray &version = "1")
{
    return R"({"version":)" + version + R"(,"receipts":[)" + entries + "]}";
}

QByteArray entries(int count)
{
    QByteArrayList list;
    // Each entry is a copy of kEntry with its own token number, 1 to count, so no two share a key.
    // The count of 201 is then the one thing wrong with the case that uses it.
    for (int i = 1; i <= count; ++i)
        list.append(QByteArray(kEntry).replace(
            R"("tokenNumber":1)", QByteArray(R"("tokenNumber":)" + QByteArray::number(i))));
    return list.join(',');
}

struct DamagedCase
{
    const char *name;
    QByteArray bytes;
    // None: the JSON reader's own message.
    std::optional<QString> message;
};

class DamagedFileTest : public ReceiptsFileTest, public testing::WithParamInterface<DamagedCase>
{ };

// A file that cannot be read fails the load and every later save, and stays byte for byte.
TEST_P(DamagedFileTest, FailsTheLoadAndEverySaveAndIsNeverOverwritten)
{
    const DamagedCase &c = GetParam();
    putFile(c.bytes);
    QString expected;
    // Without a message in the case, the expected one is taken from decodeJson() on the same
    // bytes, so the test does not depend on the reader's wording. FAIL() ends the test if the
    // bytes turn out to be readable.
    if (c.message) {
        expected = *c.message;
    } else {
        try {
            decodeJson(c.bytes);
            FAIL() << "the case's bytes are JSON";
        } catch (const FormatError &error) {
            expected = error.message();
        }
    }

    EXPECT_EQ(thrownMessage<FormatError>([&] { load(); }), expected);
    // The second attempt shows that the first failed save did not remove or replace the damaged
    // file. Had it done so, this save would succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(thrownMessage<FormatError>([&] { save({receipt(u"b9"_s, kDay, 1)}); }), expected);
    }
    EXPECT_EQ(readAll(pathOf(kUid)), c.bytes);
    EXPECT_EQ(folderFiles(), QStringList {sha256Hex(kUid) + u".json"_s});
}

const QString kUnreadable = u"Saved bookings could not be read."_s;
const QString kInvalid = u"Invalid saved booking."_s;
const QString kInvalidDate = u"Invalid saved booking date."_s;
const QString kTooLarge = u"Saved bookings exceed the storage limit."_s;

// Each file is refused as a whole: two good entries followed by a 7 still fail the load. In the
// case without leading zeros the queueId and the date agree, so only the form of the date is at
// fault. The last case is padded with spaces, which JSON allows, so its 262145 bytes are the sole
// reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    testing::Values(
        DamagedCase {"notJson", R"({"version":1,"receipts":[)", std::nullopt},
        DamagedCase {"empty", "", std::nullopt}, DamagedCase {"notAnObject", "[]", kUnreadable},
        DamagedCase {"version2", fileOf(kEntry, "2"), kUnreadable},
        DamagedCase {"versionAsDouble", fileOf(kEntry, "1.0"), kUnreadable},
        DamagedCase {"versionAsText", fileOf(kEntry, R"("1")"), kUnreadable},
        DamagedCase {"noReceipts", R"({"version":1})", kUnreadable},
        DamagedCase {"receiptsNotAList", R"({"version":1,"receipts":{}})", kUnreadable},
        DamagedCase {"201Receipts", fileOf(entries(201)), kUnreadable},
        DamagedCase {"entryNotAnObject", fileOf(entries(2) + ",7"), kInvalid},
        DamagedCase {
            "tokenNumberAsText",
            fileOf(QByteArray(kEntry).replace(R"("tokenNumber":1)", R"("tokenNumber":"1")")),
            kInvalid},
        DamagedCase {"tokenNumberZero",
                     fileOf(QByteArray(kEntry).replace(R"("tokenNumber":1)", R"("tokenNumber":0)")),
                     kInvalid},
        DamagedCase {"noClinicName", fileOf(QByteArray(kEntry).replace(R"("clinicName":"C",)", "")),
                     kInvalid},
        DamagedCase {"dateWithoutLeadingZeros",
                     fileOf(R"({"queueId":"b1_2024-2-3","clinicName":"C","date":"2024-2-3",)"
                            R"("tokenNumber":1})"),
                     kInvalidDate},
        DamagedCase {"queueIdOfAnotherDate",
                     fileOf(QByteArray(kEntry).replace("b1_2024-02-03", "b1_2024-02-04")),
                     kInvalidDate},
        DamagedCase {"oneByteOverTheLimit",
                     fileOf(kEntry) + QByteArray(262'145 - fileOf(kEntry).size(), ' '), kTooLarge}),
    test::CaseName());

TEST_F(ReceiptsFileTest, AFileOfExactlyTheLimitIsReadAndTheBusinessIsTheQueueIdBeforeItsDate)
{
    // Spaces after the closing brace bring the file to 262144 bytes, which is 256 times 1024,
    // without changing what it says. Together with the case one byte larger, this pins the limit
    // as inclusive.
    QByteArray bytes = fileOf(kEntry);
    bytes += QByteArray(262'144 - bytes.size(), ' ');
    putFile(bytes);
    const Receipts loaded = load();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].businessId(), u"b1"_s);
    EXPECT_EQ(loaded[0].dateKey(), u"2024-02-03"_s);
    EXPECT_EQ(loaded[0].tokenNumber(), 1);
}

// Two hundred names of 300 control characters, each written as six bytes: the merged text is
// over the limit, so the save fails and the file on disk stays as it was.
TEST_F(ReceiptsFileTest, AMergedTextOverTheLimitLeavesTheOldFile)
{
    save({receipt(u"b1"_s, kDay, 1)});
    const QByteArray before = readAll(pathOf(kUid));
    // The names alone take 200 × 300 × 6 = 360000 bytes against a limit of 262144. The list has
    // 200 distinct keys of this account, so it passes the checks on the given receipts and fails
    // on the size of the merged text.
    Receipts large;
    for (int i = 0; i < 200; ++i)
        large.append(receipt(u"b1"_s, kDay.addDays(1), i + 1, QString(300, QChar(0x01))));
    EXPECT_EQ(thrownMessage<FormatError>([&] { save(large); }), kTooLarge);
    EXPECT_EQ(readAll(pathOf(kUid)), before);
    EXPECT_EQ(folderFiles(), QStringList {sha256Hex(kUid) + u".json"_s});
}

// A stop between writing the ".pending" file and the rename leaves the old file in place; the
// next save writes the ".pending" file anew and renames it in.
TEST_F(ReceiptsFileTest, APendingFileLeftBehindIsWrittenAnewByTheNextSave)
{
    save({receipt(u"b1"_s, kDay, 1)});
    // The leftover holds entries of another date and ends in bytes that are not JSON. If a load or
    // a merge read it, there would be an error or keys from 2024 in the list.
    writeFile(pathOf(kUid) + u".pending"_s, fileOf(entries(3)) + "torn");

    EXPECT_EQ(keysOf(load()), QStringList {u"b1_2025-06-30/1"_s});
    save({receipt(u"b1"_s, kDay, 2)});
    EXPECT_EQ(keysOf(load()), (QStringList {u"b1_2025-06-30/2"_s, u"b1_2025-06-30/1"_s}));
    EXPECT_EQ(folderFiles(), QStringList {sha256Hex(kUid) + u".json"_s});
}

TEST_F(ReceiptsFileTest, AReceiptsFolderThatIsAFileFailsLoadAndSave)
{
    // Makes only the parent, so that the name of the receipts folder is free for a plain file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder()).path()));
    writeFile(folder(), "not a folder");
    const QString message = u"The saved bookings folder could not be created."_s;
    EXPECT_EQ(thrownMessage<StateError>([&] { load(); }), message);
    EXPECT_EQ(thrownMessage<StateError>([&] { save({receipt(u"b1"_s, kDay, 1)}); }), message);
    EXPECT_EQ(readAll(folder()), "not a folder");
}

struct DeviceCase
{
    const char *name;
    // The largest file the process may write, in bytes.
    int limit;
};

class ReceiptsDeviceTest : public ReceiptsFileTest, public testing::WithParamInterface<DeviceCase>
{ };

// A device that takes no byte, or stops after the first 4096: the save fails, the old file stays
// whole and no ".pending" file is left; once the disk has room the same save goes through.
TEST_P(ReceiptsDeviceTest, AFailedWriteKeepsTheOldFileAndLeavesNoPendingFile)
{
    const DeviceCase &c = GetParam();
#ifdef Q_OS_UNIX
    // The test runs twice. The outer run finds no variable, starts a child with the variable set
    // and returns. The child finds it and does the work below. Without this check the child would
    // start children of its own.
    if (qEnvironmentVariable("PARVELO_TEST_RECEIPTS_FILE_LIMIT").isEmpty()) {
        // The limit holds for the whole process, so the save runs in a child of its own.
        QProcessEnvironment environment = test::childTestEnvironment();
        environment.insert(u"PARVELO_TEST_RECEIPTS_FILE_LIMIT"_s, QString::number(c.limit));
        // The name has to match the instantiation prefix, suite, test and case name exactly, so
        // renaming any of them means changing this text too.
        test::expectChildTestPasses(
            environment,
            u"Devices/ReceiptsDeviceTest.AFailedWriteKeepsTheOldFileAndLeavesNoPendingFile/"_s
                + QString::fromUtf8(c.name));
        return;
    }
    save({receipt(u"b1"_s, kDay, 1)});
    const QByteArray before = readAll(pathOf(kUid));
    // These run from 300 days after kDay back to 101 days after it, so all 200 are newer than the
    // receipt on file, which drops out of the merge. That is why the final load equals this list
    // alone. At over 80 bytes an entry the text is far longer than 4096 bytes.
    const Receipts many = dailyReceipts(200, kDay.addDays(300), 10);

    // Past the limit the kernel refuses the write with EFBIG; by default it also ends the
    // process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
    // again without special rights.
    const rlimit lowered {rlim_t(c.limit), previous.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    // The message is kept and compared only after the limit is back, because the limit covers
    // every file the process writes, a test report included.
    const auto refusal = thrownMessage<StateError>([&] { save(many); });
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);

    EXPECT_EQ(refusal, "Saved bookings could not be written.");
    EXPECT_EQ(readAll(pathOf(kUid)), before);
    EXPECT_EQ(folderFiles(), QStringList {sha256Hex(kUid) + u".json"_s});

    save(many);
    EXPECT_EQ(keysOf(load()), keysOf(many));
    // Shows that the finished file is larger than the limit, so the refused write had really run
    // into it.
    EXPECT_GT(readAll(pathOf(kUid)).size(), c.limit);
#else
    GTEST_SKIP() << "a file size limit is set through POSIX";
#endif
}

// With 0 the first byte is refused. With 4096 the write gets part of the way, so there is a
// half-written file to clear up.
INSTANTIATE_TEST_SUITE_P(Devices, ReceiptsDeviceTest,
                         testing::Values(DeviceCase {"full", 0},
                                         DeviceCase {"cutAfter4096Bytes", 4096}),
                         test::CaseName());

} // namespace
} // namespace parvelo::customer_receipt_storage_native_test
