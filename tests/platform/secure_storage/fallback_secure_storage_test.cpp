#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "platform/secure_storage/fallback_secure_storage.h"
#include "platform/secure_storage/keychain_secure_storage.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_keychain_backend.h"
#include "support/fakes/manual_clock.h"
#include "support/secure_storage_failure.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::fallback_secure_storage_test {
namespace {

using namespace test;

using Mode = FakeKeychainBackend::Mode;

constexpr auto kLimit = 5s;
const QString kKey = u"rq57.booking.request.feed"_s;

// Each "run" is a new store over the same fake keychain and the same folder, as when the
// program starts again on the same computer.
class FallbackSecureStorageTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    FallbackSecureStorage &newRun(Mode mode)
    {
        keychain->setMode(mode);
        store = std::make_unique<FallbackSecureStorage>(
            std::make_unique<KeychainSecureStorage>(keychain, clock, kLimit),
            std::make_unique<EncryptedFileSecureStorage>(temp.filePath(u"secure"_s)));
        return *store;
    }

    // Drives `task`, moving the clock past the time limit whenever the keychain holds a
    // request unanswered.
    template<typename T>
    auto runThroughHangs(QCoro::Task<T> task)
    {
        const auto probe = startTask(std::move(task));
        const bool done = waitUntil([&] {
            if (!probe->done() && keychain->pendingCount() > 0 && clock.activeTimerCount() > 0)
                clock.advance(kLimit);
            return probe->done();
        });
        if (!done)
            throw std::runtime_error("the task did not finish");
        return probe->result();
    }

    std::vector<SecureStorageEntry> fileEntries()
    {
        EncryptedFileSecureStorage files(temp.filePath(u"secure"_s));
        return runTask(files.readAll());
    }

    QTemporaryDir temp;
    ManualClock clock;
    std::shared_ptr<FakeKeychainBackend> keychain = std::make_shared<FakeKeychainBackend>();
    std::unique_ptr<FallbackSecureStorage> store;
};

TEST_F(FallbackSecureStorageTest, UsesTheKeychainWhileItAnswers)
{
    auto &s = newRun(Mode::Answer);
    runTask(s.write(kKey, u"secret"_s));
    EXPECT_EQ(runTask(s.read(kKey)), u"secret"_s);
    EXPECT_EQ(keychain->entries().at(kKey), u"secret"_s);
    EXPECT_FALSE(s.isFallingBack());
    // Only the storage layer's own mark sits in the file store.
    const auto files = fileEntries();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].key, FallbackSecureStorage::keychainHoldsDataKey());
}

TEST_F(FallbackSecureStorageTest, AHungKeychainFallsBackOnceAndIsThenLeftAlone)
{
    auto &s = newRun(Mode::Hang);
    runThroughHangs(s.write(kKey, u"secret"_s));
    EXPECT_TRUE(s.isFallingBack());

    const auto requestsAfterFallback = keychain->requests().size();
    EXPECT_EQ(runTask(s.read(kKey)), u"secret"_s) << "no clock moves: no keychain wait";
    runTask(s.write(u"other"_s, u"2"_s));
    EXPECT_EQ(keychain->requests().size(), requestsAfterFallback);

    // The hung write may still land; the file store's copy stays authoritative.
    keychain->releasePending();
    waitUntil([] { return false; }, 20ms);
    auto &next = newRun(Mode::Hang);
    EXPECT_EQ(runThroughHangs(next.read(kKey)), u"secret"_s);
}

TEST_F(FallbackSecureStorageTest, AComputerWithoutKeyringWorksFully)
{
    auto &first = newRun(Mode::Fail);
    runTask(first.write(kKey, u"secret"_s));
    runTask(first.write(u"gone"_s, u"x"_s));
    runTask(first.remove(u"gone"_s));

    auto &second = newRun(Mode::Fail);
    EXPECT_EQ(runTask(second.read(kKey)), u"secret"_s);
    EXPECT_EQ(runTask(second.read(u"never-written"_s)), std::nullopt)
        << "absent is a true answer when the keychain never held data";
    const std::vector<SecureStorageEntry> expected {{kKey, u"secret"_s}};
    EXPECT_EQ(runTask(second.readAll()), expected);
    EXPECT_EQ(fileEntries().size(), 1U) << "no removal marks pile up";
}

