/*
 * Drives sign-in by texted code from end to end: a send returns a session and stores a text, the
 * test reads the code from that text, and session and code together are traded for tokens. The
 * tests cover the life of a code, the send limits, number formats, reauthentication, disabled
 * accounts and accounts that also have a password. They check replies and the account store side
 * by side, since a refusal must also leave the store unchanged. Time comes from the fixture's
 * clock, which each test moves itself, so expiry and rolling windows are tested to the exact
 * second or millisecond.
 */
#include "support/debug_lines.h"
#include "support/fixtures/accounts/credential_auth_fixture.h"

#include <QRegularExpression>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::phone_sign_in_test {
namespace {

using test::LogLines;

const QString kPhone = u"+919812345678"_s;

class PhoneSignInTest : public test::CredentialAuthFixture
{
public:
    // For the tables of cases, whose steps take the fixture as an argument.
    using CredentialAuthFixture::sendCode;
    using CredentialAuthFixture::signInWithPhone;
    using LocalAuthFixture::clock;

protected:
    /// Sends a code to `phone` and signs in with it.
    Reply signIn(const QString &phone = kPhone)
    {
        // The send has to finish before the text is read. Written as two arguments of one call,
        // the order would be up to the compiler.
        const QString session = sendCode(phone);
        return signInWithPhone(session, textedCode(phone));
    }

    /// A wrong code for a verification whose right code is `code`.
    static QString wrong(const QString &code)
    {
        // Stays six digits long and never equals the right code: 000000 gives 000001, and any
        // other code gives 000000.
        return code == u"000000"_s ? u"000001"_s : u"000000"_s;
    }
};

TEST_F(PhoneSignInTest, ANewNumberMakesAPhoneOnlyAccountAndTheSameNumberSignsItInAgain)
{
    const QString session = sendCode(kPhone);
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{43}$"_s).match(session).hasMatch())
        << session.toStdString();
    const auto texts = auth->accounts().texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].to, kPhone);
    EXPECT_EQ(texts[0].createdAt, clock.now().msecs());
    const QString code = textedCode(kPhone);
    ASSERT_EQ(code.size(), 6);

    const Reply first = signInWithPhone(session, code);
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.text("phoneNumber"), kPhone);
    EXPECT_EQ(first.text("expiresIn"), u"3600"_s);
    EXPECT_FALSE(first.text("refreshToken").isEmpty());
    // The default is the opposite of what is expected, so a reply without the field fails too. The
    // check for a returning user below uses true for the same reason.
    EXPECT_TRUE(first.body.value("isNewUser", false));
    const QString uid = first.text("localId");
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9]{28}$"_s).match(uid).hasMatch());

    const auto claims = auth->idTokens().verify(first.text("idToken").toUtf8(), clock.now());
    ASSERT_EQ(claims.check, IdTokenCodec::Check::Valid);
    EXPECT_EQ(claims.claims.uid, uid);
    EXPECT_EQ(claims.claims.phoneNumber, kPhone);
    EXPECT_EQ(claims.claims.email, std::nullopt);
    // The claim is in whole seconds while the clock gives milliseconds, so the division drops the
    // fraction.
    EXPECT_EQ(claims.claims.authTime, clock.now().msecs() / 1000);

    const Reply lookup = call("lookup", {{"idToken", first.text("idToken").toStdString()}});
    const auto &user = lookup.body["users"][0];
    EXPECT_FALSE(user.contains("email")) << user.dump();
    EXPECT_FALSE(user.contains("passwordUpdatedAt"));
    EXPECT_EQ(user["providerUserInfo"],
              nlohmann::json::parse(R"([{"providerId":"phone","phoneNumber":"+919812345678",
                                         "rawId":"+919812345678"}])"));
    // The lookup reply could hide a stored email or password hash, so the account itself is read
    // as well.
    const std::optional<Account> account = auth->accounts().byUid(uid);
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->email.isEmpty());
    EXPECT_TRUE(account->passwordHash.isEmpty());

    clock.advance(1min);
    const Reply again = signIn();
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.text("localId"), uid);
    EXPECT_FALSE(again.body.value("isNewUser", true));
    EXPECT_NE(textedCode(kPhone), u""_s);

    const Reply other = signIn(u"+14155550123"_s);
    EXPECT_NE(other.text("localId"), uid) << "another number is another account";
}

