/*
 * Checks when a stored download address is moved to the host that runs now. In the one row that
 * moves, the port changes while path and query stay; in the others the address must come back as
 * stored.
 */
#include "platform/files/file_storage_address.h"

#include <gtest/gtest.h>

namespace parvelo::file_storage_address_test {

TEST(FileStorageAddressTest, OnlyOurStoragesDownloadAddressesMoveToTodaysPort)
{
    const QUrl today(QStringLiteral("http://127.0.0.1:41002"));
    const QString photo
        = QStringLiteral("/storage/v1/download/business_profiles/profile_Abc.jpg?token=t0K-_n");
    struct Case
    {
        const char *name;
        QString stored;
        // An empty QUrl stands for no running host, and the stored address then stays as it is.
        QUrl runningHost;
        QString loaded; ///< empty: loaded as stored
    };
    const std::vector<Case> cases {
        {"ours on an earlier port", QStringLiteral("http://127.0.0.1:39911") + photo, today,
         QStringLiteral("http://127.0.0.1:41002") + photo},
        {"ours on today's port", QStringLiteral("http://127.0.0.1:41002") + photo, today, {}},
        {"ours while no host runs", QStringLiteral("http://127.0.0.1:39911") + photo, QUrl(), {}},
        {"another web address", QStringLiteral("https://images.example.in/p/1.jpg"), today, {}},
        {"another path of the loopback host",
         QStringLiteral("http://127.0.0.1:39911/securityApi?token=x"),
         today,
         {}},
        {"our path on another host", QStringLiteral("http://192.168.1.5:39911") + photo, today, {}},
        {"our path by the name localhost",
         QStringLiteral("http://localhost:39911") + photo,
         today,
         {}},
        {"our path over https", QStringLiteral("https://127.0.0.1:39911") + photo, today, {}},
        {"our path with a user name",
         QStringLiteral("http://someone@127.0.0.1:39911") + photo,
         today,
         {}},
        {"dot segments out of the download path",
         QStringLiteral("http://127.0.0.1:39911/storage/v1/download/../../securityApi"),
         today,
         {}},
        {"encoded dot segments",
         QStringLiteral("http://127.0.0.1:39911/storage/v1/download/%2E%2E/%2E%2E/x"),
         today,
         {}},
        {"the download path without a name",
         QStringLiteral("http://127.0.0.1:39911/storage/v1/download/"),
         today,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl stored(c.stored);
        // An empty loaded column makes the stored address itself the expected result, so a row
        // spells out an address only when it moves.
        const QUrl expected = c.loaded.isEmpty() ? stored : QUrl(c.loaded);
        EXPECT_EQ(loadableFileAddress(stored, c.runningHost), expected);
    }
}

} // namespace parvelo::file_storage_address_test
