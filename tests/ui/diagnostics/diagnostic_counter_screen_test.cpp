// The test counter over a real local store, its real access guard and its real auto print:
// what the list shows and in which order, the search, the lists the server does not vouch
// for, an old day and a day gone past midnight, another account on the same computer, the
// program leaving the foreground, the printer choice and the paper of every automatic slip.

#include "ui/diagnostics/diagnostic_counter_screen.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/async/completion.h"
#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/diagnostics/diagnostic_counter_orders.h"
#include "services/diagnostics/diagnostic_counter_print_controller.h"
#include "services/diagnostics/diagnostic_service_world.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/shell/test_session.h"
#include "support/held_commit_server.h"
#include "ui/diagnostics/diagnostic_detail.h"
#include "ui/diagnostics/diagnostic_referral_rows.h"
#include "ui/diagnostics/diagnostic_referral_summary.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::diagnostic_counter_screen_test {
namespace {

using test::DiagnosticServiceTest;
using test::runTask;

// The day the screen opens on under the fixture's clock. Ids, queue ids and date texts are built
// from this string, so it has to match the clock the base class sets.
const QString kToday = u"2026-03-12"_s;
const QString kYesterday = u"2026-03-11"_s;

// Texts compared whole, so a reworded message has to be changed here too. Most are status lines
// naming why auto print ended; kPrinterFailed is read from the snack bar, kAutoPrint and
// kConnecting from the start button, and kNothingListed from the empty list area.
const QString kAccessChanged = u"काउंटर की पहुँच बदलने पर ऑटो प्रिंट बंद हो गया।"_s;
const QString kUnconfirmed = u"सर्वर से पुष्टि नहीं हुई। ऑटो प्रिंट बंद है; कनेक्शन जाँचें।"_s;
const QString kUnreadable = u"सेव टेस्ट पर्चा पढ़ा नहीं जा सका। डॉक्टर से पर्चा जाँचें।"_s;
const QString kReloaded = u"सूची फिर से खोली गई; जरूरत हो तो ऑटो प्रिंट चालू करें।"_s;
const QString kDateChanged = u"तारीख बदलने पर ऑटो प्रिंट बंद हुआ।"_s;
const QString kStopped = u"ऑटो प्रिंट बंद है।"_s;
const QString kBackground = u"ऐप पीछे जाने पर ऑटो प्रिंट बंद हुआ। लौटने पर फिर चालू करें।"_s;
const QString kPrinterFailed = u"प्रिंटर नहीं चुना जा सका। प्रिंटर, Bluetooth अनुमति और कनेक्शन जाँचें।"_s;
const QString kAutoPrint = u"इस काउंटर पर ऑटो प्रिंट"_s;
const QString kConnecting = u"जोड़ रहे हैं…"_s;
const QString kNothingListed = u"इस तारीख और खोज में कोई टेस्ट पर्चा नहीं है।"_s;

// Joins queue, day and token with a final part fixed at 1: token 3 today gives
// "b1_2026-03-12_3_1". The tests use the same id in the document path and inside the document.
QString orderIdOf(qint64 token, const QString &date = kToday)
{
    return u"b1_"_s + date + u'_' + QString::number(token) + u"_1"_s;
}

/// A referral of City Clinic's queue of `date` for `token`; created `minutes` after 10:00 India
/// time that day, or with no creation time yet.
Value referral(qint64 token, const QString &name, std::optional<int> minutes, bool returned = false,
               const QString &date = kToday)
{
    using test::withDiagnosticField;
    // Starts from a complete valid referral and replaces single fields, so what a test does not
    // mention stays readable. Order id, queue id, date and token describe the same order and are
    // changed together.
    Value document = test::diagnosticReferralDocument();
    const QString queueId = u"b1_"_s + date;
    document = withDiagnosticField(document, {u"orderId"_s}, Value(orderIdOf(token, date)));
    document = withDiagnosticField(document, {u"queueId"_s}, Value(queueId));
    document = withDiagnosticField(document, {u"date"_s}, Value(date));
    document = withDiagnosticField(document, {u"tokenNumber"_s}, Value(token));
    document = withDiagnosticField(document, {u"patient"_s, u"name"_s}, Value(name));
    // 04:30 UTC is 10:00 in India, which is five and a half hours ahead. The minutes are added to
    // this, so 20 means 10:20 there.
    const Timestamp tenOClock = Timestamp::fromDateTime(
        QDateTime(QDate::fromString(date, Qt::ISODate), QTime(4, 30), Qt::UTC));
    // The field is kept but left empty when no minutes are given, like a referral whose creation
    // time has not been filled in.
    document = withDiagnosticField(document, {u"createdAt"_s},
                                   minutes ? Value(tenOClock + std::chrono::minutes(*minutes))
                                           : Value());
    if (returned)
        document = withDiagnosticField(document, {u"status"_s}, Value(u"returned"_s));
    return document;
}

/// `document` created a minute after now on the store's own clock: after any lease taken so
/// far, so auto print counts it as new.
Value createdJustNow(const Value &document)
{
    // Overwrites the creation time that referral() set, so the minutes passed to it no longer
    // matter. The time comes from the system clock and not from the fixture's clock, which the
    // tests move separately.
    return test::withDiagnosticField(
        document, {u"createdAt"_s},
        Value(Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()) + std::chrono::minutes(1)));
}

/// Holds the commits of real writes while told to, so the counter's own write stays pending.
using HeldCommits = test::HeldCommitServer;

// The parameters are taken by value because the coroutine goes on after the caller's lambda has
// returned. The gate copy still answers to complete() on the fixture's own gate.
QCoro::Task<std::optional<PreparedPrintDestination>>
pickWhen(Completion<> gate, std::optional<PreparedPrintDestination> answer, bool fail)
{
    // Suspends here while a test holds the gate, which keeps the screen in its connecting state
    // for as long as the test wants to look at it.
    co_await gate;
    if (fail)
        throw StateError(u"no printer service"_s);
    co_return answer;
}

// Finishes at once, so opening the ledger leaves nothing running behind the test.
QCoro::Task<> nothing()
{
    co_return;
}

// Reports each slip as submitted straight away; no test here waits on a printer.
QCoro::Task<PrintJobResult> printed()
{
    co_return PrintJobResult::submitted();
}

// What one print request asked for, copied at the moment of the call, so later changes on the
// screen cannot alter it.
struct PrintCall
{
    QString orderId;
    DiagnosticPaper paper;
    std::optional<PreparedPrintDestination> destination;
};

