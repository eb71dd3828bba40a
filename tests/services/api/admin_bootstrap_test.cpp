/*
 * Takes one owner account from its creation by the admin tool to a stored profile. Setup makes the
 * account in a temporary directory, starts a cloud on that directory and points the global
 * SecureApi at it, in that order because the later steps use the results of the earlier ones. The
 * test signs in, calls the bootstrap action twice, and compares the replies with the users
 * document read straight from the cloud's store.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/rest_auth_client.h"
#include "services/api/secure_api.h"
#include "support/fixtures/local_cloud_support.h"

#include "support/async/run_task.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::admin_bootstrap_test {
namespace {

using test::runTask;

const QString kEmail = QStringLiteral("owner@example.in");
const QString kPassword = QStringLiteral("owner pass 1");

/// The administrator makes an owner's account; the program signs in over loopback and
/// prepares the profile through the secure action client.
class AdminBootstrapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        {
            // The inner scope ends the tool's life before the cloud opens the same directory, so
            // the two do not work on its files at once.
            AdminTool tool(test::quickCloudSettings(dir.path()));
            uid = tool.createAccount(kEmail, kPassword, std::nullopt).uid;
        }
        cloud = std::make_unique<LocalCloud>(test::quickCloudSettings(dir.path()), backEndActions(),
                                             backEndTriggers());
        cloud->start();
        client = test::authClientFor(*cloud);
        SecureApi::configure({cloud->hostUrl(), client.get(), nullptr});
    }

    void TearDown() override
    {
        // SecureApi was given a raw pointer to the client, so it is cleared before the client
        // goes, and the client goes before the cloud it talks to.
        SecureApi::configure({});
        client.reset();
        cloud.reset();
    }

    std::optional<StoredDocument> account() const
    {
        std::optional<StoredDocument> found;
        // The store is reached on the cloud's thread. The lambda writes to a local by reference,
        // so the call has to finish before found is returned.
        cloud->runOnCloudThread(
            [&] { found = cloud->store()->getDocuments({QStringLiteral("users/") + uid}).at(0); });
        return found;
    }

    QTemporaryDir dir;
    QString uid;
    std::unique_ptr<LocalCloud> cloud;
    std::unique_ptr<RestAuthClient> client;
};

TEST_F(AdminBootstrapTest, ANewOwnerAwaitsRegistrationAndASecondCallChangesNothing)
{
    const AuthUser user = runTask(client->signInWithEmailAndPassword(kEmail, kPassword));
    ASSERT_EQ(user.uid, uid);

    const ValueMap payload {{QStringLiteral("customerLogin"), false}};
    const ValueMap reply = runTask(SecureApi::call(QStringLiteral("bootstrapProfile"), payload));
    EXPECT_EQ(reply[u"role"], Value(QStringLiteral("owner")));
    EXPECT_EQ(reply[u"status"], Value(QStringLiteral("pending_registration")));
    const std::optional<StoredDocument> created = account();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->data[u"role"], Value(QStringLiteral("owner")));
    EXPECT_EQ(created->data[u"status"], Value(QStringLiteral("pending_registration")));

    const ValueMap again = runTask(SecureApi::call(QStringLiteral("bootstrapProfile"), payload));
    EXPECT_EQ(again, reply);
    const std::optional<StoredDocument> after = account();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->data, created->data);
    // Equal data would also result from writing the same values again; the unchanged update time
    // shows that the second call wrote nothing.
    EXPECT_EQ(after->updateTime, created->updateTime);
}

} // namespace
} // namespace parvelo::admin_bootstrap_test
