// One suite run against every SecureStorage, so that callers can swap them freely.

#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "platform/secure_storage/fallback_secure_storage.h"
#include "platform/secure_storage/keychain_secure_storage.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fakes/fake_keychain_backend.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::secure_storage_contract_test {
namespace {

using namespace test;

// Holds whatever a store needs besides itself (a folder, a fake keychain, a clock).
struct StoreUnderTest
{
    QTemporaryDir folder;
    ManualClock clock;
    std::shared_ptr<FakeKeychainBackend> keychain = std::make_shared<FakeKeychainBackend>();
    // Declared last so that it is destroyed first, while the folder, clock and keychain it was
    // built on still exist.
    std::unique_ptr<SecureStorage> store;
};

struct StoreKind
{
    const char *name;
    // Puts the new store into the `store` member of its argument, after any setup of the other
    // members that this kind needs.
    std::function<void(StoreUnderTest &)> build;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoreKind. Without it a failing case would be printed as raw bytes.
void PrintTo(const StoreKind &kind, std::ostream *os)
{
    *os << kind.name;
}

// Passes no time limit, so the constructor's default applies.
std::unique_ptr<SecureStorage> keychainStore(StoreUnderTest &s)
{
    return std::make_unique<KeychainSecureStorage>(s.keychain, s.clock);
}

std::unique_ptr<SecureStorage> fileStore(StoreUnderTest &s)
{
    return std::make_unique<EncryptedFileSecureStorage>(s.folder.filePath(u"secure"_s));
}

const StoreKind kStoreKinds[] = {
    {"Memory", [](StoreUnderTest &s) { s.store = std::make_unique<MemorySecureStorage>(); }},
    {"EncryptedFile", [](StoreUnderTest &s) { s.store = fileStore(s); }},
    {"Keychain", [](StoreUnderTest &s) { s.store = keychainStore(s); }},
    {"FallbackWithKeychain",
     [](StoreUnderTest &s) {
         s.store = std::make_unique<FallbackSecureStorage>(keychainStore(s), fileStore(s));
     }},
    {"FallbackWithoutKeyring",
     [](StoreUnderTest &s) {
         // The mode stays in force for the whole test, so the same expectations have to hold with
         // a keychain that refuses every request.
         s.keychain->setMode(FakeKeychainBackend::Mode::Fail);
         s.store = std::make_unique<FallbackSecureStorage>(keychainStore(s), fileStore(s));
     }},
};

class SecureStorageContract : public testing::TestWithParam<StoreKind>
{
protected:
    // Each test gets a new fixture and so an empty store. If the folder check fails, GoogleTest
    // skips the test body, which would otherwise use a store that was never built.
    void SetUp() override
    {
        ASSERT_TRUE(s.folder.isValid());
        GetParam().build(s);
    }

    // These helpers run each task to its end and let its error through, which the EXPECT_THROW
    // checks below rely on.
    std::optional<QString> read(const QString &key) { return runTask(s.store->read(key)); }
    void write(const QString &key, const QString &value) { runTask(s.store->write(key, value)); }
    void remove(const QString &key) { runTask(s.store->remove(key)); }
    std::vector<SecureStorageEntry> readAll() { return runTask(s.store->readAll()); }

    StoreUnderTest s;
};

TEST_P(SecureStorageContract, WritesReadsReplacesAndRemoves)
{
    EXPECT_EQ(read(u"provider-account-migration-v1-uid1"_s), std::nullopt);
    write(u"provider-account-migration-v1-uid1"_s, u"complete"_s);
    EXPECT_EQ(read(u"provider-account-migration-v1-uid1"_s), u"complete"_s);
    EXPECT_EQ(read(u"provider-account-migration-v1-uid1"_s), u"complete"_s) << "a read keeps it";

    write(u"provider-account-migration-v1-uid1"_s, u"again"_s);
    EXPECT_EQ(read(u"provider-account-migration-v1-uid1"_s), u"again"_s);

    remove(u"provider-account-migration-v1-uid1"_s);
    EXPECT_EQ(read(u"provider-account-migration-v1-uid1"_s), std::nullopt);
    EXPECT_NO_THROW(remove(u"provider-account-migration-v1-uid1"_s)) << "a missing entry";
}

TEST_P(SecureStorageContract, KeepsTextExactly)
{
    // The embedded null checks that length is kept and not found by a terminator, which would drop
    // " end". The long value is 70,000 characters of three UTF-8 bytes each, 210,000 bytes, more
    // than a 16-bit length can hold.
    const QString values[] = {
        u""_s,
        u"मरीज़ का नाम: सीता देवी"_s,
        u"line one\nline two\t\"quoted\" \\ \u0000 end"_s,
        QString(70'000, u'अ'),
    };
    for (const auto &value : values) {
        SCOPED_TRACE(value.left(20).toStdString());
        // The values share one key, so from the second on each also replaces the one before,
        // whether longer or shorter.
        write(u"रसीद.key"_s, value);
        EXPECT_EQ(read(u"रसीद.key"_s), value);
    }
}

TEST_P(SecureStorageContract, ListsEveryEntryByKey)
{
    EXPECT_TRUE(readAll().empty());
    write(u"rq57_private_draft_v1_b"_s, u"2"_s);
    write(u"rq57.booking.request.a"_s, u"1"_s);
    write(u"rq57_private_draft_v1_a"_s, u"3"_s);
    remove(u"rq57_private_draft_v1_b"_s);

    // The order is by key, not by time of writing: "." (0x2E) sorts before "_" (0x5F), so the
    // booking key leads. A store's own bookkeeping entries must not show up either.
    const std::vector<SecureStorageEntry> expected {
        {u"rq57.booking.request.a"_s, u"1"_s},
        {u"rq57_private_draft_v1_a"_s, u"3"_s},
    };
    EXPECT_EQ(readAll(), expected);
}

TEST_P(SecureStorageContract, RefusesInvalidKeys)
{
    // The second key is one character over the limit. The third ends in a high surrogate without
    // its partner, which has no valid UTF-8 form and so could not be stored exactly.
    const QString keys[]
        = {u""_s, QString(kSecureStorageMaxKeyLength + 1, u'k'), u"draft-"_s + QChar(0xD800)};
    for (const auto &key : keys) {
        SCOPED_TRACE(key.left(40).toStdString());
        EXPECT_THROW(read(key), ArgumentError);
        EXPECT_THROW(write(key, u"v"_s), ArgumentError);
        EXPECT_THROW(remove(key), ArgumentError);
    }
    // A key of exactly the greatest length is still accepted, which pins the limit from both
    // sides.
    EXPECT_NO_THROW(write(QString(kSecureStorageMaxKeyLength, u'k'), u"v"_s));
}

// Runs the four tests for each of the five kinds, 20 cases in all; a new store joins by adding a
// row to kStoreKinds.
INSTANTIATE_TEST_SUITE_P(AllStores, SecureStorageContract, testing::ValuesIn(kStoreKinds),
                         test::CaseName());

} // namespace
} // namespace parvelo::secure_storage_contract_test