// Sets the name and leaves the rest at its defaults. Two destinations made from the same name
// therefore compare equal, which the checks on slips and on the kept printer rely on.
PreparedPrintDestination printerNamed(const QString &name)
{
    PreparedPrintDestination destination;
    destination.printer.name = name;
    return destination;
}

// Runs the counter on its own store client, whose commits can be held back, with printer picker,
// printing and ledger replaced by recorders. open() gives a ready counter; tests then change
// documents and wait for the screen to follow. State that arrives through the store needs
// waitUntil, while settle() is for work already queued in the event loop.
class DiagnosticCounterScreenTest : public DiagnosticServiceTest
{
public:
    void SetUp() override
    {
        DiagnosticServiceTest::SetUp();
        // A fatal failure inside the base SetUp leaves just that function, so without this check
        // the lines below would run on a world that was never built.
        if (HasFatalFailure())
            return;
        // Snack bars take their time from the fixture's clock. TearDown sets this back to null
        // before the base class is taken down.
        setSnackBarTimers(&clock);
        held = std::make_shared<HeldCommits>(sqlite);
        // The counter reads and writes through the holding wrapper, so a test can leave a write
        // unconfirmed without touching the code under test.
        counterStore = std::make_unique<Firestore>(held, CallerIdentity {kClinic, {}});
        signInStaff();
        // The picker answers at once by default. A test that wants it to wait puts a new gate in
        // place.
        pickerGate.complete();
    }

    // Lets go of held work first, so no commit or picker is still suspended when the screen is
    // destroyed. Then the screen goes, then what it left for deferred deletion, and the store it
    // was using is terminated last.
    void TearDown() override
    {
        if (held->commitGate)
            held->commitGate->complete();
        pickerGate.complete();
        navigator.reset();
        flushDeferredDeletes();
        settle();
        runTask(counterStore->terminate());
        setSnackBarTimers(nullptr);
        DiagnosticServiceTest::TearDown();
    }

    DiagnosticCounterDeps deps()
    {
        // Built from the fixture's own parts, so moving `clock` or signing in through the base
        // class reaches the screen as well.
        SessionContext session = test::testSession({.auth = auth,
                                                    .firestore = *counterStore,
                                                    .clock = clock,
                                                    .urls = urls,
                                                    .drafts = drafts,
                                                    .stopwatch = stopwatch});
        return DiagnosticCounterDeps {
            .session = session,
            .openLedger =
                [this](QWidget *, QString businessId, std::optional<QString> orderId) {
                    // Keeps business and order, so a test can tell the day view, which has no
                    // order, from the ledger of a single referral.
                    ledgers.emplace_back(std::move(businessId), std::move(orderId));
                    return nothing();
                },
            .print =
                [this](QWidget *, DiagnosticPrintDocument document, PrintRequestCheck,
                       DiagnosticPaper paper, std::optional<PreparedPrintDestination> destination) {
                    // Records the request without consulting the check that comes with it. An
                    // entry therefore means the screen asked for a print, not that the check would
                    // still have agreed.
                    prints.push_back({document.order().orderId(), paper, destination});
                    return printed();
                },
            .chooseDestination =
                [this](QWidget *, PrintRequestCheck) {
                    // Counted before the gate, so a picker that is still waiting or is later
                    // cancelled counts as opened. Answer and failure flag are copied at this
                    // moment; changing them afterwards does not affect this picker.
                    ++pickerOpened;
                    return pickWhen(pickerGate, pickerAnswer, pickerFails);
                },
        };
    }

    /// Opens the counter and waits until the guard has decided and the day's list shows.
    DiagnosticCounterScreen *open()
    {
        navigator = std::make_unique<Navigator>();
        navigator->resize(720, 900);
        // An empty page lies underneath, so the counter is pushed on top of something and is not
        // the navigator's first page.
        navigator->push(new QWidget);
        screen = new DiagnosticCounterScreen(deps(), kClinic);
        navigator->push(screen);
        navigator->show();
        // Without an active window no widget has keyboard focus, and the checks on the search
        // field's focus would fail.
        QApplication::setActiveWindow(navigator.get());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return the screen.
        EXPECT_TRUE(waitUntil([&] { return listed(); }));
        settle();
        return screen;
    }

    // Both halves are needed: the guard may already allow access while the day's orders have not
    // arrived.
    bool listed() const { return screen->guard().allowed() && screen->orders().orders(); }

