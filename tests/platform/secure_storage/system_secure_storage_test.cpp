#include "platform/clock.h"
#include "platform/secure_storage/fallback_secure_storage.h"
#include "platform/secure_storage/system_secure_storage.h"
#include "support/async/run_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::system_secure_storage_test {
namespace {

using namespace test;

// The real keychain path through qtkeychain. No keyring runs here, and a developer's own
// keyring must not be touched: the session bus points nowhere, so the keychain must fail or
// time out and the store carry on in its files, within the time limit.
TEST(SystemSecureStorageTest, WithoutAKeyringItFallsBackWithoutHanging)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows uses the encrypted files alone";
#endif
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parvelo-test-session-bus");
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    SystemTimerFactory timers;
    const auto store
        = createSystemSecureStorage(u"parvelo-test"_s, temp.filePath(u"secure"_s), timers, 2s);

    runTask(store->write(u"provider-account-migration-v1-u1"_s, u"complete"_s), 30s);
    EXPECT_EQ(runTask(store->read(u"provider-account-migration-v1-u1"_s), 30s), u"complete"_s);
    EXPECT_EQ(runTask(store->read(u"never-written"_s), 30s), std::nullopt);

    const auto *fallback = dynamic_cast<const FallbackSecureStorage *>(store.get());
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isFallingBack());
}

} // namespace
} // namespace parvelo::system_secure_storage_test
