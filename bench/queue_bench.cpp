// Prints the latency of "next" on a day queue with 500 waiting tokens (p50, p99, max), over
// the SQLite document server with durable commits, then with that server on a thread of its
// own as the program reaches it, and of the selection alone; the selection
// at 100, 500 and 2,000 waiting tokens in days that also hold as many completed ones; then the
// latency of issuing a counter token through the secure action client against the local
// cloud (loopback HTTP, local auth, durable commits).
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "platform/store/thread_document_server.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_selection.h"
#include "services/queue/queue_service.h"
#include "services/queue/queue_transition_service.h"

#include "bench/bench_accounts.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "document_builders.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::Figures;
using bench::printFigures;
using bench::run;

// The tokens of a day differ only in number, name, phone-independent status and nothing else. Both
// priority flags are false for every one, so the selection has no flagged token to prefer and the
// lowest waiting number is the expected choice.
ValueMap benchToken(int number, const char *status)
{
    return ValueMap {{u"tokenNumber"_s, number},
                     {u"status"_s, status},
                     {u"customerName"_s, u"रोगी %1"_s.arg(number)},
                     {u"customerPhone"_s, "9876543210"},
                     {u"isVip"_s, false},
                     {u"isEmergency"_s, false}};
}

// A day well under way: the first `waiting` tokens are completed, as many again wait, and
// the selection is timed choosing the first waiting one.
Figures selectionAt(SqliteDocumentServer &server, Firestore &store, const QString &queuePath,
                    int waiting)
{
    // Selections take tens of microseconds: enough runs that the p99 is not one stray run.
    constexpr int kRuns = 1000;
    // The queue document and its tokens go into one list and one commit. For `waiting` = 100 that
    // is 201 writes: the queue, tokens 1 to 100 completed and tokens 101 to 200 waiting, with
    // currentToken 100 and totalIssued 200 to match.
    std::vector<DocumentWrite> writes;
    DocumentWrite queue;
    queue.path = queuePath;
    // The date is cut from the last ten characters of the path, so `queuePath` must end in a
    // yyyy-MM-dd date.
    queue.data = Value(ValueMap {{u"businessId"_s, "owner-1"},
                                 {u"date"_s, queuePath.right(10)},
                                 {u"currentToken"_s, waiting},
                                 {u"totalIssued"_s, 2 * waiting},
                                 {u"completedTokens"_s, waiting},
                                 {u"status"_s, "active"}});
    writes.push_back(queue);
    for (int n = 1; n <= 2 * waiting; ++n) {
        DocumentWrite token;
        token.path = queuePath + u"/tokens/"_s + QString::number(n);
        token.data = Value(benchToken(n, n <= waiting ? "completed" : "waiting"));
        writes.push_back(token);
    }
    server.commitWrites(writes);
    std::vector<double> micros;
    // The pass at -1 warms up: it is run and checked like the others but not recorded, which
    // leaves exactly kRuns samples.
    for (int i = -1; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto chosen = run(nextWaitingCandidate(store.doc(queuePath), waiting));
        // The timer is read before the check below, so neither the comparison nor a printed
        // complaint enters a sample.
        if (i >= 0)
            micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // The first waiting token comes right after the completed ones: at 500 waiting, the id
        // must be "501". A different choice is reported and the loop goes on, so the figures are
        // printed all the same.
        if (!chosen || chosen->id() != QString::number(waiting + 1))
            std::printf("!! the selection at %d waiting chose %s\n", waiting,
                        chosen ? qPrintable(chosen->id()) : "nothing");
    }
    // Held in a local because printFigures gets a bare pointer into it.
    const QByteArray name = QByteArray::number(waiting) + " waiting, " + QByteArray::number(waiting)
        + " completed: selection";
    return printFigures(name.constData(), std::move(micros));
}

// Each size has a queue of its own, so no day carries tokens of another. The 500 day is only
// printed; the ratios compare the two ends. Both sides are in microseconds, so 125 over 100 gives
// 1.25 and meets the goal. A missed goal is printed and does not change the exit code.
void printSelectionGrowth(SqliteDocumentServer &server, Firestore &store)
{
    std::printf("\n\"Call next\" as the day grows (the selection over the SQLite server)\n");
    const Figures few = selectionAt(server, store, u"daily_queues/owner-1_2026-03-13"_s, 100);
    selectionAt(server, store, u"daily_queues/owner-1_2026-03-14"_s, 500);
    const Figures many = selectionAt(server, store, u"daily_queues/owner-1_2026-03-15"_s, 2000);
    for (const auto &[name, ratio] :
         {std::pair {"p50 at 2,000 waiting over p50 at 100", many.p50 / few.p50},
          std::pair {"p99 at 2,000 waiting over p99 at 100", many.p99 / few.p99}})
        std::printf("%-44s %8.2f ×  (goal ≤ 1.3 ×)  %s\n", name, ratio,
                    ratio <= 1.3 ? "goal met" : "GOAL MISSED");
}

