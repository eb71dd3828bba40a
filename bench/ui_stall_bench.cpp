// Prints the longest stall of the UI thread while the local cloud works: the program's local
// mode as main() wires it, a 1 ms timer on the UI thread recording the largest gap between its
// ticks while, at once, 10 sign-ins with the real Argon2id cost, 500 counter token issues over
// loopback and a server read of a queue of 10,000 tokens run. Then the same while A4 documents
// are printed: a prescription, and a token slip of two pages. Then the customer's "My tokens"
// switching pages of 30 bookings whose cards follow the local store. One frame is 16 ms.
#include "app/local_mode.h"
#include "app/ui_thread_heap.h"
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/payments/token_print_document.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/printing/print_service.h"
#include "platform/secure_storage/secure_storage.h"
#include "platform/store/firestore.h"
#include "platform/url/url_opener.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/customer/customer_receipt_storage_native.h"
#include "services/drafts/private_draft_store.h"
#include "services/printing/print_font_load.h"
#include "services/printing/token_pdf_renderer.h"
#include "services/queue/queue_service.h"
#include "services/shell/app_notifications.h"
#include "ui/customer/customer_dashboard.h"
#include "ui/customer/customer_token_list.h"
#include "ui/printing/token_printer.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/style_sheet.h"

#include "bench/run_task.h"
#include "bench/stall_meter.h"
#include "document_builders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::run;
using bench::StallMeter;

// Each sign-in has an account and a client of its own, so this also sets how many accounts
// measure() creates and how many clients it keeps alive.
constexpr int kSignIns = 10;
// The issues run one after another in issueAll(), so this is also the divisor for the mean time
// per issue. The summary line in measure() spells out this count and the two beside it as text, so
// they change together.
constexpr int kIssues = 500;
// Used both to seed the queue and to check what the scan read.
constexpr int kScannedTokens = 10000;
const QString kPassword = u"bench pass 1"_s;

// Counters are numbered from 1. measure() signs them up from 1 to kSignIns and later signs them in
// with `n + 1` from a loop that starts at 0; both loops must cover the same range.
QString counterEmail(int n)
{
    return u"counter%1@example.in"_s.arg(n);
}

/// Which of the three loads run; all by default.
struct Loads
{
    // The defaults matter: main() falls back to a default-built Loads when no load is named on the
    // command line.
    bool signIns = true;
    bool issues = true;
    bool scan = true;
};

// Shared by the load coroutines, which measure() starts without awaiting. They hold a plain
// pointer to it, so it must outlive them; measure() reads the figures and leaves only once
// `running` is back at 0.
struct Progress
{
    // Loads still under way. Set to the full count before the first one starts, 10 + 1 + 1 = 12 by
    // default, and lowered by each coroutine as its last step, after a failure too.
    int running = 0;
    // Time from the common start to the end of the last sign-in, not a sum of the sign-ins.
    double signInsMs = 0;
    double issuesMs = 0;
    double scanMs = 0;
    // Empty while nothing has failed; when several loads fail, the last one to write wins.
    QString failure;
};

// Drops the created account's result, so that the caller gets a task without a value to wait for.
// An error is not caught here and ends up in that task.
QCoro::Task<> signUp(RestAuthClient *auth, QString email)
{
    auto creating = auth->createUserWithEmailAndPassword(std::move(email), kPassword);
    co_await creating;
}

// Takes the client as a shared pointer so that the coroutine's frame keeps it alive across the
// suspension. The timer is copied, and a copy keeps the same start.
QCoro::Task<> signInOnce(std::shared_ptr<RestAuthClient> auth, QString email, Progress *progress,
                         QElapsedTimer started)
{
    // Errors are turned into text here because measure() drops the task: an exception that left
    // the coroutine would reach no one, and `running` would never get to 0.
    try {
        auto signing = auth->signInWithEmailAndPassword(email, kPassword);
        co_await signing;
    } catch (const std::exception &error) {
        progress->failure = u"sign-in: "_s + QString::fromUtf8(error.what());
    }
    // The sign-ins share one start, so the maximum is the moment the last one ended: ends at 300,
    // 900 and 700 ms leave 900.
    progress->signInsMs = std::max(progress->signInsMs, double(started.nsecsElapsed()) / 1e6);
    // Last, since the waiting loop in measure() takes 0 to mean that the figures and the failure
    // text are written.
    --progress->running;
}

