/*
 * Checks EncryptedFileSecureStorage on a real temporary folder: values go in through the store,
 * then the tests look at or alter the raw files and read back through the same store or a new one.
 * Damaged, swapped or undecryptable data has to surface as a Damaged error and an unusable folder
 * as Unavailable, so that neither passes for a missing entry. Store calls return tasks; runTask
 * drives each to its end and lets its error out, which secureStorageFailure turns into a kind to
 * compare.
 */
#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "support/async/run_task.h"
#include "support/secure_storage_failure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace parvelo::encrypted_file_secure_storage_test {
namespace {

using namespace test;

const QString kKey = u"rq57.booking.request.0123abcd"_s;
const QString kSecret = u"Q2bkpvnyQ0PmemH5BKceAF0pz9EoxlM1G5N8"_s;

// Gives an empty array when the file cannot be opened, so a caller cannot tell that from an empty
// file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
// calling test runs on. The file closes on return, so the bytes are written out before a store
// looks at them.
void putBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

class EncryptedFileSecureStorageTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    std::unique_ptr<EncryptedFileSecureStorage> open()
    {
        return std::make_unique<EncryptedFileSecureStorage>(folder);
    }

    // Declaration order matters: folder is built from temp, and store from folder. Destruction
    // runs the other way, so the store is gone before temp deletes the directory.
    QTemporaryDir temp;
    QString folder = temp.filePath(u"app/secure"_s);
    std::unique_ptr<EncryptedFileSecureStorage> store = open();
};

TEST_F(EncryptedFileSecureStorageTest, ValuesSurviveANewInstance)
{
    runTask(store->write(kKey, kSecret));
    runTask(store->write(u"provider-account-migration-v1-u1"_s, u"complete"_s));

    const auto reopened = open();
    EXPECT_EQ(runTask(reopened->read(kKey)), kSecret);
    EXPECT_EQ(runTask(reopened->readAll()).size(), 2U);
}

TEST_F(EncryptedFileSecureStorageTest, NoClearTextOnDisk)
{
    const QString hindi = u"अस्थायी पर्ची संख्या"_s;
    runTask(store->write(kKey, kSecret));
    runTask(store->write(u"मरीज़"_s, hindi));

    // The last needle is the secret as QString holds it in memory, two bytes per character: 36
    // characters make 72 bytes. The UTF-8 needles would miss text written out that way.
    const QByteArray needles[]
        = {kSecret.toUtf8(),
           hindi.toUtf8(),
           kKey.toUtf8(),
           u"मरीज़"_s.toUtf8(),
           QByteArray("rq57"),
           QByteArray(reinterpret_cast<const char *>(kSecret.utf16()), kSecret.size() * 2)};
    const auto files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 3) << "two entries and the key";
    for (const auto &file : files) {
        const QByteArray content = fileBytes(file.filePath());
        for (const auto &needle : needles)
            EXPECT_FALSE(content.contains(needle)) << file.fileName().toStdString();
        EXPECT_FALSE(file.fileName().contains(u"rq57"_s));
    }
}

TEST_F(EncryptedFileSecureStorageTest, OnlyTheUserMayReadTheFolderAndFiles)
{
    runTask(store->write(kKey, kSecret));
    runTask(store->write(kKey, u"replaced"_s)); // a replaced file keeps its mode too

    constexpr auto groupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & groupOrOther, QFileDevice::Permissions());
    const auto files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    // Both writes used one key, so a single entry file lies beside the key file.
    ASSERT_EQ(files.size(), 2);
    for (const auto &file : files) {
        SCOPED_TRACE(file.fileName().toStdString());
        EXPECT_EQ(file.permissions() & groupOrOther, QFileDevice::Permissions());
        EXPECT_TRUE(file.permissions() & QFileDevice::ReadOwner);
    }
}

