// Prints what password hashing costs the rest of the local cloud, at the real Argon2id cost,
// over loopback HTTP: how long a request that needs no hash waits while 10 sign-ins are in
// flight, how long those 10 take, and the time of a sign-in at an unknown address beside one
// with a wrong password (they should match: the difference tells who has an account).
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/http/network_http_client.h"

#include "bench/run_task.h"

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
    cloud.stop();
    return 0;
}
