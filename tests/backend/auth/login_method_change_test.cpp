/*
 * Drives a running auth server through its requests for changing how an account signs in: linking
 * Google, a phone or a password, replacing a phone, and moving to a new email by a mailed link.
 * SetUp makes four accounts; a test signs one in, builds a Request around the ID token, sends it,
 * and compares the reply, the token's claims and the stored account. Refusals are also checked by
 * dumping the database before and after. Everything runs on one clock the tests move, so the order
 * of signing in, advancing and sending decides whether a sign-in is still recent and a texted code
 * still good.
 */
#include "support/fixtures/accounts/credential_auth_fixture.h"

#include "platform/http/network_http_client.h"

#include "support/qt_printers.h"

#include <QFile>
#include <QUrlQuery>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::login_method_change_test {
namespace {

using Json = nlohmann::json;
using test::runTask;
using test::startTask;
using test::waitUntil;

const QString kOwnerEmail = u"owner@example.in"_s;
const QString kPassword = u"correct horse 7"_s;
const QString kPhone = u"+919800000001"_s;
const QString kOtherPhone = u"+919800000002"_s;
const QString kOtherEmail = u"mira@example.in"_s;
const QString kGoogleEmail = u"ravi@example.in"_s;
// Belongs to no account after SetUp, unlike the two numbers above, so linking it can succeed.
const QString kNewPhone = u"+919800000009"_s;

/// The accounts every case starts from.
enum class Who {
    Owner, ///< email (verified) and password
    PhoneUser, ///< phone only
    OtherPhone, ///< phone, and an address that is not verified
    GoogleUser, ///< Google only, with its verified address
};

/// One request to the auth server: the method of "accounts:" and its body.
struct Request
{
    // Not owned. The helpers pass string literals, which outlive the request; a pointer into a
    // temporary string would dangle.
    const char *method;
    Json body;
};

/// Posts over a connection of its own, so that requests sent together are in flight together.
QCoro::Task<int> postAlone(QUrl url, Json body)
{
    // Lives in the coroutine's frame until the reply is in. The parameters are taken by value for
    // the same reason: the caller's request may be gone when the coroutine resumes.
    NetworkHttpClient client;
    auto sending = client.postJson(std::move(url), {}, QByteArray::fromStdString(body.dump()), 60s);
    const HttpResult result = co_await sending;
    // A request that got no reply gives 0, so it can't be counted among the successes.
    co_return result.isReply() ? result.reply.status : 0;
}

// Prepares its accounts with the same requests the tests use, apart from two writes made directly
// to the account store.
class LoginMethodChangeTest : public test::CredentialAuthFixture
{
public:
    // For the tables of cases, whose steps take the fixture as an argument.
    using CredentialAuthFixture::googleToken;
    using CredentialAuthFixture::sendCode;
    using CredentialAuthFixture::textedCode;
    using LocalAuthFixture::auth;
    using LocalAuthFixture::clock;

    void SetUp() override
    {
        CredentialAuthFixture::SetUp();
        ASSERT_EQ(
            call("signUp",
                 {{"email", kOwnerEmail.toStdString()}, {"password", kPassword.toStdString()}})
                .status,
            200);
        // Written directly, which spares the round trip through a verification mail.
        auth->accounts().setEmailVerified(uidOf(Who::Owner), true);
        ASSERT_EQ(phoneSignIn(kPhone).status, 200);
        ASSERT_EQ(phoneSignIn(kOtherPhone).status, 200);
        // The last argument leaves the address unverified; the case that expects
        // VERIFY_EMAIL_FIRST depends on it.
        ASSERT_TRUE(auth->accounts().setEmail(uidOf(Who::OtherPhone), kOtherEmail, false));
        ASSERT_EQ(signInWithGoogle(googleToken(kGoogleEmail)).status, 200);
        // The sends above count against the hourly limits of texts.
        clock.advance(2h);
    }

    // Finds the account by the address or number it had after SetUp and dereferences the result
    // unchecked. A test that changes one of these must take the uid first, as the email change
    // tests do.
    QString uidOf(Who who) const
    {
        switch (who) {
        case Who::Owner:
            return auth->accounts().byEmail(kOwnerEmail)->uid;
        case Who::PhoneUser:
            return auth->accounts().byPhoneNumber(kPhone)->uid;
        case Who::OtherPhone:
            return auth->accounts().byPhoneNumber(kOtherPhone)->uid;
        case Who::GoogleUser:
            break;
        }
        return auth->accounts().byEmail(kGoogleEmail)->uid;
    }

