// A visitor office over the local cloud on its own thread with durable commits. First a
// politician's office: "registerPoliticianVisit" over loopback, a new request each call; then a
// visit's status change, called in and then completed, each one transaction; then the first page of
// 50 of a day's 2,000 visits as the reception follows it. Last an office's slip: an issued visitor
// token to its A4 PDF (rasterised Hindi strips) and to its 80 mm roll PDF, the print fonts already
// loaded, as the slip page makes them. The machine's load average is printed before and after
// each part.
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/visitors/politician_visit.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/printing/print_font_load.h"
#include "services/queue/queue_service.h"
#include "services/visitors/politician_visit_service.h"
#include "services/visitors/visitor_token_print.h"

#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kRegistrations = 300;
constexpr int kChanges = 150;
constexpr double kActionP50GoalMs = 6;
constexpr double kActionP99GoalMs = 20;
constexpr int kDayVisits = 2000;
constexpr int kPageRuns = 200;
constexpr double kPageP50GoalMs = 10;

const QString kEmail = u"neta@example.in"_s;
const QString kPhone = u"+919812345671"_s;
const QString kPassword = u"bench pass 1"_s;

constexpr int kWarmRuns = 3;
constexpr int kRuns = 40;
constexpr double kA4P50GoalMs = 150;
constexpr double kRollP50GoalMs = 30;

PoliticianVisitRegistration registrationOf(const QString &ownerUid, QDate day, int n)
{
    PoliticianVisitRegistration registration;
    registration.businessId = ownerUid;
    registration.date = day;
    registration.idempotencyKey = requestIdOf(n);
    registration.name = u"रमेश कुमार %1"_s.arg(n);
    registration.phone = u"98%1"_s.arg(n % 100000000, 8, 10, QChar(u'0'));
    registration.address = u"वार्ड 4, बिसवां"_s;
    registration.reason = u"सड़क की मरम्मत के लिए आवेदन"_s;
    return registration;
}

/// The office's profile and `count` waiting visits of `day`, one a minute from 09:00 India
/// time.
void seedDay(LocalCloud &cloud, const QString &ownerUid, QDate day, int count)
{
    std::vector<DocumentWrite> writes;
    writes.push_back(setOf(UserSchema::path(ownerUid),
                           Value(ValueMap {{u"role"_s, "owner"},
                                           {u"status"_s, "active"},
                                           {u"category"_s, "Politician"},
                                           {u"name"_s, "Asha Verma"},
                                           {u"businessName"_s, "जन सेवा कार्यालय"}})));
    for (int n = 0; n < count; ++n) {
        const PoliticianVisitRegistration registration = registrationOf(ownerUid, day, 100000 + n);
        ValueMap visit = newPoliticianVisitData(registration.toPayload(), ownerUid);
        const Timestamp at
            = businessDayStart(day) + std::chrono::hours(9) + std::chrono::minutes(n);
        visit.insert(u"createdAt"_s, at);
        visit.insert(u"updatedAt"_s, at);
        writes.push_back(
            setOf(PoliticianVisitSchema::visitPath(
                      ownerUid, politicianVisitId(ownerUid, ownerUid, registration.idempotencyKey)),
                  Value(std::move(visit))));
    }
    commitInBatches(cloud, writes);
}

int runRegistrationFigures(const PoliticianVisitService &service, const QString &ownerUid,
                           QDate day, std::vector<QString> &visits)
{
    printLoad("at start");
    std::vector<double> micros;
    // The first call is not timed, so that no figure holds the first statement preparations.
    for (int n = 0; n <= kRegistrations; ++n) {
        QElapsedTimer timer;
        timer.start();
        const QString visitId = run(service.registerVisit(registrationOf(ownerUid, day, n)));
        if (n > 0)
            micros.push_back(elapsedMicros(timer));
        visits.push_back(visitId);
    }
    printLoad("at end");
    const Figures figures
        = printFigures("registerPoliticianVisit over loopback", std::move(micros));
    return printGoal("register p50", figures.p50, kActionP50GoalMs)
        + printGoal("register p99", figures.p99, kActionP99GoalMs);
}

/// Each visit called in, then its meeting completed: two transactions over the office's
/// profile, the visit and the day's session.
int runTransitionFigures(const PoliticianVisitService &service, const QString &ownerUid,
                         const std::vector<QString> &visits)
{
    printLoad("at start");
    std::vector<double> micros;
    for (int n = 0; n <= kChanges; ++n) {
        PoliticianVisitTransition change;
        change.actorUid = ownerUid;
        change.businessId = ownerUid;
        change.visitId = visits[std::size_t(n)];
        change.expectedRevision = 1;
        for (const PoliticianVisitAction action :
             {PoliticianVisitAction::call, PoliticianVisitAction::complete}) {
            change.action = action;
            QElapsedTimer timer;
            timer.start();
            const PoliticianVisit visit = run(service.transition(change));
            if (n > 0)
                micros.push_back(elapsedMicros(timer));
            change.expectedRevision = visit.revision;
        }
    }
    printLoad("at end");
    const Figures figures = printFigures("status change (call, then complete)", std::move(micros));
    return printGoal("status change p50", figures.p50, kActionP50GoalMs)
        + printGoal("status change p99", figures.p99, kActionP99GoalMs);
}