// Awaits each issue before asking for the next, so one request is in flight at a time and the
// total divided by kIssues is the mean time of one issue.
QCoro::Task<> issueAll(QueueService *queue, QDate today, QString owner, ValueMap tokenData,
                       Progress *progress)
{
    QElapsedTimer started;
    started.start();
    try {
        for (int i = 0; i < kIssues; ++i) {
            // Each round has a request id of its own, as each must yield a token of its own.
            auto issuing
                = queue->issueTokenWithReceipt(today, newBookingRequestId(), owner, tokenData);
            const IssuedToken issued = co_await issuing;
            // Today's queue starts empty in a new data folder, so round `i` must give token `i +
            // 1`: 1 first, 500 last. A gap or a repeat ends the loop and fails the run.
            if (issued.tokenNumber() != i + 1) {
                progress->failure
                    = u"issue %1 gave token %2"_s.arg(i + 1).arg(issued.tokenNumber());
                break;
            }
        }
    } catch (const std::exception &error) {
        // As in signInOnce(), the error stays inside the coroutine so that the count below is
        // still lowered.
        progress->failure = u"issue: "_s + QString::fromUtf8(error.what());
    }
    progress->issuesMs = double(started.nsecsElapsed()) / 1e6;
    --progress->running;
}

// Reads the whole collection in one get() and drops the documents; what counts is the load this
// puts on the threads meanwhile.
QCoro::Task<> scan(Firestore *store, QString tokens, Progress *progress)
{
    QElapsedTimer started;
    started.start();
    try {
        // Source::Server asks for the server's answer, so the read cannot be met from the client's
        // cache.
        auto reading = store->collection(tokens).get(Source::Server);
        const QuerySnapshot snapshot = co_await reading;
        // A short read would mean less work and a flattering stall figure, so the count must match
        // the seed exactly.
        if (snapshot.size() != kScannedTokens)
            progress->failure = u"the scan read %1 tokens"_s.arg(snapshot.size());
    } catch (const std::exception &error) {
        progress->failure = u"scan: "_s + QString::fromUtf8(error.what());
    }
    progress->scanMs = double(started.nsecsElapsed()) / 1e6;
    --progress->running;
}

// The braces fill DocumentWrite by position, so a new order of its fields has to be followed here.
// Path and data are taken by value and moved in, which spares a copy when temporaries are passed.
DocumentWrite setWrite(QString path, ValueMap data)
{
    return {DocumentWrite::Kind::Set, std::move(path), Value(std::move(data)), {}, false};
}

/// Yesterday's queue of 10,000 tokens, for the scan.
std::vector<std::vector<DocumentWrite>> scannedQueue(const QString &owner, QDate day)
{
    const QString queueId = QueueSchema::queueId(owner, day);
    // Starts with one empty batch, so that back() is valid for the queue document before the first
    // token is added.
    std::vector<std::vector<DocumentWrite>> batches(1);
    batches.back().push_back(setWrite(QueueSchema::path(queueId),
                                      {{u"businessId"_s, owner},
                                       {u"date"_s, queueDateKey(day)},
                                       {u"currentToken"_s, 0},
                                       {u"totalIssued"_s, kScannedTokens},
                                       {u"completedTokens"_s, kScannedTokens},
                                       {u"status"_s, "closed"}}));
    for (int n = 1; n <= kScannedTokens; ++n) {
        // Caps a batch at 1,000 writes. The queue document takes the first place, so the first
        // batch holds tokens 1 to 999; the 10,001 writes make ten full batches and an eleventh
        // with one.
        if (batches.back().size() >= 1000)
            batches.emplace_back();
        batches.back().push_back(setWrite(TokenSchema::path(queueId, n),
                                          {{u"tokenNumber"_s, n},
                                           {u"status"_s, "completed"},
                                           {u"customerName"_s, u"रोगी %1"_s.arg(n)},
                                           {u"customerPhone"_s, "9876543210"},
                                           {u"isVip"_s, false},
                                           {u"isEmergency"_s, false}}));
    }
    return batches;
}

