// A linked medical store's bills (pharmacy_billing_figures.cpp), then its home over the local
// cloud on its own thread, among 20,000 shared prescriptions of one clinic over 400 business
// dates: the reader's confirmed page of 50 from a date's choice and from "load more", timed to
// the changed() that shows it; then the home's rebuild with 50 rows, from its reader's
// changed() to the page laid out and painted. The machine's load average is printed before and
// after each.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/consultation/encounter_rules.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "models/queue/queue_day.h"
#include "platform/auth/auth_user.h"
#include "platform/clock.h"
#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "platform/store/document_server.h"
#include "platform/store/firestore.h"
#include "platform/url/desktop_url_opener.h"
#include "services/drafts/private_draft_store.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "services/pharmacy/pharmacy_reader_service.h"
#include "services/shell/app_notifications.h"
#include "services/shell/session_context.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/theme/style_sheet.h"

#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/pharmacy_billing_figures.h"
#include "bench/run_task.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

// 400 business dates; every fourth is a busy day of 110 prescriptions (three pages: the first
// two full), the others hold 30: 100 × 110 + 300 × 30 = 20,000. The timed rounds go to the busy
// days, so that both the first page and page 2 hold 50.
constexpr int kDates = 400;
constexpr int kBusyEvery = 4;
constexpr int kBusyDay = 110;
constexpr int kQuietDay = 30;
constexpr int kBatch = 1000;
constexpr int kPageRuns = 300;
constexpr double kPageP50GoalMs = 10;
constexpr double kPageP99GoalMs = 30;
constexpr int kRebuildRuns = 300;
constexpr int kNewPageRuns = 100;
constexpr double kRebuildGoalMs = 16;

const QString kClinic = u"clinic-bench"_s;
const QString kStoreUid = u"store-bench-operator"_s;
const QString kStorePhone = u"+919812345678"_s;

QDate dateOf(int n)
{
    return QDate(2025, 10, 1).addDays(n);
}

int prescriptionsOn(int n)
{
    return n % kBusyEvery == 0 ? kBusyDay : kQuietDay;
}

/// The n-th busy date, round the 100 of them.
QDate busyDate(int n)
{
    return dateOf((n % (kDates / kBusyEvery)) * kBusyEvery);
}

ValueMap clinicOwner()
{
    return ValueMap {{u"role"_s, "owner"},
                     {u"status"_s, "active"},
                     {u"category"_s, "Clinic"},
                     {u"name"_s, "Dr. Meera Rao"},
                     {u"businessName"_s, "City Clinic"},
                     {u"doctorDegree"_s, "MBBS, MD (Medicine)"},
                     {u"phone"_s, "0512-2345678"}};
}

/// Token `token`'s shared prescription of date `n`, whole as the publisher writes it, with the
/// times the server would have stamped: one every four minutes from 09:00 India time.
Value prescriptionOf(int n, int token, const Value &owner)
{
    namespace F = PharmacyFeedSchema::Field;
    const QueueDay day(kClinic, dateOf(n));
    const Value patient(ValueMap {
        {u"customerName"_s, (token % 3 == 0 ? u"Asha Devi %1"_s : u"रवि कुमार %1"_s).arg(token)},
        {u"customerPhone"_s, "9876543210"},
        {u"age"_s, "34"},
        {u"gender"_s, "Female"},
        {u"weight"_s, "60"},
        {u"bp"_s, "120/80"}});
    // 09:00 in India is 03:30 UTC.
    const QDateTime nine(dateOf(n), QTime(3, 30), Qt::UTC);
    const Timestamp shared
        = Timestamp::fromMSecs(nine.toMSecsSinceEpoch() + qint64(token) * 240000);
    ValueMap document;
    document.insert(F::schemaVersion.toString(), PharmacyFeedSchema::schemaVersion);
    document.insert(F::businessId.toString(), kClinic);
    document.insert(F::encounterId.toString(), encounterId(day.id(), token));
    document.insert(F::queueId.toString(), day.id());
    document.insert(F::date.toString(), day.key());
    document.insert(F::tokenNumber.toString(), qint64(token));
    document.insert(F::patientId.toString(), u"p%1-%2"_s.arg(n).arg(token));
    for (const auto &[key, value] : pharmacyFeedPatientTexts(patient))
        document.insert(key, value);
    for (const auto &[key, value] : pharmacyFeedClinicTexts(owner))
        document.insert(key, value);
    document.insert(F::medicines.toString(),
                    ValueList {Value(u"Tab. Paracetamol 500mg — 1-0-1 × 5 days"_s),
                               Value(u"Syp. Cetirizine 5ml — 0-0-1 × 3 days"_s),
                               Value(u"Cap. Omeprazole 20mg — खाली पेट, 1-0-0"_s)});
    document.insert(F::revision.toString(), qint64(1));
    document.insert(F::firstSharedAt.toString(), shared);
    document.insert(F::updatedAt.toString(), shared);
    return Value(std::move(document));
}