    /// An ID token of a sign-in made now.
    std::string signedIn(Who who)
    {
        // The token's sign-in time is the clock's time at this call, so a test that wants an old
        // sign-in calls this first and advances the clock afterwards.
        Reply reply;
        switch (who) {
        case Who::Owner:
            reply = call(
                "signInWithPassword",
                {{"email", kOwnerEmail.toStdString()}, {"password", kPassword.toStdString()}});
            break;
        // Both phone accounts are texted a new code here, and each text counts against the hourly
        // limits. This is why the loops over cases advance two hours per round.
        case Who::PhoneUser:
        case Who::OtherPhone: {
            const QString phone = who == Who::PhoneUser ? kPhone : kOtherPhone;
            reply = phoneSignIn(phone);
            break;
        }
        case Who::GoogleUser:
            reply = signInWithGoogle(googleToken(kGoogleEmail));
            break;
        }
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        // The default keeps a refused sign-in from throwing here; the check above has already
        // recorded the failure.
        return reply.body.value("idToken", std::string());
    }

    /// Signs in with a code texted now to `phone` (a new number makes an account).
    Reply phoneSignIn(const QString &phone)
    {
        // The session names the verification and the code proves it. Both must come from the same
        // text, so the sending has to go first.
        const QString session = sendCode(phone);
        return signInWithPhone(session, textedCode(phone));
    }

    static Request linkGoogle(const std::string &idToken, const QString &googleIdToken)
    {
        // The outer idToken names the account to link to; Google's token travels in the form text
        // of postBody. It needs no escaping there, as base64url and dots have no meaning in a
        // form.
        return {"signInWithIdp",
                {{"idToken", idToken},
                 {"postBody", "id_token=" + googleIdToken.toStdString() + "&providerId=google.com"},
                 {"requestUri", "http://127.0.0.1"},
                 {"returnSecureToken", true}}};
    }

    static Request linkPhone(const std::string &idToken, const QString &session,
                             const QString &code, bool replace = false)
    {
        // With an idToken the number is added to that account. The session and code are passed in
        // so that a test can use a wrong, old or already used pair.
        Request request {"signInWithPhoneNumber",
                         {{"idToken", idToken},
                          {"sessionInfo", session.toStdString()},
                          {"code", code.toStdString()}}};
        // Decides what the account must have beforehand. Without UPDATE an account that has a
        // phone is refused with PROVIDER_ALREADY_LINKED; with it, one that has none gets
        // NO_SUCH_PROVIDER.
        if (replace)
            request.body["operation"] = "UPDATE";
        return request;
    }

    /// A phone link with the code texted now to `phone`.
    Request linkPhone(const std::string &idToken, const QString &phone, bool replace = false)
    {
        // The text goes out when the request is built, after the caller has obtained its ID token.
        // The code is therefore fresh even when the token is old.
        const QString session = sendCode(phone);
        return linkPhone(idToken, session, textedCode(phone), replace);
    }

    static Request linkPassword(const std::string &idToken, const QString &email,
                                const QString &password = kPassword)
    {
        // The address is sent as typed, without trimming or lowering its case, so that the server
        // has to do it.
        return {"update",
                {{"idToken", idToken},
                 {"email", email.toStdString()},
                 {"password", password.toStdString()},
                 {"returnSecureToken", true}}};
    }

    // Success means that a mail was sent to the new address. The account keeps its old one until
    // openLink() is called with the code from that mail.
    static Request changeEmail(const std::string &idToken, const QString &newEmail)
    {
        return {"sendOobCode",
                {{"requestType", "VERIFY_AND_CHANGE_EMAIL"},
                 {"idToken", idToken},
                 {"newEmail", newEmail.toStdString()}}};
    }

    Reply send(const Request &request) { return call(request.method, request.body); }

    /// The server's message code without the detail after " : ".
    static QString codeOf(const Reply &reply) { return reply.error().section(u" : "_s, 0, 0); }