// Writes straight to the cloud's store, past the client, and so has to run on the cloud's thread;
// seed() takes care of that.
void seedHere(LocalMode &mode, const QString &owner, const QString &patientId, QDate yesterday)
{
    const auto store = mode.cloud().store();
    store->commitWrites(
        {setWrite(u"users/"_s + owner,
                  {{u"role"_s, "owner"},
                   {u"status"_s, "active"},
                   {u"category"_s, "Clinic"},
                   {u"businessName"_s, "Bench Clinic"},
                   {u"consultationFee"_s, 200},
                   {u"followUpDays"_s, 7}}),
         setWrite(u"patients_history/"_s + owner + u"/patients/"_s + patientId,
                  test::with(test::patientRecord(owner, patientId),
                             {{u"name"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}}))});
    // Each batch is a commit of its own, so the queue appears in steps; nothing reads it until the
    // seeding is over.
    for (const auto &batch : scannedQueue(owner, yesterday))
        store->commitWrites(batch);
}

// The lambda captures by reference, which relies on runOnCloudThread() returning only after the
// lambda has run.
void seed(LocalMode &mode, const QString &owner, const QString &patientId, QDate yesterday)
{
    mode.cloud().runOnCloudThread([&] { seedHere(mode, owner, patientId, yesterday); });
}