    // Records a failure with the widget's name and still returns the null pointer, as EXPECT does
    // not leave the function.
    template<typename Widget>
    Widget *find(const QString &name) const
    {
        auto *widget = screen->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit *search() const { return find<QLineEdit>(u"diagnosticCounterSearch"_s); }
    QPushButton *autoButton() const { return find<QPushButton>(u"diagnosticCounterAutoPrint"_s); }
    QPushButton *stopButton() const
    {
        return find<QPushButton>(u"diagnosticCounterStopAutoPrint"_s);
    }
    QPushButton *dateButton() const { return find<QPushButton>(u"diagnosticCounterDate"_s); }
    QComboBox *paperChoice() const { return find<QComboBox>(u"diagnosticCounterPaper"_s); }
    QListView *list() const { return find<QListView>(u"diagnosticCounterList"_s); }
    // A hidden label reads as empty, so a leftover text that the user cannot see is not mistaken
    // for a message.
    QString status() const
    {
        auto *label = find<QLabel>(u"diagnosticCounterStatus"_s);
        return label->isVisibleTo(screen) ? label->text() : QString();
    }
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }
    /// Which of the list area's states shows: "error", "loading", "list" or "empty".
    QString listState() const
    {
        // Looks widgets up without find(), since a part that does not exist simply counts as not
        // shown here.
        const auto shown = [&](const QString &name) {
            auto *widget = screen->findChild<QWidget *>(name);
            return widget && widget->isVisibleTo(screen);
        };
        // Comes first because a hidden body means the guard refuses access, whatever the list
        // inside it would show. This adds "refused" to the states, and "none" below stands for a
        // body with nothing visible in it.
        if (!find<QWidget>(u"diagnosticCounterBody"_s)->isVisibleTo(screen))
            return u"refused"_s;
        if (shown(u"diagnosticCounterListError"_s))
            return u"error"_s;
        if (shown(u"diagnosticCounterLoading"_s))
            return u"loading"_s;
        if (shown(u"diagnosticCounterList"_s))
            return u"list"_s;
        if (shown(u"diagnosticCounterEmpty"_s))
            return u"empty"_s;
        return u"none"_s;
    }
    /// The listed token numbers, top to bottom.
    std::vector<qint64> tokens() const
    {
        std::vector<qint64> shown;
        // Rows are read only while the list itself shows. Rows still in the model behind a spinner
        // or an error give an empty result, just as the user sees none.
        if (listState() != u"list")
            return shown;
        const QAbstractItemModel *rows = list()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            shown.push_back(
                rows->index(row, 0).data(DiagnosticReferralRows::TokenRole).toLongLong());
        return shown;
    }
    /// Activates the tile of `token` as Enter on it would.
    void activate(qint64 token)
    {
        const QAbstractItemModel *rows = list()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            if (index.data(DiagnosticReferralRows::TokenRole).toLongLong() == token) {
                // Emits the view's signal directly, so it needs neither focus nor a visible tile
                // and also works while the screen ought to ignore it. It returns right away
                // because the slot may change the rows being walked.
                Q_EMIT list()->activated(index);
                return;
            }
        }
        ADD_FAILURE() << "no tile for token " << token;
    }

    /// The referral pages open over the counter now.
    std::vector<DiagnosticDetail *> pages() const
    {
        std::vector<DiagnosticDetail *> open;
        // The search covers all descendants, and a page that was closed but not yet deleted can
        // still be among them; the visibility check leaves it out.
        for (DiagnosticDetail *page : screen->findChildren<DiagnosticDetail *>())
            if (page->isVisible())
                open.push_back(page);
        return open;
    }
    void closePages()
    {
        // pages() returns its own vector, so closing a page does not disturb the loop. settle()
        // then lets the screen deal with the closing before the test goes on.
        for (DiagnosticDetail *page : pages())
            page->reject();
        settle();
    }

    /// Switches auto print on with `printer` and waits until it runs.
    void startAutoPrint(const QString &printer = u"Counter TM-T82"_s)
    {
        // Set before the click, because the picker copies the answer when it opens. An ASSERT here
        // ends just this helper; the calling test continues with the failure recorded.
        pickerAnswer = printerNamed(printer);
        autoButton()->click();
        ASSERT_TRUE(waitUntil([&] { return screen->autoPrint().running(); }));
        // Running and connecting are separate states, so both have to arrive before the buttons
        // and the paper choice are worth checking.
        ASSERT_TRUE(waitUntil([&] { return !screen->connecting(); }));
        settle();
    }

    /// Leaves the whole screen as it looks now, the pages over the counter included.
    void keepScreen(const QString &name) const
    {
        // Does nothing unless the variable names a folder, so ordinary runs neither wait for the
        // window manager nor write pictures.
        const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        settle();
        QDir().mkpath(shots);
        // The window manager places and frames windows in its own time: the picture is taken
        // once two grabs in a row agree.
        QScreen *desktop = QGuiApplication::primaryScreen();
        // Grabs the desktop and not the navigator, because a referral page is a window of its own
        // and would be missing from a picture of the counter.
        QImage shown = desktop->grabWindow(0).toImage();
        // Each round compares a new grab with the one before and keeps the newer. The result of
        // the wait is not checked: if the picture never settles, the last grab is saved.
        waitUntil([&] {
            const QImage again = desktop->grabWindow(0).toImage();
            const bool same = again == shown;
            shown = again;
            return same;
        });
        shown.save(shots + u'/' + name + u".png"_s);
    }

    /// Chooses `date` in the date picker the date button opens.
    void chooseDate(const QDate &date)
    {
        dateButton()->click();
        DatePickerDialog *picker = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The dialog is looked for among the top-level windows first and then as a child of
            // the screen's window, so the helper does not depend on how it is shown.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<DatePickerDialog *>(top);
                    dialog && dialog->isVisible())
                    picker = dialog;
            }
            if (!picker)
                picker = screen->window()->findChild<DatePickerDialog *>();
            return picker != nullptr;
        }));
        EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
        // Copied before accept(), since the dialog may be gone afterwards. It tells the tests
        // which day the screen takes for today.
        lastPickerDay = picker->calendar()->maximumDate();
        picker->calendar()->setSelectedDate(date);
        picker->accept();
        settle();
    }

    // Members are destroyed in reverse order, so the store goes before the wrapper it sends its
    // commits through.
    std::shared_ptr<HeldCommits> held;
    std::unique_ptr<Firestore> counterStore;
    ManualStopwatch stopwatch {clock};
    test::FakeUrlOpener urls;
    // Declared before the draft store, which is built on it and has to be destroyed first.
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // Not owned here. It is valid while the navigator lives and is set anew by open() or by the
    // test that builds the screen itself.
    DiagnosticCounterScreen *screen = nullptr;

    Completion<> pickerGate;
    std::optional<PreparedPrintDestination> pickerAnswer;
    bool pickerFails = false;
    int pickerOpened = 0;
    std::vector<PrintCall> prints;
    std::vector<std::pair<QString, std::optional<QString>>> ledgers;
    QDate lastPickerDay;
};