/// The first page of the day as the reception follows it: from the listen to the first page
/// read, waiting and held visits.
int runPageFigures(const PoliticianVisitService &service, const QString &ownerUid, QDate day)
{
    printLoad("at start");
    std::vector<double> micros;
    for (int round = 0; round <= kPageRuns; ++round) {
        const PoliticianVisitService::PageFeed feed = service.watchPage(
            std::nullopt, day, ownerUid,
            std::vector {PoliticianVisitStatus::waiting, PoliticianVisitStatus::held});
        std::optional<PoliticianVisitPage> page;
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        Subscription listening = feed.source(SnapshotCallbacks<QuerySnapshot> {
            .onNext =
                [&](const QuerySnapshot &snapshot) {
                    if (!page) {
                        page = feed.read(snapshot);
                        loop.quit();
                    }
                },
            .onError = [&](const StoreException &) { loop.quit(); }});
        if (!page)
            loop.exec();
        if (round > 0)
            micros.push_back(elapsedMicros(timer));
        if (!page || page->visits.size() != std::size_t(PoliticianVisitSchema::kPageSize)) {
            std::fprintf(stderr, "the day's first page did not come full\n");
            return 1;
        }
    }
    printLoad("at end");
    const Figures figures = printFigures("first page of 50 of 2,000 (live)", std::move(micros));
    return printGoal("day page p50", figures.p50, kPageP50GoalMs);
}

int runPoliticianFigures()
{
    BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString ownerUid
        = AdminTool(cloud.settings()).createAccount(kEmail, kPassword, kPhone).uid;
    run(auth.signInWithEmailAndPassword(kEmail, kPassword));
    const SystemClock clock;
    const QDate today = businessDate(clock.now());
    seedDay(cloud, ownerUid, today, kDayVisits);

    Firestore firestore(cloud.clientServer(), CallerIdentity {ownerUid, kPhone});
    const PoliticianVisitService service(SecureApi::callFunction(), firestore, auth, clock);
    std::vector<QString> visits;
    int missed = runRegistrationFigures(service, ownerUid, today, visits);
    missed += runTransitionFigures(service, ownerUid, visits);
    missed += runPageFigures(service, ownerUid, today);
    run(firestore.terminate());
    return missed;
}

/// Token 27 of an office, as the back end's reply carries it.
IssuedToken officeToken()
{
    return IssuedToken(27,
                       ValueMap {{u"businessName"_s, u"जन सेवा कार्यालय, बिसवां"_s},
                                 {u"ownerName"_s, u"आशा वर्मा"_s},
                                 {u"professionalDesignation"_s, u"विधायक"_s},
                                 {u"queueDate"_s, u"2026-12-18"_s},
                                 {u"customerName"_s, u"रमेश कुमार यादव"_s},
                                 {u"customerPhone"_s, u"9876543210"_s},
                                 {u"address"_s, u"वार्ड 4, मोहल्ला कटरा, बिसवां, सीतापुर"_s}});
}

int timedSlip(const char *name, double goalMs, VisitorTokenPaper paper)
{
    const VisitorTokenPdfRenderer renderer;
    const IssuedToken token = officeToken();
    bool pdfs = true;
    std::vector<double> micros = timedRuns(kWarmRuns, kRuns, [&] {
        pdfs = pdfs && run(renderer.render(token, paper)).startsWith("%PDF");
    });
    if (!pdfs) {
        std::fprintf(stderr, "%s: not a PDF\n", name);
        return 1;
    }
    const Figures figures = printFigures(name, std::move(micros));
    return printGoal(name, figures.p50, goalMs);
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    using namespace parvelo;
    using namespace parvelo::bench;
    // The slip's PDFs are painted with fonts, which needs a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        int missed = runPoliticianFigures();
        printLoad("at start");
        run(PrintFontLoad::bundled().ensureLoaded());
        missed += timedSlip("visitor slip, A4 PDF", kA4P50GoalMs, VisitorTokenPaper::a4);
        missed
            += timedSlip("visitor slip, 80 mm roll PDF", kRollP50GoalMs, VisitorTokenPaper::mm80);
        printLoad("at end");
        return missed == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
