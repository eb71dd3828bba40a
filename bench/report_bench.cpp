// Prints what a period report costs: ReportSource::load of 186 days holding 10,000 tokens over
// the program's local mode as main() wires it (the local cloud on its own thread), five runs
// with their p50, and the UI thread's longest stall during each load, measured by a 1 ms timer
// on the UI thread. Then the parts the UI thread does alone: building the snapshot (sort and
// summary) of 10,000 rows, and turning one page of 200 stored tokens into rows.
#include "app/local_mode.h"
#include "app/ui_thread_heap.h"
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "models/reports/report_snapshot.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/reports/report_source.h"

#include "bench/latency_figures.h"
#include "bench/report_page.h"
#include "bench/run_task.h"
#include "bench/stall_meter.h"
#include "payment_ledger_documents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::ReportPage;
using bench::run;
using bench::StallMeter;
using bench::waitFor;

constexpr int kDays = 186;
constexpr int kTokens = 10000;
constexpr int kRuns = 5;
const QString kPassword = u"bench pass 1"_s;

DocumentWrite setWrite(QString path, Value data)
{
    return {DocumentWrite::Kind::Set, std::move(path), std::move(data), {}, false};
}

/// A completed walk-in as the back end leaves it: a saved bill, the patient's details, and the
/// copies of its queue.
Value reportToken(const QString &owner, QDate day, int number)
{
    const QString key = queueDateKey(day);
    return Value(ValueMap {
        {u"businessId"_s, owner},
        {u"queueId"_s, QueueSchema::queueId(owner, day)},
        {u"queueDate"_s, key},
        {u"tokenNumber"_s, number},
        {u"status"_s, number % 10 == 0 ? u"cancelled"_s : u"completed"_s},
        {u"paymentStatus"_s, number % 3 == 0 ? u"unpaid"_s : u"paid"_s},
        {u"customerName"_s, u"रोगी संख्या %1"_s.arg(number)},
        {u"customerPhone"_s, u"98765%1"_s.arg(number, 5, 10, QChar(u'0'))},
        {u"age"_s, u"34"_s},
        {u"gender"_s, u"Male"_s},
        {u"weight"_s, u"61"_s},
        {u"bp"_s, u"120/80"_s},
        {u"category"_s, u"Clinic"_s},
        {u"isFollowUp"_s, false},
        {u"bookedByCustomer"_s, false},
        {u"timestamp"_s, businessDayStart(day) + std::chrono::minutes(9 * 60 + number)},
        {u"billing"_s, test::consultationBilling(30000)},
    });
}