TEST_F(PhoneSignInTest, ACodeWorksOnceWithinFiveMinutesAndFiveWrongTriesEndIt)
{
    // Each case sends a code, runs `before`, then tries the right code. `expected` is the error of
    // that final try, not of the tries made inside `before`.
    const struct
    {
        const char *name;
        /// Done between the send and the right code; returns the refusal of the last try.
        std::function<QString(PhoneSignInTest &, const QString &session, const QString &code)>
            before;
        QString expected;
    } cases[] = {
        {"nothing else", [](auto &, auto &, auto &) { return QString(); }, u""_s},
        {"a wrong code",
         [](PhoneSignInTest &t, const QString &s, const QString &c) {
             return t.signInWithPhone(s, wrong(c)).error();
         },
         u""_s},
        {"four wrong codes",
         [](PhoneSignInTest &t, const QString &s, const QString &c) {
             QString last;
             // Four is one short of the limit, so the right code comes as the fifth try and is
             // still judged.
             for (int i = 0; i < 4; ++i)
                 last = t.signInWithPhone(s, wrong(c)).error();
             return last;
         },
         u""_s},
        {"five wrong codes",
         [](PhoneSignInTest &t, const QString &s, const QString &c) {
             QString last;
             // The fifth wrong try is itself answered INVALID_CODE, which is what `last` holds;
             // the code's end shows at the next try.
             for (int i = 0; i < 5; ++i)
                 last = t.signInWithPhone(s, wrong(c)).error();
             return last;
         },
         u"SESSION_EXPIRED"_s},
        {"a code that is not six digits",
         [](PhoneSignInTest &t, const QString &s, const QString &) {
             return t.signInWithPhone(s, u""_s).error();
         },
         u""_s},
        {"five minutes less a second",
         [](PhoneSignInTest &t, auto &, auto &) {
             // Together with the next case this fixes the edge: a code tried at 4:59 still works,
             // one tried at exactly 5:00 has expired.
             t.clock.advance(5min - 1s);
             return QString();
         },
         u""_s},
        {"five minutes",
         [](PhoneSignInTest &t, auto &, auto &) {
             t.clock.advance(5min);
             return QString();
         },
         u"SESSION_EXPIRED"_s},
        {"a sign-in with it already",
         [](PhoneSignInTest &t, const QString &s, const QString &c) {
             // This sign-in is meant to succeed and uses the code up, so the loop's own try is the
             // repeat that gets refused.
             return t.signInWithPhone(s, c).error();
         },
         u"SESSION_EXPIRED"_s},
        {"a newer code to the same number",
         [](PhoneSignInTest &t, auto &, auto &) {
             // The loop keeps the session and code it read before this send, so it is the older
             // code that is tried and must still work.
             t.sendCode(kPhone);
             return QString();
         },
         u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Nine cases make ten sends to one number, and a sixth send within an hour would be
        // refused.
        clock.advance(2h); // out of the send limit's window
        const QString session = sendCode(kPhone);
        const QString code = textedCode(kPhone);
        const QString before = c.before(*this, session, code);
        // Guards the set-up: a try inside `before` may succeed or be a plain wrong code, but any
        // other error means the case did not reach the state it is named for.
        EXPECT_TRUE(before.isEmpty() || before == u"INVALID_CODE"_s) << before.toStdString();
        EXPECT_EQ(signInWithPhone(session, code).error(), c.expected);
    }
}

TEST_F(PhoneSignInTest, RefusalsSayWhatFailed)
{
    const QString session = sendCode(kPhone);
    const QString code = textedCode(kPhone);
    EXPECT_EQ(signInWithPhone(u"unknown"_s, code).error(), u"INVALID_SESSION_INFO"_s);
    EXPECT_EQ(signInWithPhone(u""_s, code).error(), u"INVALID_SESSION_INFO"_s);
    // Tries one to four; the fifth follows separately because it is the one that ends the code,
    // and the sixth is the first to hear so.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(signInWithPhone(session, wrong(code)).error(), u"INVALID_CODE"_s) << i;
    EXPECT_EQ(signInWithPhone(session, wrong(code)).error(), u"INVALID_CODE"_s)
        << "the fifth wrong try is still told it was wrong";
    EXPECT_EQ(signInWithPhone(session, wrong(code)).error(), u"SESSION_EXPIRED"_s);
    // Even the right code no longer helps once the tries are spent.
    EXPECT_EQ(signInWithPhone(session, code).error(), u"SESSION_EXPIRED"_s);
    EXPECT_FALSE(auth->accounts().byPhoneNumber(kPhone)) << "no account was made";
    // Called directly because the helper takes a flag and cannot send an operation of the test's
    // choosing. The session has already expired here, yet the operation is what gets refused, so
    // it is checked first.
    EXPECT_EQ(call("signInWithPhoneNumber",
                   {{"sessionInfo", session.toStdString()},
                    {"code", code.toStdString()},
                    {"operation", "SIGN_UP_OR_IN_MAYBE"}})
                  .error(),
              u"INVALID_REQ_TYPE"_s);
}

TEST_F(PhoneSignInTest, SendsAreLimitedPerNumberAndOverallWithinARollingHour)
{
    // The sends fall at 0, 10, 20, 30 and 40 minutes, and the loop leaves the clock at 50, with
    // all five inside the hour.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(sendCode(kPhone).isEmpty()) << i;
        clock.advance(10min);
    }
    const Reply refused = call("sendVerificationCode", {{"phoneNumber", kPhone.toStdString()}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), u"TOO_MANY_ATTEMPTS_TRY_LATER"_s);
    EXPECT_EQ(auth->accounts().texts().size(), 5u) << "a refusal sends nothing";
    EXPECT_FALSE(sendCode(u"+919812345679"_s).isEmpty()) << "other numbers are not held up";

    clock.advance(10min + 1ms); // the first send is now more than an hour old
    EXPECT_FALSE(sendCode(kPhone).isEmpty());
    // The window now holds the sends at 10, 20, 30 and 40 minutes and the one just made, which is
    // five again.
    EXPECT_TRUE(sendCode(kPhone).isEmpty()) << "the second is not";

    // Empties the window, so that the sends above do not count towards the hundred below.
    clock.advance(2h);
    // 100 sends an hour for the whole server, spread over numbers that each stay within theirs.
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE(sendCode(u"+9198000%1"_s.arg(i, 5, 10, QLatin1Char('0'))).isEmpty()) << i;
    // This number has had no code yet, so its own limit cannot be the reason for the refusal.
    EXPECT_EQ(call("sendVerificationCode", {{"phoneNumber", "+919900000000"}}).error(),
              u"TOO_MANY_ATTEMPTS_TRY_LATER"_s);
    // The hundred sends share one instant because the clock stood still, so they all leave the
    // window together, at exactly one hour.
    clock.advance(1h);
    EXPECT_FALSE(sendCode(u"+919900000000"_s).isEmpty());
}

