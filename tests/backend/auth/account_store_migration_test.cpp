/*
 * Writes an SQLite account file by hand with the first version's tables, one account, one refresh
 * token and one email verification code, then lets the auth server open it and checks that the old
 * data still works. The file must be complete and closed before the base fixture's SetUp runs,
 * because the server is meant to find it there. The test then goes through the server as clients
 * do, by password, phone and Google, and looks directly into the account store where no client
 * call would show the result.
 */
#include "support/fixtures/accounts/credential_auth_fixture.h"

#include "backend/auth/password_hash.h"

#include <QDir>
#include <QUrlQuery>

#include <sodium.h>
#include <sqlite3.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::account_store_migration_test {
namespace {

const QString kEmail = u"asha@example.in"_s;
const QString kPassword = u"correct horse 7"_s;
const QString kPhone = u"+919812345678"_s;
// The tests use this token and the code below in their plain form, while the file holds just the
// SHA-256 of each.
const QByteArray kRefreshToken = "kept-refresh-token";
const QByteArray kActionCode = "verify-code";

// The account file as the first version made it: every account had an email and a password.
const char kFirstVersion[] = R"(
    PRAGMA journal_mode=WAL;
    CREATE TABLE accounts (
        uid TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        password_hash BLOB NOT NULL,
        email_verified INTEGER NOT NULL DEFAULT 0,
        phone_number TEXT UNIQUE,
        disabled INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        last_login_at INTEGER NOT NULL DEFAULT 0,
        failed_sign_ins INTEGER NOT NULL DEFAULT 0,
        failure_window_start INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE sign_in_failures (
        email TEXT PRIMARY KEY,
        failures INTEGER NOT NULL,
        window_start INTEGER NOT NULL,
        locked_until INTEGER NOT NULL,
        forget_at INTEGER NOT NULL);
    CREATE INDEX sign_in_failures_forget_at ON sign_in_failures(forget_at);
    CREATE TABLE refresh_tokens (
        token_hash BLOB PRIMARY KEY,
        uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
        auth_time INTEGER NOT NULL,
        created_at INTEGER NOT NULL);
    CREATE TABLE action_codes (
        code_hash BLOB PRIMARY KEY,
        uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
        kind TEXT NOT NULL,
        email TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        used INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        recipient TEXT NOT NULL,
        subject TEXT NOT NULL,
        body TEXT NOT NULL,
        link TEXT NOT NULL,
        created_at INTEGER NOT NULL);
)";

// Gives the digest as hex because SetUp splices it into SQL blob literals of the form x'...'. The
// test turns the same hex back into the 32 raw bytes with fromHex when it looks a token up.
QByteArray sha256Hex(const QByteArray &data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

class AccountStoreMigrationTest : public test::CredentialAuthFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // SQLite creates a missing database file but not a missing directory, so the directory has
        // to be there before the open.
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"auth"_s));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.filePath(u"auth/accounts.sqlite"_s)), &db),
                  SQLITE_OK);
        // The hash is put between plain quotes below, so SQLite stores it as text even though the
        // column is declared BLOB. A quote character in it would end the literal early.
        const QByteArray hash = argon2idHash(kPassword.toUtf8(), 1, 8192);
        // Milliseconds. The rows use it as it is for created_at and last_login_at, but auth_time
        // is in seconds, hence the division by 1000. The code expires at now + 3,600,000, one hour
        // later.
        const qint64 now = clock.now().msecs();
        // The account row names its columns, so the ones left out, such as disabled and
        // failed_sign_ins, take their default of 0. The other two inserts name none and depend on
        // the column order in kFirstVersion.
        const QByteArray rows = QByteArray(kFirstVersion)
            + "INSERT INTO accounts (uid, email, password_hash, email_verified, phone_number, "
              "created_at, last_login_at) VALUES ('u1', '"
            + kEmail.toUtf8() + "', '" + hash + "', 0, '" + kPhone.toUtf8() + "', "
            + QByteArray::number(now) + ", " + QByteArray::number(now)
            + ");"
              "INSERT INTO refresh_tokens VALUES (x'"
            + sha256Hex(kRefreshToken) + "', 'u1', " + QByteArray::number(now / 1000) + ", "
            + QByteArray::number(now)
            + ");"
              "INSERT INTO action_codes VALUES (x'"
            + sha256Hex(kActionCode) + "', 'u1', 'VERIFY_EMAIL', '" + kEmail.toUtf8() + "', "
            + QByteArray::number(now + 3'600'000) + ", 0);";
        char *error = nullptr;
        // Runs the schema and the inserts as one string and stops at the first statement that
        // fails. The check below is an EXPECT, not an ASSERT, so that the message is freed and the
        // database closed even after a failure.
        const int rc = sqlite3_exec(db, rows.constData(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        // Closing the last connection also folds the write-ahead log back into the main file, so
        // the server starts from one complete file.
        sqlite3_close(db);
        CredentialAuthFixture::SetUp();
    }
};