// Expected order is 4, 2, 3: token 4 has no creation time and comes first, token 2 was created at
// 10:05 and token 3 at 10:20. Token 1 belongs to yesterday and must not appear. Writing them in
// the order 3, 2, 4 makes sure that neither the writing order nor the token number gives the
// result by chance.
TEST_F(DiagnosticCounterScreenTest, TheFirstDecisionListsTheDayOldestFirstWithEachStatus)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(3)), referral(3, u"Kamla"_s, 20));
    put(DiagnosticPaths::order(kClinic, orderIdOf(2)), referral(2, u"Ravi"_s, 5, true));
    put(DiagnosticPaths::order(kClinic, orderIdOf(4)), referral(4, u"Gita"_s, std::nullopt));
    put(DiagnosticPaths::order(kClinic, orderIdOf(1, kYesterday)),
        referral(1, u"Old"_s, 5, false, kYesterday));

    // Built by hand instead of with open(), which would wait past the undecided state checked
    // next. No event loop runs between building the screen and those checks.
    navigator = std::make_unique<Navigator>();
    navigator->resize(720, 900);
    navigator->push(new QWidget);
    screen = new DiagnosticCounterScreen(deps(), kClinic);
    navigator->push(screen);
    navigator->show();
    QApplication::setActiveWindow(navigator.get());

    // While the guard still waits, only its own text shows and nothing can be pressed.
    ASSERT_FALSE(screen->guard().allowed());
    // "refused" also covers a guard that has not decided yet: the body stays hidden until access
    // is granted.
    EXPECT_EQ(listState(), u"refused"_s);
    auto *refusal = find<QLabel>(u"diagnosticCounterRefusal"_s);
    EXPECT_TRUE(refusal->isVisibleTo(screen));
    EXPECT_FALSE(refusal->text().isEmpty());
    EXPECT_EQ(refusal->text(), screen->guard().message());
    EXPECT_FALSE(find<QPushButton>(u"diagnosticCounterWallet"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"diagnosticCounterRefresh"_s)->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return listed(); }));
    settle();
    // The first decision counted as a change of access.
    EXPECT_EQ(status(), kAccessChanged);
    EXPECT_EQ(tokens(), (std::vector<qint64> {4, 2, 3}));
    EXPECT_EQ(dateButton()->text(), kToday);
    EXPECT_TRUE(autoButton()->isEnabled());
    EXPECT_EQ(autoButton()->text(), kAutoPrint);
    EXPECT_FALSE(stopButton()->isVisibleTo(screen));
    EXPECT_TRUE(search()->hasFocus());

    // The order of the entries matters to other tests, which choose paper by index: 0 is 58 mm, 1
    // is 80 mm and 2 is A4. The narrowest is chosen at the start.
    std::vector<QString> papers;
    for (int index = 0; index < paperChoice()->count(); ++index)
        papers.push_back(paperChoice()->itemText(index));
    EXPECT_EQ(papers, (std::vector<QString> {u"58 mm थर्मल"_s, u"80 mm थर्मल"_s, u"A4 / PDF"_s}));
    EXPECT_EQ(screen->paper(), DiagnosticPaper::mm58);

    // A returned patient stays listed with the green check and its status.
    const QAbstractItemModel *rows = list()->model();
    // Row 1 is token 2, the returned one, and row 2 is token 3, as the order above puts token 4 in
    // row 0.
    EXPECT_EQ(rows->index(1, 0).data(DiagnosticReferralRows::SubtitleRole).toString(),
              u"3 टेस्ट · वापस कतार में"_s);
    EXPECT_TRUE(rows->index(1, 0).data(DiagnosticReferralRows::ReturnedRole).toBool());
    EXPECT_EQ(rows->index(2, 0).data(DiagnosticReferralRows::SubtitleRole).toString(),
              u"3 टेस्ट · टेस्ट के लिए भेजा गया"_s);
    EXPECT_FALSE(rows->index(2, 0).data(DiagnosticReferralRows::ReturnedRole).toBool());
    EXPECT_EQ(rows->index(2, 0).data(Qt::DisplayRole).toString(), u"Kamla"_s);

    test::keepScreenshot(navigator.get(), u"counter_wide"_s);
    navigator->resize(380, 760);
    test::keepScreenshot(navigator.get(), u"counter_narrow"_s);

    // The wallet opens the clinic's day view: no order.
    find<QPushButton>(u"diagnosticCounterWallet"_s)->click();
    EXPECT_EQ(ledgers,
              (std::vector<std::pair<QString, std::optional<QString>>> {{kClinic, std::nullopt}}));

    // Enter on a tile opens its page over the counter, with what the counter holds.
    activate(2);
    // Counts the pages opened so far, not those open now; closing one does not lower it. It is
    // read straight after the signal, before the page has to be visible.
    EXPECT_EQ(screen->openedPages(), 1);
    ASSERT_TRUE(waitUntil([&] { return pages().size() == 1; }));
    const DiagnosticDetailArgs &args = pages().front()->args();
    EXPECT_EQ(args.businessId, kClinic);
    EXPECT_EQ(args.orderId, orderIdOf(2));
    // Compared by address: the page has to use the counter's own guard and orders, so that a
    // change of access or a new version of a referral reaches both.
    EXPECT_EQ(args.guard, &screen->guard());
    EXPECT_EQ(args.orders, &screen->orders());
    EXPECT_NE(args.service, nullptr);
    EXPECT_EQ(args.paper, DiagnosticPaper::mm58);
}

// "7" finds tokens 7, 17 and 70 by their digits and token 8 by the name "Flat 7B Sharma". Results
// keep the list's order by creation, not by token, hence 7, 17, 70, 8. Spaces around the search
// are dropped, and clearing the text brings all six back.
TEST_F(DiagnosticCounterScreenTest, TheSearchMatchesNamesInAnyCaseAndTokenDigits)
{
    const std::vector<std::pair<qint64, QString>> patients = {
        {7, u"Asha Devi"_s},      {17, u"Ravi Kumar"_s}, {70, u"Mohan"_s},
        {8, u"Flat 7B Sharma"_s}, {9, u"सीता देवी"_s},    {12, u"ASHA RANI"_s},
    };
    int minute = 0;
    // The rising minute gives each patient a later creation time, so the order of the table above
    // is the order on screen.
    for (const auto &[token, name] : patients)
        put(DiagnosticPaths::order(kClinic, orderIdOf(token)), referral(token, name, ++minute));
    open();

    struct Case
    {
        QString search;
        std::vector<qint64> listed;
    };
    const Case cases[] = {
        {u"7"_s, {7, 17, 70, 8}}, {u"   7  "_s, {7, 17, 70, 8}},
        {u"asha"_s, {7, 12}},     {u"aSHa rAnI"_s, {12}},
        {u"सीता"_s, {9}},         {u"12"_s, {12}},
        {u"zzz"_s, {}},           {u""_s, {7, 17, 70, 8, 9, 12}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.search.toStdString());
        search()->setText(entry.search);
        // Checked without a wait, because filtering works on rows already loaded and has to be
        // finished when setText returns.
        EXPECT_EQ(tokens(), entry.listed);
        EXPECT_EQ(listState(), entry.listed.empty() ? u"empty"_s : u"list"_s);
    }
    search()->setText(u"zzz"_s);
    EXPECT_EQ(find<QLabel>(u"diagnosticCounterEmpty"_s)->text(), kNothingListed);
}

// A list with an unconfirmed write in it is not shown at all, and auto print ends. The
// confirmation brings the list back but not auto print: it has to be switched on again by hand,
// and the status keeps giving the reason.
TEST_F(DiagnosticCounterScreenTest, AnUnconfirmedListShowsTheSpinnerAndStopsAutoPrintForGood)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    startAutoPrint();

    // The counter's own write waits for the server: the list shows it only as pending.
    held->commitGate = Completion<>();
    // The task starts running at the call and is kept for later, so the write is already pending
    // locally while its commit waits at the gate.
    auto writing = counterStore->doc(DiagnosticPaths::order(kClinic, orderIdOf(2)))
                       .set(referral(2, u"Ravi"_s, 2));
    ASSERT_TRUE(waitUntil([&] { return !screen->autoPrint().running(); }));
    settle();
    EXPECT_EQ(listState(), u"loading"_s);
    EXPECT_EQ(status(), kUnconfirmed);
    EXPECT_FALSE(autoButton()->isEnabled());
    EXPECT_TRUE(find<QWidget>(u"diagnosticCounterSpinner"_s)->isVisibleTo(screen));

    // Completing the gate lets the waiting commit through, and the reset removes it so that later
    // commits are not held.
    held->commitGate->complete();
    held->commitGate.reset();
    try {
        runTask(std::move(writing));
    } catch (const std::exception &) {
        // Whether the server keeps the write does not matter here, only that it confirms.
    }
    ASSERT_TRUE(waitUntil([&] { return listState() == u"list"_s; }));
    // The button is enabled again while auto print stays off, so starting it remains the staff's
    // decision. No slip was printed along the way, although token 2 arrived while auto print was
    // on.
    EXPECT_FALSE(screen->autoPrint().running());
    EXPECT_EQ(status(), kUnconfirmed);
    EXPECT_TRUE(autoButton()->isEnabled());
    EXPECT_TRUE(prints.empty());
}