TEST_F(PhoneSignInTest, OnlyInternationalNumbersGetCodes)
{
    // The entries break the format in different ways: no plus, a zero after the plus, 7 digits, a
    // space, 16 digits, a letter, two pluses.
    for (const QString &number :
         {u""_s, u"9812345678"_s, u"+0812345678"_s, u"+9198123"_s, u"+91 9812345678"_s,
          u"+9198123456789012"_s, u"+91981234567a"_s, u"++919812345678"_s}) {
        SCOPED_TRACE(number.toStdString());
        EXPECT_EQ(call("sendVerificationCode", {{"phoneNumber", number.toStdString()}}).error(),
                  u"INVALID_PHONE_NUMBER"_s);
    }
    // A request without the field is answered like one with a bad number.
    EXPECT_EQ(call("sendVerificationCode", nlohmann::json::object()).error(),
              u"INVALID_PHONE_NUMBER"_s);
    // Must come before the two good sends below, which do store texts.
    EXPECT_TRUE(auth->accounts().texts().empty());
    EXPECT_FALSE(sendCode(u"+12345678"_s).isEmpty()) << "8 digits is the shortest";
    EXPECT_FALSE(sendCode(u"+123456789012345"_s).isEmpty()) << "15 digits is the longest";
}

// A number with a line break is another text than the number: a code sent to it would sign in
// a second account for the same phone and count against a limit of its own.
TEST_F(PhoneSignInTest, ANumberWithALineBreakGetsNoCode)
{
    // A break at the very end is the easy one to miss, since `$` in a regular expression also
    // matches before a final \n. The last entry would be a valid 12-digit number without its
    // break.
    for (const QString &number :
         {u"+919812345678\n"_s, u"+919812345678\r"_s, u"+919812345678\r\n"_s, u"\n+919812345678"_s,
          u"+9198123\n45678"_s}) {
        SCOPED_TRACE(number.toStdString());
        EXPECT_EQ(call("sendVerificationCode", {{"phoneNumber", number.toStdString()}}).error(),
                  u"INVALID_PHONE_NUMBER"_s);
    }
    EXPECT_TRUE(auth->accounts().texts().empty()) << "nothing is texted";
}

TEST_F(PhoneSignInTest, AReauthenticationNeverMakesAnAccountAndLeavesTheCodeUsable)
{
    const QString session = sendCode(kPhone);
    const QString code = textedCode(kPhone);
    // The last argument asks for a reauthentication. No account has this number yet, so there is
    // nobody to prove, and the request must not fall back to signing up.
    EXPECT_EQ(signInWithPhone(session, code, true).error(), u"USER_NOT_FOUND"_s);
    EXPECT_FALSE(auth->accounts().byPhoneNumber(kPhone));

    // Uses the same session and code again. As a code works once, a success here shows that the
    // refusal did not spend it.
    const Reply made = signInWithPhone(session, code);
    ASSERT_EQ(made.status, 200) << "the refusal wrote nothing, the code included";
    // Separates the two sign-ins, so the authentication time checked below cannot be the first
    // one's.
    clock.advance(1min);
    const QString again = sendCode(kPhone);
    const Reply proved = signInWithPhone(again, textedCode(kPhone), true);
    ASSERT_EQ(proved.status, 200) << proved.body.dump();
    EXPECT_EQ(proved.text("localId"), made.text("localId"));
    EXPECT_FALSE(proved.body.value("isNewUser", true));
    EXPECT_EQ(auth->idTokens().verify(proved.text("idToken").toUtf8(), clock.now()).claims.authTime,
              clock.now().msecs() / 1000);
}

