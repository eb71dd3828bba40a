// Prints what a period report costs: ReportSource::load of 186 days holding 10,000 tokens over
// the program's local mode as main() wires it (the local cloud on its own thread), five runs
// with their p50, and the UI thread's longest stall during each load, measured by a 1 ms timer
// on the UI thread. Then the parts the UI thread does alone: building the snapshot (sort and
// summary) of 10,000 rows, and turning one page of 200 stored tokens into rows. Then the
// report's PDF: the largest report a PDF takes (2,000 rows, close to 200,000 characters, every
// Hindi name and "+91" phone distinct) exported through ReportExporter three times, with the
// render's p50 and the UI thread's longest stall during each export, and a year of 300 tokens a
// day refused.
#include "app/local_mode.h"
#include "app/ui_thread_heap.h"
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "models/reports/report_csv.h"
#include "models/reports/report_snapshot.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/printing/print_font_load.h"
#include "services/reports/report_export.h"
#include "services/reports/report_export_native.h"
#include "services/reports/report_export_pdf.h"
#include "services/reports/report_source.h"

#include "bench/latency_figures.h"
#include "bench/report_page.h"
#include "bench/run_task.h"
#include "bench/stall_meter.h"
#include "payment_ledger_documents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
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

// 10,000 tokens do not divide evenly over 186 days: the first 142 days get 54 and the other 44 get
// 53.
constexpr int kDays = 186;
constexpr int kTokens = 10000;
constexpr int kRuns = 5;
const QString kPassword = u"bench pass 1"_s;

// Path and data are taken by value and moved on, so callers can pass temporaries without a copy.
DocumentWrite setWrite(QString path, Value data)
{
    return {DocumentWrite::Kind::Set, std::move(path), std::move(data), {}, false};
}

/// A completed walk-in as the back end leaves it: a saved bill, the patient's details, and the
/// copies of its queue.
Value reportToken(const QString &owner, QDate day, int number)
{
    const QString key = queueDateKey(day);
    // The number alone decides how a token varies. Every tenth is cancelled and every third
    // unpaid, so 7 is completed and paid, 9 completed and unpaid, and 30 both cancelled and
    // unpaid. The phone pads the number to five digits. The time is 09:00 plus that many minutes,
    // so token 7 is stamped 09:07 and token 200 12:20.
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
    // The writes are committed in batches, so the whole period is never held in memory or in one
    // transaction.
    std::vector<DocumentWrite> batch;
    for (int day = 0; day < kDays; ++day) {
        const QDate date = first.addDays(day);
        // The integer division gives 53 and leaves 142 over, which go one each to the first 142
        // days, so the sum is exactly kTokens.
        const int tokens = kTokens / kDays + (day < kTokens % kDays ? 1 : 0);
        const QString queueId = QueueSchema::queueId(owner, date);
        // The queue agrees with its tokens: a day of 54 has 54 issued, 54 completed and a revision
        // of 108, two for each token.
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
            // The size is checked after a token, not after a queue document, so a batch holds
            // 1,000 or at times 1,001 writes. std::exchange hands the batch over and leaves an
            // empty one to fill.
            batch.push_back(setWrite(TokenSchema::path(queueId, n), reportToken(owner, date, n)));
            if (batch.size() >= 1000)
                store.commitWrites(std::exchange(batch, {}));
        }
    }
    // What remains after the last full batch.
    if (!batch.empty())
        store.commitWrites(batch);
}

// Takes the value at the nearest rank, without interpolation: for five values and p = 0.5 the
// index is 0.5 × 4 + 0.5 = 2.5, cut to 2, the third smallest; for three values it is the second.
// The vector is a copy, so the caller's order stays. It must not be empty, as size() - 1 would
// wrap around.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

