/*
 * Runs KeychainSecureStorage over a fake keychain and a clock moved by hand, so hangs, refusals
 * and time limits happen exactly when a test wants them. Beside the values the store keeps an
 * index entry, a JSON array of its keys, and readAll lists what that index names. Tests pick the
 * fake's mode or plant entries, start a task, and then check its outcome along with the requests
 * and entries the fake recorded.
 */
#include "platform/secure_storage/keychain_secure_storage.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_keychain_backend.h"
#include "support/fakes/manual_clock.h"
#include "support/secure_storage_failure.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::keychain_secure_storage_test {
namespace {

using namespace test;

using Mode = FakeKeychainBackend::Mode;
using Op = FakeKeychainBackend::Op;

constexpr auto kLimit = 3s;

// Getting the result throws the task's error, which is caught and reduced to its kind. The task
// must have finished, so callers wait for done() first.
template<typename T>
SecureStorageError::Kind failureKind(const TaskProbe<T> &probe)
{
    return test::secureStorageFailure([&] { probe.result(); });
}

class KeychainSecureStorageTest : public testing::Test
{
protected:
    // The store is built from the clock and the keychain, so both are declared before it and
    // outlive it. Sharing the keychain lets a test open a second store over the same entries.
    ManualClock clock;
    std::shared_ptr<FakeKeychainBackend> keychain = std::make_shared<FakeKeychainBackend>();
    std::unique_ptr<KeychainSecureStorage> store
        = std::make_unique<KeychainSecureStorage>(keychain, clock, kLimit);
};

TEST_F(KeychainSecureStorageTest, AHungKeychainTimesOutAtTheLimitAndNotBefore)
{
    keychain->setMode(Mode::Hang);
    const auto read = startTask(store->read(u"k"_s));
    // Lets the task send its request and start its timer; the limit counts from there, so the
    // clock must not move earlier.
    settle();
    // The limit is 3000 ms: after 2999 ms the read must still be waiting, and the last millisecond
    // ends it.
    clock.advance(kLimit - 1ms);
    settle();
    EXPECT_FALSE(read->done());

    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return read->done(); }));
    EXPECT_EQ(failureKind(*read), SecureStorageError::Kind::TimedOut);

    // The late answer finds nobody waiting and changes nothing.
    keychain->releasePending();
    settle();
    // A timer still active here would mean that the finished read had left one behind.
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(KeychainSecureStorageTest, AHangInsideAnOperationTimesOut)
{
    // A write is an index read, an index write and a value write; the second hangs.
    keychain->setMode(Mode::Answer);
    runTask(store->readAll()); // loads the empty index
    keychain->setMode(Mode::Hang);
    const auto write = startTask(store->write(u"k"_s, u"v"_s));
    settle();
    clock.advance(kLimit);
    ASSERT_TRUE(waitUntil([&] { return write->done(); }));
    EXPECT_EQ(failureKind(*write), SecureStorageError::Kind::TimedOut);
    // The last request names the index and not "k", so the value was never sent after the index
    // write hung.
    EXPECT_EQ(keychain->requests().back().key, KeychainSecureStorage::indexKey());
}

TEST_F(KeychainSecureStorageTest, ARefusalIsUnavailable)
{
    keychain->setMode(Mode::Fail);
    const auto read = startTask(store->read(u"k"_s));
    // No clock moves here: a refusal has to end the task by itself and not be reported as a
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return read->done(); }));
    EXPECT_EQ(failureKind(*read), SecureStorageError::Kind::Unavailable);
    const auto list = startTask(store->readAll());
    ASSERT_TRUE(waitUntil([&] { return list->done(); }));
    EXPECT_EQ(failureKind(*list), SecureStorageError::Kind::Unavailable);
    const auto write = startTask(store->write(u"k"_s, u"v"_s));
    ASSERT_TRUE(waitUntil([&] { return write->done(); }));
    EXPECT_EQ(failureKind(*write), SecureStorageError::Kind::Unavailable);
}

TEST_F(KeychainSecureStorageTest, TheIndexIsWrittenBeforeTheValue)
{
    runTask(store->write(u"k"_s, u"v"_s));
    std::vector<std::pair<Op, QString>> writes;
    // Only writes count here, as reading the index comes first. If the value went in before the
    // index, a crash between the two would leave a value that no listing could find.
    for (const auto &request : keychain->requests())
        if (request.op == Op::Write)
            writes.emplace_back(request.op, request.key);
    const std::vector<std::pair<Op, QString>> expected {
        {Op::Write, KeychainSecureStorage::indexKey()}, {Op::Write, u"k"_s}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(keychain->entries().at(KeychainSecureStorage::indexKey()), u"[\"k\"]"_s);
}

TEST_F(KeychainSecureStorageTest, ListingSkipsIndexedKeysWithoutValues)
{
    // As after a crash between the index write and the value write.
    keychain->entries()[KeychainSecureStorage::indexKey()] = u"[\"gone\",\"kept\"]"_s;
    keychain->entries()[u"kept"_s] = u"1"_s;
    const std::vector<SecureStorageEntry> expected {{u"kept"_s, u"1"_s}};
    EXPECT_EQ(runTask(store->readAll()), expected);
}

TEST_F(KeychainSecureStorageTest, ADamagedIndexIsDamage)
{
    keychain->entries()[KeychainSecureStorage::indexKey()] = u"{not json"_s;
    EXPECT_THROW(
        {
            try {
                runTask(store->readAll());
            } catch (const SecureStorageError &error) {
                EXPECT_EQ(error.kind(), SecureStorageError::Kind::Damaged);
                // Thrown again so that EXPECT_THROW sees the error too; the inner check looks at
                // the kind, the outer one at the type.
                throw;
            }
        },
        SecureStorageError);
}

TEST_F(KeychainSecureStorageTest, ConcurrentWritesKeepEveryKeyInTheIndex)
{
    std::vector<std::shared_ptr<TaskProbe<void>>> writes;
    // All three start before any is waited for. Each has to add its key to the shared index, so
    // overlapping updates could write back an index that lacks another's key.
    for (const auto &key : {u"c"_s, u"a"_s, u"b"_s})
        writes.push_back(startTask(store->write(key, key + u"!"_s)));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(writes.begin(), writes.end(), [](const auto &w) { return w->done(); });
    }));
    for (const auto &write : writes)
        EXPECT_NO_THROW(write->result());

    // A new store has to take the index from the keychain, which proves what was stored there and
    // not what the first store remembers. The entries come back by key, although they were written
    // as c, a, b.
    const auto reopened = std::make_unique<KeychainSecureStorage>(keychain, clock, kLimit);
    const std::vector<SecureStorageEntry> expected {
        {u"a"_s, u"a!"_s}, {u"b"_s, u"b!"_s}, {u"c"_s, u"c!"_s}};
    EXPECT_EQ(runTask(reopened->readAll()), expected);
}

TEST_F(KeychainSecureStorageTest, RemovingDropsTheKeyFromTheIndex)
{
    runTask(store->write(u"a"_s, u"1"_s));
    runTask(store->write(u"b"_s, u"2"_s));
    // Both traces have to go: the name in the index and the value itself.
    runTask(store->remove(u"a"_s));
    EXPECT_EQ(keychain->entries().at(KeychainSecureStorage::indexKey()), u"[\"b\"]"_s);
    EXPECT_EQ(keychain->entries().count(u"a"_s), 0U);
}

} // namespace
} // namespace parvelo::keychain_secure_storage_test