TEST_F(DiagnosticCounterScreenTest, AnUnreadableReferralHidesTheListUntilTheListIsReopened)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    startAutoPrint();

    // A schema version of 2 makes this one referral unreadable. The screen then hides the whole
    // list, token 1 included, and does not show a day with a slip silently missing.
    put(DiagnosticPaths::order(kClinic, orderIdOf(2)),
        test::withDiagnosticField(referral(2, u"Ravi"_s, 2), {u"schemaVersion"_s}, Value(2)));
    ASSERT_TRUE(waitUntil([&] { return listState() == u"error"_s; }));
    EXPECT_EQ(find<QLabel>(u"diagnosticCounterListError"_s)->text(), kUnreadable);
    EXPECT_FALSE(screen->autoPrint().running());
    EXPECT_EQ(status(), kUnreadable);
    // With an unreadable day there is no start either, since auto print would work from the same
    // list.
    EXPECT_FALSE(autoButton()->isEnabled());

    // Mended at the doctor's end, the reload button opens the list anew.
    put(DiagnosticPaths::order(kClinic, orderIdOf(2)), referral(2, u"Ravi"_s, 2));
    find<QPushButton>(u"diagnosticCounterRefresh"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return listState() == u"list"_s; }));
    EXPECT_EQ(tokens(), (std::vector<qint64> {1, 2}));
    // The reload puts its own message in place of the error, and auto print stays off.
    EXPECT_EQ(status(), kReloaded);
    EXPECT_TRUE(prints.empty());
}

// Follows one run of auto print from the choice of paper to the stop. Slips take the paper and
// printer that were fixed when it started, and the paper choice is locked until it ends.
TEST_F(DiagnosticCounterScreenTest, AutoPrintPrintsNewSlipsOnThePaperAndPrinterOfThatMoment)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    EXPECT_TRUE(paperChoice()->isEnabled());
    // Index 1 is the 80 mm paper.
    paperChoice()->setCurrentIndex(1);
    EXPECT_EQ(screen->paper(), DiagnosticPaper::mm80);
    // A page prints on the paper chosen when it was opened.
    activate(1);
    ASSERT_TRUE(waitUntil([&] { return pages().size() == 1; }));
    paperChoice()->setCurrentIndex(0);
    EXPECT_EQ(pages().front()->args().paper, DiagnosticPaper::mm80);
    closePages();
    // Back to 80 mm after the excursion to 58 mm, since the automatic slip further down is
    // expected on mm80.
    paperChoice()->setCurrentIndex(1);

    // While the printer is being chosen, neither the paper nor a second start can be had.
    pickerGate = Completion<>();
    // Has to be in place before the click, because the picker copies it on opening even while the
    // gate holds it.
    pickerAnswer = printerNamed(u"Counter TM-T82"_s);
    autoButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pickerOpened == 1; }));
    settle();
    EXPECT_TRUE(screen->connecting());
    EXPECT_EQ(autoButton()->text(), kConnecting);
    EXPECT_FALSE(autoButton()->isEnabled());
    EXPECT_FALSE(paperChoice()->isEnabled());
    // Called directly to get past the disabled button: the method itself has to refuse a second
    // start while one is connecting. The picker count staying at 1 shows that it did.
    runTask(screen->_enableAuto());
    EXPECT_EQ(pickerOpened, 1);

    pickerGate.complete();
    ASSERT_TRUE(waitUntil([&] { return screen->autoPrint().running(); }));
    settle();
    EXPECT_FALSE(paperChoice()->isEnabled());
    // The stop button takes the place of the start button, so just one of the two shows at a time.
    EXPECT_TRUE(stopButton()->isVisibleTo(screen));
    EXPECT_FALSE(autoButton()->isVisibleTo(screen));
    EXPECT_EQ(find<QLabel>(u"diagnosticCounterPrinter"_s)->text(), u"प्रिंटर: Counter TM-T82"_s);
    test::keepScreenshot(navigator.get(), u"counter_auto_print_running"_s);

    // The slip already listed is not printed; the one sent after the start is, once.
    put(DiagnosticPaths::order(kClinic, orderIdOf(2)), createdJustNow(referral(2, u"Ravi"_s, 90)));
    // Waits for the first slip, then settles, so that a second print of the same referral would
    // have been recorded before the size is checked. Token 1 was created at 10:01, before the
    // start, and is left alone.
    ASSERT_TRUE(waitUntil([&] { return !prints.empty(); }));
    settle();
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].orderId, orderIdOf(2));
    EXPECT_EQ(prints[0].paper, DiagnosticPaper::mm80);
    EXPECT_EQ(prints[0].destination, printerNamed(u"Counter TM-T82"_s));

    // A referral's page over the counter is part of the counter: auto print goes on.
    activate(1);
    // The page becomes the active window, which must not be taken for the program leaving the
    // foreground.
    ASSERT_TRUE(waitUntil([&] { return pages().size() == 1; }));
    settle();
    EXPECT_TRUE(screen->autoPrint().running());
    closePages();
    EXPECT_TRUE(screen->autoPrint().running());

    stopButton()->click();
    settle();
    EXPECT_FALSE(screen->autoPrint().running());
    EXPECT_EQ(status(), kStopped);
    EXPECT_TRUE(paperChoice()->isEnabled());
    // Works again because the stop has unlocked the choice; index 2 is A4.
    paperChoice()->setCurrentIndex(2);
    EXPECT_EQ(screen->paper(), DiagnosticPaper::a4);

    // A printer without a name shows the word for one.
    startAutoPrint(QString());
    EXPECT_EQ(find<QLabel>(u"diagnosticCounterPrinter"_s)->text(), u"प्रिंटर: Printer"_s);
}