    /// Everything a change could write, read straight from the file: a refusal must leave it
    /// exactly so. A wrong code's count of tries is left out: it is kept on purpose.
    std::string databaseState() const
    {
        // Sorted, so that equal contents give equal text whatever order the rows lie in. Hashes go
        // through hex() because they may be bytes that a C string would cut short. A column or
        // table that a change learns to write must be added here, or a refusal that writes to it
        // goes unnoticed.
        static const char *const queries[] = {
            "SELECT uid, email, hex(password_hash), email_verified, phone_number, disabled, "
            "created_at, last_login_at FROM accounts ORDER BY uid",
            "SELECT subject, uid, email FROM google_links ORDER BY subject",
            "SELECT hex(token_hash), uid, auth_time FROM refresh_tokens ORDER BY 1",
            "SELECT hex(code_hash), uid, kind, email, expires_at, used, new_email FROM "
            "action_codes ORDER BY 1",
            "SELECT id, recipient, subject, body, link FROM outbox ORDER BY id",
            "SELECT id, used FROM phone_verifications ORDER BY id",
        };
        sqlite3 *db = nullptr;
        const QByteArray path = QFile::encodeName(dir.filePath(u"auth/accounts.sqlite"_s));
        // A separate read-only connection sees what has been committed and can't alter the file it
        // is checking.
        EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string state;
        for (const char *sql : queries) {
            sqlite3_stmt *statement = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    const auto *text = sqlite3_column_text(statement, column);
                    // NULL and an empty string must differ in the dump, or a change from one to
                    // the other would not show.
                    state += text ? reinterpret_cast<const char *>(text) : "<null>";
                    state += '|';
                }
                state += '\n';
            }
            // Must come before the close: SQLite does not close a connection that still has open
            // statements.
            sqlite3_finalize(statement);
            // Marks the end of a table, so that a row can't pass for one of the next table.
            state += "--\n";
        }
        sqlite3_close(db);
        return state;
    }

    /// The claims of an ID token the server gave out.
    IdTokenClaims claimsOf(const Reply &reply) const
    {
        // Checked with the server's own codec at the test's current time, so ask before advancing
        // past the token's life. A bad token is recorded as a failure, but its claims are returned
        // all the same.
        const auto checked = auth->idTokens().verify(reply.text("idToken").toUtf8(), clock.now());
        EXPECT_EQ(checked.check, IdTokenCodec::Check::Valid) << reply.body.dump();
        return checked.claims;
    }

    // Signs in again to ask, so the account's first way of signing in must still work, and for a
    // phone account another text is sent.
    QStringList providerIdsOf(Who who)
    {
        QStringList ids;
        for (const Json &provider : providers(QString::fromStdString(signedIn(who))))
            ids << QString::fromStdString(provider["providerId"].get<std::string>());
        return ids;
    }

    /// Whether the number signs in to the account `uid` (a re-authentication never makes one).
    bool phoneSignsInTo(const QString &phone, const QString &uid)
    {
        const QString session = sendCode(phone);
        // The last argument makes it a re-authentication. A number without an account is refused
        // and its reply has no localId to match, so the answer is false.
        return signInWithPhone(session, textedCode(phone), true).text("localId") == uid;
    }

    /// The link of the newest mail to `to`.
    QString oobCodeOfMailTo(const QString &to) const
    {
        // Walked from the back, where the newest mail stands. The code is taken percent-decoded,
        // ready to be sent as JSON; an address without mail gives an empty string.
        const auto mails = auth->accounts().mails();
        for (auto it = mails.rbegin(); it != mails.rend(); ++it) {
            if (it->to == to)
                return QUrlQuery(QUrl(it->link)).queryItemValue(u"oobCode"_s, QUrl::FullyDecoded);
        }
        return {};
    }

    Reply openLink(const QString &oobCode)
    {
        // Carries no ID token: the code alone tells the server which account and which change is
        // meant.
        return call("update", {{"oobCode", oobCode.toStdString()}});
    }

    /// The ID token that the refresh token gives now.
    std::string renewedIdToken(const QString &refreshToken)
    {
        // The token service has a path of its own outside the accounts methods, so the request is
        // posted here directly.
        NetworkHttpClient raw;
        const Json body
            = {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken.toStdString()}};
        const HttpResult renewed = runTask(raw.postJson(
            url(u"/securetoken/v1/token"_s), {}, QByteArray::fromStdString(body.dump()), 10s));
        EXPECT_EQ(renewed.reply.status, 200);
        return Json::parse(renewed.reply.body.toStdString()).value("id_token", std::string());
    }

    Reply signInWithPassword(const QString &email, const QString &password = kPassword)
    {
        return call("signInWithPassword",
                    {{"email", email.toStdString()}, {"password", password.toStdString()}});
    }

    /// Restarts the server with `settings`, as a new start of the program would.
    void restartWith(const AuthServer::Settings &settings)
    {
        // Stops taking requests before the auth server behind the handler is replaced. The
        // accounts survive when the settings name the same folder.
        http.reset();
        auth = std::make_unique<AuthServer>(settings);
        http = std::make_unique<HttpServer>(
            [this](HttpRequest request) { return route(std::move(request)); });
        ASSERT_TRUE(http->listen());
    }
};

