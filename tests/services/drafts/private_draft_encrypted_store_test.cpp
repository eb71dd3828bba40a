/*
 * Saves a draft holding names and a phone number through the encrypted file storage, then reads
 * each file in the folder as raw bytes and looks for those texts in them.
 */
#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace parvelo::private_draft_encrypted_store_test {
namespace {

using namespace test;

// size() counts 16-bit units, hence the doubling: the ten-digit phone number gives 20 bytes. The
// bytes are copied, so the result does not depend on the argument's lifetime.
QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

TEST(PrivateDraftEncryptedStoreTest, NoPatientNameOrPhoneReachesTheFiles)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.filePath(u"secure"_s);
    const QString names[] = {u"Zorawar Qadirbhoy"_s, u"ज़ोरावर क़ादिरभाई"_s};
    const QString phone = u"9876501234"_s;
    ManualClock clock(*Timestamp::fromIso8601(u"2026-01-05T04:30:00Z"_s));
    const PrivateDraftScope scope(u"u1"_s, u"b1"_s, u"staff_booking"_s, u"Clinic_walkIn"_s, 0);
    {
        // The storage and the store end with this block, so the scan reads what they left on disk.
        EncryptedFileSecureStorage storage(folder);
        PrivateDraftStore drafts(storage, clock);
        runTask(drafts.save(scope,
                            {{u"name"_s, names[0]},
                             {u"guardian"_s, names[1]},
                             {u"phone"_s, phone},
                             {u"bp"_s, u"120/80"_s}}));
        // The draft really is there: an empty folder would pass the scan below.
        const std::optional<PrivateDraftRecord> back = runTask(drafts.load(scope));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->data()[u"phone"], Value(phone));
    }

    std::vector<QByteArray> needles;
    // Each text is searched for in two encodings, six needles in all, because a leak could be JSON
    // text in UTF-8 or a string's memory in UTF-16.
    for (const QString &text : {names[0], names[1], phone}) {
        needles.push_back(text.toUtf8());
        needles.push_back(utf16(text));
    }
    int files = 0;
    // Hidden and system entries are left out unless asked for, and a file skipped here would go
    // unchecked.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray content = file.readAll();
        ++files;
        for (const QByteArray &needle : needles)
            EXPECT_FALSE(content.contains(needle)) << path.toStdString();
    }
    EXPECT_GE(files, 2) << "the sealing key and the draft";
}

} // namespace
} // namespace parvelo::private_draft_encrypted_store_test
