// The page of one referral over the counter, on the local store with the real referral service
// and access guard: the counter's list is scripted by hand, the print goes to a recording fake,
// and the page's own reads and the service's writes can be held or failed.

#include "ui/diagnostics/diagnostic_detail.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "models/payments/payment_ledger.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/store/store_exception.h"
#include "services/diagnostics/diagnostic_counter_access_guard.h"
#include "services/diagnostics/diagnostic_counter_orders.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"
#include "services/diagnostics/diagnostic_order_world.h"
#include "services/drafts/private_draft_store.h"
#include "services/payments/payment_ledger_service.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/shown_widgets.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fakes/scripted_query_stream.h"
#include "support/fixtures/shell/test_session.h"
#include "support/held_commit_server.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/theme/palette.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_detail_test {
namespace {

using test::fields;
using test::onlyShown;
using test::outcomeOf;
using test::runTask;
using test::waitUntil;
using test::with;

// The same id keys the referral, its bill and its print job, so the tests build three paths from
// it. Its third part, 5, is the token that the page's title shows.
const QString kOrder = u"b1_2026-03-12_5_1"_s;
const QString kUnconfirmed = u"पर्चे और काउंटर पहुँच की पुष्टि नहीं हुई। सूची दोबारा खोलें।"_s;
// A lookup that fails and a save that fails have different texts. This one follows the read made
// on opening, whether the read failed or the stored bill was refused; the next one follows a press
// of the save button.
const QString kLookupFailed = u"बिल की पुष्टि नहीं हुई। फिर प्रयास करें।"_s;
const QString kIssueFailed = u"बिल की पुष्टि नहीं हुई। दोबारा कोशिश पर इसी पर्चे का बिल खुलेगा।"_s;
const QString kPrintFailed = u"प्रिंट पूरा नहीं हुआ। पर्चा सुरक्षित है; प्रिंटर जाँचकर फिर प्रयास करें।"_s;
const QString kSubmittedLine = u"पर्चा प्रिंट सेवा को भेजा गया; कागज पर जाँचें।"_s;
// Shown for a job in status "claimed" as well as for "needs_review". Only "submitted" gets the
// line above.
const QString kAttemptLine = u"ऑटो प्रिंट का प्रयास दर्ज है। दोबारा प्रिंट से पहले कागज जाँचें।"_s;
const QString kReturned = u"मरीज का वही टोकन वापस कतार में जोड़ दिया गया।"_s;
const QString kReturnFailed = u"कतार बदल गई या अनुमति उपलब्ध नहीं है। सूची दोबारा खोलकर प्रयास करें।"_s;

/// The page's own store: reads of a chosen path can be held or failed, commits held.
class PageServer final : public test::HeldCommitServer
{
public:
    using HeldCommitServer::HeldCommitServer;

    // Paths are noted as soon as a read is asked for, before it waits or fails. A test can
    // therefore wait for a held read to appear here. Reads pile up until a test clears the list.
    QStringList readPaths;
    /// Reads of paths holding `heldPart` wait for the gate.
    QString heldPart;
    // A read waits only if its path holds `heldPart` and this gate is set. Once the gate is reset,
    // matching reads pass straight through even if `heldPart` is still set.
    std::optional<Completion<>> readGate;
    /// The next `failing` reads of paths holding `failingPart` fail.
    QString failingPart;
    // Counts calls, not paths: a batch with several matching paths uses up one failure. With 1,
    // the lookup's bill read fails and the next bill read succeeds.
    int failing = 0;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // Whether the call waits or fails is settled here, when it is made, not when the gate
        // opens. A test that changes `failing` while a read is held does not alter that read.
        bool held = false;
        bool fails = false;
        for (const QString &path : paths) {
            readPaths.append(path);
            // The check for an empty `heldPart` is needed because every string contains the empty
            // one; without it, a gate set with no part chosen would hold every read.
            held = held || (!heldPart.isEmpty() && path.contains(heldPart));
            fails = fails || (failing > 0 && path.contains(failingPart));
        }
        if (fails)
            --failing;
        return gatedRead(this, std::move(caller), std::move(paths), held, fails);
    }

    // Ends both kinds of wait. The gate is completed before it is dropped, so those waiting on
    // their own copy are woken. With no gate set it does nothing, so the teardown can call it
    // after a test that has already released.
    void release()
    {
        for (auto *gate : {&readGate, &commitGate}) {
            if (*gate)
                (*gate)->complete();
            gate->reset();
        }
    }

private:
    // Static, with its arguments taken by value, so that the paths and the caller live in the
    // coroutine's frame while it waits. `self` is a bare pointer: the server has to outlive the
    // read, which the fixture's shared pointer sees to.
    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    gatedRead(PageServer *self, CallerIdentity caller, std::vector<QString> paths, bool held,
              bool fails)
    {
        if (held && self->readGate) {
            // The wait is on a copy because `release()` resets the member, and the object being
            // awaited must not vanish with it. The copy shares the completion, so completing the
            // member wakes it.
            Completion<> gate = *self->readGate;
            co_await gate;
        }
        // Comes after the gate, so a read that is both held and failing waits first and fails on
        // release.
        if (fails)
            throw StoreException(u"unavailable"_s, u"The server is not reachable."_s);
        auto reading = self->inner()->batchGet(std::move(caller), std::move(paths));
        std::vector<std::optional<StoredDocument>> documents = co_await reading;
        co_return documents;
    }
};

QCoro::Task<PrintJobResult> answered(PrintJobResult result)
{
    co_return result;
}

// The `co_return` is not reached, but it makes this function a coroutine. The exception is thus
// kept in the task and comes out where the page awaits it; without it the throw would leave the
// call itself.
QCoro::Task<PrintJobResult> throwing()
{
    throw std::runtime_error("the renderer failed");
    co_return PrintJobResult::failed();
}

/// The print seam as the page calls it, answering a scripted result.
struct RecordedPrints
{
    // One call of the print seam. `destination` says whether a prepared destination was passed
    // along, and `current` is what the page's own check answered at the moment of the call.
    struct Call
    {
        QString name;
        DiagnosticPaper paper = DiagnosticPaper::mm58;
        bool destination = false;
        bool current = false;
    };
    std::vector<Call> calls;
    PrintJobResult answer = PrintJobResult::submitted();
    // When set, the print throws and `answer` is not used. The call is recorded all the same.
    bool fails = false;

    std::vector<QString> names() const
    {
        std::vector<QString> result;
        for (const Call &call : calls)
            result.push_back(call.name);
        return result;
    }
};

