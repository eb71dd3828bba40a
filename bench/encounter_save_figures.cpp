// The doctor's save as the owner makes it: token, visit record, follow-up anchor and pharmacy
// feed in one transaction, through a store client over the local cloud's thread with durable
// commits and the back end's triggers, as the program wires it. First saves, then re-saves.
#include "bench/consultation_bench.h"

#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/consultation/encounter_service.h"
#include "services/pharmacy/pharmacy_publisher.h"

#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "consultation_documents.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace parvelo::bench {

namespace {

using namespace Qt::StringLiterals;

// Pads the number to four digits, so 7 gives P-bench-0007. Seeding and saving both take their ids
// from here, which is what makes a save find its seeded patient and token.
QString patientOf(int n)
{
    return u"P-bench-%1"_s.arg(n, 4, 10, QChar(u'0'));
}

} // namespace

// Returns the number of saves that came back with an unexpected revision plus the number of missed
// goals, so 0 means that every save was right and all four goals were met.
int runEncounterSaveFigures()
{
    // One visit per token and patient: every save passes every check and writes four documents.
    constexpr int kVisits = 300;
    // Declared before the cloud, so it is destroyed after it: the folder must outlast the store
    // that keeps its data there.
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path() + u"/cloud"_s;
    LocalCloud cloud(settings, backEndActions(), backEndTriggers());
    cloud.start();

    const SystemClock clock;
    const QString owner = u"bench-owner-0000000000001"_s;
    const QString dateKey = queueDateKey(businessDate(clock.now()));
    const QString queueId = QueueSchema::queueId(owner, businessDate(clock.now()));
    cloud.runOnCloudThread([&] {
        const auto set = [](const QString &path, const Value &data) {
            return DocumentWrite {DocumentWrite::Kind::Set, path, data, {}, false};
        };
        std::vector<DocumentWrite> writes {
            set(u"users/"_s + owner,
                test::with(Value(test::clinicOwnerProfile()), {{u"doctorDegree"_s, "MBBS"}})),
            set(QueueSchema::path(queueId), test::paymentQueue(owner, dateKey))};
        // Tokens count from 1, as in the timed loops below. With the owner's profile and the queue
        // this makes 2 + 2 × 300 = 602 writes, committed together before any timing starts.
        for (int n = 1; n <= kVisits; ++n) {
            writes.push_back(set(PatientSchema::path(owner, patientOf(n)),
                                 Value(test::patientRecord(owner, patientOf(n)))));
            writes.push_back(set(TokenSchema::path(queueId, n),
                                 test::consultationToken(owner, patientOf(n), n, dateKey)));
        }
        cloud.store()->commitWrites(writes);
    });

    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    const PharmacyPublisher publisher(store, [owner] { return std::optional<QString>(owner); });
    const EncounterService service(store, clock, publisher);
    const QStringList lines {u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1)"_s,
                             u"Cetirizine 10mg [Tablet / Capsule]  ➔  1 Tablet (0-0-1)"_s,
                             u"Ambroxol 30mg/5ml [Syrup / Liquid]  ➔  5 ml (1-1-1)"_s};

    int failures = 0;
    std::vector<double> firsts;
    std::vector<double> resaves;
    // Built from the same queue id and owner as the seeded documents, so that each token address
    // leads to a token written above.
    const QueueDay day = *QueueDay::ofBusiness(queueId, owner);
    // The revision sent is the one the visit already has: the first pass sends 0 and expects 1,
    // the second sends 1 and expects 2. The passes can't be swapped or merged, since a re-save
    // needs its first save done.
    for (int revision = 0; revision < 2; ++revision) {
        for (int n = 1; n <= kVisits; ++n) {
            QElapsedTimer timer;
            timer.start();
            const Value saved
                = run(service.save(revision, lines, TokenAddress(day, n), patientOf(n)));
            (revision == 0 ? firsts : resaves).push_back(double(timer.nsecsElapsed()) / 1000.0);
            // Checked after the time is taken, so the comparison and any message stay out of the
            // figures.
            if (saved[u"encounterRevision"] != Value(revision + 1)) {
                std::fprintf(stderr, "visit %d was saved as %s\n", n,
                             qPrintable(saved[u"encounterRevision"].debugString()));
                ++failures;
            }
        }
    }
    // With 300 runs, p50 is the sorted time at index 150 and p99 the one at index 297, which
    // leaves only two slower runs above it.
    const Figures first = printFigures("visit save with feed, first save", std::move(firsts));
    const Figures again = printFigures("visit save with feed, re-save", std::move(resaves));
    failures += printGoal("first save p50", first.p50, 5);
    failures += printGoal("first save p99", first.p99, 20);
    failures += printGoal("re-save p50", again.p50, 5);
    failures += printGoal("re-save p99", again.p99, 20);

    // The client is closed while the cloud's thread still runs, because its server belongs to that
    // cloud.
    run(store.terminate());
    cloud.stop();
    return failures;
}

} // namespace parvelo::bench