TEST_F(LoginMethodChangeTest, ARefusedChangeSaysWhyAndWritesNothing)
{
    using T = LoginMethodChangeTest;
    const struct
    {
        const char *name;
        // Signs in, sends texts and moves the clock as needed, then returns the one request that
        // has to be refused.
        std::function<Request(T &)> prepare;
        QString error;
    } cases[] = {
        {"a token that is not ours", [](T &) { return linkPassword("a.b.c", u"new@example.in"_s); },
         u"INVALID_ID_TOKEN"_s},
        {"a request without a token",
         [](T &) {
             return Request {
                 "sendOobCode",
                 {{"requestType", "VERIFY_AND_CHANGE_EMAIL"}, {"newEmail", "new@example.in"}}};
         },
         u"INVALID_ID_TOKEN"_s},
        {"Google after five minutes",
         [](T &t) {
             const std::string token = t.signedIn(Who::PhoneUser);
             // Exactly five minutes is already too old; the next test shows one second less being
             // accepted. Google's token is made after the wait, so the age of the sign-in is all
             // that is wrong.
             t.clock.advance(5min);
             return linkGoogle(token, t.googleToken(u"asha@example.in"_s));
         },
         u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s},
        {"Google by a token that is not Google's",
         [](T &t) { return linkGoogle(t.signedIn(Who::PhoneUser), u"a.b.c"_s); },
         u"INVALID_IDP_RESPONSE"_s},
        {"Google on an account that has it",
         [](T &t) {
             return linkGoogle(t.signedIn(Who::GoogleUser), t.googleToken(u"asha@example.in"_s));
         },
         u"PROVIDER_ALREADY_LINKED"_s},
        {"Google that another account signs in with",
         [](T &t) { return linkGoogle(t.signedIn(Who::PhoneUser), t.googleToken(kGoogleEmail)); },
         u"FEDERATED_USER_ID_ALREADY_LINKED"_s},
        {"Google whose address is another account's",
         [](T &t) { return linkGoogle(t.signedIn(Who::PhoneUser), t.googleToken(kOwnerEmail)); },
         u"EMAIL_EXISTS"_s},
        {"a phone after five minutes",
         [](T &t) {
             const std::string token = t.signedIn(Who::Owner);
             t.clock.advance(5min);
             return t.linkPhone(token, kNewPhone);
         },
         u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s},
        {"a phone on an account that has one",
         [](T &t) { return t.linkPhone(t.signedIn(Who::PhoneUser), kNewPhone); },
         u"PROVIDER_ALREADY_LINKED"_s},
        {"a phone by a wrong code",
         [](T &t) {
             const QString session = t.sendCode(kNewPhone);
             // Surely wrong whatever was texted: if the real code happens to be 111111, the other
             // one is used.
             const QString code
                 = t.textedCode(kNewPhone) == u"111111"_s ? u"222222"_s : u"111111"_s;
             return linkPhone(t.signedIn(Who::Owner), session, code);
         },
         u"INVALID_CODE"_s},
        {"a phone by an unknown verification",
         [](T &t) { return linkPhone(t.signedIn(Who::Owner), u"unknown"_s, u"123456"_s); },
         u"INVALID_SESSION_INFO"_s},
        {"a phone by an expired code",
         [](T &t) {
             const QString session = t.sendCode(kNewPhone);
             const QString code = t.textedCode(kNewPhone);
             // The sign-in follows the wait and is fresh, so the refusal can only be about the
             // code, whose five minutes are over.
             t.clock.advance(5min);
             return linkPhone(t.signedIn(Who::Owner), session, code);
         },
         u"SESSION_EXPIRED"_s},
        {"a phone that is another account's",
         [](T &t) { return t.linkPhone(t.signedIn(Who::Owner), kPhone); },
         u"PHONE_NUMBER_EXISTS"_s},
        {"a new phone for an account without one",
         [](T &t) { return t.linkPhone(t.signedIn(Who::Owner), kNewPhone, true); },
         u"NO_SUCH_PROVIDER"_s},
        {"a new phone that is another account's",
         [](T &t) { return t.linkPhone(t.signedIn(Who::PhoneUser), kOtherPhone, true); },
         u"PHONE_NUMBER_EXISTS"_s},
        {"a new phone after five minutes",
         [](T &t) {
             // Replacing a number needs a recent sign-in just as adding one does; the code is
             // again texted after the wait.
             const std::string token = t.signedIn(Who::PhoneUser);
             t.clock.advance(5min);
             return t.linkPhone(token, kNewPhone, true);
         },
         u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s},
        {"a password after five minutes",
         [](T &t) {
             const std::string token = t.signedIn(Who::PhoneUser);
             t.clock.advance(5min);
             return linkPassword(token, u"new@example.in"_s);
         },
         u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s},
        {"a password with an address without a dot",
         [](T &t) { return linkPassword(t.signedIn(Who::PhoneUser), u"new@example"_s); },
         u"INVALID_EMAIL"_s},
        {"a password of five characters",
         [](T &t) {
             return linkPassword(t.signedIn(Who::PhoneUser), u"new@example.in"_s, u"12345"_s);
         },
         u"WEAK_PASSWORD"_s},
        {"a password for an account that has one",
         [](T &t) { return linkPassword(t.signedIn(Who::Owner), kOwnerEmail); },
         u"PROVIDER_ALREADY_LINKED"_s},
        {"a password with another account's address",
         [](T &t) { return linkPassword(t.signedIn(Who::PhoneUser), kGoogleEmail.toUpper()); },
         u"EMAIL_EXISTS"_s},
        {"a password with an address other than the login email",
         [](T &t) { return linkPassword(t.signedIn(Who::GoogleUser), u"new@example.in"_s); },
         u"VERIFY_EMAIL_CHANGE_FIRST"_s},
        {"a password for a login email not verified",
         [](T &t) { return linkPassword(t.signedIn(Who::OtherPhone), kOtherEmail); },
         u"VERIFY_EMAIL_FIRST"_s},
        {"an email change after five minutes",
         [](T &t) {
             const std::string token = t.signedIn(Who::Owner);
             t.clock.advance(5min);
             return changeEmail(token, u"new@example.in"_s);
         },
         u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s},
        {"an email change to no address",
         [](T &t) { return changeEmail(t.signedIn(Who::Owner), u"new.example.in"_s); },
         u"INVALID_EMAIL"_s},
        {"an email change to another account's address",
         [](T &t) { return changeEmail(t.signedIn(Who::Owner), kGoogleEmail); }, u"EMAIL_EXISTS"_s},
        {"an email change to the same address in other letters",
         [](T &t) { return changeEmail(t.signedIn(Who::Owner), u" Owner@Example.IN "_s); },
         u"EMAIL_UNCHANGED"_s},
        {"an email change for an account without email",
         [](T &t) { return changeEmail(t.signedIn(Who::PhoneUser), u"new@example.in"_s); },
         u"MISSING_EMAIL"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the texts of earlier cases drop out of the hourly limits, so that a case is not
        // refused for sending too many.
        clock.advance(2h);
        const Request request = c.prepare(*this);
        // Taken after prepare, whose sign-ins and texts write to these tables themselves. Taken
        // earlier, it would differ even when the refusal wrote nothing.
        const std::string before = databaseState();
        const Reply reply = send(request);
        // Each of these refusals has the same status, also those about the ID token, so the code
        // has to tell them apart.
        EXPECT_EQ(reply.status, 400) << reply.body.dump();
        EXPECT_EQ(codeOf(reply), c.error);
        EXPECT_EQ(databaseState(), before);
    }
    // After all the cases the accounts still have the single method they began with.
    EXPECT_EQ(providerIdsOf(Who::PhoneUser), QStringList {u"phone"_s});
    EXPECT_EQ(providerIdsOf(Who::Owner), QStringList {u"password"_s});
}

TEST_F(LoginMethodChangeTest, AChangeNeedsASignInOfTheLastFiveMinutesWhateverTheTokensAge)
{
    const std::string token = signedIn(Who::Owner);
    clock.advance(4min + 59s);
    // 299 seconds after the sign-in, one short of the limit.
    EXPECT_EQ(send(changeEmail(token, u"first@example.in"_s)).status, 200);

    // A refreshed token is newer but tells of the same sign-in.
    const QString refreshToken = signInWithPassword(kOwnerEmail).text("refreshToken");
    // The sign-in is now exactly five minutes old, while the token fetched next is brand new. If
    // the server went by the token's issue time, the change would pass.
    clock.advance(5min);
    EXPECT_EQ(codeOf(send(changeEmail(renewedIdToken(refreshToken), u"second@example.in"_s))),
              u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s);

    // Proving the account again starts a new five minutes.
    const Reply again = signInWithPassword(kOwnerEmail);
    clock.advance(1min);
    EXPECT_EQ(send(changeEmail(again.text("idToken").toStdString(), u"third@example.in"_s)).status,
              200);

    // The window is a setting.
    AuthServer::Settings settings = serverSettings();
    // The new server runs on the same accounts, so the owner can sign in again below.
    settings.recentSignIn = 10min;
    restartWith(settings);
    const std::string longer = signedIn(Who::Owner);
    // Past the default of five minutes but within ten. One more minute reaches the new limit
    // exactly, which is refused as before.
    clock.advance(9min);
    EXPECT_EQ(send(changeEmail(longer, u"fourth@example.in"_s)).status, 200);
    clock.advance(1min);
    EXPECT_EQ(codeOf(send(changeEmail(longer, u"fifth@example.in"_s))),
              u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_s);
}

TEST_F(LoginMethodChangeTest, GoogleGivesAnAccountWithoutEmailItsVerifiedAddressAndSignsItIn)
{
    const QString uid = uidOf(Who::PhoneUser);
    const Reply signIn = phoneSignIn(kPhone);
    const qint64 signedInAt = claimsOf(signIn).authTime;
    // Puts two minutes between sign-in and link, so that a link wrongly counted as a sign-in would
    // show a later auth time.
    clock.advance(2min);

    const Reply linked
        = send(linkGoogle(signIn.text("idToken").toStdString(), googleToken(u"asha@example.in"_s)));
    ASSERT_EQ(linked.status, 200) << linked.body.dump();
    EXPECT_EQ(linked.text("localId"), uid);
    const IdTokenClaims claims = claimsOf(linked);
    EXPECT_EQ(claims.uid, uid);
    EXPECT_EQ(claims.email, u"asha@example.in"_s);
    EXPECT_TRUE(claims.emailVerified);
    EXPECT_EQ(claims.phoneNumber, kPhone);
    EXPECT_EQ(claims.authTime, signedInAt) << "linking is not a sign-in";

    const std::optional<Account> account = auth->accounts().byUid(uid);
    EXPECT_EQ(account->email, u"asha@example.in"_s);
    EXPECT_TRUE(account->emailVerified);
    EXPECT_EQ(account->phoneNumber, kPhone);
    // The list is compared in order, the phone before Google.
    EXPECT_EQ(providerIdsOf(Who::PhoneUser), (QStringList {u"phone"_s, u"google.com"_s}));
    // A new token for the same Google address leads to the phone account, so no second account was
    // made for it.
    EXPECT_EQ(signInWithGoogle(googleToken(u"asha@example.in"_s)).text("localId"), uid);

    // An account with an address keeps it: the Google address is only the identity's.
    const Reply owner = send(linkGoogle(signedIn(Who::Owner), googleToken(u"rao@example.in"_s)));
    ASSERT_EQ(owner.status, 200) << owner.body.dump();
    EXPECT_EQ(auth->accounts().byUid(uidOf(Who::Owner))->email, kOwnerEmail);
    // Entry 0 is the owner's password and entry 1 the new Google link, which shows Google's
    // address while the account keeps its own.
    EXPECT_EQ(owner.body["providerUserInfo"][1]["email"], "rao@example.in");
    EXPECT_EQ(signInWithGoogle(googleToken(u"rao@example.in"_s)).text("localId"),
              uidOf(Who::Owner));
}

TEST_F(LoginMethodChangeTest, ANewPhoneReplacesTheOldOneWhichNoLongerSignsInToTheAccount)
{
    const QString owner = uidOf(Who::Owner);
    // The session and code are kept in variables because the same pair is tried again below for
    // another account.
    const QString session = sendCode(kNewPhone);
    const QString code = textedCode(kNewPhone);
    const Reply linked = send(linkPhone(signedIn(Who::Owner), session, code));
    ASSERT_EQ(linked.status, 200) << linked.body.dump();
    EXPECT_EQ(claimsOf(linked).phoneNumber, kNewPhone);
    EXPECT_EQ(auth->accounts().byUid(owner)->phoneNumber, kNewPhone);
    // The Google account has no phone and its sign-in is fresh, so the used verification is what
    // stops it. The server answers this with the same code as for one that ran out.
    EXPECT_EQ(codeOf(send(linkPhone(signedIn(Who::GoogleUser), session, code))),
              u"SESSION_EXPIRED"_s)
        << "the verification was used up";
    EXPECT_TRUE(phoneSignsInTo(kNewPhone, owner));

    // The new number has been texted twice by now and gets another text below, so the hourly limit
    // is left behind first.
    clock.advance(2h);
    const QString replacement = u"+919800000010"_s;
    const Reply replaced = send(linkPhone(signedIn(Who::Owner), replacement, true));
    ASSERT_EQ(replaced.status, 200) << replaced.body.dump();
    EXPECT_EQ(claimsOf(replaced).phoneNumber, replacement);
    EXPECT_EQ(auth->accounts().byPhoneNumber(replacement)->uid, owner);
    EXPECT_FALSE(auth->accounts().byPhoneNumber(kNewPhone)) << "no account holds two numbers";
    EXPECT_TRUE(phoneSignsInTo(replacement, owner));
    // Asked as a re-authentication, so trying the freed number does not create a new account for
    // it.
    EXPECT_FALSE(phoneSignsInTo(kNewPhone, owner));
    EXPECT_EQ(auth->accounts().byUid(owner)->email, kOwnerEmail);
}

TEST_F(LoginMethodChangeTest, APasswordIsAddedOnlyWithAnAddressTheAccountMayUse)
{
    const struct
    {
        const char *name;
        Who who;
        // What goes into the request; the field below is what has to be stored.
        QString typed;
        QString email;
        bool verified;
    } cases[] = {
        {"an account without email takes the address unverified", Who::PhoneUser,
         u"Meera@Example.in"_s, u"meera@example.in"_s, false},
        {"a verified login email in other letters with blanks", Who::GoogleUser,
         u"  RAVI@example.in "_s, kGoogleEmail, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(2h);
        // Taken before the change, so that the later lookups follow the same account whatever its
        // address becomes.
        const QString uid = uidOf(c.who);
        const Reply linked = send(linkPassword(signedIn(c.who), c.typed));
        ASSERT_EQ(linked.status, 200) << linked.body.dump();
        EXPECT_EQ(claimsOf(linked).email, c.email);
        const std::optional<Account> account = auth->accounts().byUid(uid);
        EXPECT_EQ(account->email, c.email);
        EXPECT_EQ(account->emailVerified, c.verified);
        // The stored text names its algorithm, Argon2id, at the start; the password itself must
        // not appear in it.
        EXPECT_TRUE(account->passwordHash.startsWith("$argon2id$"));
        EXPECT_FALSE(account->passwordHash.contains(kPassword.toUtf8()));
        EXPECT_TRUE(providerIdsOf(c.who).contains(u"password"_s));
        // Signs in with the stored spelling, which differs from the typed one in both cases.
        EXPECT_EQ(signInWithPassword(c.email).text("localId"), uid);
    }

    // The phone account that got an address this way resets its password like any other.
    ASSERT_EQ(
        call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "meera@example.in"}})
            .status,
        200);
    // The address was never verified, yet a reset may be mailed to it, and its code works below.
    const QString reset = oobCodeOfMailTo(u"meera@example.in"_s);
    ASSERT_FALSE(reset.isEmpty());
    EXPECT_EQ(
        call("resetPassword", {{"oobCode", reset.toStdString()}, {"newPassword", "brand new 8"}})
            .status,
        200);
    EXPECT_EQ(signInWithPassword(u"meera@example.in"_s, u"brand new 8"_s).text("localId"),
              uidOf(Who::PhoneUser));
}