// Two store clients share one local database. The guard runs on the base fixture's `store`, the
// page's services on `pageStore`, which goes through `PageServer`. Holding or failing the page's
// reads and commits therefore leaves the guard's access untouched.
class DiagnosticDetailTest : public test::DiagnosticOrderTest
{
public:
    void SetUp() override
    {
        DiagnosticOrderTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the set-up would carry on with a half-built fixture.
        if (HasFatalFailure())
            return;
        setSnackBarTimers(&clock);
        // The referral is stored before the staff member signs in and before the list is
        // published, because `publish()` reads it back from the store.
        ASSERT_EQ(outcomeOf(order(call())), u"ok"_s);
        pageServer = std::make_shared<PageServer>(sqlite);
        pageStore = std::make_unique<Firestore>(pageServer, CallerIdentity {kClinic, {}});
        pageService = std::make_unique<DiagnosticReferralService>(*pageStore, auth, clock);
        pageBills = std::make_unique<DiagnosticBillService>(*pageStore, auth);
        signInStaff();
        counter = std::make_unique<QWidget>();
        // The height matters to the first test: the page takes 94 % of it, so 1000 gives a sheet
        // of 940. The window is also shown, since `press()` demands buttons that are really
        // visible.
        counter->resize(900, 1000);
        counter->show();
        guard = std::make_unique<DiagnosticCounterAccessGuard>(*store, auth, kClinic);
        // Whatever the list asks to watch, it gets the scripted stream, so its content changes
        // only when a test pushes a snapshot. Access is asked of the guard at the time of each
        // check rather than fixed here.
        orders = std::make_unique<DiagnosticCounterOrders>(
            [factory = stream.factory()](const QString &,
                                         SnapshotCallbacks<QuerySnapshot> callbacks) {
                return factory(std::move(callbacks));
            },
            [this] { return guard && guard->allowed(); });
        // The list asks the guard for access, so the grant has to have arrived before the watch
        // starts. The watch in turn comes before `publish()`, which pushes into the stream it
        // opened.
        ASSERT_TRUE(waitUntil([&] { return guard->allowed(); }));
        orders->watch(u"2026-03-12"_s);
        publish();
    }

    void TearDown() override
    {
        // Opened first, so that nothing stays suspended on a gate while the objects it would
        // resume into are taken down.
        pageServer->release();
        // `page` is null by now if the test deleted it or flushed its deletion. Closing does not
        // destroy the page at once, hence the flush that follows.
        if (page)
            page->reject();
        flushDeferredDeletes();
        // The counter owns the page, and the page was given bare pointers to the list and the
        // guard. It has to be gone before they are. The list goes before the guard because its
        // access check asks the guard.
        counter.reset();
        flushDeferredDeletes();
        orders.reset();
        guard.reset();
        settle();
        // The client is shut down only after the widgets are gone and the pending work has
        // settled, as the page's services work on it.
        runTask(pageStore->terminate());
        // The snack bar's timers are a setting outside the fixture that points at this fixture's
        // clock. It is taken back before the clock dies.
        setSnackBarTimers(nullptr);
        DiagnosticOrderTest::TearDown();
    }

    /// The day's referrals as the server holds them now, confirmed, or as `metadata` says.
    void publish(SnapshotMetadata metadata = {}, bool withOrder = true)
    {
        std::vector<std::pair<QString, Value>> documents;
        // Both ids are tried and those not stored are skipped. Token 6 is thus listed only in the
        // test that orders it, and `withOrder` false leaves out token 5 although it is still
        // stored.
        for (const QString &id : {kOrder, u"b1_2026-03-12_6_1"_s}) {
            const Value document = read(orderPath(id));
            if (!document.isNull() && (withOrder || id != kOrder))
                documents.emplace_back(id, document);
        }
        // The list does not follow the store by itself. A status written by the page's services
        // reaches the page only when a test publishes again.
        stream.push(test::querySnapshot(DiagnosticPaths::orders(kClinic), documents, metadata));
    }

    DiagnosticCounterDeps deps()
    {
        return DiagnosticCounterDeps {
            .session = test::testSession({.auth = auth,
                                          .firestore = *pageStore,
                                          .clock = clock,
                                          .urls = urls,
                                          .drafts = drafts}),
            .openLedger =
                [this](QWidget *from, QString businessId, std::optional<QString> orderId) {
                    // Recorded before the account opens, because the next call moves the business
                    // id away.
                    ledgerCalls.emplace_back(businessId, orderId);
                    return openPaymentAccount(
                        from, ledgerDeps(),
                        PaymentTarget::diagnostic(std::move(businessId), orderId.value_or(u""_s)));
                },
            .print =
                [this](QWidget *, DiagnosticPrintDocument document, PrintRequestCheck isCurrent,
                       DiagnosticPaper paper, std::optional<PreparedPrintDestination> destination) {
                    // The call is noted before the answer is chosen, so a print that throws still
                    // counts as one call. A missing check is recorded as not current.
                    prints.calls.push_back({document.documentName(), paper, destination.has_value(),
                                            isCurrent && isCurrent()});
                    return prints.fails ? throwing() : answered(prints.answer);
                },
            .chooseDestination = {}};
    }

    // The payment account reads through the page's store too, so a hold or a failure set on
    // `pageServer` reaches it as well.
    PaymentLedgerDeps ledgerDeps()
    {
        return {.clock = clock,
                .timers = clock,
                .services =
                    [this] {
                        return std::make_shared<PaymentLedgerService>(*pageStore, auth, clock,
                                                                      clock, SecureActionCall {});
                    },
                .choosePatient = {},
                .documentsFolder = {}};
    }

    /// Opens the page over the counter and waits until its bill lookup has ended.
    DiagnosticDetail *open(DiagnosticPaper paper = DiagnosticPaper::mm58, bool waitLoaded = true,
                           const QString &orderId = kOrder)
    {
        DiagnosticDetailArgs args;
        args.businessId = kClinic;
        args.orderId = orderId;
        args.service = pageService.get();
        args.bills = pageBills.get();
        args.guard = guard.get();
        args.orders = orders.get();
        args.paper = paper;
        // The task is kept in a probe instead of being awaited, because it ends only when the page
        // closes.
        closed = std::make_shared<TaskProbe<void>>(
            openDiagnosticDetail(counter.get(), deps(), std::move(args)));
        // The page is looked up by type under the counter, so an earlier page that still awaits
        // deletion could be found instead. Tests that open in a loop therefore close the page and
        // flush deletions before the next round.
        page = counter->findChild<DiagnosticDetail *>();
        EXPECT_NE(page.data(), nullptr);
        // A test that holds the lookup passes `waitLoaded` false, as this wait could not succeed
        // until the gate opens.
        if (page && waitLoaded) {
            EXPECT_TRUE(waitUntil([&] { return page->loaded(); }));
        }
        settle();
        return page;
    }