/// One run over a new data folder; false when a part of the work failed.
bool measure(bool ownThread, Loads loads)
{
    std::printf("\n%s\n",
                ownThread ? "The local cloud on its own thread (as the program runs it)"
                          : "The local cloud on the UI thread (the old wiring)");
    // Declared before `mode` and so destroyed after it: the folder with the store's files must not
    // vanish under a running cloud.
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path();
    settings.ownThread = ownThread;
    LocalMode mode(settings, backEndActions(), backEndTriggers());
    run(mode.start());

    QElapsedTimer preparing;
    preparing.start();
    // Creates the owner through the mode's own client. The counters below use other clients, so
    // their sign-ins and sign-outs leave this one alone.
    const QString owner = [&] {
        auto creating
            = mode.auth()->createUserWithEmailAndPassword(u"owner@example.in"_s, kPassword);
        return run(std::move(creating)).uid;
    }();
    // The counters reach the cloud by its URLs, as separate clients would. They are read here,
    // after start().
    RestAuthClient::Settings authSettings;
    authSettings.identityToolkitUrl = mode.cloud().identityToolkitUrl();
    authSettings.secureTokenUrl = mode.cloud().secureTokenUrl();
    {
        // One client creates the counter accounts in turn and is gone at the end of this block,
        // before anything is timed.
        RestAuthClient signingUp(authSettings);
        for (int n = 1; n <= kSignIns; ++n) {
            run(signUp(&signingUp, counterEmail(n)));
            // Ends the session of the account just made, so the next sign-up starts from a
            // signed-out client.
            run(signingUp.signOut());
        }
    }
    const QString patientId = u"P-bench-0001"_s;
    const QDate today = businessDate(SystemClock().now());
    // The large queue belongs to yesterday, which leaves today's empty: issueAll() relies on its
    // numbers starting at 1.
    seed(mode, owner, patientId, today.addDays(-1));
    QueueService queue(*mode.firestore(), SecureApi::callFunction());
    // Done before the meter starts, so that setting up today's queue is not counted against the
    // first issue.
    run(queue.ensureQueue(today, owner));
    const ValueMap tokenData = test::with(
        test::patientTokenData(patientId),
        {{u"customerName"_s, u"रवि कुमार"_s}, {u"address"_s, "Ward 5"}, {u"symptoms"_s, "fever"}});
    std::printf("prepared in %.1f s\n", double(preparing.elapsed()) / 1000.0);

    // One meter serves both the idle second and the loaded run; its figures are read after each
    // stop().
    StallMeter meter;
    // The timer alone first: what the machine gives an idle loop.
    meter.start();
    // The loop sleeps in processEvents(), and the meter's 1 ms timer is what wakes it to look at
    // the clock again. The idle gap is the floor against which to read the loaded figure.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    meter.stop();
    std::printf("idle for 1 s: longest gap %.2f ms\n", meter.longest());

    Progress progress;
    // One client per sign-in, because the sign-ins overlap and each ends in a session of its own.
    std::vector<std::shared_ptr<RestAuthClient>> counters;
    for (int n = 0; n < kSignIns; ++n)
        counters.push_back(std::make_shared<RestAuthClient>(authSettings));
    // Started once and handed to each sign-in as a copy, so their times share one zero with the
    // total.
    QElapsedTimer working;
    meter.start();
    working.start();
    // Set before the first load starts: a coroutine may finish before its call returns, and a
    // count set afterwards would lose that step and leave the loop below waiting for good.
    progress.running
        = (loads.signIns ? kSignIns : 0) + (loads.issues ? 1 : 0) + (loads.scan ? 1 : 0);
    // A QCoro task starts at the call and runs up to its first suspension, and it goes on when the
    // returned task is dropped. So these calls return early and the loads overlap once the event
    // loop turns.
    if (loads.signIns) {
        for (int n = 0; n < kSignIns; ++n)
            signInOnce(counters[std::size_t(n)], counterEmail(n + 1), &progress, working);
    }
    if (loads.issues)
        issueAll(&queue, today, owner, tokenData, &progress);
    if (loads.scan)
        scan(mode.firestore(),
             TokenSchema::collectionPath(QueueSchema::queueId(owner, today.addDays(-1))),
             &progress);
    // Sleeping between events as the program's loop does: the timed overload of
    // processEvents drops WaitForMoreEvents and would spin.
    while (progress.running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Stopped before the printing and the teardown, so that neither counts as a stall.
    meter.stop();
    const double total = double(working.nsecsElapsed()) / 1e6;
    // After a failure the work was not the intended load, so no figures are printed. main() still
    // runs the other parts, but exits with 1.
    if (!progress.failure.isEmpty()) {
        std::printf("!! %s\n", qPrintable(progress.failure));
        return false;
    }
    // A load that was not chosen shows as 0 ms, the starting value in Progress.
    std::printf("10 sign-ins done after %.0f ms, 500 issues in %.0f ms (%.2f ms each), "
                "scan of 10,000 tokens in %.0f ms; %.0f ms in all\n",
                progress.signInsMs, progress.issuesMs, progress.issuesMs / kIssues, progress.scanMs,
                total);
    std::printf("longest UI stall %.2f ms (goal ≤ 16 ms) %s; %d gaps over 16 ms\n", meter.longest(),
                meter.longest() <= 16.0 ? "goal met" : "GOAL MISSED", meter.overFrame());
    // Printed only when the meter has a value. A long gap with little CPU time points to a thread
    // that waited or was not scheduled, rather than to work done on it.
    if (const auto busy = meter.longestBusy())
        std::printf("most CPU the UI thread used within one gap: %.2f ms\n", *busy);

    // The clients go before the cloud they talk to is stopped.
    counters.clear();
    run(mode.stop());
    return true;
}

/// A print service that takes every job as a dialog that was accepted at once: what the print
/// does on the UI thread up to the system's dialog. The pages are rasterised onto the printer on
/// a worker afterwards, as the program's service does.
class AcceptingPrintService final : public PrintService
{
public:
    QCoro::Task<PrintServiceInfo> info() override { co_return PrintServiceInfo {true, true}; }
    QCoro::Task<std::vector<PrinterRecord>> printers() override { co_return {}; }
    QCoro::Task<bool> dialogPrint(DocumentCallback document, QString, QPageLayout format,
                                  bool) override
    {
        // The callback builds the PDF here, inside the awaited print, so its cost falls within the
        // measured time.
        lastPdf = document(format);
        co_return true;
    }
    QCoro::Task<bool> directPrint(PrinterRecord, DocumentCallback document, QString,
                                  QPageLayout format) override
    {
        // Does the same as dialogPrint(), so the figures hold whichever of the two ways the token
        // printer takes.
        lastPdf = document(format);
        co_return true;
    }
    QCoro::Task<std::optional<PrinterRecord>> pickPrinter(QObject *, QString) override
    {
        co_return std::nullopt;
    }

    // Overwritten by each print; measurePrint() takes the page count and the size from the last
    // one.
    QByteArray lastPdf;
};

// Fixed content, so that runs can be compared. It mixes Devanagari and Latin text and fills the
// vitals, medicines and tests, which makes a full page to lay out.
TokenPrintDocument prescription()
{
    // Designated initializers must follow the order in which the fields are declared; fields left
    // out keep their defaults.
    return TokenPrintDocument({
        .businessName = u"सिटी केयर क्लिनिक"_s,
        .ownerName = u"Dr. Anil Verma"_s,
        .customerName = u"राम प्रसाद क्षत्रिय"_s,
        .phone = u"9876543210"_s,
        .category = u"WALK-IN ENTRY"_s,
        .date = u"2026-12-15"_s,
        .tokenNumber = 42,
        .isPrescription = true,
        .prescriptionValidityDays = Value(7),
        .doctorDegree = u"MBBS, MD"_s,
        .doctorRegistrationNumber = u"UP-12345"_s,
        .age = u"54"_s,
        .gender = u"Male"_s,
        .weight = u"72"_s,
        .bp = u"130/85"_s,
        .address = u"ग्राम प्रज्ञापुर, ज्ञानगंज, कर्मनगर"_s,
        .pulse = u"78"_s,
        .spo2 = u"98"_s,
        .bloodSugar = u"110"_s,
        .rbs = u"140"_s,
        .fee = u"Rs. 300"_s,
        .symptoms = u"बुखार और सिरदर्द, कमज़ोरी, तीन दिन से खाँसी"_s,
        .medicines = {u"PARACETAMOL 650MG TABLET - 1-0-1 - खाने के बाद - 5 दिन"_s,
                      u"AMOXICILLIN 500MG CAPSULE - 1-1-1 - खाने के बाद - 5 दिन"_s,
                      u"CETIRIZINE 10MG TABLET - 0-0-1 - रात को - 5 दिन"_s,
                      u"PANTOPRAZOLE 40MG TABLET - 1-0-0 - खाली पेट - 7 दिन"_s,
                      u"ORS SACHET - दिन में तीन बार - पानी में घोलकर"_s,
                      u"COUGH SYRUP 100ML - 2 चम्मच - 1-1-1 - 5 दिन"_s},
        .tests = {Value(ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 250}}),
                  Value(ValueMap {{u"testName"_s, u"ब्लड शुगर"_s}, {u"price"_s, 80}})},
    });
}

