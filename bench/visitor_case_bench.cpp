// An office's visitor cases over the local cloud's thread with durable commits, 10,000 cases of
// one business of which 2,000 are open with a follow-up time. First the register's pages as the
// list reads them from the server: the first and the next page of "लंबित", of "रिमाइंडर देय", of a
// name's start and of a "VK-" reference. Then the owner's saves: a case and its history entry in
// one transaction, the owner's standing read first. Last the home's reminder banner redrawn from
// two snapshots of 20 cases. The machine's load average is printed before and after each part.
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/visitors/visitor_case.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/visitors/visitor_case_service.h"

#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "bench/visitor_reminder_figures.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kCases = 10000;
// Every fifth case is open with a follow-up time, half of them already due.
constexpr int kOpenEvery = 5;
constexpr int kPageRuns = 200;
constexpr int kSaves = 300;
constexpr double kListP50GoalMs = 5;
constexpr double kListP99GoalMs = 15;
constexpr double kSaveP50GoalMs = 6;
constexpr double kSaveP99GoalMs = 20;

const QString kEmail = u"office@example.in"_s;
const QString kPhone = u"+919812345670"_s;
const QString kPassword = u"bench pass 1"_s;

const QStringList kNames {u"Ramesh Kumar"_s, u"Sita Devi"_s, u"राम प्रसाद"_s,  u"Mohan Lal"_s,
                          u"Geeta Sharma"_s, u"सुनील यादव"_s, u"Anil Verma"_s, u"Kavita Singh"_s};

/// Case `n` as the register stores it: a tenth resolved, every fifth open with a follow-up
/// time (the first half of those past), the rest in progress or open without one.
Value caseOf(const QString &ownerUid, const QString &caseId, int n, Timestamp now)
{
    namespace F = VisitorCaseSchema::Field;
    VisitorCaseDraft draft;
    draft.visitorName = u"%1 %2"_s.arg(kNames[n % kNames.size()]).arg(n);
    draft.visitorPhone = u"+91 98%1"_s.arg(n, 8, 10, QChar(u'0'));
    draft.visitorAddress = u"Ward %1, Biswan"_s.arg(n % 40);
    draft.subject = u"सड़क की मरम्मत %1"_s.arg(n);
    draft.description = u"नाली और सड़क की शिकायत"_s;
    draft.department = u"नगर पालिका"_s;
    const Timestamp created = now - std::chrono::hours(24 * 200) + std::chrono::minutes(20 * n);
    if (n % kOpenEvery == 0) {
        const int open = n / kOpenEvery;
        draft.status = VisitorCaseStatus::open;
        draft.dueAt = (open % 2 == 0 ? now - std::chrono::minutes(open)
                                     : now + std::chrono::hours(1) + std::chrono::minutes(open))
                          .toDateTime();
        if (open % 7 == 0)
            draft.reminderPriority = VisitorCaseSchema::importantPriority.toString();
    } else if (n % 10 == 1) {
        draft.status = VisitorCaseStatus::resolved;
        draft.resolutionNote = u"ठीक हो गया"_s;
    } else {
        draft.status = n % 2 == 0 ? VisitorCaseStatus::inProgress : VisitorCaseStatus::open;
    }
    ValueMap document = draft.toFields();
    const auto put = [&document](QStringView field, Value value) {
        document.insert(field.toString(), std::move(value));
    };
    put(F::schemaVersion, VisitorCaseSchema::kSchemaVersion);
    put(F::businessId, ownerUid);
    put(F::category, u"Office"_s);
    put(F::referenceId, visitorCaseReference(caseId));
    put(F::queueId, QString());
    put(F::tokenId, QString());
    put(F::tokenNumber, qint64(0));
    put(F::revision, qint64(1));
    put(F::createdAt, created);
    put(F::createdBy, ownerUid);
    put(F::updatedAt, created);
    put(F::updatedBy, ownerUid);
    put(F::resolvedAt, draft.status == VisitorCaseStatus::resolved ? Value(created) : Value());
    return Value(std::move(document));
}

/// The owner's profile and the cases; the cases' ids in order.
std::vector<QString> seedOffice(LocalCloud &cloud, const QString &ownerUid, Timestamp now)
{
    std::vector<DocumentWrite> writes;
    writes.push_back(setOf(UserSchema::path(ownerUid),
                           Value(ValueMap {{u"role"_s, "owner"},
                                           {u"status"_s, "active"},
                                           {u"category"_s, "Office"},
                                           {u"name"_s, "Asha Verma"},
                                           {u"businessName"_s, "जन सेवा कार्यालय"}})));
    std::vector<QString> ids;
    for (int n = 0; n < kCases; ++n) {
        const QString id = u"case%1"_s.arg(n, 6, 10, QChar(u'0'));
        ids.push_back(id);
        writes.push_back(
            setOf(VisitorCaseSchema::casePath(ownerUid, id), caseOf(ownerUid, id, n, now)));
    }
    commitInBatches(cloud, writes);
    return ids;
}

struct ListCase
{
    const char *name;
    VisitorCaseFilter filter;
    QString search;
};