    // Hidden widgets are found as well, and a name that does not exist is itself a failure. A
    // check that something is not shown thus cannot pass merely because its name is misspelt.
    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        auto *widget = page ? page->findChild<Widget *>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QString textOf(const QString &name) const
    {
        auto *label = part<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Visibility is judged relative to the page: a widget inside a hidden section counts as
    // hidden, while the state of the window around the page does not matter.
    bool shown(const QString &name) const
    {
        QWidget *widget = part(name);
        return widget && widget->isVisibleTo(page);
    }
    bool usable(const QString &name) const
    {
        QWidget *widget = part(name);
        return widget && widget->isVisibleTo(page) && widget->isEnabled();
    }
    // Qt ignores a click on a disabled button, so the check turns a press that would do nothing
    // into a failure. The assertion leaves only this helper; the calling test goes on with the
    // failure recorded.
    void press(const QString &name)
    {
        auto *button = part<QPushButton>(name);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << name.toStdString();
        button->click();
    }
    QString snackText() const
    {
        SnackBar *bar = page ? SnackBar::current(page) : nullptr;
        return bar ? bar->text() : QString();
    }
    /// The question open on the page now, or null.
    QDialog *question(const QString &name) const
    {
        // A dialog that was answered can remain a child of the page until it is deleted. Only a
        // visible one counts as open, which matters when the same question is asked twice.
        for (auto *dialog : page->findChildren<QDialog *>(name))
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    /// Waits for the question and answers it with its button `button`.
    void answer(const QString &name, const QString &button)
    {
        // The question may come only after the page has read the store, so it is waited for. If it
        // does not come, the assertion stops here before the null dialog is used.
        ASSERT_TRUE(waitUntil([&] { return question(name) != nullptr; })) << name.toStdString();
        auto *pushButton = question(name)->findChild<QPushButton *>(button);
        ASSERT_NE(pushButton, nullptr);
        pushButton->click();
        settle();
    }
    // False once the page is gone, so a wait for it runs out instead of passing on a deleted page.
    bool idle() const { return page && !page->working(); }
    bool unconfirmed() const
    {
        auto *states = page->findChild<PageStates *>();
        // All three must hold: the page shows its message state, the text is the one for an
        // unconfirmed referral, and the title has fallen back to the general one without a token.
        return states && states->state() == PageStates::State::message
            && states->messageText() == kUnconfirmed
            && textOf(u"diagnosticDetailTitle"_s) == u"टेस्ट पर्चा"_s;
    }

    /// The bill stored for the referral, issued by another counter.
    void billElsewhere() { ASSERT_EQ(outcomeOf(otherBills->issueBill(kClinic, kOrder)), u"ok"_s); }
    // Writes the job straight into the store, as another counter's automatic print would leave it.
    // The status decides the line the page shows; both times are the clock's present.
    void putJob(const QString &status)
    {
        put(DiagnosticPaths::printJob(DiagnosticDetailTest::kClinic, kOrder),
            fields({{u"orderId"_s, kOrder},
                    {u"sessionId"_s, "S1"},
                    {u"uid"_s, kClinic},
                    {u"status"_s, status},
                    {u"createdAt"_s, clock.now()},
                    {u"updatedAt"_s, clock.now()}}));
    }

    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from `draftStorage`, so it has to stay declared after it: members are initialised in
    // the order of their declaration.
    PrivateDraftStore drafts {draftStorage, clock};
    std::shared_ptr<PageServer> pageServer;
    std::unique_ptr<Firestore> pageStore;
    std::unique_ptr<DiagnosticReferralService> pageService;
    std::unique_ptr<DiagnosticBillService> pageBills;
    test::ScriptedQueryStream stream;
    std::unique_ptr<QWidget> counter;
    std::unique_ptr<DiagnosticCounterAccessGuard> guard;
    std::unique_ptr<DiagnosticCounterOrders> orders;
    RecordedPrints prints;
    std::vector<std::pair<QString, std::optional<QString>>> ledgerCalls;
    // Turns null by itself when the page is destroyed, which is how the tests and the teardown
    // tell a closed page from a deleted one.
    QPointer<DiagnosticDetail> page;
    // Done when the opening task has ended. It is kept apart from the page, so it can be asked
    // after the page has been deleted.
    std::shared_ptr<TaskProbe<void>> closed;
};

TEST_F(DiagnosticDetailTest, ShowsTheReferralWithItsTestsAndPrices)
{
    open();
    EXPECT_EQ(textOf(u"diagnosticDetailTitle"_s), u"टोकन 5"_s);
    EXPECT_EQ(page->windowTitle(), u"टोकन 5"_s);
    EXPECT_EQ(textOf(u"diagnosticDetailName"_s), u"Asha Devi"_s);
    EXPECT_EQ(textOf(u"diagnosticDetailPhoneDate"_s), u"9876543210 · 2026-03-12"_s);
    EXPECT_EQ(textOf(u"diagnosticDetailClinic"_s), u"City Clinic · Dr. Meera Rao"_s);
    EXPECT_EQ(textOf(u"diagnosticDetailStatus"_s), u"टेस्ट के लिए भेजा गया"_s);
    EXPECT_FALSE(shown(u"diagnosticDetailPrintStatus"_s));

    std::vector<std::pair<QString, QString>> rows;
    // The rows are gathered as pairs and compared as one list, which checks their number and order
    // too.
    for (QWidget *row : page->findChildren<QWidget *>(u"diagnosticDetailTest"_s))
        rows.emplace_back(row->findChild<QLabel *>(u"diagnosticDetailTestTitle"_s)->text(),
                          row->findChild<QLabel *>(u"diagnosticDetailTestSubtitle"_s)->text());
    EXPECT_EQ(
        rows,
        (std::vector<std::pair<QString, QString>> {{u"1. CBC"_s, u"क्लिनिक पर उपलब्ध · ₹ 150.00"_s},
                                                   {u"2. Lipid Profile"_s, u"बाहर से जाँच कराएँ"_s}}));
    EXPECT_EQ(textOf(u"diagnosticDetailInstructions"_s), u"डॉक्टर के निर्देश: Fasting 10 hours."_s);
    EXPECT_EQ(part<QPushButton>(u"diagnosticDetailPrintSlip"_s)->text(),
              u"सभी टेस्ट का पर्चा प्रिंट · 58 mm थर्मल"_s);
    // Only the clinic's own test counts: CBC at ₹ 150.00 makes the whole total, while Lipid
    // Profile is done outside and has no price.
    EXPECT_EQ(textOf(u"diagnosticDetailBillTotal"_s), u"क्लिनिक टेस्ट कुल: ₹ 150.00"_s);
    EXPECT_TRUE(shown(u"diagnosticDetailBillNote"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailSaveBill"_s));
    EXPECT_FALSE(shown(u"diagnosticDetailPayment"_s));
    EXPECT_FALSE(shown(u"diagnosticDetailOutsideOnly"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailReturn"_s));
    EXPECT_FALSE(shown(u"diagnosticDetailLoading"_s));
    EXPECT_FALSE(shown(u"diagnosticDetailWorking"_s));
    // The page is a sheet of 94 % of the counter window's height, its first action focused.
    EXPECT_EQ(page->height(), int(counter->height() * 0.94));
    EXPECT_EQ(page->focusWidget(), part(u"diagnosticDetailPrintSlip"_s));
    test::keepScreenshot(page, u"diagnostic_detail_before_bill"_s);
}

TEST_F(DiagnosticDetailTest, AnExistingBillShowsOnceTheLookupEnds)
{
    billElsewhere();
    pageServer->heldPart = u"/bills/"_s;
    // The gate is set before the page opens, so the very first bill lookup is caught by it.
    pageServer->readGate.emplace();
    open(DiagnosticPaper::mm58, false);
    // The path is recorded before the read waits, so its appearance means the lookup has reached
    // the gate.
    ASSERT_TRUE(waitUntil([&] { return pageServer->readPaths.join(u' ').contains(u"/bills/"_s); }));
    EXPECT_TRUE(shown(u"diagnosticDetailLoading"_s));
    EXPECT_TRUE(shown(u"diagnosticDetailSaveBill"_s));
    // While the lookup is open the save is visible but disabled: the page cannot yet know whether
    // a bill exists.
    EXPECT_FALSE(usable(u"diagnosticDetailSaveBill"_s));

    pageServer->release();
    ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
    settle();
    EXPECT_FALSE(shown(u"diagnosticDetailLoading"_s));
    EXPECT_FALSE(shown(u"diagnosticDetailSaveBill"_s));
    EXPECT_TRUE(shown(u"diagnosticDetailBillSaved"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailPayment"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailPrintBill"_s));
    ASSERT_TRUE(page->bill());
    EXPECT_EQ(page->bill()->billId(), kOrder);
    test::keepScreenshot(page, u"diagnostic_detail_after_bill"_s);
}

TEST_F(DiagnosticDetailTest, TheLookupReadsTheBillAndThePrintJob)
{
    struct Case
    {
        const char *name;
        std::function<void(DiagnosticDetailTest &)> arrange;
        bool billShown;
        std::optional<QString> printLine;
        std::optional<QString> error;
    };
    // A bill that cannot be read, or that the reader refuses, ends as no bill plus an error. It is
    // not treated like a referral that has none stored.
    const std::vector<Case> cases {
        {"nothing stored", [](DiagnosticDetailTest &) {}, false, {}, {}},
        {"a stored bill", [](DiagnosticDetailTest &t) { t.billElsewhere(); }, true, {}, {}},
        {"a submitted slip",
         [](DiagnosticDetailTest &t) { t.putJob(u"submitted"_s); },
         false,
         kSubmittedLine,
         {}},
        {"a claimed slip",
         [](DiagnosticDetailTest &t) { t.putJob(u"claimed"_s); },
         false,
         kAttemptLine,
         {}},
        {"a slip to review",
         [](DiagnosticDetailTest &t) { t.putJob(u"needs_review"_s); },
         false,
         kAttemptLine,
         {}},
        {"a bill its reader refuses",
         [](DiagnosticDetailTest &t) {
             t.put(t.billPath(kOrder), fields({{u"schemaVersion"_s, 2}, {u"orderId"_s, kOrder}}));
         },
         false,
         {},
         kLookupFailed},
        {"the bill read fails",
         [](DiagnosticDetailTest &t) {
             t.billElsewhere();
             t.pageServer->failingPart = u"/bills/"_s;
             t.pageServer->failing = 1;
         },
         false,
         {},
         kLookupFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so what the previous one left is removed before the next is
        // arranged.
        remove(billPath(kOrder));
        remove(DiagnosticPaths::printJob(DiagnosticDetailTest::kClinic, kOrder));
        c.arrange(*this);
        open();
        EXPECT_EQ(page->bill().has_value(), c.billShown);
        EXPECT_EQ(shown(u"diagnosticDetailPayment"_s), c.billShown);
        EXPECT_EQ(shown(u"diagnosticDetailPrintBill"_s), c.billShown);
        // The save is offered whenever no bill is shown, even after a failed lookup. That is
        // harmless when a bill does exist, because saving answers with the stored one.
        EXPECT_EQ(usable(u"diagnosticDetailSaveBill"_s), !c.billShown);
        EXPECT_EQ(shown(u"diagnosticDetailPrintStatus"_s), c.printLine.has_value());
        if (c.printLine) {
            EXPECT_EQ(textOf(u"diagnosticDetailPrintStatus"_s), *c.printLine);
        }
        EXPECT_EQ(page->billError(), c.error);
        EXPECT_EQ(shown(u"diagnosticDetailBillError"_s), c.error.has_value());
        EXPECT_EQ(usable(u"diagnosticDetailBillRetry"_s), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(textOf(u"diagnosticDetailBillError"_s), *c.error);
        }
        page->reject();
        flushDeferredDeletes();
        // A failure that a case did not use up must not reach the next one.
        pageServer->failing = 0;
    }
}

TEST_F(DiagnosticDetailTest, AfterAFailedLookupTheSaveAndTheRetryFindTheStoredBill)
{
    billElsewhere();
    const Value stored = read(billPath(kOrder));
    for (const char *way : {"retry", "save"}) {
        SCOPED_TRACE(way);
        pageServer->failingPart = u"/bills/"_s;
        // One failure is enough for the lookup alone. The read made by the following press then
        // succeeds, whichever button is used.
        pageServer->failing = 1;
        open();
        ASSERT_EQ(page->billError(), kLookupFailed);
        EXPECT_TRUE(usable(u"diagnosticDetailSaveBill"_s));
        // The comparison goes through `std::string` so that the text is compared and not the
        // address of the literal.
        press(way == std::string("retry") ? u"diagnosticDetailBillRetry"_s
                                          : u"diagnosticDetailSaveBill"_s);
        ASSERT_TRUE(waitUntil([&] { return page->bill().has_value() && idle(); }));
        settle();
        EXPECT_EQ(page->bill()->billId(), kOrder);
        EXPECT_FALSE(page->billError());
        EXPECT_TRUE(usable(u"diagnosticDetailPayment"_s));
        // The same bill: a save never writes a second one.
        EXPECT_EQ(read(billPath(kOrder)), stored);
        page->reject();
        flushDeferredDeletes();
    }
}

TEST_F(DiagnosticDetailTest, AFailedSaveSaysSoAndChangesNothing)
{
    open();
    const auto before = documents();
    pageServer->failingPart = u"/bills/"_s;
    // Far more failures than one save needs, so repeated attempts within the save cannot get
    // through to the bill.
    pageServer->failing = 100;
    press(u"diagnosticDetailSaveBill"_s);
    ASSERT_TRUE(waitUntil([&] { return idle() && page->billError().has_value(); }));
    settle();
    EXPECT_EQ(page->billError(), kIssueFailed);
    EXPECT_EQ(textOf(u"diagnosticDetailBillError"_s), kIssueFailed);
    EXPECT_FALSE(page->bill());
    EXPECT_FALSE(shown(u"diagnosticDetailPayment"_s));
    // Comparing all the stored documents shows that the failed save left no partial write either,
    // not just no bill.
    EXPECT_EQ(documents(), before);

    // Trying again saves the bill once.
    pageServer->failing = 0;
    press(u"diagnosticDetailSaveBill"_s);
    ASSERT_TRUE(waitUntil([&] { return idle() && page->bill().has_value(); }));
    settle();
    EXPECT_FALSE(page->billError());
    EXPECT_FALSE(shown(u"diagnosticDetailBillError"_s));
    EXPECT_EQ(read(billPath(kOrder))[u"billId"], Value(kOrder));
}

TEST_F(DiagnosticDetailTest, ASlipThatMayBePrintingAsksFirst)
{
    using namespace std::chrono_literals;
    // The slip asks before printing if a print job is recorded, whatever its status here, or if a
    // counter's lease is still alive. Either one means paper may already be coming out.
    struct Case
    {
        const char *name;
        std::optional<QString> job;
        /// The lease's store time and its holder's own end, against the counter's clock.
        std::optional<std::chrono::seconds> leaseUpdated;
        std::chrono::seconds leaseExpires = 0s;
        bool asks;
    };
    // In the two plain lease rows the end lies 60 s after the store's time: -10 + 60 = 50 and -61
    // + 60 = -1. The next row adds 3 hours to that, giving 3 h - 1 s, and the last takes 2 minutes
    // off, giving -70 s. The answer follows the store's time in all four: 10 s old asks, 61 s old
    // does not.
    const std::vector<Case> cases {
        {"nothing recorded", {}, {}, 0s, false},
        {"a claimed job", u"claimed"_s, {}, 0s, true},
        {"a submitted job", u"submitted"_s, {}, 0s, true},
        {"a job to review", u"needs_review"_s, {}, 0s, true},
        {"a lease committed 10 s ago", {}, -10s, 50s, true},
        {"a lease committed 61 s ago", {}, -61s, -1s, false},
        // The holder's clock ran 3 hours ahead when it wrote the lease and then stopped: the
        // lease is dead on the store's time whatever its own end says.
        {"a lapsed lease from a clock ahead", {}, -61s, 3h - 1s, false},
        // A holder whose clock is behind wrote an end already past: the lease still lives.
        {"a live lease from a clock behind", {}, -10s, -70s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Job and lease are each enough to raise the question, so both are removed or a case would
        // inherit the answer of the one before.
        remove(DiagnosticPaths::printJob(DiagnosticDetailTest::kClinic, kOrder));
        remove(DiagnosticPaths::counterRuntime(kClinic));
        if (c.job)
            putJob(*c.job);
        if (c.leaseUpdated)
            put(DiagnosticPaths::counterRuntime(kClinic),
                fields({{u"sessionId"_s, "S2"},
                        {u"uid"_s, kClinic},
                        {u"updatedAt"_s, clock.now() + *c.leaseUpdated},
                        {u"expiresAt"_s, clock.now() + c.leaseExpires}}));
        prints.calls.clear();
        open();

        press(u"diagnosticDetailPrintSlip"_s);
        if (c.asks) {
            ASSERT_TRUE(waitUntil([&] { return question(u"diagnosticReprintPrompt"_s); }));
            test::keepScreenshot(question(u"diagnosticReprintPrompt"_s),
                                 u"diagnostic_detail_reprint_question"_s);
            // Refusing comes first: it has to leave no print, no message and a button that works
            // again. Then the same button is pressed once more and the question accepted.
            answer(u"diagnosticReprintPrompt"_s, u"diagnosticReprintCancel"_s);
            ASSERT_TRUE(waitUntil([&] { return idle(); }));
            settle();
            EXPECT_TRUE(prints.calls.empty());
            EXPECT_EQ(snackText(), QString());
            EXPECT_TRUE(usable(u"diagnosticDetailPrintSlip"_s));
            press(u"diagnosticDetailPrintSlip"_s);
            answer(u"diagnosticReprintPrompt"_s, u"diagnosticReprintAccept"_s);
        }
        ASSERT_TRUE(waitUntil([&] { return idle() && !prints.calls.empty(); }));
        settle();
        // Exactly one name is expected, so this also shows that the refused attempt printed
        // nothing.
        EXPECT_EQ(prints.names(), std::vector<QString> {u"Test_Order_"_s + kOrder});
        EXPECT_FALSE(prints.calls.front().destination);
        EXPECT_TRUE(prints.calls.front().current);
        EXPECT_EQ(snackText(), PrintJobResult::submitted().message);
        // The job's status read for the question shows on the page.
        EXPECT_EQ(shown(u"diagnosticDetailPrintStatus"_s), c.job.has_value());
        page->reject();
        flushDeferredDeletes();
    }
}

TEST_F(DiagnosticDetailTest, ABillPrintNeverAsks)
{
    billElsewhere();
    putJob(u"claimed"_s);
    // With a claimed job and a lease stored just now, a slip would ask. That makes the missing
    // question a property of the bill's print and not of an empty store.
    put(DiagnosticPaths::counterRuntime(kClinic),
        fields({{u"sessionId"_s, "S2"}, {u"uid"_s, kClinic}, {u"updatedAt"_s, clock.now()}}));
    open();
    // Cleared after the page has loaded, because the lookup itself reads the print job. What is
    // left are the reads made for the bill's print.
    pageServer->readPaths.clear();
    press(u"diagnosticDetailPrintBill"_s);
    ASSERT_TRUE(waitUntil([&] { return idle() && !prints.calls.empty(); }));
    settle();
    EXPECT_EQ(question(u"diagnosticReprintPrompt"_s), nullptr);
    EXPECT_EQ(prints.names(), std::vector<QString> {u"Test_Bill_"_s + kOrder});
    const QString reads = pageServer->readPaths.join(u' ');
    EXPECT_FALSE(reads.contains(u"print_jobs"_s)) << reads.toStdString();
    EXPECT_FALSE(reads.contains(u"runtime"_s)) << reads.toStdString();
}

TEST_F(DiagnosticDetailTest, EveryPrintUsesThePaperTheCounterPassed)
{
    for (const DiagnosticPaper paper :
         {DiagnosticPaper::mm58, DiagnosticPaper::mm80, DiagnosticPaper::a4}) {
        SCOPED_TRACE(DiagnosticPaperSize::label(paper).toStdString());
        // The bill saved in the previous round would hide the save button, which this round has to
        // press.
        remove(billPath(kOrder));
        prints.calls.clear();
        open(paper);
        EXPECT_EQ(part<QPushButton>(u"diagnosticDetailPrintSlip"_s)->text(),
                  u"सभी टेस्ट का पर्चा प्रिंट · "_s + DiagnosticPaperSize::label(paper));
        press(u"diagnosticDetailPrintSlip"_s);
        // Waiting for the page to be idle comes before each further press, since the buttons are
        // disabled while it works.
        ASSERT_TRUE(waitUntil([&] { return idle() && prints.calls.size() == 1; }));
        press(u"diagnosticDetailSaveBill"_s);
        ASSERT_TRUE(waitUntil([&] { return idle() && page->bill().has_value(); }));
        settle();
        press(u"diagnosticDetailPrintBill"_s);
        ASSERT_TRUE(waitUntil([&] { return idle() && prints.calls.size() == 2; }));
        for (const RecordedPrints::Call &printed : prints.calls) {
            EXPECT_EQ(printed.paper, paper);
            EXPECT_FALSE(printed.destination);
        }
        page->reject();
        flushDeferredDeletes();
    }
}

TEST_F(DiagnosticDetailTest, APrintTellsItsOutcome)
{
    struct Case
    {
        const char *name;
        std::function<void(DiagnosticDetailTest &)> arrange;
        QString snack;
        // Whether the print seam was reached. If the job cannot be read, the page gives up before
        // printing and the seam sees no call.
        bool printed;
    };
    const std::vector<Case> cases {
        {"submitted", [](DiagnosticDetailTest &) {}, PrintJobResult::submitted().message, true},
        {"cancelled",
         [](DiagnosticDetailTest &t) { t.prints.answer = PrintJobResult::cancelled(); },
         PrintJobResult::cancelled().message, true},
        {"unavailable",
         [](DiagnosticDetailTest &t) { t.prints.answer = PrintJobResult::cannotPrint(); },
         PrintJobResult::cannotPrint().message, true},
        {"the print throws", [](DiagnosticDetailTest &t) { t.prints.fails = true; }, kPrintFailed,
         true},
        {"the job read fails",
         [](DiagnosticDetailTest &t) {
             t.pageServer->failingPart = u"print_jobs"_s;
             t.pageServer->failing = 1;
         },
         kPrintFailed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the default answer and clears both the calls and the throwing flag of the
        // previous case.
        prints = RecordedPrints();
        open();
        // Arranged after the page has loaded. Set earlier, the single failure for the print job
        // would be spent by the lookup instead of the print under test.
        c.arrange(*this);
        const auto before = documents();
        press(u"diagnosticDetailPrintSlip"_s);
        ASSERT_TRUE(waitUntil([&] { return idle() && !snackText().isEmpty(); }));
        EXPECT_EQ(snackText(), c.snack);
        EXPECT_EQ(prints.calls.size(), c.printed ? 1u : 0u);
        EXPECT_EQ(documents(), before);
        EXPECT_TRUE(usable(u"diagnosticDetailPrintSlip"_s));
        page->reject();
        flushDeferredDeletes();
        pageServer->failing = 0;
    }
}

TEST_F(DiagnosticDetailTest, WhenTheReferralIsNotConfirmedThePageForgetsBillAndPrintStatus)
{
    struct Case
    {
        const char *name;
        std::function<void(DiagnosticDetailTest &)> lose;
        std::function<void(DiagnosticDetailTest &)> restore;
    };
    // For the first four cases a plain snapshot from the server is enough to confirm the referral
    // again.
    const auto confirmed = [](DiagnosticDetailTest &t) { t.publish(); };
    const std::vector<Case> cases {
        {"a snapshot from the cache",
         [](DiagnosticDetailTest &t) { t.publish({.isFromCache = true}); }, confirmed},
        {"a snapshot with pending writes",
         [](DiagnosticDetailTest &t) { t.publish({.hasPendingWrites = true}); }, confirmed},
        {"the list reloading", [](DiagnosticDetailTest &t) { t.orders->watch(u"2026-03-12"_s); },
         confirmed},
        {"the referral leaving the list", [](DiagnosticDetailTest &t) { t.publish({}, false); },
         confirmed},
        {"the grant switched off",
         [](DiagnosticDetailTest &t) {
             t.put(DiagnosticPaths::staff(kClinic, kPhone), t.counterGrant(false));
             ASSERT_TRUE(waitUntil([&] { return !t.guard->allowed(); }));
         },
         [](DiagnosticDetailTest &t) {
             t.put(DiagnosticPaths::staff(kClinic, kPhone), t.counterGrant(true));
             ASSERT_TRUE(waitUntil([&] { return t.guard->allowed(); }));
         }},
        {"another account signing in",
         [](DiagnosticDetailTest &t) {
             t.signIn(kClinic);
             // The wait is on the account and not on access being lost: the page has to drop what
             // it knows when the guard's user changes.
             ASSERT_TRUE(waitUntil([&] { return t.guard->uid() == kClinic; }));
         },
         [](DiagnosticDetailTest &t) {
             t.signInStaff();
             ASSERT_TRUE(waitUntil([&] { return t.guard->allowed() && t.guard->uid() == kStaff; }));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove(billPath(kOrder));
        putJob(u"submitted"_s);
        billElsewhere();
        publish();
        open();
        ASSERT_TRUE(page->bill());
        ASSERT_TRUE(page->printStatus());

        c.lose(*this);
        settle();
        EXPECT_TRUE(unconfirmed());
        EXPECT_FALSE(page->bill());
        EXPECT_FALSE(page->printStatus());
        test::keepScreenshot(page, u"diagnostic_detail_unconfirmed"_s);

        c.restore(*this);
        // Getting the grant or the account back restores access only; the list still needs a
        // confirmed snapshot. For the other cases this merely repeats one.
        publish();
        settle();
        ASSERT_FALSE(unconfirmed());
        EXPECT_EQ(textOf(u"diagnosticDetailTitle"_s), u"टोकन 5"_s);
        // The bill is still stored, yet the page does not look it up again when the referral
        // returns. The save is what brings it back, answering with the stored bill.
        EXPECT_FALSE(page->bill());
        EXPECT_FALSE(shown(u"diagnosticDetailPrintStatus"_s));
        EXPECT_FALSE(shown(u"diagnosticDetailPayment"_s));
        press(u"diagnosticDetailSaveBill"_s);
        ASSERT_TRUE(waitUntil([&] { return idle() && page->bill().has_value(); }));
        EXPECT_EQ(page->bill()->billId(), kOrder);
        page->reject();
        flushDeferredDeletes();
    }
}

TEST_F(DiagnosticDetailTest, ASaveUnderWayWhenTheReferralLeavesLandsNowhere)
{
    open();
    // Holding the commit lets the save do its reads and stops it just before the write is
    // answered.
    pageServer->commitGate.emplace();
    press(u"diagnosticDetailSaveBill"_s);
    EXPECT_TRUE(page->working());
    EXPECT_EQ(textOf(u"diagnosticDetailWorkingText"_s), u"टेस्ट बिल सुरक्षित सेव कर रहे हैं…"_s);
    EXPECT_TRUE(shown(u"diagnosticDetailWorking"_s));
    for (const QString &name : {u"diagnosticDetailPrintSlip"_s, u"diagnosticDetailSaveBill"_s,
                                u"diagnosticDetailReturn"_s})
        EXPECT_FALSE(usable(name)) << name.toStdString();

    // The referral is lost and confirmed again while the save waits. When the save ends, the page
    // looks healthy, so its result has to be dropped because of the loss in between and not
    // because of the present state.
    publish({.isFromCache = true});
    publish();
    settle();
    pageServer->release();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    settle();
    // The bill was written, but the page had lost the referral meanwhile: it shows the save
    // again, which answers that bill.
    EXPECT_FALSE(read(billPath(kOrder)).isNull());
    EXPECT_FALSE(page->bill());
    EXPECT_FALSE(page->billError());
    EXPECT_EQ(snackText(), QString());
    EXPECT_TRUE(usable(u"diagnosticDetailSaveBill"_s));
}

/// Starts one of the page's actions and leaves it waiting on the page's store.
struct HeldAction
{
    const char *name;
    /// Sets the store's gate; then the action runs through `start`.
    std::function<void(DiagnosticDetailTest &)> hold;
    /// How the page's controller starts it.
    std::function<QCoro::Task<>(DiagnosticDetailController &)> start;
};

// The test that closes or deletes the page pairs these with its buttons by position, so both lists
// have to keep the same order.
const std::vector<HeldAction> &heldActions()
{
    static const std::vector<HeldAction> actions {
        {"the lookup",
         [](DiagnosticDetailTest &t) {
             // A bill is stored so that the held lookup would have something to show if its result
             // landed after the close.
             t.billElsewhere();
             t.pageServer->heldPart = u"/bills/"_s;
             t.pageServer->readGate.emplace();
         },
         [](DiagnosticDetailController &c) { return c.load(); }},
        {"the bill's save", [](DiagnosticDetailTest &t) { t.pageServer->commitGate.emplace(); },
         [](DiagnosticDetailController &c) { return c.issueBill(); }},
        {"the slip's print",
         [](DiagnosticDetailTest &t) {
             // The whole path of the print job is used, so the slip's other reads are not held.
             t.pageServer->heldPart
                 = DiagnosticPaths::printJob(DiagnosticDetailTest::kClinic, kOrder);
             t.pageServer->readGate.emplace();
         },
         [](DiagnosticDetailController &c) { return c.printSlip(); }},
        // Held at its first read: a return already made is refused only after it.
        {"the return",
         [](DiagnosticDetailTest &t) {
             t.pageServer->heldPart = DiagnosticPaths::order(DiagnosticDetailTest::kClinic, kOrder);
             t.pageServer->readGate.emplace();
         },
         [](DiagnosticDetailController &c) { return c.returnToQueue(); }},
    };
    return actions;
}

// Answers a question with yes at once, for a controller that runs without a page and its dialogs.
QCoro::Task<bool> agreed()
{
    co_return true;
}

TEST_F(DiagnosticDetailTest, APageThatGoesAwayWhileItWorksIsLeftAlone)
{
    // The page's work resumes after its wait, when the page (and its controller with it) may
    // be gone: nothing may touch either, and nothing is printed for it.
    struct Start
    {
        const char *name;
        const char *button;
        const char *answer;
    };
    // Same order as `heldActions()`, since one index picks from both. The lookup has no button:
    // opening the page is what starts it.
    const Start presses[] = {
        {"the lookup", nullptr, nullptr},
        {"the bill's save", "diagnosticDetailSaveBill", nullptr},
        {"the slip's print", "diagnosticDetailPrintSlip", nullptr},
        {"the return", "diagnosticDetailReturn", "diagnosticReturnAccept"},
    };
    for (const bool deleted : {false, true}) {
        for (std::size_t i = 0; i < std::size(presses); ++i) {
            const Start &press = presses[i];
            SCOPED_TRACE(std::string(press.name) + (deleted ? ", page deleted" : ", page closed"));
            prints.calls.clear();
            // An action with a button needs a loaded page, so the page opens before the gate is
            // set. The lookup needs the reverse, gate first, and then an opening that does not
            // wait for it.
            if (press.button)
                open();
            heldActions()[i].hold(*this);
            if (!press.button)
                open(DiagnosticPaper::mm58, false);
            else
                this->press(QString::fromUtf8(press.button));
            if (press.answer)
                answer(u"diagnosticReturnPrompt"_s, QString::fromUtf8(press.answer));
            ASSERT_TRUE(page);
            EXPECT_TRUE(page->working() || !page->loaded());
            // Deleting destroys the page and its controller on the spot, while closing leaves the
            // object alive until its deferred deletion. The resumed work has to cope with both.
            if (deleted)
                delete page.data();
            else
                page->reject();
            pageServer->release();
            // The opening task must end even when the page was deleted under it; a task left
            // waiting would show as a timeout.
            ASSERT_TRUE(waitUntil([&] { return closed->done(); }));
            settle();
            EXPECT_TRUE(prints.calls.empty());
            flushDeferredDeletes();
            pageServer->heldPart.clear();
            remove(billPath(kOrder));
        }
    }
}

using DiagnosticDetailControllerTest = DiagnosticDetailTest;

TEST_F(DiagnosticDetailControllerTest, AfterTheCloseNothingOfAnActionUnderWayLands)
{
    // The page is disposed of later than it closes: what resumes in between must leave it
    // as it was when it closed.
    for (const HeldAction &action : heldActions()) {
        SCOPED_TRACE(action.name);
        prints.calls.clear();
        DiagnosticDetailArgs args;
        args.businessId = kClinic;
        args.orderId = kOrder;
        args.service = pageService.get();
        args.bills = pageBills.get();
        args.guard = guard.get();
        args.orders = orders.get();
        // The controller is built without a page, so it surely stays alive after its close. Its
        // questions are answered with yes and its prints recorded, so neither can stop an action
        // early.
        DiagnosticDetailController controller(
            args, *pageStore, clock,
            {.print =
                 [this](DiagnosticPrintDocument document, PrintRequestCheck,
                        DiagnosticPaper paper) {
                     prints.calls.push_back({document.documentName(), paper, false, true});
                     return answered(prints.answer);
                 },
             .confirmReprint = [] { return agreed(); },
             .confirmReturn = [](qint64) { return agreed(); }});
        QSignalSpy said(&controller, &DiagnosticDetailController::said);
        // For the lookup, loading is the action under test and has to meet the gate. The other
        // actions start from a loaded controller.
        if (std::string_view(action.name) != "the lookup") {
            runTask(controller.load());
            ASSERT_TRUE(controller.loaded());
        }
        action.hold(*this);
        // Started without waiting for its end: the action is stopped at the gate, which opens only
        // further down.
        detach(action.start(controller));
        ASSERT_TRUE(controller.working() || !controller.loaded());

        // Closing comes before the release, so whatever resumes finds the controller closed. The
        // wait that follows shows that the action still runs to its end and the flags settle.
        controller.close();
        pageServer->release();
        ASSERT_TRUE(waitUntil([&] { return !controller.working() && controller.loaded(); }));
        settle();
        EXPECT_FALSE(controller.bill());
        EXPECT_FALSE(controller.billError());
        EXPECT_FALSE(controller.printStatus());
        EXPECT_TRUE(prints.calls.empty());
        // The signal carries the messages for the user, so none of the actions, whether it
        // succeeds or fails, may report after the close.
        EXPECT_EQ(said.size(), 0);
        pageServer->heldPart.clear();
        remove(billPath(kOrder));
    }
}

TEST_F(DiagnosticDetailTest, ReturningThePatientAsksThenTheListTurnsTheStatusGreen)
{
    open();
    press(u"diagnosticDetailSaveBill"_s);
    ASSERT_TRUE(waitUntil([&] { return idle() && page->bill().has_value(); }));
    // Taken after the bill is saved, so the comparison below covers the refused return alone.
    const auto before = documents();

    press(u"diagnosticDetailReturn"_s);
    ASSERT_TRUE(waitUntil([&] { return question(u"diagnosticReturnPrompt"_s) != nullptr; }));
    // The question's text is its last label; it names the token that the patient keeps.
    const QString asked
        = question(u"diagnosticReturnPrompt"_s)->findChildren<QLabel *>().last()->text();
    EXPECT_EQ(
        asked,
        u"मरीज को उसी टोकन 5 के साथ डॉक्टर की कतार में वापस जोड़ें। अभी चल रहा मरीज अपनी जगह रहेगा।"_s);
    test::keepScreenshot(question(u"diagnosticReturnPrompt"_s),
                         u"diagnostic_detail_return_question"_s);
    answer(u"diagnosticReturnPrompt"_s, u"diagnosticReturnCancel"_s);
    EXPECT_TRUE(idle());
    EXPECT_EQ(documents(), before);

    press(u"diagnosticDetailReturn"_s);
    answer(u"diagnosticReturnPrompt"_s, u"diagnosticReturnAccept"_s);
    // The refused attempt left no message, so the first text to appear belongs to this return.
    ASSERT_TRUE(waitUntil([&] { return idle() && !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), kReturned);
    EXPECT_EQ(read(orderPath(kOrder))[u"status"], Value(u"returned"_s));
    // The page follows the list, not its own write.
    EXPECT_EQ(textOf(u"diagnosticDetailStatus"_s), u"टेस्ट के लिए भेजा गया"_s);
    auto *status = part<QLabel>(u"diagnosticDetailStatus"_s);
    ASSERT_NE(status, nullptr);
    // Style and palette are applied when a widget is polished, so this has to happen before the
    // colour is read. It is repeated after the list changes the status.
    status->ensurePolished();
    EXPECT_EQ(status->palette().color(QPalette::WindowText),
              paletteColour(ColourRole::QueueSkippedText));

    publish();
    settle();
    EXPECT_EQ(textOf(u"diagnosticDetailStatus"_s), u"वापस कतार में"_s);
    status->ensurePolished();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), paletteColour(ColourRole::Success));
    EXPECT_TRUE(status->font().bold());
    // A returned referral can no longer be returned, but its payment and both prints stay
    // available.
    EXPECT_FALSE(shown(u"diagnosticDetailReturn"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailPayment"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailPrintBill"_s));
    EXPECT_TRUE(usable(u"diagnosticDetailPrintSlip"_s));
    test::keepScreenshot(page, u"diagnostic_detail_returned"_s);
}

TEST_F(DiagnosticDetailTest, AFailedReturnLeavesEverythingAsItWas)
{
    open();
    // The queue is closed in the store without the page being told. The button is therefore still
    // offered, and it is the service that refuses. The other fields of the queue are kept.
    put(queuePath(), with(queue(), {{u"status"_s, "closed"}}));
    const auto before = documents();
    press(u"diagnosticDetailReturn"_s);
    answer(u"diagnosticReturnPrompt"_s, u"diagnosticReturnAccept"_s);
    ASSERT_TRUE(waitUntil([&] { return idle() && !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), kReturnFailed);
    EXPECT_EQ(documents(), before);
    EXPECT_TRUE(usable(u"diagnosticDetailReturn"_s));
}

TEST_F(DiagnosticDetailTest, TestsAllOutsideTheClinicMakeNoBill)
{
    // Token 6, called after token 5 went for tests, is sent for tests done only elsewhere.
    signIn(kClinic);
    test::OrderCall outside = call();
    outside.expectedCurrentToken = 6;
    // An order states the token and the revision it expects to find. The revision is read from the
    // stored queue now because the first order was made against an earlier state.
    outside.expectedTransitionRevision = read(queuePath())[u"transitionRevision"].toInt().value();
    outside.tokenNumber = 6;
    outside.testNames = QStringList {u"Lipid Profile"_s, u"Vitamin D"_s};
    ASSERT_EQ(outcomeOf(order(outside)), u"ok"_s);
    signInStaff();
    // The guard has to have followed the change back to the staff account before the list is
    // published, or the page would open on an unconfirmed referral.
    ASSERT_TRUE(waitUntil([&] { return guard->allowed() && guard->uid() == kStaff; }));
    publish();
    open(DiagnosticPaper::mm58, true, u"b1_2026-03-12_6_1"_s);
    EXPECT_EQ(textOf(u"diagnosticDetailTitle"_s), u"टोकन 6"_s);
    EXPECT_TRUE(shown(u"diagnosticDetailOutsideOnly"_s));
    EXPECT_EQ(textOf(u"diagnosticDetailOutsideOnly"_s),
              u"ये टेस्ट क्लिनिक में उपलब्ध नहीं हैं; यहाँ इनका बिल नहीं बनेगा।"_s);
    for (const QString &name : {u"diagnosticDetailBillTotal"_s, u"diagnosticDetailSaveBill"_s,
                                u"diagnosticDetailPayment"_s, u"diagnosticDetailPrintBill"_s})
        EXPECT_FALSE(shown(name)) << name.toStdString();
    press(u"diagnosticDetailPrintSlip"_s);
    ASSERT_TRUE(waitUntil([&] { return idle() && prints.calls.size() == 1; }));
    press(u"diagnosticDetailReturn"_s);
    answer(u"diagnosticReturnPrompt"_s, u"diagnosticReturnAccept"_s);
    // Waits for this very text. The print just before may have left its own message on the page,
    // so waiting for any text could end too early.
    ASSERT_TRUE(waitUntil([&] { return idle() && snackText() == kReturned; }));
}

TEST_F(DiagnosticDetailTest, PaymentOpensTheBillsAccountOverThePageAndEscClosesIt)
{
    billElsewhere();
    open();
    press(u"diagnosticDetailPayment"_s);
    EXPECT_EQ(ledgerCalls,
              (std::vector<std::pair<QString, std::optional<QString>>> {{kClinic, kOrder}}));
    auto *navigator = part<Navigator>(u"diagnosticDetailNavigator"_s);
    // Depth 1 is the referral's own view and 2 adds the payment account on top of it, inside the
    // same page.
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    auto *ledger = qobject_cast<PaymentLedgerScreen *>(navigator->currentPage());
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->target(), PaymentTarget::diagnostic(kClinic, kOrder));
    EXPECT_FALSE(ledger->pharmacy());
    // The account is left first, so that the key below meets the referral's view and closes the
    // whole page.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));

    QTest::keyClick(page, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed->done(); }));
    flushDeferredDeletes();
    EXPECT_EQ(page.data(), nullptr);
}

} // namespace
} // namespace parvelo::diagnostic_detail_test