TEST_F(LoginMethodChangeTest, AnEmailChangeWaitsForItsLinkAndKeepsTheSessions)
{
    const QString uid = uidOf(Who::Owner);
    // Keeps both tokens of this session: the ID token asks for the change, and the refresh token
    // is tried at the end to see that the session lives on.
    const Reply signIn = signInWithPassword(kOwnerEmail);
    // Sent before the change, to the address the account is about to leave.
    ASSERT_EQ(call("sendOobCode",
                   {{"requestType", "PASSWORD_RESET"}, {"email", kOwnerEmail.toStdString()}})
                  .status,
              200);
    // Read now and kept; the link is opened much later, after the address has changed.
    const QString staleReset = oobCodeOfMailTo(kOwnerEmail);

    const Reply asked
        = send(changeEmail(signIn.text("idToken").toStdString(), u" New@Example.in"_s));
    ASSERT_EQ(asked.status, 200) << asked.body.dump();
    // The newest mail stands last. It goes to the new address, trimmed and in small letters, since
    // opening it is what proves that address.
    const OutboxMail mail = auth->accounts().mails().back();
    EXPECT_EQ(mail.to, u"new@example.in"_s);
    EXPECT_TRUE(mail.link.contains(u"mode=verifyAndChangeEmail"_s)) << mail.link.toStdString();
    EXPECT_EQ(auth->accounts().byUid(uid)->email, kOwnerEmail) << "unchanged until opened";
    EXPECT_EQ(signInWithPassword(kOwnerEmail).text("localId"), uid);

    // Within the hour of the reset mail, so that only the change can make it dead.
    clock.advance(30min);
    const Reply opened = openLink(oobCodeOfMailTo(u"new@example.in"_s));
    ASSERT_EQ(opened.status, 200) << opened.body.dump();
    EXPECT_EQ(opened.text("email"), u"new@example.in"_s);
    EXPECT_EQ(opened.text("requestType"), u"VERIFY_AND_CHANGE_EMAIL"_s);
    const std::optional<Account> account = auth->accounts().byUid(uid);
    EXPECT_EQ(account->email, u"new@example.in"_s);
    EXPECT_TRUE(account->emailVerified);

    // The old address answers like any wrong login and does not tell that it once belonged to an
    // account.
    EXPECT_EQ(codeOf(signInWithPassword(kOwnerEmail)), u"INVALID_LOGIN_CREDENTIALS"_s);
    EXPECT_EQ(signInWithPassword(u"new@example.in"_s).text("localId"), uid);
    // The same mail opened again: its link works once.
    EXPECT_EQ(codeOf(openLink(oobCodeOfMailTo(u"new@example.in"_s))), u"INVALID_OOB_CODE"_s);
    EXPECT_EQ(
        codeOf(call("resetPassword",
                    {{"oobCode", staleReset.toStdString()}, {"newPassword", "taken over 9"}})),
        u"INVALID_OOB_CODE"_s)
        << "a reset mailed to the old address no longer sets the password";

    // The session from before the change goes on, and its next token tells the new address.
    const auto renewed = auth->idTokens().verify(
        QByteArray::fromStdString(renewedIdToken(signIn.text("refreshToken"))), clock.now());
    // Tokens take the address from the account as it is at renewal, not as it was at sign-in.
    ASSERT_EQ(renewed.check, IdTokenCodec::Check::Valid);
    EXPECT_EQ(renewed.claims.email, u"new@example.in"_s);
    EXPECT_TRUE(renewed.claims.emailVerified);
}