/// A token slip whose tests run it onto a second A4 page.
TokenPrintDocument twoPageToken()
{
    // The 24 rows, priced 101 to 124, are what fills the second page. The page count that
    // measurePrint() prints shows whether they still do after a layout change.
    ValueList tests;
    for (int n = 1; n <= 24; ++n)
        tests.push_back(Value(
            ValueMap {{u"testName"_s, u"जाँच संख्या %1 (रक्त)"_s.arg(n)}, {u"price"_s, 100 + n}}));
    return TokenPrintDocument({
        .businessName = u"सिटी केयर क्लिनिक"_s,
        .ownerName = u"Dr. Anil Verma"_s,
        .customerName = u"सीता देवी"_s,
        .phone = u"9876543210"_s,
        .category = u"WALK-IN ENTRY"_s,
        .date = u"2026-12-15"_s,
        .tokenNumber = 43,
        .prescriptionValidityDays = Value(),
        .doctorDegree = std::nullopt,
        .doctorRegistrationNumber = std::nullopt,
        .age = u"61"_s,
        .gender = u"Female"_s,
        .weight = std::nullopt,
        .bp = std::nullopt,
        .address = u"वार्ड 5, कर्मनगर"_s,
        .pulse = std::nullopt,
        .spo2 = std::nullopt,
        .bloodSugar = std::nullopt,
        .rbs = std::nullopt,
        .fee = u"Rs. 300"_s,
        .symptoms = u"कमज़ोरी"_s,
        .tests = std::move(tests),
    });
}

// Counts page objects by their type entry in the raw bytes. The lookahead leaves out `/Type
// /Pages`, the node of the page tree, so a two-page file gives 2. Latin-1 maps each byte to one
// character, so binary streams do no harm. Page objects inside compressed streams would not be
// seen.
int pdfPages(const QByteArray &pdf)
{
    static const QRegularExpression page(u"/Type\\s*/Page(?!s)"_s);
    return int(QString::fromLatin1(pdf).count(page));
}

