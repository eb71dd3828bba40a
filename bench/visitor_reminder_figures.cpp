// The owner's reminder banner on an office's home: two live queries of 20 cases each (the
// due ones, two in five important, and the coming ones) over a local store, and the banner
// redrawn on each of its ticks: the merge, the sort, the counts, the alert's tracker and the
// card's texts and look, as the home shows it. The store's own work is not in the figure: the
// snapshots are there before the first timed tick.
#include "bench/visitor_reminder_figures.h"

#include "backend/store/sqlite_document_server.h"
#include "models/visitors/visitor_case.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/secure_storage/secure_storage.h"
#include "platform/store/firestore.h"
#include "platform/url/desktop_url_opener.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/app_notifications.h"
#include "services/shell/session_context.h"
#include "ui/visitors/cases/visitor_reminder_banner.h"
#include "ui/widgets/home_action_card.h"

#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace parvelo::bench::visitor_reminder_figures_detail {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace Schema = VisitorCaseSchema;

constexpr int kCases = 20;
constexpr int kRuns = 2000;
constexpr double kRedrawP99GoalMs = 1;

const QString kOffice = u"office-reminders"_s;
// 5 January 2026, 10:00 UTC.
constexpr Timestamp kNow = Timestamp::fromMSecs(1'767'607'200'000);

Value caseData(Timestamp dueAt, bool important, qint64 revision)
{
    return Value(ValueMap {
        {Schema::Field::status.toString(), u"open"_s},
        {Schema::Field::dueAt.toString(), dueAt},
        {Schema::Field::revision.toString(), revision},
        {Schema::Field::reminderPriority.toString(),
         (important ? Schema::importantPriority : Schema::normalPriority).toString()},
        {Schema::Field::visitorName.toString(), u"राम कुमार"_s},
        {Schema::Field::subject.toString(), u"सड़क की मरम्मत"_s},
    });
}

/// 20 cases due in the last hours and 20 coming in the next ones.
std::vector<VisitorReminderDocument> snapshotOf(bool due)
{
    std::vector<VisitorReminderDocument> documents;
    for (int i = 0; i < kCases; ++i) {
        const auto offset = std::chrono::minutes(7 * (i + 1));
        documents.push_back({(due ? u"due-"_s : u"next-"_s) + QString::number(i),
                             caseData(due ? kNow - offset : kNow + offset, due && i % 5 < 2, 3)});
    }
    return documents;
}

/// A clock that stands still, and timers the bench fires by hand.
class BenchTime final : public Clock, public TimerFactory
{
public:
    class HandTimer final : public Timer
    {
    public:
        using Timer::Timer;
        void start(std::chrono::milliseconds) override { _active = true; }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }
        void fire()
        {
            if (_active)
                Q_EMIT timeout();
        }

    private:
        bool _active = false;
    };

    Timestamp now() const override { return kNow; }
    Timer *createTimer(QObject *parent) override
    {
        auto *timer = new HandTimer(parent);
        timers.push_back(timer);
        return timer;
    }

    std::vector<HandTimer *> timers;
};

/// Never reached: the banner keeps no drafts.
class NoStorage final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override { co_return {}; }
};

int bannerFigures()
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::printf("reminder banner: no temporary folder\n");
        return 1;
    }
    auto server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
    std::vector<DocumentWrite> writes;
    for (const bool due : {true, false}) {
        for (const VisitorReminderDocument &document : snapshotOf(due)) {
            writes.push_back(setOf(Schema::casePath(kOffice, document.id), document.data));
        }
    }
    server->commitWrites(writes);

    BenchTime time;
    Firestore firestore(server, CallerIdentity {kOffice, {}});
    RestAuthClient auth({});
    DesktopUrlOpener urls;
    NoStorage storage;
    PrivateDraftStore drafts(storage, time);
    const SessionContext session {.auth = auth,
                                  .firestore = firestore,
                                  .timers = time,
                                  .clock = time,
                                  .secureAction = {},
                                  .urlOpener = urls,
                                  .notifications = AppNotifications::instance(),
                                  .drafts = drafts,
                                  .signOut = {},
                                  .capabilities = AppCapabilities()};

    int alerts = 0;
    auto window = std::make_unique<QWidget>();
    window->resize(600, 160);
    auto *column = new QVBoxLayout(window.get());
    auto *banner = new VisitorReminderBanner(
        session, kOffice, [] {}, [&alerts] { ++alerts; });
    column->addWidget(banner);
    window->show();

    // Both snapshots in, and the first alert out, before anything is timed.
    QElapsedTimer waiting;
    waiting.start();
    while (alerts == 0 && waiting.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString expected = u"20+ कार्यों का फॉलो-अप देय है"_s;
    if (banner->card()->title() != expected) {
        std::printf("reminder banner: did not load (%s)\n",
                    banner->card()->title().toUtf8().constData());
        return 1;
    }

    std::vector<double> micros;
    micros.reserve(kRuns);
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (BenchTime::HandTimer *tick : time.timers)
            tick->fire();
        micros.push_back(elapsedMicros(timer));
        // What the redraw left to paint is painted outside the figure, as the next frame would.
        QCoreApplication::processEvents();
    }
    const Figures figures = printFigures("reminder banner redraw, 20 + 20 cases", micros);
    const int missed = printGoal("reminder banner redraw p99", figures.p99, kRedrawP99GoalMs);
    window.reset();
    QCoreApplication::processEvents();
    return missed;
}

} // namespace
} // namespace parvelo::bench::visitor_reminder_figures_detail

namespace parvelo::bench {

int runVisitorReminderFigures()
{
    using namespace visitor_reminder_figures_detail;
    printLoad("at start");
    const int missed = bannerFigures();
    printLoad("at end");
    return missed;
}

} // namespace parvelo::bench