TEST_F(AccountStoreMigrationTest, AnAccountOfTheFirstVersionKeepsItsPasswordSessionsAndCodes)
{
    // Opened twice: the second opening finds the file up to date.
    startServer();

    auto client = makeClient();
    // Succeeds only if the migration carried the password hash over unchanged.
    const AuthUser user = test::runTask(client->signInWithEmailAndPassword(kEmail, kPassword));
    EXPECT_EQ(user.uid, u"u1"_s);
    EXPECT_EQ(user.phoneNumber, kPhone);
    QStringList listed;
    for (const AuthProviderInfo &provider : user.providerData)
        listed << provider.providerId;
    EXPECT_EQ(listed, (QStringList {u"password"_s, u"phone"_s}));

    // refresh_tokens rows cascade from accounts. With foreign keys on, SQLite empties a table
    // before dropping it, so replacing the accounts table can delete the sessions as a side
    // effect.
    const std::optional<RefreshGrant> grant
        = auth->accounts().refreshGrant(QByteArray::fromHex(sha256Hex(kRefreshToken)));
    ASSERT_TRUE(grant) << "the sessions outlived the copy of the accounts table";
    EXPECT_EQ(grant->uid, u"u1"_s);
    EXPECT_EQ(auth->applyEmailVerificationCode(QString::fromLatin1(kActionCode)).uid, u"u1"_s);

    // The account still holds its number: a code to it signs the same account in.
    const QString session = sendCode(kPhone);
    EXPECT_EQ(signInWithPhone(session, textedCode(kPhone)).text("localId"), u"u1"_s);
    // And accounts without an email or a password can now be made beside it.
    const QString other = sendCode(u"+919812345679"_s);
    // This account has neither email nor password, and the Google one below has no password. The
    // NOT NULL on those columns in the first version would refuse both rows.
    const Reply phoneOnly = signInWithPhone(other, textedCode(u"+919812345679"_s));
    EXPECT_EQ(phoneOnly.status, 200) << phoneOnly.body.dump();
    const Reply googleOnly = signInWithGoogle(googleToken(u"ravi@example.in"_s));
    EXPECT_EQ(googleOnly.status, 200) << googleOnly.body.dump();

    // Its codes table takes the address an email change goes to.
    const std::string idToken = test::runTask(client->getIdToken()).toStdString();
    ASSERT_EQ(call("sendOobCode",
                   {{"requestType", "VERIFY_AND_CHANGE_EMAIL"},
                    {"idToken", idToken},
                    {"newEmail", "asha.rao@example.in"}})
                  .status,
              200);
    // The newest mail is the one just asked for. The code is taken from its link fully decoded,
    // since a percent escape left in it would change its hash.
    const QString change = QUrlQuery(QUrl(auth->accounts().mails().back().link))
                               .queryItemValue(u"oobCode"_s, QUrl::FullyDecoded);
    EXPECT_EQ(auth->applyEmailChangeCode(change).email, u"asha.rao@example.in"_s);

    // Deleting the account still takes its sessions with it.
    auth->accounts().remove(u"u1"_s);
    // The same lookup found a grant above, so an empty result here comes from the removal.
    EXPECT_FALSE(auth->accounts().refreshGrant(QByteArray::fromHex(sha256Hex(kRefreshToken))));
}

} // namespace
} // namespace parvelo::account_store_migration_test
