/*
 * Exercises the store of local Google identities in a temporary folder, under a clock the tests
 * move by hand. The fixture gives each test a new folder, clock and store, with settings taken
 * from LocalCloud so that the file paths are the ones the local cloud uses. Tokens come from
 * mint(), which checks an address and password, or from the static sign(), which takes claims and
 * a key; both kinds go to verify() with the time to judge them by. Tests that sign for themselves
 * load the store's own key from the shared folder, so a refusal comes from the claim they spoiled
 * and not from the signature.
 */
#include "backend/auth/auth_server.h"
#include "backend/auth/jwt.h"
#include "backend/auth/local_google_identities.h"
#include "backend/host/local_cloud.h"

#include "support/fakes/manual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::local_google_identities_test {
namespace {

const QString kClientId = u"parvelo-local-desktop.apps.local"_s;
const QString kEmail = u"meera@example.in"_s;
const QString kPassword = u"saffron 42"_s;

class LocalGoogleIdentitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a usable folder the store must not be built; a fatal failure here also keeps the
        // test body from running.
        ASSERT_TRUE(dir.isValid());
        identities = std::make_unique<LocalGoogleIdentities>(settings());
    }

    // Each call names the same folder and clock, so a second store built from these settings
    // reopens the first one's files.
    LocalGoogleIdentities::Settings settings() const
    {
        LocalCloud::Settings cloud;
        cloud.dataFolder = dir.path();
        // Low hashing limits keep the tests quick, as create() and mint() work with password
        // hashes again and again.
        cloud.passwordHashOpsLimit = 1;
        cloud.passwordHashMemLimit = 8192;
        // A pointer, not a copy: moving the fixture's clock moves the time the store sees.
        cloud.clock = &clock;
        return LocalCloud::googleIdentitiesSettings(cloud);
    }

    /// The code of the AuthServerError that `work` throws; empty when it throws none.
    template<typename Work>
    static QByteArray refusal(Work work)
    {
        // Other exception types pass through and fail the test, so they can't be mistaken for a
        // refusal.
        try {
            work();
        } catch (const AuthServerError &e) {
            return e.code();
        }
        return {};
    }

    /// Claims that verify() accepts now, for tests to spoil one at a time.
    GoogleIdTokenClaims validClaims() const
    {
        GoogleIdTokenClaims claims;
        claims.issuer = u"accounts.parvelo.local"_s;
        claims.audience = kClientId;
        claims.subject = u"104729000000000000001"_s;
        claims.email = kEmail;
        claims.nonce = u"n-1"_s;
        // Token times are whole seconds: the clock's 1'780'000'000'000 ms are
        // 1'780'000'000'000'000 µs, which gives 1'780'000'000 here and 1'780'003'600 for the
        // expiry.
        claims.issuedAt = clock.now().micros() / 1'000'000;
        claims.expiresAt = claims.issuedAt + 3600;
        return claims;
    }

    // The path must be the one the store uses. A different one would not fail here: loadOrCreate()
    // would make a second key, and the tokens signed with it would then be refused.
    SigningKey installationKey() const
    {
        return SigningKey::loadOrCreate(dir.filePath(u"auth/google_identity_key"_s));
    }

    QTemporaryDir dir;
    // Declared before the store, like the folder, so that both outlive it: members are destroyed
    // in reverse order.
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    std::unique_ptr<LocalGoogleIdentities> identities;
};

TEST_F(LocalGoogleIdentitiesTest, MintsATokenThatVerifiesWithTheIdentitysClaims)
{
    identities->create(u"  Meera@Example.IN "_s, kPassword);
    const auto token = identities->mint(u"MEERA@example.in"_s, kPassword, u"nonce-7"_s);
    ASSERT_TRUE(token);

    // A signed JWT is header, payload and signature, joined by dots. The header is decoded by hand
    // because verify() returns just the claims.
    const QList<QByteArray> parts = token->split('.');
    ASSERT_EQ(parts.size(), 3);
    const auto header
        = nlohmann::json::parse(QByteArray::fromBase64(parts[0], kBase64Url).toStdString());
    EXPECT_EQ(header["alg"], "EdDSA");
    EXPECT_EQ(header["typ"], "JWT");
    EXPECT_EQ(QByteArray::fromStdString(header["kid"].get<std::string>()),
              installationKey().keyId());

    const auto claims = identities->verify(*token, clock.now());
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->issuer, u"accounts.parvelo.local"_s);
    EXPECT_EQ(claims->audience, kClientId);
    EXPECT_EQ(claims->email, kEmail);
    EXPECT_TRUE(claims->emailVerified);
    EXPECT_EQ(claims->nonce, u"nonce-7"_s);
    EXPECT_EQ(claims->issuedAt, 1'780'000'000);
    EXPECT_EQ(claims->expiresAt, 1'780'000'000 + 3600);
    EXPECT_FALSE(claims->subject.isEmpty());

    // The subject names the identity for good: the same after reopening, not derived from the
    // address.
    identities = std::make_unique<LocalGoogleIdentities>(settings());
    // The two stores share nothing but the folder, so this works only if the address, password
    // hash and subject were all written to disk.
    const auto again = identities->mint(kEmail, kPassword, u"nonce-8"_s);
    ASSERT_TRUE(again);
    EXPECT_EQ(identities->verify(*again, clock.now())->subject, claims->subject);
    identities->create(u"ravi@example.in"_s, kPassword);
    const auto other = identities->mint(u"ravi@example.in"_s, kPassword, u"n"_s);
    EXPECT_NE(identities->verify(*other, clock.now())->subject, claims->subject);
}

TEST_F(LocalGoogleIdentitiesTest, KeepsItsKeyAndDatabaseOwnerOnly)
{
    identities->create(kEmail, kPassword);
    for (const QString &name :
         {u"auth/google_identity_key"_s, u"auth/google_identities.sqlite"_s}) {
        SCOPED_TRACE(name.toStdString());
        struct stat info
        { };
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &info), 0);
        // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and
        // writing to the owner and nothing to group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_NE(installationKey().publicKey(),
              SigningKey::loadOrCreate(dir.filePath(u"auth/signing_key"_s)).publicKey())
        << "the identity key is not the ID token key";
}