/// 186 days of closed queues holding 10,000 tokens between them.
void seedPeriod(SqliteDocumentServer &store, const QString &owner, QDate first)
{
    store.commitWrites({setWrite(u"users/"_s + owner,
                                 Value(ValueMap {{u"role"_s, "owner"},
                                                 {u"status"_s, "active"},
                                                 {u"category"_s, "Clinic"},
                                                 {u"consultationFee"_s, 300}}))});
    std::vector<DocumentWrite> batch;
    for (int day = 0; day < kDays; ++day) {
        const QDate date = first.addDays(day);
        const int tokens = kTokens / kDays + (day < kTokens % kDays ? 1 : 0);
        const QString queueId = QueueSchema::queueId(owner, date);
        batch.push_back(setWrite(QueueSchema::path(queueId),
                                 Value(ValueMap {{u"businessId"_s, owner},
                                                 {u"queueId"_s, queueId},
                                                 {u"date"_s, queueDateKey(date)},
                                                 {u"currentToken"_s, 0},
                                                 {u"totalIssued"_s, tokens},
                                                 {u"completedTokens"_s, tokens},
                                                 {u"transitionRevision"_s, tokens * 2},
                                                 {u"status"_s, "closed"}})));
        for (int n = 1; n <= tokens; ++n) {
            batch.push_back(setWrite(TokenSchema::path(queueId, n), reportToken(owner, date, n)));
            if (batch.size() >= 1000)
                store.commitWrites(std::exchange(batch, {}));
        }
    }
    if (!batch.empty())
        store.commitWrites(batch);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

void measureModel(const QString &owner, QDate first)
{
    std::vector<Value> stored;
    for (int n = 1; n <= 200; ++n)
        stored.push_back(reportToken(owner, first, n));
    std::vector<ReportRow> rows;
    rows.reserve(kTokens);
    QElapsedTimer page;
    double longestPage = 0;
    const Value fee(300);
    for (int day = 0; rows.size() < std::size_t(kTokens); ++day) {
        page.start();
        for (int n = 1; n <= 200 && rows.size() < std::size_t(kTokens); ++n)
            rows.push_back(ReportRow::fromToken(QString::number(n), first.addDays(day % kDays),
                                                stored[std::size_t(n - 1)], fee));
        longestPage = std::max(longestPage, double(page.nsecsElapsed()) / 1e6);
    }
    std::printf("one page of 200 stored tokens into rows: longest %.2f ms\n", longestPage);
    // The rows of the whole period, as the readers leave them (in completion order).
    std::reverse(rows.begin(), rows.end());
    QElapsedTimer building;
    building.start();
    std::vector<ReportRow> copy = rows;
    const ReportSnapshot snapshot(owner, ReportPeriod::range(first, first.addDays(kDays)),
                                  std::move(copy), Timestamp(), Timestamp(), {});
    std::printf("snapshot of %zu rows (checks, sort, summary): %.2f ms\n", snapshot.rows().size(),
                double(building.nsecsElapsed()) / 1e6);
}

/// The owner's "Last 180 days" on the report page as the program shows it: the load, the
/// checks, the summary and the first hundred cards painted, with the UI thread's longest stall
/// from the choice to the painted page (the widest period the page offers).
bool measureScreen(LocalMode &mode, const QString &owner, const Clock &clock)
{
    SystemTimerFactory timers;
    ReportPage page(*mode.firestore(), owner, clock, timers, [&] {
        return std::make_unique<ReportSource>(*mode.firestore(), clock, timers);
    });
    if (!page.allowed()) {
        std::printf("!! the owner was not let in to the report page\n");
        return false;
    }
    DailyReportScreen *screen = page.screen();
    waitFor([&] { return screen->report().has_value() || screen->error().has_value(); });

    StallMeter meter;
    std::vector<double> stalls;
    for (int i = 0; i < kRuns; ++i) {
        page.choosePreset(u"today"_s);
        waitFor([&] { return screen->report() && screen->report()->period().dayCount() == 1; });
        meter.start();
        page.choosePreset(u"180"_s);
        waitFor([&] {
            return screen->error()
                || (screen->report() && screen->report()->period().dayCount() == 180);
        });
        page.window().repaint();
        QCoreApplication::processEvents();
        meter.stop();
        if (!screen->report() || screen->report()->period().dayCount() != 180) {
            std::printf("!! the page did not load the 180 days: %s\n",
                        qPrintable(screen->error().value_or(u"no answer"_s)));
            return false;
        }
        stalls.push_back(meter.longest());
        std::printf("page, last 180 days (%zu tokens): longest UI stall %.2f ms (its own CPU "
                    "%.2f ms)\n",
                    screen->report()->rows().size(), stalls.back(),
                    meter.longestBusy().value_or(0.0));
    }
    const double worst = *std::max_element(stalls.begin(), stalls.end());
    bench::printGoal("longest UI stall, the page's load and first page", worst * 1000.0, 16);
    return true;
}

bool measureLoads()
{
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path();
    settings.ownThread = true;
    LocalMode mode(settings, backEndActions(), backEndTriggers());
    run(mode.start());
    const QString owner = [&] {
        auto creating
            = mode.auth()->createUserWithEmailAndPassword(u"owner@example.in"_s, kPassword);
        return run(std::move(creating)).uid;
    }();
    const SystemClock clock;
    const QDate last = businessDate(clock.now(), -1);
    const QDate first = last.addDays(-(kDays - 1));
    QElapsedTimer preparing;
    preparing.start();
    mode.cloud().runOnCloudThread([&] { seedPeriod(*mode.cloud().store(), owner, first); });
    std::printf("seeded %d days holding %d tokens in %.1f s\n", kDays, kTokens,
                double(preparing.elapsed()) / 1000.0);

    SystemTimerFactory timers;
    ReportSource source(*mode.firestore(), clock, timers);
    const ReportPeriod period = ReportPeriod::range(first, last.addDays(1));
    StallMeter meter;
    std::vector<double> loads;
    std::vector<double> stalls;
    std::vector<double> busy;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        int checked = 0;
        meter.start();
        QElapsedTimer loading;
        loading.start();
        try {
            const ReportSnapshot report = run(source.load(
                ReportCancellation(), [&checked](int days, int) { checked = days; }, owner,
                period));
            loads.push_back(double(loading.nsecsElapsed()) / 1e6);
            meter.stop();
            stalls.push_back(meter.longest());
            busy.push_back(meter.longestBusy().value_or(0.0));
            if (report.rows().size() != std::size_t(kTokens) || checked != kDays) {
                std::printf("!! the load gave %zu rows over %d days\n", report.rows().size(),
                            checked);
                ok = false;
            }
        } catch (const std::exception &error) {
            meter.stop();
            std::printf("!! the load failed: %s\n", error.what());
            return false;
        }
        std::printf("load %d: %.0f ms, longest UI stall %.2f ms (the UI thread's own CPU in it "
                    "%.2f ms)\n",
                    i + 1, loads.back(), stalls.back(), busy.back());
    }
    const double p50 = percentile(loads, 0.5);
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("ReportSource::load, %d days, %d tokens: p50 %.0f ms of %d runs (goal ≤ 1500 ms) "
                "%s\n",
                kDays, kTokens, p50, kRuns, p50 <= 1500 ? "goal met" : "GOAL MISSED");
    std::printf("longest UI stall during the loads %.2f ms (goal ≤ 50 ms) %s\n", worstStall,
                worstStall <= 50 ? "goal met" : "GOAL MISSED");
    measureModel(owner, first);
    ok = measureScreen(mode, owner, clock) && ok;
    run(mode.stop());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program's main() does.
    keepUiThreadHeapSteady();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return measureLoads() ? 0 : 1;
}