/// Writes the clinic's owner and public record, the store operator's account and link, and
/// 20,000 shared prescriptions straight through the server, a thousand to a commit.
void seedFeed(LocalCloud &cloud)
{
    std::vector<DocumentWrite> batch;
    const auto add = [&](const QString &path, Value data) {
        DocumentWrite write;
        write.path = path;
        write.data = std::move(data);
        batch.push_back(std::move(write));
        if (batch.size() == std::size_t(kBatch)) {
            cloud.runOnCloudThread([&] { cloud.store()->commitWrites(batch); });
            batch.clear();
        }
    };
    namespace M = PharmacyMembershipSchema::Field;
    add(UserSchema::path(kStoreUid),
        Value(ValueMap {{u"role"_s, "pharmacy"},
                        {u"status"_s, "active"},
                        {u"businessName"_s, "Asha Medical"},
                        {u"category"_s, "Medical"}}));
    add(PharmacyMembershipSchema::path(kClinic, kStorePhone),
        Value(ValueMap {{M::schemaVersion.toString(), PharmacyMembershipSchema::version},
                        {M::businessId.toString(), kClinic},
                        {M::phoneE164.toString(), kStorePhone},
                        {M::operatorName.toString(), "Ravi"},
                        {M::medicalName.toString(), "Asha Medical"},
                        {M::address.toString(), "12 Civil Lines, Kanpur"},
                        {M::details.toString(), "Open 8 am to 10 pm"},
                        {M::active.toString(), true},
                        {M::createdAt.toString(), Timestamp::fromMSecs(1759300000000)},
                        {M::updatedAt.toString(), Timestamp::fromMSecs(1759300000000)}}));
    const Value owner(clinicOwner());
    add(UserSchema::path(kClinic), owner);
    if (const std::optional<ValueMap> record = PharmacyBusinessSchema::publicRecord(owner))
        add(PharmacyBusinessSchema::path(kClinic), Value(*record));
    for (int n = 0; n < kDates; ++n) {
        for (int token = 1; token <= prescriptionsOn(n); ++token) {
            const Value prescription = prescriptionOf(n, token, owner);
            add(PharmacyFeedSchema::path(kClinic, prescription[u"encounterId"].text()),
                prescription);
        }
    }
    if (!batch.empty())
        cloud.runOnCloudThread([&] { cloud.store()->commitWrites(batch); });
}

/// The operator signed in by phone, as the auth client reports it: the token stream's first
/// event arrives later on the event loop.
PharmacyReaderController::Connections signedInOperator(QObject &events)
{
    AuthUser user;
    user.uid = kStoreUid;
    user.phoneNumber = kStorePhone;
    PharmacyReaderController::Connections connections;
    connections.currentUser = [user] { return std::optional<AuthUser>(user); };
    connections.idTokenChanges = [user, &events](PharmacyReaderController::UserCallback onChange,
                                                 std::function<void()>, std::function<void()>) {
        QTimer::singleShot(0, &events, [user, onChange] { onChange(user); });
        return Subscription();
    };
    return connections;
}