/// Counters each on a connection of their own, as separate programs would be.
class ConnectionPerCall final : public HttpClient
{
public:
    // The clients are taken in turn by call, not by counter: calls 0 to 7 use clients 0 to 7 and
    // call 8 is back at client 0. `_next` is a plain number without a lock, so the posts must all
    // come from one thread.
    QCoro::Task<HttpResult> post(QUrl url, HttpHeaders headers, QByteArray body,
                                 std::chrono::milliseconds timeLimit) override
    {
        return _connections[_next++ % _connections.size()].post(std::move(url), std::move(headers),
                                                                std::move(body), timeLimit);
    }
    // A get uses the first client and leaves the turn of the posts where it was.
    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers,
                                std::chrono::milliseconds timeLimit) override
    {
        return _connections.front().get(std::move(url), std::move(headers), timeLimit);
    }

private:
    // The clients live inside this object, so it must outlive every request made through it.
    std::array<NetworkHttpClient, 8> _connections;
    size_t _next = 0;
};

/// One counter issuing `count` tokens one after another, each latency added to `micros`.
QCoro::Task<> issueMany(QueueService *queue, QDate day, QString owner, ValueMap tokenData,
                        int count, std::vector<double> *micros)
{
    // `queue` and `micros` are pointers kept across each suspension, so both must outlive the
    // task. The day, owner and token data are passed by value and live in the coroutine's own
    // frame.
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Every issue carries a new request id. It is made after the timer starts, so its cost is
        // part of these samples, unlike in the one-counter loop of issueLatency, which makes the
        // id first.
        auto issuing = queue->issueTokenWithReceipt(day, newBookingRequestId(), owner, tokenData);
        co_await issuing;
        // The latency includes the time this counter waited to be resumed while others ran. All
        // counters append to the same vector without a lock, which holds only while they resume on
        // one thread.
        micros->push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
}

