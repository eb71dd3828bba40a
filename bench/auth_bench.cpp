// Prints what password hashing costs the rest of the local cloud, at the real Argon2id cost,
// over loopback HTTP: how long a request that needs no hash waits while 10 sign-ins are in
// flight, how long those 10 take, and the time of a sign-in at an unknown address beside one
// with a wrong password (they should match: the difference tells who has an account).
// Then the sign-ins that come back from the browser: a phone sign-in (the code sent, then
// signed in with it), a Google credential sign-in (the token's signature checked), and the
// browser hand-off's refusal of a post with a wrong state. Then "Refresh login methods" of the
// account page: the user read again, a forced ID token refresh, and the transaction that copies
// the login identity into the profile. Last, an owner's request to close the business account:
// one transaction of the program's store client that reads the profile and the request and
// writes the request, over the local cloud's durable commits.
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/account_deletion_request.h"
#include "models/accounts/user_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "platform/url/url_opener.h"
#include "services/accounts/account_deletion_service.h"
#include "services/accounts/account_identity_profile_sync.h"
#include "services/accounts/account_linking_service.h"
#include "services/accounts/desktop_credential_handoff.h"

#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using bench::run;

constexpr int kSignIns = 10;
constexpr int kRounds = 5;
constexpr int kTries = 12;
/// Below the server's hourly cap on codes sent, which a bench must not trip.
constexpr int kPhoneSignIns = 90;
constexpr int kGoogleSignIns = 300;
constexpr int kRefusals = 500;
constexpr int kRefreshes = 300;
constexpr int kClosingRequests = 200;

QByteArray signInBody(const QString &email, const QString &password)
{
    return u"{\"email\":\"%1\",\"password\":\"%2\"}"_s.arg(email, password).toUtf8();
}

/// Each over a connection of its own, so that requests sent together are in flight together.
/// Returns the milliseconds from sending to the reply.
QCoro::Task<double> timedPost(QUrl url, QByteArray body)
{
    NetworkHttpClient client;
    QElapsedTimer timer;
    timer.start();
    auto sending = client.postJson(std::move(url), {}, std::move(body), 120s);
    const HttpResult result = co_await sending;
    if (!result.isReply())
        throw std::runtime_error("no reply: " + result.failure.toStdString());
    co_return double(timer.nsecsElapsed()) / 1e6;
}

struct Round
{
    double other = 0; ///< the request that needs no hash
    double lastSignIn = 0;
};

