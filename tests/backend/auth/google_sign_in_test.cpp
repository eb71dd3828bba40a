/*
 * Signs in to the auth server with Google ID tokens and checks which account answers, and which
 * credentials are turned away. A test mints a token for an address with googleToken, posts it
 * through signInWithGoogle or a hand-built call, then compares the reply with the account store
 * behind auth. Tokens are issued, verified and aged by the fixture's one clock, so advancing it is
 * what makes a credential expire. Google links are looked up by the token's subject, while the
 * address decides whether a new account would collide with an old one.
 */
#include "support/fixtures/accounts/credential_auth_fixture.h"

#include "backend/auth/jwt.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::google_sign_in_test {
namespace {

const QString kEmail = u"meera@example.in"_s;
const QString kPassword = u"correct horse 7"_s;

class GoogleSignInTest : public test::CredentialAuthFixture
{
protected:
    /// The subject the identity's tokens carry.
    QString subjectOf(const QString &token) const
    {
        // The result is dereferenced directly, so the token must still verify at the clock's
        // present time.
        return identities->verify(token.toUtf8(), clock.now())->subject;
    }
};

TEST_F(GoogleSignInTest, ANewIdentityMakesAVerifiedAccountLinkedToItAndSignsItInAgain)
{
    // Mixed case on purpose: the reply and the claims below must carry the lower-case kEmail.
    const QString token = googleToken(u"Meera@Example.in"_s);
    const Reply first = signInWithGoogle(token);
    ASSERT_EQ(first.status, 200) << first.body.dump();
    // The default is the opposite of what is expected, so a reply without the field fails too; the
    // second sign-in below uses true for the same reason.
    EXPECT_TRUE(first.body.value("isNewUser", false));
    EXPECT_EQ(first.text("email"), kEmail);
    EXPECT_EQ(first.body["emailVerified"], true);
    EXPECT_EQ(first.text("providerId"), u"google.com"_s);
    EXPECT_EQ(first.text("expiresIn"), u"3600"_s);
    EXPECT_FALSE(first.text("refreshToken").isEmpty());
    const QString uid = first.text("localId");

    const auto claims = auth->idTokens().verify(first.text("idToken").toUtf8(), clock.now());
    ASSERT_EQ(claims.check, IdTokenCodec::Check::Valid);
    EXPECT_EQ(claims.claims.uid, uid);
    EXPECT_EQ(claims.claims.email, kEmail);
    EXPECT_TRUE(claims.claims.emailVerified);

    const nlohmann::json listed = providers(first.text("idToken"));
    // Exactly one entry, since a Google sign-up must not also list a password provider.
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["providerId"], "google.com");
    EXPECT_EQ(listed[0]["email"], kEmail.toStdString());
    EXPECT_EQ(listed[0]["federatedId"], subjectOf(token).toStdString());
    const std::optional<Account> account = auth->accounts().byUid(uid);
    ASSERT_TRUE(account);
    // An empty hash is how the store shows an account that has no password.
    EXPECT_TRUE(account->passwordHash.isEmpty());
    EXPECT_TRUE(account->emailVerified);

    clock.advance(1min);
    // A newly minted token in the other spelling must still lead to the first uid.
    const Reply again = signInWithGoogle(googleToken(kEmail));
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.text("localId"), uid);
    EXPECT_FALSE(again.body.value("isNewUser", true));

    // Found by the identity, not by the address.
    const Reply other = signInWithGoogle(googleToken(u"ravi@example.in"_s));
    EXPECT_NE(other.text("localId"), uid);
}

TEST_F(GoogleSignInTest, AnAddressHeldByAnotherAccountIsRefusedAndNothingIsMerged)
{
    auto client = makeClient();
    // The address is taken by a password account first, so the Google identity meets it without
    // being linked to it.
    const AuthUser owner = test::runTask(client->createUserWithEmailAndPassword(kEmail, kPassword));
    const Account before = *auth->accounts().byUid(owner.uid);
    const QString token = googleToken(kEmail);

    // With autoCreate the server reports the address collision; without it, only that no linked
    // account exists, although the address itself is in use.
    for (const bool autoCreate : {true, false}) {
        const Reply refused = signInWithGoogle(token, autoCreate);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.error(), autoCreate ? u"EMAIL_EXISTS"_s : u"USER_NOT_FOUND"_s);
    }
    EXPECT_EQ(auth->accounts().byUid(owner.uid)->google, std::nullopt);
    EXPECT_EQ(auth->accounts().byUid(owner.uid)->lastLoginAt, before.lastLoginAt);
    // The subject must stay unknown as well, or a later sign-in with it would reach the owner's
    // account.
    EXPECT_FALSE(auth->accounts().byGoogleSubject(subjectOf(token)));
    const QString ownerToken = test::runTask(client->getIdToken());
    EXPECT_EQ(providers(ownerToken).size(), 1u);
    EXPECT_EQ(providers(ownerToken)[0]["providerId"], "password");
}