// Gives false only when a token number is out of sequence; a latency above the goal is just
// printed. The cloud is started first, then the auth client is pointed at it, then the secure API
// is given both, since each needs the one before.
bool issueLatency(const QString &dataFolder)
{
    constexpr int kIssues = 500;
    LocalCloud::Settings settings;
    settings.dataFolder = dataFolder;
    LocalCloud cloud(settings, backEndActions(), backEndTriggers());
    cloud.start();
    RestAuthClient::Settings authSettings;
    authSettings.identityToolkitUrl = cloud.identityToolkitUrl();
    authSettings.secureTokenUrl = cloud.secureTokenUrl();
    RestAuthClient auth(authSettings);
    // The API receives the address of a local, so it has to be configured anew before `auth` goes
    // out of scope.
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString owner = run(bench::signUp(&auth, u"owner@example.in"_s));
    const QString patientId = u"P-bench-0001"_s;
    // The seeding is handed to the cloud's thread, where its store is used. The lambda refers to
    // locals by reference, so they must stay alive until it has run. The owner's profile and the
    // patient's record go in as one commit, before any token is issued for them.
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites(
            {{DocumentWrite::Kind::Set,
              u"users/"_s + owner,
              Value(ValueMap {{u"role"_s, "owner"},
                              {u"status"_s, "active"},
                              {u"category"_s, "Clinic"},
                              {u"businessName"_s, "Bench Clinic"},
                              {u"consultationFee"_s, 200},
                              {u"followUpDays"_s, 7}}),
              {},
              false},
             {DocumentWrite::Kind::Set,
              u"patients_history/"_s + owner + u"/patients/"_s + patientId,
              Value(test::with(test::patientRecord(owner, patientId),
                               {{u"name"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}})),
              {},
              false}});
    });
    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    QueueService queue(store, SecureApi::callFunction());
    const QDate today = businessDate(SystemClock().now());
    // The day's queue is made before the timing starts, so no sample includes its creation.
    run(queue.ensureQueue(today, owner));
    // The name and address repeat those of the patient record stored above.
    const ValueMap tokenData = test::with(
        test::patientTokenData(patientId),
        {{u"customerName"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}, {u"symptoms"_s, "fever"}});
    std::vector<double> issue;
    for (int i = 0; i < kIssues; ++i) {
        // The id is made before the timer starts, so the sample covers the issue alone.
        const QString key = newBookingRequestId();
        QElapsedTimer timer;
        timer.start();
        const IssuedToken issued = run(queue.issueTokenWithReceipt(today, key, owner, tokenData));
        issue.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // The queue starts empty and has one counter, so the numbers must run 1, 2, 3 up to 500. A
        // gap or a repeat ends the benchmark with a failure instead of timing issues that went
        // wrong.
        if (issued.tokenNumber() != i + 1) {
            std::fprintf(stderr, "issue %d gave token %lld\n", i + 1, issued.tokenNumber());
            return false;
        }
    }
    printFigures("issue, secure action over loopback", issue);

    // Eight counters at once, each waiting for its answer before its next issue.
    constexpr int kCounters = 8;
    constexpr int kIssuesEach = 100;
    ConnectionPerCall connections;
    // From here the API is given the eight-client object in place of the null one, with the same
    // cloud and auth client.
    SecureApi::configure({cloud.hostUrl(), &auth, &connections});
    std::vector<double> concurrent;
    std::vector<QCoro::Task<>> counters;
    for (int i = 0; i < kCounters; ++i) {
        // Each counter books its own patient: one patient at eight counters at once is no
        // real day, and their bookings would contend for the same record.
        const QString counterPatient = u"P-bench-1%1"_s.arg(i, 3, 10, QChar(u'0'));
        // The patient has to be stored before the counter below starts booking for it. The ids run
        // from P-bench-1000 for counter 0 to P-bench-1007 for counter 7.
        cloud.runOnCloudThread([&] {
            cloud.store()->commitWrites(
                {{DocumentWrite::Kind::Set,
                  u"patients_history/"_s + owner + u"/patients/"_s + counterPatient,
                  Value(test::with(test::patientRecord(owner, counterPatient),
                                   {{u"name"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}})),
                  {},
                  false}});
        });
        const ValueMap counterToken = test::with(tokenData, {{u"patientId"_s, counterPatient}});
        // A QCoro task starts at once and runs to its first suspension, so all eight are under way
        // before the loop below waits for one. Awaiting each here would issue the tokens one
        // counter after another.
        counters.push_back(issueMany(&queue, today, owner, counterToken, kIssuesEach, &concurrent));
    }
    // While one counter is waited for, the others go on in the same event loop, so the order of
    // waiting does not matter. When the loop ends, `concurrent` holds 8 × 100 = 800 samples.
    for (auto &counter : counters)
        run(std::move(counter));
    const Figures together = printFigures("issue, 8 counters at once", concurrent);
    // The samples are in microseconds, so the goal of 20 ms is compared as 20,000.
    std::printf("issue p99 with 8 counters at once %.2f ms (goal \u2264 20 ms)  %s\n",
                together.p99 / 1000.0, together.p99 <= 20'000.0 ? "goal met" : "GOAL MISSED");
    // The store client is served by the cloud, so it ends first. The API then lets go of `auth`
    // and `connections`, both locals of this function, and the cloud stops last.
    run(store.terminate());
    SecureApi::configure({});
    cloud.stop();
    return true;
}

// Builds the writes and leaves the commit to the caller. Unlike the days of selectionAt, nothing
// is completed yet: 500 waiting gives 501 writes, with currentToken 0 and totalIssued 500.
std::vector<DocumentWrite> waitingQueue(const QString &queuePath, int waiting)
{
    std::vector<DocumentWrite> writes;
    DocumentWrite queue;
    queue.path = queuePath;
    queue.data = Value(ValueMap {{u"businessId"_s, "owner-1"},
                                 {u"date"_s, queuePath.right(10)},
                                 {u"currentToken"_s, 0},
                                 {u"totalIssued"_s, waiting},
                                 {u"completedTokens"_s, 0},
                                 {u"status"_s, "active"}});
    writes.push_back(queue);
    for (int n = 1; n <= waiting; ++n) {
        DocumentWrite token;
        token.path = queuePath + u"/tokens/"_s + QString::number(n);
        token.data = Value(benchToken(n, "waiting"));
        writes.push_back(token);
    }
    return writes;
}

// "Next" called `runs` times from the start of the queue; nothing when one was refused.
std::optional<Figures> timeNext(Firestore &store, const QString &queuePath, int runs,
                                const char *name)
{
    const SystemClock clock;
    QueueTransitionService service(store, clock);
    std::vector<double> next;
    // Each call states the current token and the revision it expects, and both start at 0. The
    // queue must therefore be fresh from waitingQueue, with no transition made on it yet.
    qint64 current = 0;
    for (int revision = 0; revision < runs; ++revision) {
        QElapsedTimer timer;
        timer.start();
        // mid(13) drops "daily_queues/", which is 13 characters long, and leaves the queue's id,
        // such as owner-1_2026-03-12.
        const QueueActionResult result = run(
            service.apply(QueueAction::next, u"Staff"_s, current, revision, queuePath.mid(13)));
        next.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (!result.ok || !result.token) {
            std::fprintf(stderr, "next was refused at revision %d\n", revision);
            return std::nullopt;
        }
        // The token just called is the current one of the next call: when the first call gives
        // token 1, the second is made with current 1 and revision 1.
        current = *(*result.token)[u"tokenNumber"].toInt();
    }
    return printFigures(name, next);
}