// Works on values in memory and on the calling thread, with no store involved, so the figures are
// the cost of the conversion and the snapshot alone.
void measureModel(const QString &owner, QDate first)
{
    std::vector<Value> stored;
    for (int n = 1; n <= 200; ++n)
        stored.push_back(reportToken(owner, first, n));
    std::vector<ReportRow> rows;
    // Reserved up front, so no page's time includes the vector growing.
    rows.reserve(kTokens);
    QElapsedTimer page;
    double longestPage = 0;
    const Value fee(300);
    // The same 200 stored tokens are converted again for each day until there are 10,000 rows,
    // which takes 50 pages. Ids repeat from page to page, and the day tells the rows apart.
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
    // Copied after the timer starts, so the printed figure includes copying the 10,000 rows as
    // well as building the snapshot.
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
    // The page and the factory it is given use the timers, the clock and the store by reference,
    // so the timers are declared first and outlive the page.
    SystemTimerFactory timers;
    ReportPage page(*mode.firestore(), owner, clock, timers, [&] {
        return std::make_unique<ReportSource>(*mode.firestore(), clock, timers);
    });
    if (!page.allowed()) {
        std::printf("!! the owner was not let in to the report page\n");
        return false;
    }
    DailyReportScreen *screen = page.screen();
    // The page's first load, or its error, is awaited here so that it does not overlap the first
    // measured run.
    waitFor([&] { return screen->report().has_value() || screen->error().has_value(); });

    StallMeter meter;
    std::vector<double> stalls;
    for (int i = 0; i < kRuns; ++i) {
        // Going back to one day makes the next choice a real change. Without it, the report of 180
        // days left by the previous run would satisfy the wait below at once and nothing would be
        // measured.
        page.choosePreset(u"today"_s);
        waitFor([&] { return screen->report() && screen->report()->period().dayCount() == 1; });
        meter.start();
        page.choosePreset(u"180"_s);
        waitFor([&] {
            return screen->error()
                || (screen->report() && screen->report()->period().dayCount() == 180);
        });
        // The report's arrival is not yet a painted page. repaint() paints at once and
        // processEvents() handles what was queued, both before the meter stops, so their time
        // counts towards the stall.
        page.window().repaint();
        QCoreApplication::processEvents();
        meter.stop();
        // The wait also ends on an error, so the outcome is checked before the stall is recorded.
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
    // Dereferencing is sound because the list has kRuns entries here: a failed run has already
    // returned.
    const double worst = *std::max_element(stalls.begin(), stalls.end());
    // The meter gives milliseconds; the value is passed on in microseconds. A missed goal does not
    // make the function return false.
    bench::printGoal("longest UI stall, the page's load and first page", worst * 1000.0, 16);
    return true;
}

// Gives false when a load fails, when a report has the wrong number of rows or days, or when the
// page does not load. The timings themselves decide nothing but the printed verdict.
bool measureLoads()
{
    // Declared before the local mode, so the folder is removed only after the cloud that keeps its
    // data there is gone.
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path();
    // With the cloud on its own thread, the server's work does not run on the UI thread and is not
    // counted as a stall there.
    settings.ownThread = true;
    LocalMode mode(settings, backEndActions(), backEndTriggers());
    run(mode.start());
    const QString owner = [&] {
        auto creating
            = mode.auth()->createUserWithEmailAndPassword(u"owner@example.in"_s, kPassword);
        return run(std::move(creating)).uid;
    }();
    const SystemClock clock;
    // Both ends belong to the period, so the first day is 185 days before the last to make 186.
    const QDate last = businessDate(clock.now(), -1);
    const QDate first = last.addDays(-(kDays - 1));
    QElapsedTimer preparing;
    preparing.start();
    // Seeded straight into the cloud's store, on the cloud's thread, before the first load is
    // timed.
    mode.cloud().runOnCloudThread([&] { seedPeriod(*mode.cloud().store(), owner, first); });
    std::printf("seeded %d days holding %d tokens in %.1f s\n", kDays, kTokens,
                double(preparing.elapsed()) / 1000.0);

    SystemTimerFactory timers;
    ReportSource source(*mode.firestore(), clock, timers);
    // The end of a range is the day after its last day, hence last + 1.
    const ReportPeriod period = ReportPeriod::range(first, last.addDays(1));
    StallMeter meter;
    std::vector<double> loads;
    std::vector<double> stalls;
    std::vector<double> busy;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        // Holds the day count of the latest progress call. After a full load it must be 186.
        int checked = 0;
        meter.start();
        QElapsedTimer loading;
        loading.start();
        try {
            const ReportSnapshot report = run(source.load(
                ReportCancellation(), [&checked](int days, int) { checked = days; }, owner,
                period));
            // The time is taken before the meter is stopped, so stopping it is not part of the
            // load.
            loads.push_back(double(loading.nsecsElapsed()) / 1e6);
            meter.stop();
            stalls.push_back(meter.longest());
            busy.push_back(meter.longestBusy().value_or(0.0));
            // A load with the wrong rows or days is marked as a failure but the remaining runs
            // still go ahead, whereas an exception ends the measurement.
            if (report.rows().size() != std::size_t(kTokens) || checked != kDays) {
                std::printf("!! the load gave %zu rows over %d days\n", report.rows().size(),
                            checked);
                ok = false;
            }
        } catch (const std::exception &error) {
            // The meter is stopped on this path too, as the try block was left before its own
            // stop.
            meter.stop();
            std::printf("!! the load failed: %s\n", error.what());
            return false;
        }
        std::printf("load %d: %.0f ms, longest UI stall %.2f ms (the UI thread's own CPU in it "
                    "%.2f ms)\n",
                    i + 1, loads.back(), stalls.back(), busy.back());
    }
    // The third smallest of the five loads.
    const double p50 = percentile(loads, 0.5);
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("ReportSource::load, %d days, %d tokens: p50 %.0f ms of %d runs (goal ≤ 1500 ms) "
                "%s\n",
                kDays, kTokens, p50, kRuns, p50 <= 1500 ? "goal met" : "GOAL MISSED");
    std::printf("longest UI stall during the loads %.2f ms (goal ≤ 50 ms) %s\n", worstStall,
                worstStall <= 50 ? "goal met" : "GOAL MISSED");
    measureModel(owner, first);
    // measureScreen stands on the left of && so that it runs even when a load has already set `ok`
    // to false.
    ok = measureScreen(mode, owner, clock) && ok;
    run(mode.stop());
    return ok;
}