// The keychain held data in an earlier run and is out of reach now: "absent" would be a
// guess, and a caller that trusted it could, say, draw a second idempotency key.
TEST_F(FallbackSecureStorageTest, UnknownEntriesAreNotReportedAbsentWhileTheKeychainHoldsData)
{
    runTask(newRun(Mode::Answer).write(kKey, u"in the keychain"_s));

    auto &s = newRun(Mode::Fail);
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(s.read(kKey)); }),
              SecureStorageError::Kind::Unavailable);
    EXPECT_EQ(test::secureStorageFailure([&] { runTask(s.readAll()); }),
              SecureStorageError::Kind::Unavailable);

    runTask(s.write(u"new"_s, u"in the file"_s));
    EXPECT_EQ(runTask(s.read(u"new"_s)), u"in the file"_s);
}

TEST_F(FallbackSecureStorageTest, AValueWrittenDuringFallbackIsNotShadowedLater)
{
    runTask(newRun(Mode::Answer).write(kKey, u"old"_s));
    runTask(newRun(Mode::Fail).write(kKey, u"newer"_s));

    auto &back = newRun(Mode::Answer);
    EXPECT_EQ(runTask(back.read(kKey)), u"newer"_s);
    const std::vector<SecureStorageEntry> expected {{kKey, u"newer"_s}};
    EXPECT_EQ(runTask(back.readAll()), expected);

    // Once the keychain takes a newer value, the file store's copy goes.
    runTask(back.write(kKey, u"newest"_s));
    EXPECT_EQ(fileEntries().size(), 1U) << "only the mark is left";
    EXPECT_EQ(runTask(newRun(Mode::Answer).read(kKey)), u"newest"_s);
}

TEST_F(FallbackSecureStorageTest, AValueRemovedDuringFallbackDoesNotComeBack)
{
    auto &first = newRun(Mode::Answer);
    runTask(first.write(kKey, u"old"_s));
    runTask(first.write(u"kept"_s, u"1"_s));

    auto &down = newRun(Mode::Fail);
    runTask(down.remove(kKey));
    EXPECT_EQ(runTask(down.read(kKey)), std::nullopt);

    auto &back = newRun(Mode::Answer);
    EXPECT_EQ(runTask(back.read(kKey)), std::nullopt);
    const std::vector<SecureStorageEntry> expected {{u"kept"_s, u"1"_s}};
    EXPECT_EQ(runTask(back.readAll()), expected);
}

TEST_F(FallbackSecureStorageTest, ATimedOutWriteThatLandsLateIsNeitherLostNorRevived)
{
    // The keychain's index already names the key (its write landed earlier), so the write
    // that hangs is the value's own.
    keychain->entries()[KeychainSecureStorage::indexKey()] = u"[\"%1\"]"_s.arg(kKey);
    auto &s = newRun(Mode::HangWrites);
    runThroughHangs(s.write(kKey, u"late"_s));
    EXPECT_TRUE(s.isFallingBack());
    EXPECT_EQ(runTask(s.read(kKey)), u"late"_s);
    runTask(s.remove(kKey));

    // The keychain unlocks after the run has moved on; its requests land now.
    keychain->releasePending();
    waitUntil([] { return false; }, 20ms);
    ASSERT_EQ(keychain->entries().count(kKey), 1U) << "the late write landed";

    auto &back = newRun(Mode::Answer);
    EXPECT_EQ(runTask(back.read(kKey)), std::nullopt);
    EXPECT_TRUE(runTask(back.readAll()).empty());
}

TEST_F(FallbackSecureStorageTest, RefusesTheReservedKeys)
{
    auto &s = newRun(Mode::Answer);
    for (const auto &key :
         {FallbackSecureStorage::keychainHoldsDataKey(), KeychainSecureStorage::indexKey()}) {
        EXPECT_THROW(runTask(s.read(key)), ArgumentError);
        EXPECT_THROW(runTask(s.write(key, u"v"_s)), ArgumentError);
        EXPECT_THROW(runTask(s.remove(key)), ArgumentError);
    }
}

} // namespace
} // namespace parvelo::fallback_secure_storage_test