QCoro::Task<Round> burst(QUrl signIn, QUrl action, QString email, QString password)
{
    std::vector<QCoro::Task<double>> signIns;
    for (int i = 0; i < kSignIns; ++i)
        signIns.push_back(timedPost(signIn, signInBody(email, password)));
    // Lets the sign-ins reach the server before the other request goes.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(50ms);
    co_await pause;
    // An action without a token: the host refuses it without any hash.
    auto other = timedPost(action, QByteArrayLiteral("{\"action\":\"ping\"}"));
    Round round;
    round.other = co_await other;
    for (auto &task : signIns) {
        const double ms = co_await task;
        round.lastSignIn = std::max(round.lastSignIn, ms);
    }
    co_return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void printFigures(const char *name, const std::vector<double> &ms)
{
    std::printf("%-52s median %8.1f ms   max %8.1f ms   (%zu runs)\n", name, median(ms),
                *std::max_element(ms.begin(), ms.end()), ms.size());
}

QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

/// Posts and times one exchange on the shared connection, as the program's client does;
/// the reply and the microseconds it took.
QCoro::Task<std::pair<HttpReply, double>> timedExchange(NetworkHttpClient *client, QUrl url,
                                                        HttpHeaders headers, QByteArray body)
{
    QElapsedTimer timer;
    timer.start();
    auto sending = client->postJson(std::move(url), std::move(headers), std::move(body), 30s);
    const HttpResult result = co_await sending;
    const double micros = double(timer.nsecsElapsed()) / 1e3;
    if (!result.isReply())
        throw std::runtime_error("no reply: " + result.failure.toStdString());
    co_return std::pair {result.reply, micros};
}

/// The page's part of a phone sign-in is left out: the code is read from the outbox between
/// the two requests, and only the two requests are timed.
std::vector<double> phoneSignIns(const LocalCloud::Settings &settings, const QString &base)
{
    NetworkHttpClient client;
    AdminTool admin(settings);
    std::vector<double> micros;
    for (int i = 0; i < kPhoneSignIns; ++i) {
        const QString phone = u"+9198%1"_s.arg(10000000 + i);
        auto [sent, sendMicros] = run(timedExchange(
            &client, QUrl(base + u"/accounts:sendVerificationCode"_s), {},
            QJsonDocument(QJsonObject {{u"phoneNumber"_s, phone}}).toJson(QJsonDocument::Compact)));
        const QString verificationId = jsonOf(sent.body).value(u"sessionInfo"_s).toString();
        if (sent.status != 200 || verificationId.isEmpty())
            throw std::runtime_error("no code sent: " + sent.body.toStdString());
        QString code;
        for (const OutboxText &text : admin.texts()) {
            if (text.to == phone) {
                static const QRegularExpression digits(u"\\b([0-9]{6})\\b"_s);
                code = digits.match(text.body).captured(1);
                break;
            }
        }
        auto [signedIn, signInMicros] = run(timedExchange(
            &client, QUrl(base + u"/accounts:signInWithPhoneNumber"_s), {},
            QJsonDocument(QJsonObject {{u"sessionInfo"_s, verificationId}, {u"code"_s, code}})
                .toJson(QJsonDocument::Compact)));
        if (signedIn.status != 200)
            throw std::runtime_error("phone sign-in refused: " + signedIn.body.toStdString());
        micros.push_back(sendMicros + signInMicros);
    }
    return micros;
}

/// One token minted by the page's endpoint, then signed in with again and again: each sign-in
/// checks its signature, issuer, audience and expiry.
std::vector<double> googleSignIns(const LocalCloud &cloud, const LocalCloud::Settings &settings,
                                  const QString &base)
{
    const QString email = u"google.owner@example.in"_s;
    const QString password = u"google pass 1"_s;
    AdminTool(settings).createGoogleIdentity(email, password);
    NetworkHttpClient client;
    QUrl tokenUrl = cloud.hostUrl();
    tokenUrl.setPath(u"/desktop_auth/token"_s);
    const QByteArray origin = cloud.hostUrl().toString(QUrl::RemovePath).toUtf8();
    auto [minted, mintMicros]
        = run(timedExchange(&client, tokenUrl, {{"Origin", origin}},
                            QJsonDocument(QJsonObject {{u"email"_s, email},
                                                       {u"password"_s, password},
                                                       {u"nonce"_s, u"bench-nonce"_s}})
                                .toJson(QJsonDocument::Compact)));
    const QString idToken = jsonOf(minted.body).value(u"idToken"_s).toString();
    if (minted.status != 200 || idToken.isEmpty())
        throw std::runtime_error("no token minted: " + minted.body.toStdString());
    const QByteArray body
        = QJsonDocument(
              QJsonObject {
                  {u"postBody"_s, QString(u"id_token="_s + idToken + u"&providerId=google.com"_s)},
                  {u"requestUri"_s, u"http://127.0.0.1"_s},
                  {u"returnSecureToken"_s, true}})
              .toJson(QJsonDocument::Compact);
    std::vector<double> micros;
    for (int i = 0; i < kGoogleSignIns; ++i) {
        auto [reply, took]
            = run(timedExchange(&client, QUrl(base + u"/accounts:signInWithIdp"_s), {}, body));
        if (reply.status != 200)
            throw std::runtime_error("Google sign-in refused: " + reply.body.toStdString());
        micros.push_back(took);
    }
    return micros;
}

QCoro::Task<> refreshLoginMethods(AuthClient *auth, Firestore *store, QString uid)
{
    auto refreshing = AccountLinkingService(*auth).refresh(uid);
    co_await refreshing;
    const AccountIdentityProfileSync sync(*store, *auth);
    auto syncing = sync.sync(uid);
    co_await syncing;
}

/// The page's refresh as the program runs it: the client and the store client on this thread,
/// the cloud on its own. The first run copies the verified email; the others find nothing to
/// write, as most refreshes do.
std::vector<double> loginMethodRefreshes(const LocalCloud &cloud)
{
    RestAuthClient::Settings clientSettings;
    clientSettings.identityToolkitUrl = cloud.identityToolkitUrl();
    clientSettings.secureTokenUrl = cloud.secureTokenUrl();
    RestAuthClient auth(clientSettings);
    const QString uid
        = run(auth.createUserWithEmailAndPassword(u"refresh.owner@example.in"_s, u"bench pass 2"_s))
              .uid;
    cloud.runOnCloudThread([&cloud, uid] {
        cloud.auth()->accounts().setEmailVerified(uid, true);
        DocumentWrite profile;
        profile.path = u"users/"_s + uid;
        profile.data = Value(
            ValueMap {{u"uid"_s, uid}, {u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}});
        cloud.store()->commitWrites({profile});
    });
    Firestore store(cloud.clientServer(), CallerIdentity {uid, {}});
    std::vector<double> micros;
    for (int i = 0; i < kRefreshes; ++i) {
        QElapsedTimer timer;
        timer.start();
        run(refreshLoginMethods(&auth, &store, uid));
        micros.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    run(store.terminate());
    return micros;
}

/// The owner signed in through the program's own clients; between two sends the request is
/// removed on the cloud's thread, untimed, so that every timed send writes it anew.
std::vector<double> closingRequests(const LocalCloud &cloud, const QString &email,
                                    const QString &password)
{
    RestAuthClient::Settings authSettings;
    authSettings.identityToolkitUrl = cloud.identityToolkitUrl();
    authSettings.secureTokenUrl = cloud.secureTokenUrl();
    RestAuthClient auth(authSettings);
    const QString uid = run(auth.signInWithEmailAndPassword(email, password)).uid;
    const ValueMap profile {{u"uid"_s, uid},
                            {u"role"_s, u"owner"_s},
                            {u"status"_s, u"active"_s},
                            {u"businessName"_s, u"Bench Clinic"_s},
                            {u"name"_s, u"Dr. Bench"_s},
                            {u"phone"_s, u"+919812345678"_s}};
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites(
            {{DocumentWrite::Kind::Set, UserSchema::path(uid), Value(profile), {}, false}});
    });
    Firestore store(cloud.clientServer(), CallerIdentity {uid, {}});
    const AccountDeletionService service(store, auth);
    std::vector<double> micros;
    for (int i = 0; i < kClosingRequests; ++i) {
        cloud.runOnCloudThread([&] {
            cloud.store()->commitWrites({{DocumentWrite::Kind::Delete,
                                          AccountDeletionRequestSchema::path(uid),
                                          Value(),
                                          {},
                                          false}});
        });
        QElapsedTimer timer;
        timer.start();
        if (run(service.request(uid)) != AccountDeletionRequestStatus::pending)
            throw std::runtime_error("the closing request was not written");
        micros.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    run(store.terminate());
    return micros;
}

/// Hands the page's address back to the bench instead of a browser.
class CapturingOpener final : public UrlOpener
{
public:
    QCoro::Task<bool> open(QUrl url) override
    {
        opened = url;
        co_return true;
    }
    QUrl opened;
};

/// Posts with a wrong state of the right length to a waiting hand-off, over one kept-alive
/// connection, then cancels it with the right one.
std::vector<double> wrongStateRefusals()
{
    const QString origin = u"https://sign-in.example.in"_s;
    CapturingOpener opener;
    DesktopCredentialHandoff::configure(
        {.opener = &opener, .site = [origin] {
             return DesktopCredentialHandoff::Site {
                 QUrl(origin), u"bench-client"_s, {u"issuer.example"_s}};
         }});
    bool ended = false;
    auto waiting = [](bool *done) -> QCoro::Task<> {
        try {
            auto receiving
                = DesktopCredentialHandoff::receive(u"phone"_s, std::nullopt, u"+919812345678"_s);
            co_await receiving;
        } catch (...) { }
        *done = true;
    }(&ended);
    while (opener.opened.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const QUrlQuery fragment(opener.opened.fragment(QUrl::FullyEncoded));
    const QString port = fragment.queryItemValue(u"port"_s);
    const QString state = fragment.queryItemValue(u"state"_s);
    const QUrl listener(u"http://127.0.0.1:"_s + port + u"/parvelo/credential"_s);
    const HttpHeaders headers {{"Origin", origin.toUtf8()}};
    QString wrong = state;
    wrong[0] = wrong[0] == u'A' ? u'B' : u'A';
    const QByteArray wrongBody
        = QJsonDocument(QJsonObject {{u"state"_s, wrong}, {u"cancelled"_s, true}})
              .toJson(QJsonDocument::Compact);
    NetworkHttpClient client;
    std::vector<double> micros;
    for (int i = 0; i < kRefusals; ++i) {
        auto [reply, took] = run(timedExchange(&client, listener, headers, wrongBody));
        if (reply.status != 403)
            throw std::runtime_error("a wrong state was not refused");
        micros.push_back(took);
    }
    run(timedExchange(&client, listener, headers,
                      QJsonDocument(QJsonObject {{u"state"_s, state}, {u"cancelled"_s, true}})
                          .toJson(QJsonDocument::Compact)));
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return micros;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path();
    LocalCloud cloud(settings, backEndActions(), backEndTriggers());
    cloud.start();

    const QString email = u"owner@example.in"_s;
    const QString password = u"bench pass 1"_s;
    const QString base = cloud.identityToolkitUrl().toString();
    const QUrl signUp(base + u"/accounts:signUp"_s);
    const QUrl signIn(base + u"/accounts:signInWithPassword"_s);
    QUrl action = cloud.hostUrl();
    action.setPath(u"/securityApi"_s);
    run(timedPost(signUp, signInBody(email, password)));

    std::vector<double> others;
    std::vector<double> lasts;
    for (int round = 0; round < kRounds; ++round) {
        const Round figures = run(burst(signIn, action, email, password));
        others.push_back(figures.other);
        lasts.push_back(figures.lastSignIn);
    }
    std::printf("Argon2id at the default cost, %d sign-ins in flight:\n", kSignIns);
    printFigures("  a request that needs no hash waits", others);
    printFigures("  the last of the sign-ins is answered after", lasts);

    // A fresh unknown address each time, and a right password now and then, so that
    // neither runs into the lockout.
    std::vector<double> unknown;
    std::vector<double> wrong;
    for (int i = 0; i < kTries; ++i) {
        unknown.push_back(
            run(timedPost(signIn, signInBody(u"nobody%1@example.in"_s.arg(i), password))));
        wrong.push_back(run(timedPost(signIn, signInBody(email, u"wrong pass"_s))));
        if (i % 3 == 2)
            run(timedPost(signIn, signInBody(email, password)));
    }
    std::printf("One sign-in at a time:\n");
    printFigures("  an unknown address", unknown);
    printFigures("  a wrong password", wrong);

    int missed = 0;
    std::printf("Sign-ins from the browser, one at a time:\n");
    const bench::Figures phone
        = bench::printFigures("  phone: code sent, then signed in", phoneSignIns(settings, base));
    missed += bench::printGoal("  phone p50", phone.p50, 5);
    missed += bench::printGoal("  phone p99", phone.p99, 20);
    const bench::Figures google = bench::printFigures("  Google credential, token checked",
                                                      googleSignIns(cloud, settings, base));
    missed += bench::printGoal("  Google p50", google.p50, 5);
    std::printf("The account page:\n");
    const bench::Figures refresh
        = bench::printFigures("  Refresh login methods", loginMethodRefreshes(cloud));
    missed += bench::printGoal("  refresh p50", refresh.p50, 10);
    missed += bench::printGoal("  refresh p99", refresh.p99, 30);
    std::printf("The owner's request to close the business account:\n");
    const bench::Figures closing = bench::printFigures("  AccountDeletionService::request, durable",
                                                       closingRequests(cloud, email, password));
    missed += bench::printGoal("  closing request p50", closing.p50, 5);
    cloud.stop();

    const bench::Figures refusal
        = bench::printFigures("  hand-off: a wrong state refused", wrongStateRefusals());
    missed += bench::printGoal("  refusal p99", refusal.p99, 5);
    return missed;
}