/// Lets the event loop run for `ms`, sleeping between events as the program's loop does.
void runLoopFor(qint64 ms)
{
    // The time is checked only between events, so a long handler can overrun `ms`. Something must
    // wake the sleeping loop: callers start a StallMeter first, whose timer does so.
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

/// The largest stall of the UI thread while `runs` prints of `document` run one after another
/// through the A4 print path, the fonts already loaded; false when a print failed. The loop
/// runs a little after each print, so that a print that never lets it run shows as one gap.
bool measurePrint(const char *name, const TokenPrintDocument &document, int runs)
{
    // Lives on this stack frame while the global print service points to it, so both ways out
    // below reset that pointer to null before returning.
    AcceptingPrintService service;
    PrintService::configure(&service);
    StallMeter meter;
    std::vector<double> millis;
    meter.start();
    // Lets the meter tick before the first print, so that a stall in that print shows as a gap
    // between two ticks.
    runLoopFor(20);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // run() waits for the print's result, so the time taken here is from request to result. It
        // may be long without a stall, since work on other threads leaves the UI thread free to
        // tick.
        const PrintJobResult result
            = run(TokenPrinter::printDocument(document, [] { return true; }));
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (result.status != PrintJobStatus::submitted) {
            std::printf("!! %s: the print ended %s\n", name, qPrintable(result.message));
            PrintService::configure(nullptr);
            return false;
        }
        runLoopFor(20);
    }
    meter.stop();
    PrintService::configure(nullptr);
    // Sorted for the figures below: with 20 runs, p50 is element 10, the eleventh smallest, and
    // the last is the maximum. `runs` must be at least 1, or there is no element to read.
    std::sort(millis.begin(), millis.end());
    std::printf("%s (%d pages, %.1f KiB): %d prints, each p50 %.1f ms, max %.1f ms\n", name,
                pdfPages(service.lastPdf), double(service.lastPdf.size()) / 1024.0, runs,
                millis[millis.size() / 2], millis.back());
    std::printf("longest UI stall %.2f ms (goal ≤ 16 ms) %s; %d gaps over 16 ms\n", meter.longest(),
                meter.longest() <= 16.0 ? "goal met" : "GOAL MISSED", meter.overFrame());
    if (const auto busy = meter.longestBusy())
        std::printf("most CPU the UI thread used within one gap: %.2f ms\n", *busy);
    return true;
}

bool measurePrints()
{
    std::printf("\nA4 prints through the token printer (a dialog accepted at once)\n");
    // Loaded before the first meter starts, so that no print is charged for the fonts.
    run(PrintFontLoad::bundled().ensureLoaded());
    StallMeter idleMeter;
    idleMeter.start();
    runLoopFor(1000);
    idleMeter.stop();
    std::printf("idle for 1 s: longest gap %.2f ms\n", idleMeter.longest());
    bool ok = measurePrint("A4 prescription print", prescription(), 20);
    // The call stands left of `&&`, so the slip is measured even if the prescription failed.
    ok = measurePrint("two-page A4 token slip", twoPageToken(), 20) && ok;
    return ok;
}

/// Keeps secrets for the run only: the dashboard's booking requests are never sent here.
class RunSecureStorage final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // contains() tells a stored empty string from a missing key, which value() alone would
        // not.
        co_return _values.contains(key) ? std::optional(_values.value(key)) : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        _values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        _values.remove(key);
        co_return;
    }
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override { co_return {}; }

private:
    QHash<QString, QString> _values;
};

/// Opens nothing: no link is followed while pages switch.
class NoUrlOpener final : public UrlOpener
{
public:
    QCoro::Task<bool> open(QUrl) override { co_return false; }
};

// measureMyTokens() insists on three pages, so this number and the list's page size of ten go
// together.
constexpr int kMyTokensBookings = 30;
// Going from page 0 to 2 and back takes four switches, so 40 make ten round trips and end on the
// first page.
constexpr int kPageSwitches = 40;

// A free function rather than a coroutine lambda: the receipts are a parameter and so live in the
// coroutine's frame, where a lambda's captures would die with the lambda. The loader that calls it
// ignores its argument and hands over the full list each time.
QCoro::Task<CloudBookingPage> myTokensPage(QList<CustomerBookingReceipt> receipts)
{
    co_return CloudBookingPage {std::move(receipts), std::nullopt};
}

