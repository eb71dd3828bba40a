#include "backend/admin/admin_tool.h"
#include "backend/auth/account_store.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "support/fixtures/program_fixture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace parvelo::kept_sign_in_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;

/// The program over the real local cloud, with this computer's secure store in encrypted files
/// in a configuration folder of the test's own, as on a computer without a keyring.
class KeptSignInFlowTest : public ProgramFixture
{
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(config.isValid());
        computer = std::make_unique<EncryptedFileSecureStorage>(config.filePath(u"secure"_s));
    }

    /// Starts the program as main() does and follows the pages it shows until `page`; the
    /// names of the pages seen on the way.
    std::set<QString> startUntil(const QString &page)
    {
        openProgram(*computer, true);
        std::set<QString> seen;
        const bool shown = waitUntil(
            [&] {
                seen.insert(shownName());
                return shownName() == page;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(shown) << "shown: " << shownName().toStdString();
        return seen;
    }

    /// Waits until the program's auth client has written what it keeps.
    void settleKeptSignIn()
    {
        auto *client = dynamic_cast<RestAuthClient *>(cloud->auth());
        ASSERT_TRUE(client);
        runTask(client->whenSessionKept());
    }

    /// The refresh token kept on this computer; empty when none is.
    QString keptRefreshToken()
    {
        const std::optional<QString> entry
            = runTask(computer->read(RestAuthClient::keptSessionKey()));
        if (!entry)
            return {};
        const auto json = nlohmann::json::parse(entry->toStdString());
        return QString::fromStdString(json.value("refreshToken", std::string()));
    }

    /// The files of the data and configuration folders that hold `secret` in the clear.
    QStringList filesHolding(const QString &secret) const
    {
        const QByteArray utf8 = secret.toUtf8();
        const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()),
                               secret.size() * qsizetype(sizeof(char16_t)));
        QStringList holding;
        for (const QString &top : {folder.path(), config.path()}) {
            QDirIterator files(top, QDir::Files | QDir::Hidden | QDir::System,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
                const QByteArray content = file.readAll();
                if (content.contains(utf8) || content.contains(utf16))
                    holding.append(file.fileName());
            }
        }
        return holding;
    }

    /// Signs in through the login page and lets the program close without signing out.
    QString signInAndClose()
    {
        signIn(ownerEmail);
        EXPECT_TRUE(waitForPage(u"businessHome"_s));
        settleRequests();
        settleKeptSignIn();
        const QString token = keptRefreshToken();
        EXPECT_FALSE(token.isEmpty());
        closeProgram();
        return token;
    }

    QTemporaryDir config;
    std::unique_ptr<EncryptedFileSecureStorage> computer;
};

TEST_F(KeptSignInFlowTest, ASignedInOwnerStartsAtTheHomeUntilSigningOutAndTheTokenIsNeverInClear)
{
    const QString uid = createOwnerWithBusiness(ownerEmail);
    ASSERT_TRUE(startUntil(u"login"_s).contains(u"login"_s));
    const QString token = signInAndClose();
    EXPECT_EQ(filesHolding(token), QStringList {});

    // The next start goes straight to the home: the login page is never shown on the way.
    const std::set<QString> seen = startUntil(u"businessHome"_s);
    EXPECT_FALSE(seen.contains(u"login"_s));
    EXPECT_EQ(routeKey(), uid + u":owner"_s);
    settleRequests();
    EXPECT_EQ(filesHolding(token), QStringList {});

    signOut("businessHomeLogout");
    settleKeptSignIn();
    EXPECT_EQ(keptRefreshToken(), QString());
    EXPECT_EQ(filesHolding(token), QStringList {});
    closeProgram();
    EXPECT_TRUE(startUntil(u"login"_s).contains(u"login"_s));
}

TEST_F(KeptSignInFlowTest, AKeptSignInThatIsNoLongerAcceptedStartsAtTheLoginPageAndIsCleared)
{
    const QString uid = createOwnerWithBusiness(ownerEmail);
    const QString accounts = LocalCloud::authServerSettings(settings()).databasePath;
    struct Case
    {
        const char *name;
        std::function<void()> meanwhile;
    };
    // The account stays usable until the last row.
    const Case cases[] = {
        {"the refresh token was revoked", [&] { AccountStore(accounts).revokeRefreshTokens(uid); }},
        // Accounts and tokens stay: only the installation's signing key is new.
        {"the local cloud has a new key",
         [&] {
             ASSERT_TRUE(QFile::remove(LocalCloud::authServerSettings(settings()).signingKeyPath));
         }},
        {"the account was disabled", [&] { AccountStore(accounts).setDisabled(uid, true); }},
    };
    ASSERT_TRUE(startUntil(u"login"_s).contains(u"login"_s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signInAndClose();
        c.meanwhile();
        EXPECT_TRUE(startUntil(u"login"_s).contains(u"login"_s));
        settleKeptSignIn();
        EXPECT_EQ(keptRefreshToken(), QString());
        EXPECT_FALSE(cloud->auth()->currentUser());
    }
}

} // namespace
} // namespace parvelo::kept_sign_in_flow_test