TEST_F(LoginMethodChangeTest, AnEmailChangeLinkDiesWhenItsAddressesNoLongerHold)
{
    using T = LoginMethodChangeTest;
    const struct
    {
        const char *name;
        QString target;
        /// Runs after the link to `target` was sent.
        std::function<void(T &)> meanwhile;
        QString error;
    } cases[] = {
        {"a day has passed", u"late@example.in"_s, [](T &t) { t.clock.advance(24h); },
         u"EXPIRED_OOB_CODE"_s},
        {"the new address became another account's", u"taken@example.in"_s,
         [](T &t) {
             // The phone account has no email, so it can take the address while the owner's link
             // is still waiting. A fatal check in here leaves this lambda and not the test, which
             // goes on but counts as failed.
             ASSERT_EQ(
                 t.send(linkPassword(t.signedIn(Who::PhoneUser), u"taken@example.in"_s)).status,
                 200);
         },
         u"INVALID_OOB_CODE"_s},
        // Last: the owner's address changes here.
        {"the account left the old address", u"left@example.in"_s,
         [](T &t) {
             // A second change is asked for and opened while the first still waits. The first link
             // was sent for an account at the old address, so it no longer applies.
             ASSERT_EQ(t.send(changeEmail(t.signedIn(Who::Owner), u"other@example.in"_s)).status,
                       200);
             ASSERT_EQ(t.openLink(t.oobCodeOfMailTo(u"other@example.in"_s)).status, 200);
         },
         u"INVALID_OOB_CODE"_s},
    };
    // Looked up once, before the last case moves the owner away from the address that uidOf()
    // searches for.
    const QString owner = uidOf(Who::Owner);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(2h);
        ASSERT_EQ(send(changeEmail(signedIn(Who::Owner), c.target)).status, 200);
        const QString code = oobCodeOfMailTo(c.target);
        c.meanwhile(*this);
        // Read after the step in between, since the last case changes the address there itself.
        // What matters is that opening the dead link changes nothing more.
        const QString email = auth->accounts().byUid(owner)->email;
        const std::string before = databaseState();
        EXPECT_EQ(codeOf(openLink(code)), c.error);
        // The dump includes the used mark of the codes, so a refused link is not even marked as
        // used.
        EXPECT_EQ(databaseState(), before);
        EXPECT_EQ(auth->accounts().byUid(owner)->email, email);
    }
}

