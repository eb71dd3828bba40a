// Prints the latency of recording a counter payment as the program does it (the
// "recordPayment" secure action over loopback to the local cloud, durable commits, then the
// entry read back from the server) and of loading a payment account (access, account and
// token bill in one transaction), p50, p99 and max. Then, over a ledger of 20,000 entries: a
// day's page of 100 receipts read from the server, and the day view's redraw when a counted
// cash keystroke lands with 1,000 receipts of the day loaded.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/payments/payment_ledger.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/payments/payment_ledger_service.h"

#include "services/business/business_access_controller.h"
#include "services/business/business_access_service.h"
#include "services/reports/report_export_native.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/payments/payment_permission.h"
#include "ui/widgets/navigator.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "payment_ledger_seeds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::Figures;
using bench::printFigures;
using bench::printGoal;
using bench::run;

// The ledger's total, with today's share of it below. The day view check needs exactly the 1,000,
// so a change here also changes what the redraw figures are measured over.
constexpr int kLedgerEntries = 20'000;
constexpr int kEntriesToday = 1'000;
// The 19,000 entries not of today divide by 38 into exactly 500 a day, five times the 100 receipts
// that one page is checked to hold, so each past day fills its first page and has more to give.
constexpr int kPastDays = 38;

/// Runs the event loop until `condition` holds, for two minutes at most.
void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before any event is handled, so one that already holds returns at
    // once. A timeout returns just as quietly, which leaves it to the caller to check what it
    // waited for.
    while (!condition() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// One cash payment of token 1 as the back end records it.
Value ledgerEntry(const QString &owner, const QString &queueId, Timestamp at, int n)
{
    // Every entry names token 1 of its day's queue, so all of a day's entries share one account
    // id.
    const PaymentTarget target = PaymentTarget::consultation(owner, queueId, u"1"_s);
    // The counter n varies the entries: each tenth is a refund, each third is UPI, and even ones
    // are the owner's. Entry 30 is thus a UPI refund by the owner, and entry 7 a cash payment by
    // counter-2.
    ValueMap entry {{u"schemaVersion"_s, 1},
                    {u"createdAt"_s, at},
                    {u"operation"_s, n % 10 == 0 ? u"refund"_s : u"payment"_s},
                    {u"method"_s, n % 3 == 0 ? u"upi"_s : u"cash"_s},
                    {u"amountPaise"_s, 15000},
                    {u"accountId"_s, target.accountId()},
                    {u"patientName"_s, u"Ravi Kumar"_s},
                    {u"billId"_s, u"1"_s},
                    {u"sourceAmountPaise"_s, 15000},
                    {u"reference"_s, QString()},
                    {u"note"_s, QString()},
                    {u"refundOf"_s, QString()},
                    {u"actorUid"_s, n % 2 == 0 ? owner : u"counter-2"_s}};
    // The target's own fields go in last, so where a key is in both, the target's value stands.
    for (const auto &[key, value] : target.fields())
        entry.insert(key, value);
    return Value(std::move(entry));
}

/// 20,000 entries: 1,000 on `today`, the rest spread evenly over the days before it.
void seedLedger(LocalCloud &cloud, const QString &owner, QDate today)
{
    std::vector<DocumentWrite> writes;
    // The batch is captured by reference and cleared right after, so this relies on the commit
    // being finished when runOnCloudThread returns.
    const auto flush = [&] {
        cloud.runOnCloudThread([&] { cloud.store()->commitWrites(writes); });
        writes.clear();
    };
    // Whole-number division: with counts that do not divide evenly the remainder would not be
    // written, and the ledger would hold fewer entries than kLedgerEntries.
    const int perPastDay = (kLedgerEntries - kEntriesToday) / kPastDays;
    int n = 0;
    for (int day = 0; day <= kPastDays; ++day) {
        const QDate date = today.addDays(-day);
        const int count = day == 0 ? kEntriesToday : perPastDay;
        const QString queueId = owner + u"_"_s + queueDateKey(date);
        // The counter n runs on across the days while i starts again. The entry ids are made from
        // n, so a new day never overwrites the entries of the one before, and i gives the time
        // within the day. Today's last entry, i = 999, falls 39,960 seconds after 08:00, at 19:06,
        // still inside the same day.
        for (int i = 0; i < count; ++i, ++n) {
            // Spread over the working hours of the day, one every few seconds.
            const Timestamp at
                = businessDayStart(date) + std::chrono::hours(8) + std::chrono::seconds(i * 40);
            writes.push_back({DocumentWrite::Kind::Set,
                              PaymentPaths::entry(owner, u"Entry%1"_s.arg(n, 6, 10, QChar(u'0'))),
                              ledgerEntry(owner, queueId, at, n),
                              {},
                              false});
            // Today fills two batches of 500 and each past day one, 40 commits in all.
            if (writes.size() == 500)
                flush();
        }
    }
    // With the present counts the last batch has already gone out in the loop and nothing is left
    // here; other counts would leave a part batch.
    if (!writes.empty())
        flush();
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this has to come first. A value
    // already set in the environment is kept, which lets the window be shown on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each token is paid once in full, so every recording passes every check and writes.
    constexpr int kPayments = 300;
    // In paise: 15,000 is the 150 rupees that the owner's account below gives as its consultation
    // fee.
    constexpr qint64 kFee = 15000;
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    // The secure actions are sent to this local host with this auth client, so it has to be set
    // before the first payment is recorded. The pointer is given up again at the end of main.
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString owner = run(bench::signUp(&auth, u"owner@example.in"_s));

    const SystemClock clock;
    // The day is read once and used for the queue and all its tokens, so they agree even if
    // midnight passes while they are being written.
    const QString dateKey = queueDateKey(businessDate(clock.now()));
    const QString queueId = owner + u"_"_s + dateKey;
    // The account, its queue and the 300 tokens go straight into the store in one commit of 302
    // writes, on the cloud's own thread and outside any timing.
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes {{DocumentWrite::Kind::Set,
                                            u"users/"_s + owner,
                                            Value(ValueMap {{u"role"_s, "owner"},
                                                            {u"status"_s, "active"},
                                                            {u"category"_s, "Clinic"},
                                                            {u"businessName"_s, "Bench Clinic"},
                                                            {u"consultationFee"_s, 150}}),
                                            {},
                                            false},
                                           {DocumentWrite::Kind::Set,
                                            u"daily_queues/"_s + queueId,
                                            Value(test::openQueue(owner, dateKey, kPayments)),
                                            {},
                                            false}};
        // Token numbers start at 1, as in the payment loop below, which looks each one up by the
        // same number.
        for (int n = 1; n <= kPayments; ++n)
            writes.push_back({DocumentWrite::Kind::Set,
                              u"daily_queues/"_s + queueId + u"/tokens/"_s + QString::number(n),
                              Value(test::walkInToken(owner, dateKey, n, kFee)),
                              {},
                              false});
        cloud.store()->commitWrites(writes);
    });

    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    SystemTimerFactory timers;
    PaymentLedgerService ledger(store, auth, timers, clock, SecureApi::callFunction());

    std::vector<double> loads;
    std::vector<double> records;
    // No run is left out as a warm-up, so the first call's one-time costs are in these figures.
    for (int n = 1; n <= kPayments; ++n) {
        const PaymentTarget target
            = PaymentTarget::consultation(owner, queueId, QString::number(n));
        QElapsedTimer timer;
        timer.start();
        // The load comes first because the request is built from it: the balance to pay, the
        // bill's id and the bill's amount are all taken from this view.
        const PaymentAccountView view = run(ledger.load(target));
        loads.push_back(double(timer.nsecsElapsed()) / 1000.0);

        PaymentRecordRequest request {
            target, ledger.newOperationId(), view.balancePaise(), PaymentMethod::cash, {}, {},
            {},     view.billId(),           view.amountPaise()};
        // Restarted only now, so that building the request and its operation id is not counted as
        // part of the recording.
        timer.restart();
        const PaymentReceipt receipt = run(ledger.record(request));
        records.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // A token's first payment has to cover the whole fee. Any other amount means that the
        // wrong thing was timed, so the run stops.
        if (receipt.amountPaise() != kFee) {
            std::fprintf(stderr, "payment %d was recorded as %lld paise\n", n,
                         receipt.amountPaise());
            return 1;
        }
    }
    const Figures recorded
        = printFigures("record (action and read-back) over loopback", std::move(records));
    const Figures loaded = printFigures("load (access, account, token bill)", std::move(loads));
    // The goals are in milliseconds. What printGoal returns is not used in this program: a missed
    // goal is printed but leaves the exit code at 0, and only wrong data gives 1.
    printGoal("record p50", recorded.p50, 6);
    printGoal("record p99", recorded.p99, 20);
    printGoal("load p50", loaded.p50, 2);

    // The day pages, over a second owner's ledger of 20,000 entries.
    const QString ledgerOwner = run(bench::signUp(&auth, u"ledger@example.in"_s));
    const QDate today = businessDate(clock.now());
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites({{DocumentWrite::Kind::Set,
                                      u"users/"_s + ledgerOwner,
                                      Value(ValueMap {{u"role"_s, "owner"},
                                                      {u"status"_s, "active"},
                                                      {u"category"_s, "Clinic"},
                                                      {u"businessName"_s, "Ledger Clinic"},
                                                      {u"consultationFee"_s, 150}}),
                                      {},
                                      false}});
    });
    seedLedger(cloud, ledgerOwner, today);
    Firestore ledgerStore(cloud.clientServer(), CallerIdentity {ledgerOwner, {}});
    // Shared, because the screen's services callback further down hands out this same instance.
    auto service = std::make_shared<PaymentLedgerService>(ledgerStore, auth, timers, clock,
                                                          SecureApi::callFunction());
    std::vector<double> pages;
    // The trailing underscore keeps the name from hiding the function run, which the loop body
    // calls.
    for (int run_ = 0; run_ < 200; ++run_) {
        // Starts at yesterday and goes back 38 days, then round again: run 0 and run 38 both read
        // yesterday. Today is passed over, since it holds twice as many entries as the other days.
        const QDate day = today.addDays(-(1 + run_ % kPastDays));
        PaymentReceiptQuery query;
        query.ownerId = ledgerOwner;
        // The bounds come from the screen's own function, so the page covers the same span as the
        // day view.
        query.start = PaymentLedgerScreen::dayWindow(day).first;
        query.end = PaymentLedgerScreen::dayWindow(day).second;
        QElapsedTimer timer;
        timer.start();
        const PaymentReceiptPage page = run(service->receipts(query));
        pages.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // Each of these days has 500 entries, so anything but a full page with more to follow
        // means that the seeding or the query is off.
        if (page.receipts.size() != 100 || !page.more) {
            std::fprintf(stderr, "a day page held %zu receipts\n", page.receipts.size());
            return 1;
        }
    }
    const Figures paged
        = printFigures("day page of 100 of 20,000 entries, loopback", std::move(pages));
    printGoal("day page p50", paged.p50, 10);
    printGoal("day page p99", paged.p99, 25);

    // The day view as the owner sees it, with today's 1,000 receipts loaded page by page.
    BusinessAccessController access(
        [ledgerOwner] {
            // A fixed session stands for the signed-in owner, so the controller needs no real
            // sign-in state.
            return std::optional<BusinessSession>(BusinessSession {ledgerOwner, {}});
        },
        [](auto, auto) { return Subscription(); },
        std::make_shared<FirestoreBusinessAccessStore>(ledgerStore), timers);
    waitFor([&] { return access.access().allowed(); });
    QWidget window;
    window.resize(640, 900);
    auto *scope = new BusinessAccessScope(access);
    (new QVBoxLayout(&window))->addWidget(scope);
    auto *navigator = new Navigator;
    (new QVBoxLayout(scope))->addWidget(navigator);
    // An empty page goes in first, so the ledger screen is pushed on top of another and is not the
    // navigator's bottom page.
    navigator->push(new QWidget);
    auto *screen
        = new PaymentLedgerScreen(PaymentLedgerDeps {.clock = clock,
                                                     .timers = timers,
                                                     .services = [service] { return service; },
                                                     .choosePatient = {},
                                                     .documentsFolder = platformDocumentsFolder},
                                  ledgerOwner, false, std::nullopt);
    navigator->push(screen);
    window.show();
    waitFor([&] { return screen->permission()->value() && !screen->busy(); });
    while (screen->more()) {
        // The button is looked up anew for each page, so no pointer is kept across a redraw of the
        // screen.
        screen->findChild<QPushButton *>(u"ledgerMore"_s)->click();
        waitFor([&] { return !screen->busy(); });
    }
    auto *counted = screen->findChild<QLineEdit *>(u"cashCountField"_s);
    // Keystrokes over a shorter list would give figures that look too good, so all 1,000 receipts
    // must be there. The null test stands before isVisible because findChild gives null when no
    // such field exists.
    if (screen->receipts().size() != std::size_t(kEntriesToday) || !counted
        || !counted->isVisible()) {
        std::fprintf(stderr, "the day view loaded %zu receipts\n", screen->receipts().size());
        return 1;
    }
    // The key events below are sent straight to the field and do not depend on focus to reach it;
    // with focus it is drawn as it is while someone types.
    counted->setFocus();
    // What the last page left to lay out and paint runs before the user can type: it is the
    // load's, not the first keystroke's.
    {
        QElapsedTimer settling;
        settling.start();
        QCoreApplication::sendPostedEvents();
        window.repaint();
        std::printf("%-44s %.2f ms\n", "the day view laid out after its last page",
                    double(settling.nsecsElapsed()) / 1e6);
    }
    std::vector<double> redraws;
    const QString keys = u"1234.5"_s;
    for (int press = 0; press < 300; ++press) {
        // Six presses type the text and the next six erase it, so the field never holds more than
        // six characters. Press 8 gives 8 / 6 = 1, which is odd, so it is a Backspace. The 300
        // presses make 25 such rounds and end on an empty field.
        const bool erase = (press / int(keys.size())) % 2 == 1;
        const QChar key = keys.at(press % keys.size());
        // For digits and the point, Qt's key codes equal the character codes, so the character
        // serves as both key and text. Backspace carries no text.
        QKeyEvent down(QEvent::KeyPress, erase ? int(Qt::Key_Backspace) : int(key.unicode()),
                       Qt::NoModifier, erase ? QString() : QString(key));
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(counted, &down);
        // The layout and update requests the keystroke posted, then a full paint of the
        // window: what the user waits for, counted generously.
        QCoreApplication::sendPostedEvents();
        window.repaint();
        redraws.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // Whatever else is pending runs here, after the time was taken, so it is not charged to
        // the next keystroke.
        QCoreApplication::processEvents();
    }
    // The first keystroke of the process apart: whatever the field, the money parsing or the
    // difference line build on first use lands on it, and the p99 of 300 hides it.
    printGoal("first counted-cash keystroke", redraws.front(), 16);
    // The samples are moved away here, which is why the first one had to be read before.
    const Figures redrawn
        = printFigures("day view redraw per keystroke, 1,000 loaded", std::move(redraws));
    printGoal("day view keystroke p99", redrawn.p99, 16);
    window.close();
    // The window would destroy the navigator only at the end of main, when the store under its
    // screen has already been terminated, so it is deleted by hand first.
    delete navigator;
    run(ledgerStore.terminate());

    run(store.terminate());
    // Drops the host's address and the auth pointer before the cloud stops, once both store
    // clients are closed.
    SecureApi::configure({});
    cloud.stop();
    return 0;
}