QCoro::Task<QString> documentsFolder(QString path)
{
    // The path is a parameter, so it lives in the coroutine's frame. If the lambda that calls this
    // were itself a coroutine, its captured path would belong to the lambda object and could be
    // gone when the task resumed.
    co_return path;
}

/// A distinct Hindi name for every number, with an age and a gender as the counter records them.
ReportRow pdfRow(QDate day, int number, int nameLength)
{
    static const QStringList first {u"क्षितिज"_s, u"प्रिया"_s, u"ज्ञानेश्वर"_s, u"सिद्धि"_s,
                                    u"रमेश"_s,    u"सीता"_s,  u"अनिल"_s,    u"गीता"_s};
    static const QStringList last {u"प्रसाद"_s, u"शर्मा"_s, u"राव"_s,     u"मिश्रा"_s,
                                   u"कुमार"_s,  u"देवी"_s,  u"त्रिपाठी"_s, u"श्रीवास्तव"_s};
    // The remainder picks the first name and the quotient the last, so 64 numbers pass before a
    // pair repeats, and the number at the end tells the repeats apart. Number 10 takes first[2]
    // and last[1].
    QString name = first[number % first.size()] + u' ' + last[(number / 8) % last.size()] + u' '
        + QString::number(number);
    // The filler is four UTF-16 units, so the name can overshoot and is cut to `nameLength` below.
    // The cut also shortens names that were longer from the start, so the number stays whole only
    // when the length leaves room for both words and the digits.
    while (name.size() < nameLength)
        name += u" क्ष"_s;
    // The phone is +91 and ten digits, the last eight being the padded number. The times stay
    // within one working day: number 599 is stamped 18:59 and number 600 is back at 09:00. Ages
    // run from 20 to 79 in the same way.
    const Value token(ValueMap {
        {u"tokenNumber"_s, number},
        {u"customerName"_s, name.left(nameLength)},
        {u"customerPhone"_s, u"+9198%1"_s.arg(number, 8, 10, QChar(u'0'))},
        {u"status"_s, number % 10 == 0 ? u"cancelled"_s : u"completed"_s},
        {u"paymentStatus"_s, number % 3 == 0 ? u"unpaid"_s : u"paid"_s},
        {u"consultationFee"_s, 300},
        {u"age"_s, 20 + number % 60},
        {u"gender"_s, number % 2 ? u"Female"_s : u"Male"_s},
        {u"timestamp"_s, businessDayStart(day) + std::chrono::minutes(9 * 60 + number % 600)},
    });
    return ReportRow::fromToken(QString::number(number), day, token, Value(300));
}