TEST_F(LoginMethodChangeTest, TwoAccountsContendingForOneLoginGetItOnceAndNothingIsMerged)
{
    // One number, proven twice.
    const QString firstSession = sendCode(kNewPhone);
    // Read before the second text goes out, so that it belongs to the first session.
    const QString firstCode = textedCode(kNewPhone);
    const QString secondSession = sendCode(kNewPhone);
    const QString secondCode = textedCode(kNewPhone);
    EXPECT_EQ(send(linkPhone(signedIn(Who::Owner), firstSession, firstCode)).status, 200);
    EXPECT_EQ(codeOf(send(linkPhone(signedIn(Who::GoogleUser), secondSession, secondCode))),
              u"PHONE_NUMBER_EXISTS"_s);
    // The refused link left its verification unused: taking the number and using up the code
    // succeed or fail together.
    EXPECT_FALSE(auth->accounts().phoneVerification(secondSession)->used);
    EXPECT_EQ(auth->accounts().byPhoneNumber(kNewPhone)->uid, uidOf(Who::Owner));

    // One Google identity.
    const QString google = googleToken(u"asha@example.in"_s);
    // One Google token serves both accounts; the first link ties its identity to the phone
    // account.
    EXPECT_EQ(send(linkGoogle(signedIn(Who::PhoneUser), google)).status, 200);
    EXPECT_EQ(codeOf(send(linkGoogle(signedIn(Who::OtherPhone), google))),
              u"FEDERATED_USER_ID_ALREADY_LINKED"_s);
    EXPECT_FALSE(auth->accounts().byUid(uidOf(Who::OtherPhone))->google);

    // One address, asked for with a password by two phone-only accounts whose hashes run at
    // the same time: both pass the first check, and the commit decides.
    clock.advance(2h);
    std::vector<QString> uids;
    std::vector<std::shared_ptr<TaskProbe<int>>> racing;
    // Numbers that SetUp does not use, so signing in makes two new accounts with neither email nor
    // password.
    for (const QString &phone : {u"+919800000011"_s, u"+919800000012"_s}) {
        const Reply signIn = phoneSignIn(phone);
        uids.push_back(signIn.text("localId"));
        const Request request
            = linkPassword(signIn.text("idToken").toStdString(), u"shared@example.in"_s);
        // Starts the request without waiting for its reply. The other helpers wait for each
        // answer, which would run the two one after the other.
        racing.push_back(
            startTask(postAlone(url(u"/identitytoolkit/v1/accounts:update"_s), request.body)));
    }
    ASSERT_TRUE(waitUntil([&] { return racing[0]->done() && racing[1]->done(); }, 30s));
    // One must win, but which one depends on timing, so the statuses are counted and not compared
    // by position.
    EXPECT_EQ(QList<int>({racing[0]->result(), racing[1]->result()}).count(200), 1);
    const std::optional<Account> holder = auth->accounts().byEmail(u"shared@example.in"_s);
    ASSERT_TRUE(holder);
    // The account that holds the address is the winner; the other uid is then checked for
    // leftovers.
    const QString loser = holder->uid == uids[0] ? uids[1] : uids[0];
    // Password and address are written together or not at all, so the losing account stays
    // phone-only and keeps no hash.
    EXPECT_TRUE(auth->accounts().byUid(loser)->passwordHash.isEmpty());
    EXPECT_TRUE(auth->accounts().byUid(loser)->email.isEmpty());
}

} // namespace
} // namespace parvelo::login_method_change_test