/// The first page and then the next one of `listed`, each timed; false when a page came back
/// other than full.
bool timeListing(const VisitorCaseService &service, const QString &ownerUid, const ListCase &listed,
                 std::vector<double> &firsts, std::vector<double> &nexts, bool timed)
{
    QElapsedTimer timer;
    timer.start();
    const VisitorCasePage first
        = run(service.list(std::nullopt, ownerUid, listed.filter, listed.search));
    if (timed)
        firsts.push_back(elapsedMicros(timer));
    if (first.cases.empty() || !first.cursor)
        return false;
    if (!first.more)
        return true;
    timer.restart();
    const VisitorCasePage next
        = run(service.list(first.cursor, ownerUid, listed.filter, listed.search));
    if (timed)
        nexts.push_back(elapsedMicros(timer));
    return !next.cases.empty();
}

int runListFigures(const VisitorCaseService &service, const QString &ownerUid,
                   const std::vector<QString> &ids)
{
    printLoad("at start");
    const std::vector<ListCase> listings {
        {"pending", VisitorCaseFilter::pending, {}},
        {"overdue", VisitorCaseFilter::overdue, {}},
        {"name prefix \"sita\"", VisitorCaseFilter::all, u"sita"_s},
        {"VK- reference", VisitorCaseFilter::all, visitorCaseReference(ids[4321])},
    };
    int missed = 0;
    for (const ListCase &listed : listings) {
        std::vector<double> firsts;
        std::vector<double> nexts;
        // The first round is not timed, so that no figure holds the first statement preparations.
        for (int round = 0; round <= kPageRuns; ++round) {
            if (!timeListing(service, ownerUid, listed, firsts, nexts, round > 0)) {
                std::fprintf(stderr, "the %s list came back empty\n", listed.name);
                return missed + 1;
            }
        }
        const Figures first
            = printFigures(qPrintable(u"list %1, first page"_s.arg(QString::fromUtf8(listed.name))),
                           std::move(firsts));
        missed += printGoal("  first page p50", first.p50, kListP50GoalMs)
            + printGoal("  first page p99", first.p99, kListP99GoalMs);
        if (!nexts.empty()) {
            const Figures next = printFigures("  next page", std::move(nexts));
            missed += printGoal("  next page p50", next.p50, kListP50GoalMs)
                + printGoal("  next page p99", next.p99, kListP99GoalMs);
        }
    }
    printLoad("at end");
    return missed;
}

/// Each save updates one of the open cases with a new note, as the editor saves it.
int runSaveFigures(const VisitorCaseService &service, const QString &ownerUid,
                   const std::vector<QString> &ids)
{
    printLoad("at start");
    std::vector<double> saves;
    for (int n = 0; n <= kSaves; ++n) {
        const QString id = ids[std::size_t((n * kOpenEvery * 3) % kCases)];
        const VisitorCase stored = *run(service.get(ownerUid, id));
        VisitorCaseSave request;
        request.actorUid = ownerUid;
        request.businessId = ownerUid;
        request.category = u"Office"_s;
        request.caseId = id;
        request.followUpNote = u"फोन पर बात हुई %1"_s.arg(n);
        request.draft = stored.draft;
        request.draft.department = u"लोक निर्माण विभाग"_s;
        request.expectedRevision = stored.revision;
        QElapsedTimer timer;
        timer.start();
        const VisitorCase saved = run(service.save(std::move(request)));
        if (n > 0)
            saves.push_back(elapsedMicros(timer));
        if (saved.revision != stored.revision + 1) {
            std::fprintf(stderr, "case %s saved as revision %lld\n", qPrintable(id),
                         static_cast<long long>(saved.revision));
            return 1;
        }
    }
    printLoad("at end");
    const Figures saved = printFigures("save (case and history entry)", std::move(saves));
    return printGoal("save p50", saved.p50, kSaveP50GoalMs)
        + printGoal("save p99", saved.p99, kSaveP99GoalMs);
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    using namespace parvelo;
    using namespace parvelo::bench;
    // The banner's redraw lays out widgets.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        int missed = 0;
        {
            BenchCloud local(backEndActions(), backEndTriggers());
            LocalCloud &cloud = local.cloud();
            RestAuthClient &auth = local.auth();
            const QString ownerUid
                = AdminTool(cloud.settings()).createAccount(kEmail, kPassword, kPhone).uid;
            run(auth.signInWithEmailAndPassword(kEmail, kPassword));
            const SystemClock clock;
            QElapsedTimer seeding;
            seeding.start();
            const std::vector<QString> ids = seedOffice(cloud, ownerUid, clock.now());
            std::printf("%d cases written in %.1f s\n", kCases, double(seeding.elapsed()) / 1000.0);

            Firestore firestore(cloud.clientServer(), CallerIdentity {ownerUid, kPhone});
            const VisitorCaseService service(firestore, auth, clock);
            missed += runListFigures(service, ownerUid, ids);
            missed += runSaveFigures(service, ownerUid, ids);
            run(firestore.terminate());
        }
        missed += runVisitorReminderFigures();
        return missed == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