/// 2,000 rows over a week with names as long as 200,000 characters allow.
ReportSnapshot largestPdfReport(QDate first)
{
    // Builds a complete report for one name length, with the rows dealt out over seven days by n %
    // 7: row 1 falls on the second day and row 7 on the first.
    const auto build = [&](int nameLength) {
        std::vector<ReportRow> rows;
        for (int n = 1; n <= ReportPdfRenderer::maxRows; ++n)
            rows.push_back(pdfRow(first.addDays(n % 7), n, nameLength));
        return ReportSnapshot(u"owner"_s, ReportPeriod::range(first, first.addDays(7)),
                              std::move(rows), Timestamp(), Timestamp(), {});
    };
    int nameLength = 12;
    // Tries the next length before taking it, so the loop ends on the last length that fits and
    // one more character per name would pass the limit. Every step builds all the rows again. The
    // start of 12 is taken as fitting without a check.
    while (ReportPdfRenderer::characterCount(build(nameLength + 1))
           <= ReportPdfRenderer::maxCharacters)
        ++nameLength;
    return build(nameLength);
}

bool measurePdf()
{
    // A fixed date keeps the report's content the same whenever the benchmark is run.
    const QDate first(2025, 1, 6);
    const ReportSnapshot report = largestPdfReport(first);
    std::printf("PDF report: %zu rows, %lld characters\n", report.rows().size(),
                static_cast<long long>(ReportPdfRenderer::characterCount(report)));
    // The exports are saved here and go with the folder. It is declared before the exporter, which
    // is handed its path.
    QTemporaryDir documents;
    const SystemClock clock;
    const ReportExporter exporter(std::make_shared<NativeReportExport>(
                                      [path = documents.path()] { return documentsFolder(path); }),
                                  reportPdfRender(), clock);
    // The fonts are loaded once for the process, as at the owner's first export.
    run(PrintFontLoad::bundled().ensureLoaded());

    StallMeter meter;
    std::vector<double> renders;
    std::vector<double> stalls;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timing;
        // Stays 0 until the progress callback below fills it in, so it is declared outside the try
        // block's callback and captured by reference.
        double rendered = 0;
        int progressCalls = 0;
        meter.start();
        timing.start();
        try {
            const ReportExportResult result = run(exporter.exportReport(
                report, ReportExportFormat::pdf, [] { return true; },
                [&](int done, int total) {
                    ++progressCalls;
                    // A call with 0 of 0 is taken as the end of the render. The time up to it is
                    // the render's, and the rest of the export is counted as saving.
                    if (done == 0 && total == 0)
                        rendered = double(timing.nsecsElapsed()) / 1e6;
                }));
            // Read before the meter stops and the file's size is looked up, so neither adds to the
            // export's time.
            const double total = double(timing.nsecsElapsed()) / 1e6;
            meter.stop();
            const qint64 bytes = QFileInfo(result.path().value_or(QString())).size();
            renders.push_back(rendered);
            stalls.push_back(meter.longest());
            std::printf("PDF export %d: render %.0f ms, with saving %.0f ms, %.1f MB, %d progress "
                        "updates, longest UI stall %.2f ms (its own CPU %.2f ms)\n",
                        i + 1, rendered, total, double(bytes) / 1e6, progressCalls, meter.longest(),
                        meter.longestBusy().value_or(0.0));
        } catch (const std::exception &error) {
            // Stops the meter when the export throws, since the stop above was then not reached.
            meter.stop();
            std::printf("!! the PDF export failed: %s\n", error.what());
            return false;
        }
    }
    // The middle one of the three renders.
    const double p50 = percentile(renders, 0.5);
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("ReportPdfRenderer::render, 2000 rows: p50 %.0f ms of 3 runs (goal ≤ 5000 ms) %s\n",
                p50, p50 <= 5000 ? "goal met" : "GOAL MISSED");
    std::printf("longest UI stall during the PDF exports %.2f ms (goal ≤ 50 ms) %s\n", worstStall,
                worstStall <= 50 ? "goal met" : "GOAL MISSED");

    // A year of 300 tokens a day: refused before anything is laid out.
    std::vector<ReportRow> year;
    // 109,500 rows, reserved at once. Each day repeats the numbers 1 to 300 with names of 12
    // characters, and building them is not part of the timed refusal.
    year.reserve(365 * 300);
    const QDate january(2025, 1, 1);
    for (int day = 0; day < 365; ++day) {
        for (int n = 1; n <= 300; ++n)
            year.push_back(pdfRow(january.addDays(day), n, 12));
    }
    // 2025 has 365 days, so the range ends on 1 January 2026, which is itself outside it.
    const ReportSnapshot yearReport(u"owner"_s, ReportPeriod::range(january, january.addDays(365)),
                                    std::move(year), Timestamp(), Timestamp(), {});
    std::vector<double> refusals;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timing;
        timing.start();
        try {
            // Here the exception is the expected result. If the export returns normally, the next
            // lines report that and fail the benchmark. An exception of another type is not caught
            // here and leaves the function.
            run(exporter.exportReport(yearReport, ReportExportFormat::pdf, [] { return true; }));
            std::printf("!! a year's report was not refused\n");
            return false;
        } catch (const ReportExportException &error) {
            refusals.push_back(double(timing.nsecsElapsed()) / 1e6);
            // The message is the same report's each time, so it is printed for the first refusal
            // only.
            if (i == 0)
                std::printf("a year's report (%zu rows): \"%s\"\n", yearReport.rows().size(),
                            error.what());
        }
    }
    const double refusal = percentile(refusals, 0.5);
    std::printf("PDF of a year refused: p50 %.2f ms of 3 runs (goal ≤ 50 ms) %s\n", refusal,
                refusal <= 50 ? "goal met" : "GOAL MISSED");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program's main() does.
    keepUiThreadHeapSteady();
    // Set before QApplication is constructed, because Qt picks its platform plugin there. A value
    // already in the environment is kept, so the page can also be shown on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // PARVELO_BENCH_ONLY=pdf skips the loads over the local cloud.
    const bool loads = qEnvironmentVariable("PARVELO_BENCH_ONLY") != u"pdf"_s;
    // Skipped loads count as passed. Any value other than "pdf", or none, runs them.
    const bool loaded = !loads || measureLoads();
    // measurePdf comes first in the condition, so it runs even after the loads have failed. The
    // exit code is 0 only when both parts succeeded.
    return measurePdf() && loaded ? 0 : 1;
}