/// Runs the event loop until `done` holds or ten seconds pass; whether it holds.
template<typename Condition>
bool waitFor(const Condition &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

/// The confirmed page `page` of `dateKey` shown in full: 50 from token 50 × (page − 1) + 1.
bool pageShown(const PharmacyReaderController &reader, const QString &dateKey, int page)
{
    const auto &rows = reader.prescriptions();
    return !reader.waiting() && reader.message().isEmpty() && reader.dateKey() == dateKey
        && reader.pageNumber() == page
        && rows.size() == std::size_t(PharmacyReaderController::pageSize)
        && rows.front().tokenNumber()
        == qint64(PharmacyReaderController::pageSize) * (page - 1) + 1;
}

bool allowed(const PharmacyReaderController &reader)
{
    return reader.hasClinicAccess() && reader.selectedBusinessId() == kClinic;
}

int runPageFigures(Firestore &firestore, TimerFactory &timers, const Clock &clock)
{
    printLoad("at start");
    QObject events;
    PharmacyReaderController reader(PharmacyReaderController::Deps {
        PharmacyReaderController::storeSources(FirestorePharmacyReaderStore(firestore)),
        signedInOperator(events), timers, clock});
    if (!waitFor([&] { return allowed(reader); })) {
        std::fprintf(stderr, "the store's reader was not allowed: %s\n",
                     qPrintable(reader.message()));
        return 1;
    }

    std::vector<double> firstPages;
    std::vector<double> secondPages;
    QElapsedTimer timer;
    QString awaited;
    int awaitedPage = 1;
    bool shown = false;
    // How many times the home would be rebuilt on the way to each page.
    long notices = 0;
    QObject::connect(&reader, &PharmacyReaderController::changed, &events, [&] {
        if (shown)
            return;
        ++notices;
        if (pageShown(reader, awaited, awaitedPage)) {
            shown = true;
            (awaitedPage == 1 ? firstPages : secondPages).push_back(elapsedMicros(timer));
        }
    });
    const auto step = [&](int page, const auto &act) {
        awaitedPage = page;
        shown = false;
        timer.start();
        act();
        if (!waitFor([&] { return shown; })) {
            std::fprintf(stderr, "no confirmed page %d of %s: %s (%zu shown)\n", page,
                         qPrintable(awaited), qPrintable(reader.message()),
                         reader.prescriptions().size());
            return false;
        }
        return true;
    };
    // The first round is not timed, so that no figure holds the first statement preparations;
    // each round moves to another of the 100 busy dates, then to its page 2.
    for (int round = 0; round <= kPageRuns; ++round) {
        const QDate date = busyDate(round);
        awaited = queueDateKey(date);
        if (!step(1, [&] { reader.selectDate(date); }) || !step(2, [&] { reader.loadMore(); }))
            return 1;
        if (round == 0) {
            firstPages.clear();
            secondPages.clear();
            notices = 0;
        }
    }
    reader.dispose();
    printLoad("at end");
    const Figures first = printFigures("selectDate to the confirmed page of 50", firstPages);
    const Figures second = printFigures("loadMore to the confirmed page 2", secondPages);
    std::printf("changed() up to a confirmed page, on average: %.2f\n",
                double(notices) / double(firstPages.size() + secondPages.size()));
    return printGoal("selectDate page p50", first.p50, kPageP50GoalMs)
        + printGoal("selectDate page p99", first.p99, kPageP99GoalMs)
        + printGoal("loadMore page 2 p50", second.p50, kPageP50GoalMs)
        + printGoal("loadMore page 2 p99", second.p99, kPageP99GoalMs);
}

int runRebuildFigures(RestAuthClient &auth, Firestore &firestore, TimerFactory &timers,
                      const Clock &clock)
{
    printLoad("at start");
    QTemporaryDir folder;
    EncryptedFileSecureStorage storage(folder.path() + u"/secure"_s);
    PrivateDraftStore drafts(storage, clock);
    DesktopUrlOpener urls;
    QObject events;
    PharmacyScreenDeps deps {
        .session = {.auth = auth,
                    .firestore = firestore,
                    .timers = timers,
                    .clock = clock,
                    .secureAction = {},
                    .urlOpener = urls,
                    .notifications = AppNotifications::instance(),
                    .drafts = drafts,
                    .signOut = {},
                    .capabilities = AppCapabilities()},
        .accountSecurity = [] { return new QWidget; },
        .medicineCatalog = [](PharmacyReaderController &, const QString &) { return new QWidget; }};
    PharmacyScreen screen(
        std::move(deps),
        PharmacyReaderController::Deps {
            PharmacyReaderController::storeSources(FirestorePharmacyReaderStore(firestore)),
            signedInOperator(events), timers, clock});
    // A laptop's window.
    screen.resize(1280, 720);
    screen.show();
    PharmacyReaderController &reader = screen.reader();
    const QDate date = busyDate(7);
    const QString key = queueDateKey(date);
    waitFor([&] { return allowed(reader); });
    reader.selectDate(date);
    if (!waitFor([&] { return pageShown(reader, key, 1); })) {
        std::fprintf(stderr, "the home shows no page of 50: %s\n", qPrintable(reader.message()));
        return 1;
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Each round is the rebuild the home does on every change of its reader, with the same
    // page of 50: the labels, the 50 rows made again, their layout and one paint. The rows it
    // let go of are deleted on the next pass of the event loop, timed on their own.
    std::vector<double> rebuilds;
    std::vector<double> refreshes;
    std::vector<double> layouts;
    std::vector<double> paints;
    std::vector<double> deletions;
    for (int round = 0; round <= kRebuildRuns; ++round) {
        QElapsedTimer timer;
        timer.start();
        Q_EMIT reader.changed();
        const double refreshed = elapsedMicros(timer);
        QCoreApplication::sendPostedEvents();
        const double laidOut = elapsedMicros(timer);
        screen.repaint();
        const double rebuilt = elapsedMicros(timer);
        timer.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double deleted = elapsedMicros(timer);
        if (round > 0) {
            rebuilds.push_back(rebuilt);
            refreshes.push_back(refreshed);
            layouts.push_back(laidOut - refreshed);
            paints.push_back(rebuilt - laidOut);
            deletions.push_back(deleted);
        }
    }
    if (reader.prescriptions().size() != std::size_t(PharmacyReaderController::pageSize)) {
        std::fprintf(stderr, "the page changed during the rebuilds\n");
        return 1;
    }

    // Then a page of 50 other prescriptions through the home: from the date's choice to the
    // home showing the new page, laid out and painted, every rebuild on the way included; the
    // rounds go back and forth between two busy dates.
    std::vector<double> newPages;
    for (int round = 0; round <= kNewPageRuns; ++round) {
        const QDate next = busyDate(round % 2 == 0 ? 8 : 7);
        const QString nextKey = queueDateKey(next);
        QElapsedTimer timer;
        timer.start();
        reader.selectDate(next);
        if (!waitFor([&] { return pageShown(reader, nextKey, 1); })) {
            std::fprintf(stderr, "the home shows no page of %s\n", qPrintable(nextKey));
            return 1;
        }
        QCoreApplication::sendPostedEvents();
        screen.repaint();
        if (round > 0)
            newPages.push_back(elapsedMicros(timer));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    screen.hide();
    printLoad("at end");
    const Figures rebuild = printFigures("home rebuild with 50 rows, laid out, painted", rebuilds);
    printFigures("  of it: the refresh (rows made again)", refreshes);
    printFigures("  of it: the layout (posted events)", layouts);
    printFigures("  of it: the paint", paints);
    printFigures("  the old rows' deletion, next loop pass", deletions);
    printFigures("selectDate to a new page shown in the home", std::move(newPages));
    return printGoal("home rebuild p99", rebuild.p99, kRebuildGoalMs);
}

int runFigures()
{
    BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    // The bills come first, on a cloud that holds nothing else yet.
    const int billing = runBillingFigures(cloud);
    QElapsedTimer seeding;
    seeding.start();
    seedFeed(cloud);
    std::printf("%d shared prescriptions of one clinic over %d dates written in %.1f s\n",
                (kDates / kBusyEvery) * kBusyDay + (kDates - kDates / kBusyEvery) * kQuietDay,
                kDates, double(seeding.elapsed()) / 1000.0);

    Firestore firestore(cloud.clientServer(), CallerIdentity {kStoreUid, kStorePhone});
    SystemTimerFactory timers;
    const SystemClock clock;
    const int pages = runPageFigures(firestore, timers, clock);
    const int rebuild = runRebuildFigures(local.auth(), firestore, timers, clock);
    run(firestore.terminate());
    return billing + pages + rebuild;
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own look, as its main() sets it: every row is polished through it.
    parvelo::applyApplicationStyleSheet();
    return parvelo::bench::runFigures() == 0 ? 0 : 1;
}