// Cancelling and failing both leave auto print off, the button ready and the status line as it
// was. The difference is the snack bar, which speaks up only for the failure.
TEST_F(DiagnosticCounterScreenTest, AnUnchosenPrinterSaysNothingAndAFailedChoiceSaysSo)
{
    struct Case
    {
        const char *name;
        bool fails;
        QString snack;
    };
    const Case cases[] = {{"cancelled", false, QString()}, {"failed", true, kPrinterFailed}};
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        setSnackBarTimers(&clock);
        // No answer stands for a cancelled picker; in the second case the picker throws before it
        // gets to the answer.
        pickerAnswer.reset();
        pickerFails = entry.fails;
        // Compared with itself afterwards and not with a fixed text, because what matters is that
        // the attempt leaves the line alone.
        const QString before = status();
        autoButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !screen->connecting(); }));
        settle();
        EXPECT_FALSE(screen->autoPrint().running());
        EXPECT_EQ(autoButton()->text(), kAutoPrint);
        EXPECT_TRUE(autoButton()->isEnabled());
        EXPECT_EQ(snackText(), entry.snack);
        EXPECT_EQ(status(), before);
        clock.advance(10s);
        settle();
    }
}

// Changing the date ends auto print even when the chosen day is the one already shown. An old day
// can be read and its pages opened, but auto print cannot be started on it.
TEST_F(DiagnosticCounterScreenTest, AnyDateChoiceStopsAutoPrintAndAnOldDayCannotStartIt)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    put(DiagnosticPaths::order(kClinic, orderIdOf(5, kYesterday)),
        referral(5, u"Kamla"_s, 1, true, kYesterday));
    put(DiagnosticPaths::order(kClinic, orderIdOf(6, kYesterday)),
        referral(6, u"Gita"_s, 2, false, kYesterday));
    open();
    startAutoPrint();

    // The same day again still stops auto print and opens the list anew.
    chooseDate(QDate(2026, 3, 12));
    // The picker ends at today, so a future day cannot be chosen.
    EXPECT_EQ(lastPickerDay, QDate(2026, 3, 12));
    EXPECT_FALSE(screen->autoPrint().running());
    EXPECT_EQ(status(), kDateChanged);
    ASSERT_TRUE(waitUntil([&] { return listState() == u"list"_s; }));
    EXPECT_EQ(tokens(), (std::vector<qint64> {1}));

    chooseDate(QDate(2026, 3, 11));
    ASSERT_TRUE(waitUntil([&] { return listState() == u"list"_s; }));
    EXPECT_EQ(dateButton()->text(), kYesterday);
    // Ordered by creation within the old day: token 5 at 10:01, then token 6 at 10:02. Token 5 was
    // returned and is listed all the same.
    EXPECT_EQ(tokens(), (std::vector<qint64> {5, 6}));
    EXPECT_FALSE(autoButton()->isEnabled());
    const int pickers = pickerOpened;
    // Tries the method behind the disabled button; it has to refuse before it opens a picker, so
    // the count stays where it was.
    runTask(screen->_enableAuto());
    EXPECT_EQ(pickerOpened, pickers);
    EXPECT_FALSE(screen->autoPrint().running());
    activate(5);
    EXPECT_EQ(screen->openedPages(), 1);
}

// Midnight alone does not move the counter to the new day. It keeps listing the old one, still
// takes in its late referrals, and auto print ends once its lease comes up for renewal. The new
// day appears when the staff choose it.
TEST_F(DiagnosticCounterScreenTest, PastMidnightTheOldDayStaysAndAutoPrintEndsAtTheNextRenewal)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    const QString tomorrow = u"2026-03-13"_s;
    put(DiagnosticPaths::order(kClinic, orderIdOf(3, tomorrow)),
        referral(3, u"Ravi"_s, 1, false, tomorrow));
    open();
    startAutoPrint();

    // 00:05 India time the next day.
    clock.setNow(Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 12), QTime(18, 35), Qt::UTC)));
    // Typing makes the screen build its list again after midnight, which must not move it to the
    // new day. Both "Asha" and "Late" contain an "a", so the filter hides neither of them.
    search()->setText(u"a"_s);
    EXPECT_EQ(dateButton()->text(), kToday);
    EXPECT_EQ(tokens(), (std::vector<qint64> {1}));
    put(DiagnosticPaths::order(kClinic, orderIdOf(2)), createdJustNow(referral(2, u"Late"_s, 600)));
    ASSERT_TRUE(waitUntil([&] { return tokens().size() == 2; }));
    // Moves the fixture's clock past the next renewal, where the change of day is noticed. The
    // late slip must not have been printed by then, even though its creation time counts as new.
    clock.advance(31s);
    ASSERT_TRUE(waitUntil([&] { return !screen->autoPrint().running(); }));
    settle();
    EXPECT_TRUE(prints.empty());
    EXPECT_FALSE(autoButton()->isEnabled());

    chooseDate(QDate(2026, 3, 13));
    // The last day on offer has moved on with the clock, although the counter itself was still on
    // the old day.
    EXPECT_EQ(lastPickerDay, QDate(2026, 3, 13));
    search()->clear();
    // Waits for exactly token 3, because the old day's tokens may still be listed just after the
    // choice.
    ASSERT_TRUE(waitUntil([&] { return tokens() == std::vector<qint64> {3}; }));
    EXPECT_EQ(dateButton()->text(), tomorrow);
    EXPECT_TRUE(autoButton()->isEnabled());
}

// The screen compares the signed-in account at the moment of an action and does not rely on the
// guard alone, which hears of the change later. Once the guard refuses, what the previous account
// left behind is cleared: search text, chosen printer and orders.
TEST_F(DiagnosticCounterScreenTest, AnotherAccountSignedInTakesTheClinicAway)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    startAutoPrint();
    search()->setText(u"asha"_s);

    // Before the guard hears of the new account, nothing can be opened or switched on.
    signIn(u"someone-else"_s, u"+919800000099"_s);
    activate(1);
    EXPECT_EQ(screen->openedPages(), 0);
    const int pickers = pickerOpened;
    // Stopped first, so that the refusal below cannot be put down to auto print running already.
    // What is left to refuse it is the changed account.
    screen->autoPrint().stop();
    runTask(screen->_enableAuto());
    EXPECT_EQ(pickerOpened, pickers);

    ASSERT_TRUE(waitUntil([&] { return !screen->guard().allowed(); }));
    settle();
    EXPECT_EQ(listState(), u"refused"_s);
    EXPECT_EQ(find<QLabel>(u"diagnosticCounterRefusal"_s)->text(), screen->guard().message());
    test::keepScreenshot(navigator.get(), u"counter_refused"_s);
    EXPECT_TRUE(search()->text().isEmpty());
    // The printer is forgotten here, whereas a reload keeps it: the next account has to choose its
    // own.
    EXPECT_FALSE(screen->destination());
    EXPECT_FALSE(screen->orders().orders());
    // Read from the auto print controller, since the status line sits in the hidden body and would
    // read as empty.
    EXPECT_EQ(screen->autoPrint().message(), kAccessChanged);
    EXPECT_FALSE(find<QPushButton>(u"diagnosticCounterWallet"_s)->isEnabled());

    // The staff member back: the day's list opens again for them.
    signInStaff();
    ASSERT_TRUE(waitUntil([&] { return listed(); }));
    settle();
    EXPECT_EQ(tokens(), (std::vector<qint64> {1}));
    // The list comes back with the staff member, auto print does not.
    EXPECT_FALSE(screen->autoPrint().running());
}