TEST_F(LocalGoogleIdentitiesTest, VerifyRefusesEveryTokenThatIsNotExactlyOurs)
{
    const SigningKey ours = installationKey();
    const SigningKey foreign = SigningKey::generate();
    // Turns a change into a function from claims to changed claims. The claims are taken by value,
    // so each case starts from its own unspoiled set.
    const auto withClaims = [](auto change) {
        return [change](GoogleIdTokenClaims claims) {
            change(claims);
            return claims;
        };
    };
    // The unspoiled claims must pass first; otherwise the refusals below could all have some other
    // cause.
    ASSERT_TRUE(identities->verify(LocalGoogleIdentities::sign(validClaims(), ours), clock.now()));
    GoogleIdTokenClaims secondIssuer = validClaims();
    secondIssuer.issuer = u"https://accounts.parvelo.local"_s;
    EXPECT_TRUE(identities->verify(LocalGoogleIdentities::sign(secondIssuer, ours), clock.now()))
        << "either issuer is accepted";

    const QByteArray valid = LocalGoogleIdentities::sign(validClaims(), ours);
    const QList<QByteArray> parts = valid.split('.');
    auto payload
        = nlohmann::json::parse(QByteArray::fromBase64(parts[1], kBase64Url).toStdString());
    // Puts a changed payload between the old header and old signature, so the signature no longer
    // covers what the token says.
    const auto tamper = [&](auto change) -> QByteArray {
        nlohmann::json changed = payload;
        change(changed);
        return parts[0] + '.' + QByteArray::fromStdString(changed.dump()).toBase64(kBase64Url) + '.'
            + parts[2];
    };
    // Signs the changed payload properly, so the claim itself must cause the refusal. Working on
    // the JSON allows shapes the claims struct is not used for here: a missing expiry, a list as
    // audience, a number as email.
    const auto resigned = [&](auto change) {
        nlohmann::json changed = payload;
        change(changed);
        return jwt::sign(changed, ours);
    };

    const struct
    {
        const char *name;
        QByteArray token;
    } cases[] = {
        {"another key", LocalGoogleIdentities::sign(validClaims(), foreign)},
        {"a tampered payload", tamper([](auto &p) { p["email"] = "attacker@example.in"; })},
        {"a foreign issuer",
         LocalGoogleIdentities::sign(withClaims([](auto &c) {
                                         c.issuer = u"https://accounts.example.com"_s;
                                     })(validClaims()),
                                     ours)},
        {"another audience",
         LocalGoogleIdentities::sign(
             withClaims([](auto &c) { c.audience = u"someone-else.apps.local"_s; })(validClaims()),
             ours)},
        {"an audience list holding ours",
         resigned([](auto &p) { p["aud"] = {"parvelo-local-desktop.apps.local"}; })},
        {"an expiry now",
         LocalGoogleIdentities::sign(withClaims([this](auto &c) {
                                         // Equal to the current second, which already counts as
                                         // expired: a token holds while now is before its expiry.
                                         c.expiresAt = clock.now().micros() / 1'000'000;
                                     })(validClaims()),
                                     ours)},
        {"no expiry", resigned([](auto &p) { p.erase("exp"); })},
        {"no email",
         LocalGoogleIdentities::sign(withClaims([](auto &c) { c.email.clear(); })(validClaims()),
                                     ours)},
        {"an email that is not text", resigned([](auto &p) { p["email"] = 7; })},
        {"no subject",
         LocalGoogleIdentities::sign(withClaims([](auto &c) { c.subject.clear(); })(validClaims()),
                                     ours)},
        {"no signature", parts[0] + '.' + parts[1] + '.'},
        {"an unsigned algorithm",
         QByteArray(R"({"alg":"none","typ":"JWT"})").toBase64(kBase64Url) + '.' + parts[1] + '.'
             + parts[2]},
        {"not a token", "id_token"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(identities->verify(c.token, clock.now()));
    }
    // The time is an argument, so the clock stays put. The token was issued with 3600 seconds to
    // live, and one hour later is exactly its expiry.
    EXPECT_FALSE(identities->verify(valid, clock.now() + 1h)) << "past its expiry";
}

TEST_F(LocalGoogleIdentitiesTest, CreateRefusesBadAddressesShortPasswordsAndTakenAddresses)
{
    identities->create(kEmail, kPassword);
    // The same address in other letters is taken too, even with a different password.
    EXPECT_EQ(refusal([&] { identities->create(u"MEERA@example.in"_s, u"another 1"_s); }),
              "EMAIL_EXISTS");
    EXPECT_EQ(refusal([&] { identities->create(u"not an address"_s, kPassword); }),
              "INVALID_EMAIL");
    // Compared by its start, since more text may follow this code.
    EXPECT_TRUE(refusal([&] {
                    identities->create(u"ravi@example.in"_s, u"12345"_s);
                }).startsWith("WEAK_PASSWORD"));
    // The refused creation left no identity behind that this password would open.
    EXPECT_FALSE(identities->mint(u"ravi@example.in"_s, u"12345"_s, u"n"_s));
}

TEST_F(LocalGoogleIdentitiesTest, WrongPasswordsAndUnknownAddressesAreRefusedAlikeThenLockedOut)
{
    identities->create(kEmail, kPassword);
    EXPECT_FALSE(identities->mint(u"nobody@example.in"_s, kPassword, u"n"_s));
    EXPECT_FALSE(identities->mint(u"not an address"_s, kPassword, u"n"_s));

    // Four failures, i from 1 to 4, each give an empty result; the fifth one below throws instead.
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(identities->mint(kEmail, u"wrong"_s, u"n"_s));
    }
    EXPECT_EQ(refusal([&] { identities->mint(kEmail, u"wrong"_s, u"n"_s); }),
              "TOO_MANY_ATTEMPTS_TRY_LATER")
        << "the fifth failure locks the address";
    EXPECT_EQ(refusal([&] { identities->mint(kEmail, kPassword, u"n"_s); }),
              "TOO_MANY_ATTEMPTS_TRY_LATER")
        << "even the right password while locked out";
    // refusal() returns just the code, so the status needs a catch of its own. That the call
    // throws was shown just above.
    try {
        identities->mint(kEmail, kPassword, u"n"_s);
    } catch (const AuthServerError &e) {
        EXPECT_EQ(e.status(), 429);
    }
    EXPECT_TRUE(identities->mint(u"ravi@example.in"_s, kPassword, u"n"_s) == std::nullopt)
        << "other addresses are not locked";

    // Unknown addresses lock the same way, so the lockout tells nothing: one failure above,
    // three here, and the fifth locks.
    for (int i = 2; i < 5; ++i)
        identities->mint(u"nobody@example.in"_s, u"wrong"_s, u"n"_s);
    // Failure five for this address: one near the start of the test and three in the loop came
    // before it.
    EXPECT_EQ(refusal([&] { identities->mint(u"nobody@example.in"_s, u"x"_s, u"n"_s); }),
              "TOO_MANY_ATTEMPTS_TRY_LATER");

    // Exactly fifteen minutes after the lock is enough.
    clock.advance(15min);
    EXPECT_TRUE(identities->mint(kEmail, kPassword, u"n"_s)) << "the lockout ends";
}

TEST_F(LocalGoogleIdentitiesTest, ASuccessForgetsEarlierFailuresAndTheWindowCloses)
{
    identities->create(kEmail, kPassword);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(identities->mint(kEmail, u"wrong"_s, u"n"_s));
    // Comes after four failures, one short of the lock. If it did not reset the count, the first
    // failure of the next loop would be the fifth and would throw.
    EXPECT_TRUE(identities->mint(kEmail, kPassword, u"n"_s));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(identities->mint(kEmail, u"wrong"_s, u"n"_s));
    clock.advance(15min);
    // Would be the fifth failure since the last success. An empty result instead of a throw shows
    // that the four old ones have dropped out.
    EXPECT_FALSE(identities->mint(kEmail, u"wrong"_s, u"n"_s))
        << "failures older than the window no longer count";
    EXPECT_TRUE(identities->mint(kEmail, kPassword, u"n"_s));
}

} // namespace
} // namespace parvelo::local_google_identities_test