// "Next" as the program calls it (the server on its own thread, with its readers) in days of
// 100, 500 and 2,000 waiting tokens; false when one was refused.
bool nextAsTheDayGrows(SqliteDocumentServer &seeder, Firestore &client)
{
    std::printf("\n\"Next\" as the day grows (the server on its own thread)\n");
    std::vector<Figures> figures;
    int day = 20;
    // The days get the dates 2026-04-20, 21 and 22. The 100 day is called 90 times, which leaves
    // 10 waiting; the other two are called 200 times, as 450 and 1,800 are above the cap.
    for (const int waiting : {100, 500, 2000}) {
        const QString queuePath = u"daily_queues/owner-1_2026-04-%1"_s.arg(day++);
        // Written through the seeder's server and read through the client's, which has the same
        // database file open.
        seeder.commitWrites(waitingQueue(queuePath, waiting));
        // Each "next" takes one waiting token: fewer runs where the day has fewer.
        const int runs = std::min(200, waiting * 9 / 10);
        const QByteArray name = "next at " + QByteArray::number(waiting) + " waiting";
        auto timing = timeNext(client, queuePath, runs, name.constData());
        if (!timing)
            return false;
        figures.push_back(*timing);
    }
    // front() is the 100 day and back() the 2,000 day. This ratio is printed without a verdict.
    std::printf("%-44s %8.2f ×  (flat: ≤ 1.3 ×)\n", "next p50 at 2,000 waiting over p50 at 100",
                figures.back().p50 / figures.front().p50);
    // The limit is 0.61 × 1.2 ms, or 732 µs. Only the upper side is checked, so a faster figure
    // passes.
    std::printf("%-44s %8.2f ms (goal within 20 %% of 0.61 ms)  %s\n", "next p50 at 2,000 waiting",
                figures.back().p50 / 1000.0,
                figures.back().p50 <= 0.61 * 1.2 * 1000.0 ? "goal met" : "GOAL MISSED");
    return true;
}

} // namespace

// The exit code is 1 when a "next" is refused or a token is issued out of sequence. Missed goals
// leave it at 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the server, so it is destroyed after it: the database is closed by the time
    // the folder is removed.
    QTemporaryDir folder;
    auto server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
    Firestore store(server, CallerIdentity {u"owner-1"_s, {}});
    const QString queuePath = u"daily_queues/owner-1_2026-03-12"_s;
    constexpr int kWaiting = 500;
    constexpr int kRuns = 200;

    server->commitWrites(waitingQueue(queuePath, kWaiting));

    // The selection is timed before timeNext because it changes nothing, while each "next" takes a
    // token. In the other order it would see 300 waiting tokens instead of 500.
    std::vector<double> selection;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run(nextWaitingCandidate(store.doc(queuePath), 0));
        selection.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    printFigures("selection, 500 waiting", selection);

    if (!timeNext(store, queuePath, kRuns, "next, 500 to 300 waiting (durable commits)"))
        return 1;
    {
        // As the program calls it: the store client on this thread, the server on its own.
        const QString threadedQueue = u"daily_queues/owner-1_2026-03-11"_s;
        // Committed through the first server before the second one opens the file. This queue is
        // new because timeNext has to begin at current 0 and revision 0.
        server->commitWrites(waitingQueue(threadedQueue, kWaiting));
        // With its readers, as the local cloud opens it.
        Firestore client(ThreadDocumentServer::onOwnThread(
                             [path = folder.path()]() -> std::shared_ptr<DocumentServer> {
                                 // The server is built by a factory, so that it can be made where
                                 // it will run. The path is captured by value, so the factory
                                 // refers to nothing in this frame.
                                 SqliteDocumentServer::Options options;
                                 options.readers = 2;
                                 return std::make_shared<SqliteDocumentServer>(
                                     path + u"/documents.sqlite"_s, options);
                             }),
                         CallerIdentity {u"owner-1"_s, {}});
        if (!timeNext(client, threadedQueue, kRuns, "next, the server on its own thread"))
            return 1;
        if (!nextAsTheDayGrows(*server, client))
            return 1;
        // The client ends inside the block, while the database file and the first server are still
        // there.
        run(client.terminate());
    }
    printSelectionGrowth(*server, store);
    run(store.terminate());
    // The cloud gets a subfolder of its own, apart from the database used above.
    return issueLatency(folder.path() + u"/cloud"_s) ? 0 : 1;
}