// Inactive, hidden and suspended count alike as leaving. The signal is emitted on the application
// object, so no real window has to change state. Coming back makes tiles work again, but auto
// print waits for a new start.
TEST_F(DiagnosticCounterScreenTest, LeavingTheForegroundStopsAutoPrintAndReturningRestartsNothing)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    for (const Qt::ApplicationState state :
         {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        SCOPED_TRACE(static_cast<int>(state));
        // Started anew in each round, which also shows that an earlier stop in the background does
        // not block a later start.
        startAutoPrint();
        Q_EMIT qGuiApp->applicationStateChanged(state);
        settle();
        EXPECT_FALSE(screen->autoPrint().running());
        EXPECT_EQ(status(), kBackground);
        // Remembered before the attempt, because the count runs on over the rounds: a tile opened
        // in the background must not raise it, and the one after the return raises it by one.
        const int opened = screen->openedPages();
        activate(1);
        EXPECT_EQ(screen->openedPages(), opened);

        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        settle();
        EXPECT_FALSE(screen->autoPrint().running());
        activate(1);
        EXPECT_EQ(screen->openedPages(), opened + 1);
        closePages();
    }
}

// Updates must change single rows and never rebuild the model, or the staff would lose their place
// while reading. The test watches the model's signals, the selection, the scroll position and a
// persistent index for each tile.
TEST_F(DiagnosticCounterScreenTest, TheListChangesInPlaceAndKeepsTheChosenTileAndTheScroll)
{
    for (qint64 token = 1; token <= 30; ++token)
        put(DiagnosticPaths::order(kClinic, orderIdOf(token)),
            referral(token, u"Patient "_s + QString::number(token), int(token)));
    open();
    QAbstractItemModel *rows = list()->model();
    ASSERT_EQ(rows->rowCount(), 30);
    // Searches again on each call, as rows move when referrals go. Token n starts in row n - 1,
    // and a token no longer listed gives -1.
    const auto rowOf = [&](qint64 token) {
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, 0).data(DiagnosticReferralRows::TokenRole).toLongLong() == token)
                return row;
        }
        return -1;
    };
    // Gives -1 unless exactly one tile is selected, so both a lost and a doubled selection fail
    // the comparison.
    const auto chosen = [&] {
        const QModelIndexList selected = list()->selectionModel()->selectedIndexes();
        return selected.size() == 1
            ? selected.front().data(DiagnosticReferralRows::TokenRole).toLongLong()
            : qint64(-1);
    };
    list()->setCurrentIndex(rows->index(rowOf(20), 0));
    // Centring token 20 of 30 leaves the scroll bar away from the top. At value 0 a view that
    // jumped back to the start would go unnoticed.
    list()->scrollTo(rows->index(rowOf(20), 0), QAbstractItemView::PositionAtCenter);
    const int scrolled = list()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    ASSERT_EQ(chosen(), 20);

    int resets = 0;
    std::vector<int> changedRows;
    // Declared after the counters it writes to, so it is destroyed first and its connections end
    // with it. The model lives on until TearDown and could otherwise call lambdas whose variables
    // are gone.
    QObject watcher;
    QObject::connect(rows, &QAbstractItemModel::modelReset, &watcher, [&] { ++resets; });
    // A layout change counts as a reset, since it too announces that rows may have moved anywhere.
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, &watcher, [&] { ++resets; });
    QObject::connect(rows, &QAbstractItemModel::dataChanged, &watcher,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             changedRows.push_back(row);
                     });
    // A persistent index follows its row when others are inserted or removed and turns invalid
    // when its own row goes or the model is reset, so it shows whether a tile is still the same
    // one.
    std::vector<QPersistentModelIndex> tiles;
    for (int row = 0; row < rows->rowCount(); ++row)
        tiles.emplace_back(rows->index(row, 0));

    // An auto print message, the program losing and regaining the foreground, and the doctor's
    // end changing another referral: each shows the list again.
    startAutoPrint();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    put(DiagnosticPaths::order(kClinic, orderIdOf(5)), referral(5, u"Patient 5"_s, 5, true));
    ASSERT_TRUE(waitUntil([&] {
        return rows->index(rowOf(5), 0).data(DiagnosticReferralRows::ReturnedRole).toBool();
    }));
    settle();

    EXPECT_EQ(resets, 0);
    // Row 4, once. Redrawing the list for messages and changes of foreground must not report rows
    // whose content is the same.
    EXPECT_EQ(changedRows, std::vector<int> {rowOf(5)});
    EXPECT_EQ(chosen(), 20);
    EXPECT_EQ(list()->currentIndex().row(), rowOf(20));
    EXPECT_EQ(list()->verticalScrollBar()->value(), scrolled);
    for (std::size_t row = 0; row < tiles.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(tiles[row].isValid());
        EXPECT_EQ(tiles[row].row(), int(row));
    }

    // The chosen referral gone, the next one down is chosen in its place; the last one gone,
    // the one above it.
    remove(DiagnosticPaths::order(kClinic, orderIdOf(20)));
    ASSERT_TRUE(waitUntil([&] { return rowOf(20) < 0; }));
    settle();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(chosen(), 21);
    // tiles[20] was made for token 21 in row 20; with token 20 gone from above it, it stands in
    // row 19.
    EXPECT_EQ(tiles[20].row(), 19);
    // Token 30 is now the last row, so there is no next tile and the selection has to move up to
    // 29.
    list()->setCurrentIndex(rows->index(rowOf(30), 0));
    remove(DiagnosticPaths::order(kClinic, orderIdOf(30)));
    ASSERT_TRUE(waitUntil([&] { return rowOf(30) < 0; }));
    settle();
    EXPECT_EQ(chosen(), 29);
}