/// "My tokens" of a customer with 30 bookings today (three pages), each card following its
/// booking copy and the day's queue in the local store: the time of each switch of page and
/// the longest stall of the UI thread while the pages switch.
bool measureMyTokens()
{
    std::printf("\n\"My tokens\": switching pages of %d bookings, cards following the store\n",
                kMyTokensBookings);
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path();
    LocalMode mode(settings, backEndActions(), backEndTriggers());
    run(mode.start());
    const QString owner = [&] {
        auto creating
            = mode.auth()->createUserWithEmailAndPassword(u"clinic@example.in"_s, kPassword);
        return run(std::move(creating)).uid;
    }();
    // The owner is needed only for its uid. Signing out lets the customer's account be the one in
    // the mode's client when the dashboard opens.
    run(mode.auth()->signOut());
    const QString customer = [&] {
        auto creating
            = mode.auth()->createUserWithEmailAndPassword(u"customer@example.in"_s, kPassword);
        return run(std::move(creating)).uid;
    }();
    const QDate today = businessDate(SystemClock().now());
    const QString queueId = QueueSchema::queueId(owner, today);
    // The receipts make the cards, and the writes below make the documents those cards follow. The
    // two must agree on customer, owner, day and token number, or a card would follow a document
    // that does not exist.
    QList<CustomerBookingReceipt> receipts;
    std::vector<DocumentWrite> writes {
        setWrite(u"users/"_s + customer, {{u"role"_s, "customer"}, {u"uid"_s, customer}}),
        setWrite(QueueSchema::path(queueId),
                 {{u"businessId"_s, owner},
                  {u"date"_s, queueDateKey(today)},
                  {u"status"_s, "active"},
                  {u"currentToken"_s, 3},
                  {u"address"_s, "12 MG Road, Pune"}})};
    for (int n = 1; n <= kMyTokensBookings; ++n) {
        receipts.append(CustomerBookingReceipt(customer, owner, u"Bench Clinic"_s, today, n));
        // The booking's id is the queue id, two underscores and the token number, so token 7 ends
        // in `__7`.
        writes.push_back(setWrite(u"users/"_s + customer + u"/bookings/"_s + queueId + u"__"_s
                                      + QString::number(n),
                                  {{u"businessId"_s, owner},
                                   {u"queueDate"_s, queueDateKey(today)},
                                   {u"tokenNumber"_s, n},
                                   {u"status"_s, "waiting"}}));
    }
    // Committed before the dashboard exists, so the cards' first answers already hold these
    // documents.
    mode.cloud().runOnCloudThread([&] { mode.cloud().store()->commitWrites(writes); });

    // These locals are handed to the dashboard through the session and its dependencies, so they
    // must outlive it.
    SystemTimerFactory timers;
    const SystemClock clock;
    NoUrlOpener urls;
    RunSecureStorage secure;
    PrivateDraftStore drafts(secure, clock);
    ScreenOpener screens;
    const SessionContext session {.auth = *mode.auth(),
                                  .firestore = *mode.firestore(),
                                  .timers = timers,
                                  .clock = clock,
                                  .secureAction = SecureApi::callFunction(),
                                  .urlOpener = urls,
                                  .notifications = AppNotifications::instance(),
                                  .drafts = drafts,
                                  .signOut = {},
                                  .capabilities = AppCapabilities()};
    // Has no parent widget, so nothing else deletes it: both ways out below do so by hand, before
    // the local mode stops and the locals above go out of scope.
    auto *dashboard = new CustomerDashboard(
        CustomerScreenDeps {.session = session,
                            .screens = screens,
                            .secureStorage = secure,
                            .receiptsFolder = folder.path() + u"/customer_receipts"_s,
                            .paySite = [] { return QUrl(); }},
        CustomerDashboard::History {
            .loadPage = [receipts](std::optional<QString>) { return myTokensPage(receipts); },
            .storage = std::shared_ptr<CustomerReceiptStorage>(
                createCustomerReceiptStorage(folder.path() + u"/customer_receipts"_s))});
    // A fixed size gives each run the same layout to paint.
    dashboard->resize(1024, 720);
    dashboard->show();
    QElapsedTimer loading;
    // The wait ends once the bookings are loaded and at least 500 ms have passed, or after 10 s in
    // any case.
    loading.start();
    // No timer runs yet to wake a sleeping loop: this one spins while the cards' first answers
    // arrive.
    while (loading.elapsed() < 10'000
           && (!dashboard->bookings().loaded() || loading.elapsed() < 500))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The buttons are found by object name; if one is renamed, the pointer is null and the check
    // below ends the run with a message.
    auto *next = dashboard->findChild<QPushButton *>(u"tokensNext"_s);
    auto *previous = dashboard->findChild<QPushButton *>(u"tokensPrevious"_s);
    // The null checks come before any click, and the page count makes sure that the switching
    // below has pages to go through.
    if (!dashboard->bookings().loaded() || !next || !previous
        || dashboard->tokenList().pageCount() != 3) {
        std::printf("!! \"My tokens\" did not show three pages\n");
        delete dashboard;
        run(mode.stop());
        return false;
    }

    StallMeter meter;
    std::vector<double> millis;
    meter.start();
    runLoopFor(20);
    bool forward = true;
    for (int i = 0; i < kPageSwitches; ++i) {
        QPushButton *button = forward ? next : previous;
        QElapsedTimer timer;
        timer.start();
        // click() emits its signal directly, so the timer covers what the connected slots do at
        // once. Repaints and store answers that come later are caught by the meter instead.
        button->click();
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The new cards' first answers arrive while the loop runs.
        runLoopFor(50);
        // Turns round at the first and the last page, so that the next click always has a page to
        // go to: 0, 1, 2, 1, 0 and so on.
        const int page = dashboard->tokenList().shownPage();
        if (page == 2)
            forward = false;
        else if (page == 0)
            forward = true;
    }
    meter.stop();
    // With 40 switches, p50 is element 20 of the sorted times.
    std::sort(millis.begin(), millis.end());
    std::printf("%d switches: each p50 %.2f ms, max %.2f ms (goal < 16 ms) %s\n", kPageSwitches,
                millis[millis.size() / 2], millis.back(),
                millis.back() < 16.0 ? "goal met" : "GOAL MISSED");
    std::printf("longest UI stall %.2f ms (goal ≤ 16 ms) %s; %d gaps over 16 ms\n", meter.longest(),
                meter.longest() <= 16.0 ? "goal met" : "GOAL MISSED", meter.overFrame());
    if (const auto busy = meter.longestBusy())
        std::printf("most CPU the UI thread used within one gap: %.2f ms\n", *busy);
    // The cards follow the store, so the dashboard goes before the cloud is stopped.
    delete dashboard;
    run(mode.stop());
    return true;
}

} // namespace