TEST_F(PhoneSignInTest, ADisabledAccountIsRefusedAndNothingIsWritten)
{
    const QString uid = signIn().text("localId");
    auth->accounts().setDisabled(uid, true);
    // Read before the clock moves, so a login time written by a refused try would differ by a
    // minute.
    const qint64 lastLogin = auth->accounts().byUid(uid)->lastLoginAt;
    clock.advance(1min);
    const QString session = sendCode(kPhone);
    const QString code = textedCode(kPhone);
    // Both kinds of request use one session and code, and neither may spend it, because the
    // sign-in after enabling the account needs it.
    for (const bool reauth : {false, true})
        EXPECT_EQ(signInWithPhone(session, code, reauth).error(), u"USER_DISABLED"_s);
    EXPECT_EQ(auth->accounts().byUid(uid)->lastLoginAt, lastLogin);
    auth->accounts().setDisabled(uid, false);
    EXPECT_EQ(signInWithPhone(session, code).text("localId"), uid) << "the code was not used up";
}

TEST_F(PhoneSignInTest, TheNumberOfAnAccountWithAPasswordSignsThatAccountIn)
{
    auto client = makeClient();
    const AuthUser user = test::runTask(
        client->createUserWithEmailAndPassword(u"asha@example.in"_s, u"correct horse 7"_s));
    // The number is put straight into the store, so the account is known by its password alone
    // until the phone sign-in finds it.
    ASSERT_TRUE(auth->accounts().setPhoneNumber(user.uid, kPhone));
    const Reply reply = signIn();
    EXPECT_EQ(reply.text("localId"), user.uid);
    EXPECT_FALSE(reply.body.value("isNewUser", true));
    const nlohmann::json listed = providers(reply.text("idToken"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["providerId"], "password");
    EXPECT_EQ(listed[1]["providerId"], "phone");
}

TEST_F(PhoneSignInTest, NoLogLineAndNoReplyHoldsTheCode)
{
    // Has to exist before the send, so that lines logged while the code is made and texted are
    // captured too.
    const LogLines log;
    QStringList replies;
    const QString session = sendCode(kPhone);
    const QString code = textedCode(kPhone);
    // The replies cover each stage: the send, a wrong try, the sign-in and a refused second use.
    replies << session;
    replies << QString::fromStdString(signInWithPhone(session, wrong(code)).body.dump());
    replies << QString::fromStdString(signInWithPhone(session, code).body.dump());
    replies << QString::fromStdString(signInWithPhone(session, code).body.dump());
    // Proves that the capture works. With no lines captured, the loop below would pass without
    // checking anything.
    qInfo("a line the capture must see");
    ASSERT_FALSE(LogLines::lines().isEmpty());
    for (const QString &line : LogLines::lines())
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
    // The token parts are base64url, where six digits in a row can occur by chance; the
    // replies' JSON texts around them cannot hold the code as a value.
    for (const QString &reply : replies)
        EXPECT_FALSE(reply.contains(u"\""_s + code + u"\""_s)) << reply.toStdString();
}

TEST_F(PhoneSignInTest, PathsMadeForEmailAccountsCopeWithAPhoneOnlyAccount)
{
    const Reply signedIn = signIn();
    const std::string idToken = signedIn.text("idToken").toStdString();
    // The token is good, but the account has no address to send to, and that must come back as an
    // ordinary error.
    EXPECT_EQ(call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", idToken}}).error(),
              u"MISSING_EMAIL"_s);
    // The token endpoint has a path of its own, so the request is posted by hand and wrapped in a
    // Reply to be read like the others. The refresh must work for an account without an email and
    // name the same user.
    const Reply refreshed = [&] {
        NetworkHttpClient raw;
        const HttpResult result = test::runTask(
            raw.postJson(url(u"/securetoken/v1/token"_s), {},
                         QByteArray::fromStdString(nlohmann::json {
                             {"grant_type", "refresh_token"},
                             {"refresh_token", signedIn.text("refreshToken").toStdString()}}
                                                       .dump()),
                         10s));
        return Reply {result.reply.status, nlohmann::json::parse(result.reply.body.toStdString())};
    }();
    EXPECT_EQ(refreshed.status, 200) << refreshed.body.dump();
    EXPECT_EQ(refreshed.text("user_id"), signedIn.text("localId"));
}

} // namespace
} // namespace parvelo::phone_sign_in_test