TEST_F(GoogleSignInTest, WithoutAutoCreateOnlyALinkedAccountSignsIn)
{
    const QString token = googleToken(kEmail);
    EXPECT_EQ(signInWithGoogle(token, false).error(), u"USER_NOT_FOUND"_s);
    EXPECT_FALSE(auth->accounts().byEmail(kEmail)) << "no account was made";

    const QString uid = signInWithGoogle(token).text("localId");
    // The minute separates the two sign-ins, so an authTime equal to the present clock can only
    // come from the second one.
    clock.advance(1min);
    const Reply proved = signInWithGoogle(token, false);
    ASSERT_EQ(proved.status, 200) << proved.body.dump();
    EXPECT_EQ(proved.text("localId"), uid);
    // The claim counts whole seconds while the clock gives milliseconds, hence the division by
    // 1000.
    EXPECT_EQ(auth->idTokens().verify(proved.text("idToken").toUtf8(), clock.now()).claims.authTime,
              clock.now().msecs() / 1000);
}

TEST_F(GoogleSignInTest, ADisabledAccountIsRefused)
{
    const QString token = googleToken(kEmail);
    const QString uid = signInWithGoogle(token).text("localId");
    // The account is made and linked first, so both calls find it by its identity and must stop at
    // the disabled flag.
    auth->accounts().setDisabled(uid, true);
    for (const bool autoCreate : {true, false})
        EXPECT_EQ(signInWithGoogle(token, autoCreate).error(), u"USER_DISABLED"_s);
}

TEST_F(GoogleSignInTest, CredentialsThatAreNotOurIdentitysAreRefused)
{
    const QString valid = googleToken(kEmail);
    // Forged tokens start from the claims of a good one, so that each differs from it in a single
    // respect: the key or the verified flag.
    GoogleIdTokenClaims claims = *identities->verify(valid.toUtf8(), clock.now());
    GoogleIdTokenClaims unverified = claims;
    unverified.emailVerified = false;
    // Signing with the key file in the fixture's directory keeps the signature good, which leaves
    // the unverified address as the only ground for refusal.
    const SigningKey identityKey
        = SigningKey::loadOrCreate(dir.filePath(u"auth/google_identity_key"_s));

    // Each row holds a whole request body; postBody is itself a form-encoded string inside the
    // JSON.
    const struct
    {
        const char *name;
        nlohmann::json body;
    } cases[] = {
        {"another installation's key",
         {{"postBody",
           "id_token=" + LocalGoogleIdentities::sign(claims, SigningKey::generate()).toStdString()
               + "&providerId=google.com"}}},
        {"the ID token key of the auth server",
         {{"postBody",
           "id_token="
               + LocalGoogleIdentities::sign(
                     claims, SigningKey::loadOrCreate(dir.filePath(u"auth/signing_key"_s)))
                     .toStdString()
               + "&providerId=google.com"}}},
        {"an unverified address",
         {{"postBody",
           "id_token=" + LocalGoogleIdentities::sign(unverified, identityKey).toStdString()
               + "&providerId=google.com"}}},
        {"another provider", {{"postBody", "id_token=" + valid.toStdString() + "&providerId=x"}}},
        {"no provider", {{"postBody", "id_token=" + valid.toStdString()}}},
        {"no token", {{"postBody", "providerId=google.com"}}},
        {"no post body", nlohmann::json::object()},
        {"not a token", {{"postBody", "id_token=abc&providerId=google.com"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("signInWithIdp", c.body).error(), u"INVALID_IDP_RESPONSE"_s);
    }
    // The same string verified at the start of the test; one hour later only its age has changed.
    clock.advance(1h);
    EXPECT_EQ(signInWithGoogle(valid).error(), u"INVALID_IDP_RESPONSE"_s) << "expired";
    // signInWithGoogle creates accounts by default, so this shows that a refused credential stops
    // before that step.
    EXPECT_FALSE(auth->accounts().byEmail(kEmail));

    // Without the identities every Google credential is refused.
    googleIdentities = nullptr;
    // The restart has to follow the reset, so that the new server is set up without identities.
    // googleToken can still mint a token afterwards.
    startServer();
    EXPECT_EQ(signInWithGoogle(googleToken(kEmail)).error(), u"INVALID_IDP_RESPONSE"_s);
}

TEST_F(GoogleSignInTest, PathsMadeForPasswordAccountsCopeWithAGoogleOnlyAccount)
{
    const Reply signedIn = signInWithGoogle(googleToken(kEmail));
    ASSERT_EQ(signedIn.status, 200);

    // It has no password: a password sign-in fails as a wrong one does, and no reset mail
    // gives it one.
    EXPECT_EQ(
        call("signInWithPassword", {{"email", kEmail.toStdString()}, {"password", "x"}}).error(),
        u"INVALID_LOGIN_CREDENTIALS"_s);
    // An empty password gets its own code, unlike a wrong one.
    EXPECT_EQ(
        call("signInWithPassword", {{"email", kEmail.toStdString()}, {"password", ""}}).error(),
        u"MISSING_PASSWORD"_s);
    const Reply reset
        = call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", kEmail.toStdString()}});
    // The reply alone must not tell that no mail went out; the empty outbox on the next line does.
    EXPECT_EQ(reset.status, 200) << "answered as for any address";
    EXPECT_TRUE(auth->accounts().mails().empty());
    EXPECT_EQ(
        call("signUp", {{"email", kEmail.toStdString()}, {"password", "correct horse 7"}}).error(),
        u"EMAIL_EXISTS"_s);

    // The ID token from a Google sign-in must serve here like one from a password sign-in.
    const Reply verify = call(
        "sendOobCode",
        {{"requestType", "VERIFY_EMAIL"}, {"idToken", signedIn.text("idToken").toStdString()}});
    EXPECT_EQ(verify.status, 200) << verify.body.dump();
}

} // namespace
} // namespace parvelo::google_sign_in_test