// Exits with 0 when the parts that ran did their work. A missed goal is only printed and does not
// change the exit code.
int main(int argc, char **argv)
{
    // As the program's main() does.
    keepUiThreadHeapSteady();
    // Printing lays out text: a (screenless) platform for the fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The dashboard is made of widgets, so this must be a QApplication, and the platform above has
    // to be chosen before it is built.
    QApplication app(argc, argv);
    // The program's own look, as its main() sets it: every widget is polished through it.
    parvelo::applyApplicationStyleSheet();
    // "--old" measures only the old wiring, "--new" only the new; both by default.
    // "--sign-ins", "--issues", "--scan" run only the loads named; all three by default.
    // "--prints" measures only the A4 prints, which also run after the others.
    const QStringList arguments = QCoreApplication::arguments();
    const bool onlyOld = arguments.contains(u"--old"_s);
    const bool onlyNew = arguments.contains(u"--new"_s);
    // Filled by position: the order must stay that of the fields in Loads.
    Loads loads {arguments.contains(u"--sign-ins"_s), arguments.contains(u"--issues"_s),
                 arguments.contains(u"--scan"_s)};
    const bool onlyPrints = arguments.contains(u"--prints"_s);
    // "--my-tokens" measures only the customer's pages of bookings.
    if (arguments.contains(u"--my-tokens"_s))
        return measureMyTokens() ? 0 : 1;
    // With no load named, the three flags are false and nothing would run; `{}` brings back the
    // defaults, which are true.
    if (!loads.signIns && !loads.issues && !loads.scan)
        loads = {};
    // In each step below the call stands left of `&&`, so a failed part does not keep the later
    // ones from running.
    bool ok = true;
    if (!onlyOld && !onlyPrints)
        ok = measure(true, loads) && ok;
    if (!onlyNew && !onlyPrints)
        ok = measure(false, loads) && ok;
    ok = measurePrints() && ok;
    ok = measureMyTokens() && ok;
    return ok ? 0 : 1;
}