// Down moves from the search field to the chosen tile, or to the first one if none is chosen. Tile
// and focus move together, so Enter works right after it. With nothing listed the focus stays, so
// the user can go on typing.
TEST_F(DiagnosticCounterScreenTest, DownFromTheSearchGoesIntoTheList)
{
    for (qint64 token = 1; token <= 4; ++token)
        put(DiagnosticPaths::order(kClinic, orderIdOf(token)),
            referral(token, u"Asha "_s + QString::number(token), int(token)));
    open();
    ASSERT_TRUE(search()->hasFocus());
    const QAbstractItemModel *rows = list()->model();

    struct Case
    {
        const char *name;
        QString search;
        int chosenRow; // -1: none chosen before
        int currentRow; // -1: the focus stays in the search
    };
    const Case cases[] = {
        {"nothing chosen: the first tile", QString(), -1, 0},
        {"a tile chosen: that tile", QString(), 2, 2},
        {"a search: its first tile", u"3"_s, -1, 0},
        {"nothing listed: the search keeps the focus", u"zzz"_s, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The search is set before a tile is chosen, because filtering changes which rows exist.
        // With "3" just token 3 remains, in row 0.
        search()->setText(c.search);
        // Clears the current index as well as the selection; a current tile left from the last
        // case would otherwise decide where Down goes.
        list()->selectionModel()->clear();
        if (c.chosenRow >= 0)
            list()->setCurrentIndex(rows->index(c.chosenRow, 0));
        // Closing the last case's page may have left another window active, and focus can be set
        // only in the active one.
        QApplication::setActiveWindow(navigator.get());
        search()->setFocus();
        ASSERT_TRUE(search()->hasFocus());

        QTest::keyClick(search(), Qt::Key_Down);
        if (c.currentRow < 0) {
            EXPECT_TRUE(search()->hasFocus());
            // Skips the Enter check, as there is no tile to open.
            continue;
        }
        EXPECT_TRUE(list()->hasFocus());
        EXPECT_EQ(list()->currentIndex().row(), c.currentRow);
        EXPECT_TRUE(list()->selectionModel()->isSelected(list()->currentIndex()));
        // Enter there opens the tile's page.
        const int opened = screen->openedPages();
        QTest::keyClick(list(), Qt::Key_Return);
        EXPECT_EQ(screen->openedPages(), opened + 1);
        closePages();
    }
}

// The page has to lie fully within the screen's free area wherever the counter stands, with its
// text scrolling downwards only and its buttons at full height. The long names, tests and
// instructions are there to push at those limits.
TEST_F(DiagnosticCounterScreenTest, AReferralPageFitsASmallScreen)
{
    // A long referral: many tests with long names, long instructions.
    ValueList tests;
    for (int test = 1; test <= 14; ++test)
        tests.push_back(test::diagnosticTest(
            u"Thyroid Stimulating Hormone Ultra-Sensitive Profile with Free T3 and Free T4 "_s
                + QString::number(test),
            test % 3 != 0, 45000));
    Value document = test::withDiagnosticTests(referral(1,
                                                        u"Meena Devi Sharma w/o Rajesh Kumar "
                                                        u"Sharma, Ward 12, Near Old Bus Stand"_s,
                                                        1),
                                               tests);
    document = test::withDiagnosticField(
        document, {u"instructions"_s},
        Value(u"Fasting 10 hours; no tea or coffee in the morning; bring the earlier reports and "
              u"the medicine list; come before 9 am for the sugar test."_s));
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), document);
    open();

    struct Case
    {
        const char *name;
        QRect counter;
    };
    const Case cases[] = {
        // What a 1024 x 768 screen leaves beside a 40 px panel, wider than a smaller screen.
        {"the counter on a 1024 x 768 screen", QRect(0, 0, 1024, 728)},
        {"the counter moved down past the bottom", QRect(0, 300, 720, 728)},
        {"the counter moved right past the edge", QRect(600, 0, 720, 728)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Placing the counter partly off the screen is intended in the later cases: the page must
        // not simply follow it out.
        navigator->setGeometry(c.counter);
        settle();
        QApplication::setActiveWindow(navigator.get());
        activate(1);
        ASSERT_TRUE(waitUntil([&] { return pages().size() == 1; }));
        DiagnosticDetail *page = pages().front();
        // The size is worth measuring only once the referral's content is in the page.
        ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
        settle();

        // Leaves out panels and docks, and the frame on the next line includes the title bar, so a
        // window whose decoration runs off the screen fails too.
        const QRect available = page->screen()->availableGeometry();
        const QRect frame = page->frameGeometry();
        EXPECT_TRUE(available.contains(frame))
            << "the page runs off the screen: " << frame.x() << ',' << frame.y() << ' '
            << frame.width() << 'x' << frame.height();
        // The machine running the test may have a larger screen, where the check above would
        // accept a larger page. In the case placed at the origin the page has to fit 1024 x 768 as
        // well.
        if (c.counter.topLeft() == QPoint(0, 0)) {
            EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(frame));
        }
        auto *scroll = page->findChild<QScrollArea *>(u"diagnosticDetailScroll"_s);
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        // Proves that the content really is taller than the view; otherwise the checks on fit
        // would pass without being put to the test.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        for (QPushButton *button : page->findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(page))
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            // A button squeezed below its size hint would cut off its label, which is how a page
            // that was merely compressed to fit gives itself away.
            EXPECT_GE(button->height(), button->sizeHint().height());
        }
        if (c.counter.topLeft() == QPoint(0, 0)) {
            keepScreen(u"counter_referral_page"_s);
            // Scrolled to the bottom so the second picture shows the end of the long content.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            keepScreen(u"counter_referral_page_end"_s);
        }
        // The next case waits for exactly one open page, so this one has to be gone.
        closePages();
    }
}

// A reload ends auto print but keeps what the staff set up: the search text and the printer.
// Starting again remains a step of its own.
TEST_F(DiagnosticCounterScreenTest, TheReloadButtonStopsAutoPrintAndOpensTheListAnew)
{
    put(DiagnosticPaths::order(kClinic, orderIdOf(1)), referral(1, u"Asha"_s, 1));
    open();
    startAutoPrint();
    // Matches token 1, so after the reload the list state is reached and not the empty one.
    search()->setText(u"1"_s);
    find<QPushButton>(u"diagnosticCounterRefresh"_s)->click();
    settle();
    EXPECT_FALSE(screen->autoPrint().running());
    EXPECT_EQ(status(), kReloaded);
    ASSERT_TRUE(waitUntil([&] { return listState() == u"list"_s; }));
    // The search and the printer survive a reload.
    EXPECT_EQ(search()->text(), u"1"_s);
    EXPECT_EQ(screen->destination(), printerNamed(u"Counter TM-T82"_s));
}

} // namespace
} // namespace parvelo::diagnostic_counter_screen_test