// A damaged entry is an error, never "absent": a caller that took it as absent would draw a
// new idempotency key, or a writer would replace data that might still be recovered.
TEST_F(EncryptedFileSecureStorageTest, RefusesDamagedEntries)
{
    runTask(store->write(kKey, kSecret));
    const QString path = store->entryPath(kKey);
    // Each case below damages this intact copy, not the result of the case before.
    const QByteArray good = fileBytes(path);

    struct Damage
    {
        const char *name;
        std::function<QByteArray(QByteArray)> apply;
    };
    // Each function works on its own copy of the bytes. XOR with a non-zero mask changes a byte
    // whatever it held and keeps the file length, so only the content can give those cases away.
    // The last case spells out its return type because, with Qt's string builder enabled, the sum
    // would be a proxy that refers to the parameter after it is gone.
    const Damage damages[] = {
        {"flipped header", [](QByteArray d) { return d[0] = 'X', d; }},
        {"flipped nonce", [](QByteArray d) { return d[8] = static_cast<char>(d[8] ^ 1), d; }},
        {"flipped cipher text",
         [](QByteArray d) { return d[40] = static_cast<char>(d[40] ^ 0x80), d; }},
        {"flipped tag",
         [](QByteArray d) {
             d[d.size() - 1] = static_cast<char>(d[d.size() - 1] ^ 1);
             return d;
         }},
        {"cut short", [](QByteArray d) { return d.left(d.size() - 5); }},
        {"cut to the header", [](QByteArray d) { return d.left(10); }},
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"appended", [](QByteArray d) -> QByteArray { return d + "x"; }},
    };
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.name);
        putBytes(path, damage.apply(good));
        // A new instance has to go to the disk, so nothing `store` may remember can answer for it.
        const auto reopened = open();
        EXPECT_EQ(test::secureStorageFailure([&] { runTask(reopened->read(kKey)); }),
                  SecureStorageError::Kind::Damaged);
        // One bad entry fails the whole listing; leaving it out would make it look absent.
        EXPECT_EQ(test::secureStorageFailure([&] { runTask(reopened->readAll()); }),
                  SecureStorageError::Kind::Damaged);
    }

    // The caller can still replace or remove the entry it owns.
    runTask(store->write(kKey, u"fresh"_s));
    // Until that write the file held the last case, the good bytes with an "x" appended, so
    // writing must not depend on the old entry being readable.
    EXPECT_EQ(runTask(store->read(kKey)), u"fresh"_s);
    putBytes(path, good.left(12));
    runTask(store->remove(kKey));
    EXPECT_EQ(runTask(store->read(kKey)), std::nullopt);
}

TEST_F(EncryptedFileSecureStorageTest, RefusesAnEntryMovedUnderAnotherKey)
{
    runTask(store->write(u"draft-a"_s, u"a"_s));
    runTask(store->write(u"draft-b"_s, u"b"_s));
    // The copied file is intact and was encrypted in the same folder, so only a tie between the
    // content and its key can show that it is in the wrong place.
    putBytes(store->entryPath(u"draft-b"_s), fileBytes(store->entryPath(u"draft-a"_s)));

    EXPECT_EQ(test::secureStorageFailure([&] { runTask(store->read(u"draft-b"_s)); }),
              SecureStorageError::Kind::Damaged);
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(store->readAll()); }),
              SecureStorageError::Kind::Damaged);
}

TEST_F(EncryptedFileSecureStorageTest, ALostOrReplacedKeyIsDamageNotAbsence)
{
    runTask(store->write(kKey, kSecret));
    const QString keyPath = QDir(folder).filePath(u"storage.key"_s);

    putBytes(keyPath, fileBytes(keyPath).left(16));
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(open()->read(kKey)); }),
              SecureStorageError::Kind::Damaged);

    // A new key is made when the old one is gone; the old entries then fail to open.
    ASSERT_TRUE(QFile::remove(keyPath));
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(open()->readAll()); }),
              SecureStorageError::Kind::Damaged);
}

TEST_F(EncryptedFileSecureStorageTest, IgnoresForeignFilesInTheFolder)
{
    runTask(store->write(kKey, kSecret));
    putBytes(QDir(folder).filePath(u"notes.txt"_s), "hello");
    // This name begins with a real entry's full file name, so matching entries by their prefix
    // alone would pick it up and report damage.
    putBytes(store->entryPath(kKey) + u".Ab12Cd"_s, "left by an interrupted save");

    const auto entries = runTask(store->readAll());
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].value, kSecret);
}

TEST_F(EncryptedFileSecureStorageTest, AFolderThatCannotBeMadeIsUnavailable)
{
    // A plain file as the parent makes creating the folder impossible even for root, whom
    // permission bits would not stop.
    putBytes(temp.filePath(u"blocker"_s), "a file where the folder should be");
    EncryptedFileSecureStorage blocked(temp.filePath(u"blocker/secure"_s));
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(blocked.read(kKey)); }),
              SecureStorageError::Kind::Unavailable);
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(blocked.write(kKey, kSecret)); }),
              SecureStorageError::Kind::Unavailable);
}

} // namespace
} // namespace parvelo::encrypted_file_secure_storage_test
