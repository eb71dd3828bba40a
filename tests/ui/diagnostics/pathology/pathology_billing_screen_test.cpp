// The lab's bill page over a reader whose streams the test scripts, the billing service over a
// real store and a recording secure action, and a recording printer: the entry form and its
// checks, the confirmation, the issue and its failure, the saved bill and its outputs, and
// what a change of the reader does to the page.

#include "ui/diagnostics/pathology/pathology_billing_screen.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/drivers/field_error_checks.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/diagnostics/lab_reader_script.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/sqlite_server_test.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_billing_screen_test {
namespace {

using namespace test;

// The texts the page is expected to show. The first two and the third stand under a field, while
// the one about the sum appears in the page's general message.
const QString kInvalidPrice = u"Enter a valid price (0 for a free test)."_s;
const QString kInvalidDiscount = u"Enter a valid discount amount."_s;
const QString kDiscountTooLarge = u"Discount cannot exceed the subtotal."_s;
const QString kSumTooLarge = u"The total test amount is too large. Review the test prices."_s;
const QString kAccessChanged = u"Access changed. Return to the pathology dashboard."_s;
const QString kCheckFailed = u"Could not check the saved bill. Refresh before creating a bill."_s;
// The cause the failing action carries; the page puts its own words in front of it.
const QString kTimedOut = u"The request timed out."_s;
const QString kOrderId = u"b1_2025-03-04_7_1"_s;

/// Counts the reads that reach the server.
class CountingServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Counts calls, not documents: one call for several paths adds one.
    int reads = 0;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // Counted before forwarding, so a read that then fails is included.
        ++reads;
        return inner()->batchGet(std::move(caller), std::move(paths));
    }
};

/// What the page handed the printer and the PDF writer, and whether they wait to answer.
struct Outputs
{
    // One print request as it arrived. `currentThen` is what the page's check answered at that
    // moment, and `context` is kept only to be compared with the page.
    struct Printed
    {
        PathologyBill bill;
        DiagnosticPaper paper;
        QWidget *context;
        bool currentThen;
    };
    std::vector<Printed> printed;
    std::vector<PathologyBill> exported;
    // Makes prints wait until release(); exports do not look at it.
    bool hold = false;
    // Copies of the completions the held prints are waiting on. Completing a copy resumes the
    // print, so a copy is all that release() needs.
    std::vector<Completion<bool>> waiting;
    // When set, the next exports throw a StateError with this text after they have been recorded.
    std::optional<QString> exportFailure;

    void release()
    {
        // The list is emptied before anything is completed, because completing may resume a
        // coroutine that leads to another print and adds to `waiting` while the loop is still
        // running. `hold` stays as it was, so a later print waits again.
        auto held = std::exchange(waiting, {});
        for (auto &done : held)
            done.complete(true);
    }
};

// The arguments are taken by value so that they live in the coroutine's frame and remain valid
// while it is held.
QCoro::Task<PrintJobResult> recordPrint(std::shared_ptr<Outputs> outputs, PathologyBill bill,
                                        QWidget *context, PrintRequestCheck isCurrent,
                                        DiagnosticPaper paper)
{
    // Recorded before any waiting, so a test can see the request while the page is still busy with
    // it.
    outputs->printed.push_back({bill, paper, context, isCurrent()});
    if (outputs->hold) {
        Completion<bool> done;
        outputs->waiting.push_back(done);
        co_await done;
    }
    co_return PrintJobResult::submitted();
}

QCoro::Task<QString> recordExport(std::shared_ptr<Outputs> outputs, PathologyBill bill,
                                  PrintRequestCheck isCurrent)
{
    // Recorded before the failure is thrown, so a failed export counts as requested too.
    outputs->exported.push_back(bill);
    if (outputs->exportFailure)
        throw StateError(*outputs->exportFailure);
    const bool current = isCurrent();
    // A request that is no longer current gives an empty string in place of a saved path.
    co_return current ? u"PDF saved: /home/lab/Documents/bill.pdf"_s : QString();
}

/// A referral of the reader's list: b1's token 7 today, with `tests` when given.
Value orderDocument(const std::optional<ValueList> &tests = std::nullopt)
{
    const Value order = labOrder(u"b1"_s, kLabToday, 7, kLabMorning);
    return tests ? withDiagnosticTests(order, *tests) : order;
}

ValueList testsOf(int count)
{
    // The names count from one: testsOf(3) gives Test 1, Test 2 and Test 3.
    ValueList tests;
    for (int i = 1; i <= count; ++i)
        tests.push_back(diagnosticTest(u"Test %1"_s.arg(i), false));
    return tests;
}

// Being a base class, the clock is built before every member of the fixture and destroyed after
// them, which `script`, built from it, depends on.
struct ClockHolder
{
    ManualClock clock {kLabMorning};
};

class PathologyBillingScreenTest : public SqliteServerTest, public ClockHolder
{
protected:
    // Builds from the bottom up: the counting server over SQLite, the store over that server, the
    // billing service over store and account, then the reader and last the window. A base set-up
    // that failed fatally ends it early, leaving the pointers null.
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Placed between the store and SQLite so that the tests can tell whether the page really
        // went to the server or used what it already had.
        server = std::make_shared<CountingServer>(sqlite);
        store = std::make_unique<Firestore>(server, CallerIdentity {kLabUid, {}});
        auth.setUser(labUser(kLabUid, kLabPhone));
        billing = std::make_unique<PathologyBillingService>(*store, auth, action.call());
        reader = std::make_unique<PathologyReaderController>(script.deps());
        setSnackBarTimers(&clock);
        navigator = std::make_unique<Navigator>();
        navigator->popOnBackKey(navigator.get());
        navigator->resize(600, 900);
        // A page beneath the bill page, so that leaving the bill has somewhere to go and a depth
        // of 1 means being back here.
        navigator->push(new QLabel(u"lab home"_s));
        navigator->show();
        // The default answer names the same id under which storeBill() writes, so the page finds
        // the bill after a successful issue.
        action.setReply({{u"billId"_s, kOrderId}});
    }

    void TearDown() override
    {
        // The pages go first, because they were given references to the reader and the billing
        // service. The flush then carries out deletions that were only scheduled, so no page is
        // left when the reader is destroyed.
        navigator.reset();
        flushDeferredDeletes();
        reader.reset();
        setSnackBarTimers(nullptr);
        // The store is null when SetUp() stopped early.
        if (store)
            runTask(store->terminate());
    }

    // The callbacks share `outputs` with the fixture, so the tests see each call. Request ids are
    // built from the counter padded to two digits: the first one drawn ends in 01, and `drawn`
    // tells how many were asked for.
    PathologyBillingDeps deps()
    {
        return {.print =
                    [outputs = outputs](PathologyBill bill, QWidget *context,
                                        PrintRequestCheck isCurrent, DiagnosticPaper paper) {
                        return recordPrint(outputs, std::move(bill), context, std::move(isCurrent),
                                           paper);
                    },
                .exportPdf =
                    [outputs = outputs](PathologyBill bill, PrintRequestCheck isCurrent) {
                        return recordExport(outputs, std::move(bill), std::move(isCurrent));
                    },
                .newRequestId
                = [this] { return u"Rq0123456789abcdef%1"_s.arg(++drawn, 2, 10, QChar(u'0')); }};
    }

    /// The reader follows b1's day with `order` in it.
    void listOrder(const Value &order = orderDocument())
    {
        // The second clinic is linked as well so that a test can switch to it.
        script.openOrders({labLink(u"b1"_s), labLink(u"b2"_s)});
        script.ordersAre({orderEntry(order)});
        // openOrder() takes the front of this list, which is undefined when the list is empty. A
        // failure here ends only this helper, not the test that called it.
        ASSERT_EQ(reader->orders().size(), 1u);
    }

    /// The page of the listed order, pushed as the lab home does.
    void openOrder()
    {
        // Needs listOrder() to have run first. The page looks the order's bill up by itself, so
        // whatever the server should hold must be stored before this call.
        screen = new PathologyBillingScreen(*reader, *billing, deps(), reader->orders().front());
        navigator->push(screen);
        screen->setFocus();
        settle();
    }

    void openBill(const PathologyBill &bill)
    {
        // Uses the constructor that takes a bill, so neither the reader's list nor a stored
        // document is needed for the page to show it.
        screen = new PathologyBillingScreen(*reader, *billing, deps(), bill);
        navigator->push(screen);
        screen->setFocus();
        settle();
    }

    /// The bill the back end writes for the listed order.
    void storeBill(const Value &order = orderDocument())
    {
        // The document has fixed prices that do not depend on what was typed: 250, 0 and 500 less
        // 50, which makes 700. Tests use the difference to tell the stored bill from the entries.
        put(PathologyBillSchema::bill(kLabUid, kOrderId), pathologyBillDocument(kLabUid, order));
    }

    /// The back end writes the bill when the action reaches it.
    void issueOnCall(const Value &order = orderDocument())
    {
        // The order is copied into the callback, which runs only when the action is called,
        // possibly long after this helper has returned.
        action.onCall([this, order] { storeBill(order); });
    }

    /// The widget that has the focus in the page's window, or takes it when the window is
    /// next active (a closed dialog leaves the offscreen window inactive).
    QWidget *focused() const { return navigator->window()->focusWidget(); }

    template<typename T = QWidget>
    T *part(const QString &name) const
    {
        // Gives null when the page has no such child or it has another type; callers that use the
        // result directly rely on the widget being there.
        return screen->findChild<T *>(name);
    }
    QString text(const QString &name) const
    {
        auto *label = part<QLabel>(name);
        // A missing label gives a readable marker such as <no pathologyBillingTitle>, so the
        // comparison fails with the name in its message instead of crashing on a null pointer.
        return label ? label->text() : u"<no "_s + name + u'>';
    }
    bool shown(const QString &name) const
    {
        auto *widget = part(name);
        // Visibility is judged relative to the page, so it does not depend on the window being on
        // screen. A widget that does not exist counts as not shown.
        return widget && widget->isVisibleTo(screen);
    }
    std::vector<QLineEdit *> prices() const
    {
        // The fields come in the order of the order's tests, so index 0 is the price of the test
        // captioned 1.
        const QList<QLineEdit *> fields
            = screen->findChildren<QLineEdit *>(u"pathologyBillingPrice"_s);
        return {fields.begin(), fields.end()};
    }
    QStringList priceTexts() const
    {
        QStringList texts;
        for (QLineEdit *field : prices())
            texts.append(field->text());
        return texts;
    }
    QStringList priceErrors() const
    {
        QStringList texts;
        for (QLabel *error : screen->findChildren<QLabel *>(u"pathologyBillingPriceError"_s))
            texts.append(error->isVisibleTo(screen) ? error->text() : QString());
        return texts;
    }
    QString discountError() const
    {
        return shown(u"pathologyBillingDiscountError"_s) ? text(u"pathologyBillingDiscountError"_s)
                                                         : QString();
    }
    void enter(const QStringList &priceTexts, const QString &discount = {})
    {
        // Fills every field: those beyond the given texts are cleared, and so is the discount when
        // none is given. With three fields, {250, 0} leaves the third blank, and nothing from an
        // earlier entry survives.
        const std::vector<QLineEdit *> fields = prices();
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i]->setText(i < std::size_t(priceTexts.size()) ? priceTexts[qsizetype(i)]
                                                                  : QString());
        part<QLineEdit>(u"pathologyBillingDiscount"_s)->setText(discount);
        settle();
    }
    void clickSave()
    {
        part<QPushButton>(u"pathologyBillingSave"_s)->click();
        settle();
    }

    static QDialog *openDialog()
    {
        // The confirmation is a window of its own, so it is searched among the application's
        // top-level widgets. Asking for visibility skips a dialog that was closed but not yet
        // deleted.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible()
                && dialog->objectName() == u"pathologyBillingConfirm"_s)
                return dialog;
        }
        return nullptr;
    }
    /// Answers the confirmation with the button named `button`.
    void answer(const QString &button)
    {
        // The dialog may appear only after the event loop has run, so it is awaited before its
        // button is looked up.
        ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
        openDialog()->findChild<QPushButton *>(button)->click();
        // Waiting for it to go keeps a following openDialog() from finding the dialog that has
        // just been answered.
        ASSERT_TRUE(waitUntil([] { return openDialog() == nullptr; }));
        settle();
    }
    void saveBill() { answer(u"pathologyBillingConfirmSave"_s); }
    void review() { answer(u"pathologyBillingConfirmReview"_s); }

    // The declaration order matters for what is built right here: `script` takes the clock from
    // the base class, and the pointers below are filled by SetUp() in the order of their
    // dependencies.
    LabReaderScript script {clock};
    FakeAuthClient auth;
    FakeSecureAction action;
    std::shared_ptr<CountingServer> server;
    std::unique_ptr<Firestore> store;
    std::unique_ptr<PathologyBillingService> billing;
    std::unique_ptr<PathologyReaderController> reader;
    std::unique_ptr<Navigator> navigator;
    std::shared_ptr<Outputs> outputs = std::make_shared<Outputs>();
    // The page opened last; null until openOrder() or openBill() has run, and needed by nearly all
    // the helpers above.
    PathologyBillingScreen *screen = nullptr;
    // Request ids handed out so far, which shows both when the page draws one and whether it draws
    // a second.
    int drawn = 0;
};

TEST_F(PathologyBillingScreenTest, TheFormShowsTheOrderAndAFieldPerTestWithTheFirstFocused)
{
    listOrder();
    openOrder();
    EXPECT_EQ(text(u"pathologyBillingTitle"_s), u"Pathology test bill"_s);
    EXPECT_EQ(text(u"pathologyBillingPatient"_s), u"Patient 7 · Token 7"_s);
    EXPECT_EQ(text(u"pathologyBillingPatientDetails"_s), u"34 years · Female · 9876543210"_s);
    EXPECT_EQ(text(u"pathologyBillingClinic"_s), u"City Clinic · Dr. Dr. Meera Rao"_s);
    EXPECT_EQ(text(u"pathologyBillingInstructions"_s), u"Doctor instructions: Fasting 10 hours."_s);
    QStringList captions;
    for (QLabel *caption : screen->findChildren<QLabel *>(u"pathologyBillingPriceCaption"_s))
        captions.append(caption->text());
    // The captions number the tests from one in the order of the referral.
    EXPECT_EQ(captions,
              (QStringList {u"1. CBC"_s, u"2. Lipid Profile"_s, u"3. Thyroid Profile"_s}));
    EXPECT_EQ(text(u"pathologyBillingDiscountCaption"_s), u"Discount amount (optional)"_s);
    EXPECT_EQ(text(u"pathologyBillingDiscountHint"_s), u"Leave blank for no discount."_s);
    EXPECT_EQ(part<QPushButton>(u"pathologyBillingSave"_s)->text(), u"Save final bill"_s);
    EXPECT_FALSE(shown(u"pathologyBillingRefresh"_s));
    EXPECT_FALSE(shown(u"pathologyBillingMessage"_s));
    ASSERT_EQ(prices().size(), 3u);
    EXPECT_EQ(focused(), prices()[0]);

    // Enter moves on field by field; on the discount it leaves for the button that saves.
    QTest::keyClick(prices()[0], Qt::Key_Return);
    EXPECT_EQ(focused(), prices()[1]);
    QTest::keyClick(prices()[1], Qt::Key_Return);
    QTest::keyClick(prices()[2], Qt::Key_Return);
    auto *discount = part<QLineEdit>(u"pathologyBillingDiscount"_s);
    EXPECT_EQ(focused(), discount);
    QTest::keyClick(discount, Qt::Key_Return);
    EXPECT_EQ(focused(), part(u"pathologyBillingSave"_s));
    // Enter on the discount only moves the focus to the save button. Saving is permanent, so it
    // takes a separate press.
    EXPECT_TRUE(action.sent().isEmpty());
}

TEST_F(PathologyBillingScreenTest, MoneyFieldsTakeOnlyDigitsAndOnePoint)
{
    listOrder();
    openOrder();
    QLineEdit *price = prices()[0];
    // The comma, hyphen, letter, second point and blank are dropped one by one while the rest is
    // kept: 1, 2, 3, point, 4, 5.
    QTest::keyClicks(price, u"1,2-3a.4.5 "_s);
    EXPECT_EQ(price->text(), u"123.45"_s);
    auto *discount = part<QLineEdit>(u"pathologyBillingDiscount"_s);
    // Digits of another script are refused too, so what reaches the amount check is made of 0 to 9
    // and the point.
    typeText(discount, u"१२-"_s);
    EXPECT_EQ(discount->text(), QString());
}

TEST_F(PathologyBillingScreenTest, AllEmptyShowsDashesAndAnErrorUnderEveryFieldSendingNothing)
{
    listOrder();
    openOrder();
    EXPECT_EQ(text(u"pathologyBillingSubtotal"_s), u"Subtotal: ₹ —"_s);
    EXPECT_EQ(text(u"pathologyBillingTotal"_s), u"Total due: ₹ —"_s);
    clickSave();
    EXPECT_EQ(priceErrors(), (QStringList {kInvalidPrice, kInvalidPrice, kInvalidPrice}));
    // A blank discount means none and is valid, unlike a blank price: a free test needs an
    // explicit 0.
    EXPECT_EQ(discountError(), QString());
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(action.sent().isEmpty());
    // Takes the first error label and the first field, which belong together because both lists
    // follow the order of the tests.
    EXPECT_TRUE(errorBesideField(screen->findChildren<QLabel *>(u"pathologyBillingPriceError"_s)[0],
                                 prices()[0]));
}

struct EntryCase
{
    const char *name;
    QStringList prices;
    QString discount;
    // The amounts as they stand after the rupee sign, with a dash where none can be worked out.
    QString subtotal;
    QString total;
    // One entry for each price field in order; an empty text stands for no error.
    QStringList priceErrors;
    QString discountError;
};

// What the totals follow as the operator types, and what the checks say when saving is asked.
// Rows without an error reach the confirmation, answered "Review".
TEST_F(PathologyBillingScreenTest, TotalsFollowTheEntriesAndSavingChecksEveryField)
{
    listOrder();
    openOrder();
    const QString ok;
    // An invalid price blanks both sums, while an invalid discount blanks only the total. The
    // limits are tested from both sides: 750.01 off 750.00 is refused and 750 is allowed. With a
    // price missing there is no subtotal, and even 0.01 is refused as too large. In the last row
    // 12.5 + 12.05 + 0 gives 24.55, and 0.55 off leaves 24.00.
    const EntryCase rows[] = {
        {"trailing_point",
         {u"12."_s, u"0"_s, u"5"_s},
         {},
         u"—"_s,
         u"—"_s,
         {kInvalidPrice, ok, ok},
         ok},
        {"leading_point",
         {u".5"_s, u"0"_s, u"5"_s},
         {},
         u"—"_s,
         u"—"_s,
         {kInvalidPrice, ok, ok},
         ok},
        {"nine_digits",
         {u"123456789"_s, u"0"_s, u"5"_s},
         {},
         u"—"_s,
         u"—"_s,
         {kInvalidPrice, ok, ok},
         ok},
        {"above_a_million",
         {u"1000000.01"_s, u"0"_s, u"5"_s},
         {},
         u"—"_s,
         u"—"_s,
         {kInvalidPrice, ok, ok},
         ok},
        {"three_decimals_discount",
         {u"250"_s, u"0"_s, u"500"_s},
         u"1.234"_s,
         u"750.00"_s,
         u"—"_s,
         {ok, ok, ok},
         kInvalidDiscount},
        {"discount_point_alone",
         {u"250"_s, u"0"_s, u"500"_s},
         u"."_s,
         u"750.00"_s,
         u"—"_s,
         {ok, ok, ok},
         kInvalidDiscount},
        {"discount_one_paisa_above",
         {u"250"_s, u"0"_s, u"500"_s},
         u"750.01"_s,
         u"750.00"_s,
         u"—"_s,
         {ok, ok, ok},
         kDiscountTooLarge},
        {"discount_with_an_invalid_price",
         {u"250"_s, u""_s, u"500"_s},
         u"0.01"_s,
         u"—"_s,
         u"—"_s,
         {ok, kInvalidPrice, ok},
         kDiscountTooLarge},
        {"discount_equal_to_subtotal",
         {u"250"_s, u"0"_s, u"500"_s},
         u"750"_s,
         u"750.00"_s,
         u"0.00"_s,
         {ok, ok, ok},
         ok},
        {"decimals",
         {u"12.5"_s, u"12.05"_s, u"0"_s},
         u"0.55"_s,
         u"24.55"_s,
         u"24.00"_s,
         {ok, ok, ok},
         ok},
    };
    // All rows use the same page, so each also shows that the errors of the row before are
    // replaced and do not linger.
    for (const EntryCase &row : rows) {
        SCOPED_TRACE(row.name);
        enter(row.prices, row.discount);
        EXPECT_EQ(text(u"pathologyBillingSubtotal"_s), u"Subtotal: ₹ "_s + row.subtotal);
        EXPECT_EQ(text(u"pathologyBillingTotal"_s), u"Total due: ₹ "_s + row.total);
        clickSave();
        EXPECT_EQ(priceErrors(), row.priceErrors);
        EXPECT_EQ(discountError(), row.discountError);
        // Worked out from the row's expectations, not from the page, so a dialog that opens
        // despite an expected error is caught by the branch below.
        const bool clean = row.discountError.isEmpty()
            && std::all_of(row.priceErrors.begin(), row.priceErrors.end(),
                           [](const QString &e) { return e.isEmpty(); });
        // The dialog has to be answered before the next row, which types into the page behind it.
        if (clean)
            review();
        else
            EXPECT_EQ(openDialog(), nullptr);
        // Whatever was asked, the entries stay as typed and nothing is sent.
        EXPECT_EQ(priceTexts(), row.prices);
        EXPECT_EQ(part<QLineEdit>(u"pathologyBillingDiscount"_s)->text(), row.discount);
        EXPECT_TRUE(action.sent().isEmpty());
        // No request id is drawn until the operator confirms, so going back to review uses none
        // up.
        EXPECT_EQ(drawn, 0);
    }
}

TEST_F(PathologyBillingScreenTest, AllFreeIssuesABillOfZeroAndShowsIt)
{
    const Value order = orderDocument();
    listOrder(order);
    openOrder();
    enter({u"0"_s, u"0"_s, u"0"_s});
    EXPECT_EQ(text(u"pathologyBillingTotal"_s), u"Total due: ₹ 0.00"_s);
    // Armed before saving is asked, because the write has to happen during the action's call for
    // the page to find the bill afterwards.
    issueOnCall(order);
    clickSave();
    // Waits here, though saveBill() would wait as well, because the dialog's texts are read while
    // it is still open.
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EXPECT_EQ(openDialog()->findChild<QLabel *>(u"pathologyBillingConfirmTitle"_s)->text(),
              u"Save final test bill?"_s);
    EXPECT_EQ(openDialog()->findChild<QLabel *>(u"pathologyBillingConfirmText"_s)->text(),
              u"Review the test prices and discount. This bill will be saved permanently and "
              u"can be reprinted. A saved bill cannot be edited."_s);
    EXPECT_EQ(openDialog()->findChild<QPushButton *>(u"pathologyBillingConfirmReview"_s)->text(),
              u"Review"_s);
    saveBill();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));

    ASSERT_EQ(action.sent().size(), 1);
    const ValueMap &payload = action.sent()[0].payload;
    EXPECT_EQ(action.sent()[0].action, u"issuePathologyBill"_s);
    // The first id drawn by this page, counted from 01.
    EXPECT_EQ(payload[u"requestId"], Value(u"Rq0123456789abcdef01"_s));
    // The discount was left blank and is sent as an explicit zero.
    EXPECT_EQ(payload[u"discountPaise"], Value(qint64(0)));
    for (const Value &item : payload[u"items"].list())
        EXPECT_EQ(item[u"pricePaise"], Value(qint64(0)));
    // The page shows the bill as the server holds it.
    EXPECT_FALSE(shown(u"pathologyBillingEntry"_s));
    EXPECT_EQ(text(u"pathologyBillingSavedTitle"_s), u"Saved bill"_s);
    // The operator typed zeros but the stored document says 750 less 50. Seeing 700 here proves
    // that the page read the bill back and did not repeat its own entries.
    EXPECT_EQ(text(u"pathologyBillingSavedSubtotal"_s), u"Subtotal: ₹ 750.00"_s);
    EXPECT_EQ(text(u"pathologyBillingSavedDiscount"_s), u"Discount: ₹ 50.00"_s);
    EXPECT_EQ(text(u"pathologyBillingSavedTotal"_s), u"Total due: ₹ 700.00"_s);
    QStringList items;
    for (QLabel *price : screen->findChildren<QLabel *>(u"pathologyBillingItemPrice"_s))
        items.append(price->text());
    EXPECT_EQ(items, (QStringList {u"₹ 250.00"_s, u"₹ 0.00"_s, u"₹ 500.00"_s}));
    // Once saved, the likely next step has the focus, as the entry fields are no longer shown.
    EXPECT_EQ(focused(), part(u"pathologyBillingPrint"_s));
    EXPECT_TRUE(part<QPushButton>(u"pathologyBillingBack"_s)->isEnabled());
}

TEST_F(PathologyBillingScreenTest, ASumAboveTenMillionStopsAndExactlyTenMillionIsAsked)
{
    listOrder(orderDocument(testsOf(30)));
    openOrder();
    ASSERT_EQ(prices().size(), 30u);
    // Each price is at its own limit and valid, but thirty of them make 30000000, three times what
    // a bill may total.
    enter(QStringList(30, u"1000000"_s));
    clickSave();
    // No single field is to blame, so the error stands in the page's message and the fields stay
    // unmarked.
    EXPECT_EQ(priceErrors(), QStringList(30, QString()));
    EXPECT_EQ(text(u"pathologyBillingMessage"_s), kSumTooLarge);
    EXPECT_TRUE(shown(u"pathologyBillingMessage"_s));
    EXPECT_EQ(openDialog(), nullptr);

    // Ten times 1000000 is exactly 10000000, and the other twenty tests are free. The limit itself
    // is allowed, so the confirmation opens.
    QStringList tenMillion(10, u"1000000"_s);
    tenMillion += QStringList(20, u"0"_s);
    enter(tenMillion);
    EXPECT_EQ(text(u"pathologyBillingTotal"_s), u"Total due: ₹ 10000000.00"_s);
    clickSave();
    review();
    EXPECT_EQ(priceTexts(), tenMillion);
    EXPECT_TRUE(action.sent().isEmpty());
}

struct FailedIssueCase
{
    const char *name;
    /// Whether the back end wrote the bill before the reply was lost.
    bool issued;
};

class FailedIssueTest : public PathologyBillingScreenTest,
                        public ::testing::WithParamInterface<FailedIssueCase>
{ };

// A reply lost after the back end may have acted: the page locks until a fresh read says
// what holds, and a second attempt from the same page names the same bill.
TEST_P(FailedIssueTest, LocksTheFormUntilARefreshAndRetriesWithTheSameRequestId)
{
    const Value order = orderDocument();
    listOrder(order);
    openOrder();
    enter({u"250"_s, u"0"_s, u"500"_s}, u"50"_s);
    // The failure is set together with the write below: in the issued case the bill is stored by
    // the call and the caller still gets the exception.
    action.failWith(std::make_exception_ptr(SecureApiException(kTimedOut)));
    if (GetParam().issued)
        issueOnCall(order);
    clickSave();
    saveBill();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingRefresh"_s); }));

    // The wording says that the outcome is unknown, not that saving failed, since the page cannot
    // tell the two cases apart at this point.
    EXPECT_EQ(text(u"pathologyBillingMessage"_s), u"Could not confirm the bill: "_s + kTimedOut);
    // Refresh takes the place of saving, so a second request cannot go out before the server has
    // been asked.
    EXPECT_FALSE(shown(u"pathologyBillingSave"_s));
    for (QLineEdit *field : prices())
        EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(part<QLineEdit>(u"pathologyBillingDiscount"_s)->isEnabled());
    EXPECT_EQ(focused(), part(u"pathologyBillingRefresh"_s));

    part<QPushButton>(u"pathologyBillingRefresh"_s)->click();
    settle();
    // With the bill already written, the fresh read finds it and the page shows it. One request
    // was enough and none is repeated.
    if (GetParam().issued) {
        ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));
        EXPECT_FALSE(shown(u"pathologyBillingMessage"_s));
        EXPECT_EQ(action.sent().size(), 1);
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSave"_s); }));
    EXPECT_FALSE(shown(u"pathologyBillingRefresh"_s));
    EXPECT_FALSE(shown(u"pathologyBillingMessage"_s));
    // The read found no bill, so the form opens again with the operator's entries as they were.
    EXPECT_EQ(priceTexts(), (QStringList {u"250"_s, u"0"_s, u"500"_s}));
    EXPECT_TRUE(prices()[0]->isEnabled());

    // Other prices, the same bill: the request id drawn at the first attempt goes again.
    enter({u"300"_s, u"0"_s, u"500"_s}, u"50"_s);
    // Clears the failure, after which the default reply from SetUp() is given.
    action.failWith(nullptr);
    issueOnCall(order);
    clickSave();
    saveBill();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));
    ASSERT_EQ(action.sent().size(), 2);
    // Keeping the id lets both attempts be recognised as one request, should the first have been
    // carried out after all.
    EXPECT_EQ(action.sent()[0].payload[u"requestId"], action.sent()[1].payload[u"requestId"]);
    // Amounts travel in paise: 300 rupees are 30000. The new price goes out even though the id is
    // the old one.
    EXPECT_EQ(action.sent()[1].payload[u"items"].list()[0][u"pricePaise"], Value(qint64(30000)));
    EXPECT_EQ(drawn, 1);
}

INSTANTIATE_TEST_SUITE_P(Lost, FailedIssueTest,
                         ::testing::Values(FailedIssueCase {"issued", true},
                                           FailedIssueCase {"not_issued", false}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(PathologyBillingScreenTest, AFailedLookUpLocksTheFormUntilARefreshFindsTheBill)
{
    const Value order = orderDocument();
    listOrder(order);
    ValueMap broken = pathologyBillDocument(kLabUid, order).map();
    // The document is changed in its version alone, which is enough for the page to fail its
    // check. It must not take this for an order without a bill, or it would offer the form for one
    // that has been billed.
    broken.insert(u"schemaVersion"_s, 2);
    put(PathologyBillSchema::bill(kLabUid, kOrderId), Value(broken));
    openOrder();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingRefresh"_s); }));
    EXPECT_EQ(text(u"pathologyBillingMessage"_s), kCheckFailed);
    EXPECT_FALSE(shown(u"pathologyBillingSave"_s));
    EXPECT_FALSE(prices()[0]->isEnabled());

    // Overwrites the same document with a readable one, so the refresh has something to find.
    storeBill(order);
    part<QPushButton>(u"pathologyBillingRefresh"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));
    EXPECT_TRUE(action.sent().isEmpty());
}

TEST_F(PathologyBillingScreenTest, AnOrderThatHasABillShowsItAndNeverTheForm)
{
    const Value order = orderDocument();
    listOrder(order);
    // Stored before the page opens, so its very first look-up finds the bill.
    storeBill(order);
    openOrder();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));
    EXPECT_FALSE(shown(u"pathologyBillingEntry"_s));
    // The total comes from the stored document; nothing was entered in this test.
    EXPECT_EQ(text(u"pathologyBillingSavedTotal"_s), u"Total due: ₹ 700.00"_s);
    EXPECT_EQ(text(u"pathologyBillingNotPayment"_s),
              u"This is a test bill. It does not confirm payment received."_s);
}

// Opened from the history the bill shows at once; every output reads it again first and
// hands on what the server holds now.
TEST_F(PathologyBillingScreenTest, ABillFromTheHistoryShowsWithoutAReadAndOutputsReadItFirst)
{
    const Value order = orderDocument();
    listOrder(order);
    storeBill(order);
    // Built straight from the document, without the server, so the read counter stays still.
    const PathologyBill bill = PathologyBill::fromMap(pathologyBillDocument(kLabUid, order));
    const int readsBefore = server->reads;
    openBill(bill);
    // The page was given the complete bill and has no reason to ask for it while opening.
    EXPECT_EQ(server->reads, readsBefore);
    EXPECT_TRUE(shown(u"pathologyBillingSaved"_s));
    auto *paper = part<QComboBox>(u"pathologyBillingPaper"_s);
    ASSERT_EQ(paper->count(), 2);
    EXPECT_EQ(paper->itemText(0), u"58 mm थर्मल"_s);
    EXPECT_EQ(paper->itemText(1), u"80 mm थर्मल"_s);
    EXPECT_EQ(paper->currentIndex(), 0);
    EXPECT_EQ(text(u"pathologyBillingPaperCaption"_s), u"Thermal paper"_s);

    // The server's copy now differs from the one on the page: no discount and a total of 75000
    // paise, against 70000. The two amounts are changed together so that the bill still adds up.
    ValueMap changed = pathologyBillDocument(kLabUid, order).map();
    changed.insert(u"discountPaise"_s, qint64(0));
    changed.insert(u"totalPaise"_s, qint64(75000));
    put(PathologyBillSchema::bill(kLabUid, kOrderId), Value(changed));

    part<QPushButton>(u"pathologyBillingPrint"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return outputs->printed.size() == 1; }));
    // One read for the one print; the total below shows that its result, not the page's older
    // copy, went to the printer.
    EXPECT_EQ(server->reads, readsBefore + 1);
    EXPECT_EQ(outputs->printed[0].bill.totalPaise(), 75000);
    EXPECT_EQ(outputs->printed[0].paper, DiagnosticPaper::mm58);
    EXPECT_EQ(outputs->printed[0].context, screen);
    EXPECT_TRUE(outputs->printed[0].currentThen);
    // A click on a disabled button is ignored, so the test waits until the first print has ended
    // before asking for the next.
    ASSERT_TRUE(waitUntil([&] { return part(u"pathologyBillingPrint"_s)->isEnabled(); }));

    paper->setCurrentIndex(1);
    // Setting the index in code does not emit activated(), which QComboBox keeps for a choice made
    // by the user, so the signal is sent by hand.
    Q_EMIT paper->activated(1);
    part<QPushButton>(u"pathologyBillingPrint"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return outputs->printed.size() == 2; }));
    EXPECT_EQ(outputs->printed[1].paper, DiagnosticPaper::mm80);
    ASSERT_TRUE(waitUntil([&] { return part(u"pathologyBillingPdf"_s)->isEnabled(); }));

    part<QPushButton>(u"pathologyBillingPdf"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(screen) != nullptr; }));
    EXPECT_EQ(SnackBar::current(screen)->text(), u"PDF saved: /home/lab/Documents/bill.pdf"_s);
    EXPECT_EQ(outputs->exported.size(), 1u);
    // Two prints and one export, each with a read of its own, make three.
    EXPECT_EQ(server->reads, readsBefore + 3);

    // Set only now, so the first export succeeds and the second fails on the same page.
    outputs->exportFailure = u"No room left on the disk."_s;
    ASSERT_TRUE(waitUntil([&] { return part(u"pathologyBillingPdf"_s)->isEnabled(); }));
    part<QPushButton>(u"pathologyBillingPdf"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingMessage"_s); }));
    EXPECT_EQ(text(u"pathologyBillingMessage"_s),
              u"Could not prepare the bill: No room left on the disk."_s);
    // A failed output does not touch the bill, which stays on the page for another try.
    EXPECT_TRUE(shown(u"pathologyBillingSaved"_s));
}

enum class Change { signOut, otherUser, otherDay, otherClinic, orderGone };

struct ReaderChangeCase
{
    const char *name;
    // What happens to the reader, and below it whether the page was opened with a saved bill or
    // with an order still to be billed.
    Change change;
    bool withBill;
    /// Whether the page stays current.
    bool stays;
};

class ReaderChangeTest : public PathologyBillingScreenTest,
                         public ::testing::WithParamInterface<ReaderChangeCase>
{ };

// Whatever the page shows, a change of account ends it; a saved bill outlives a change of
// day, clinic or list, an unsaved order does not. Nothing is sent or printed after.
TEST_P(ReaderChangeTest, EndsThePageAsItsStateSays)
{
    const ReaderChangeCase &row = GetParam();
    const Value order = orderDocument();
    listOrder(order);
    // The bill case is opened directly, but the order is listed in both cases so that each change
    // acts on the same reader.
    if (row.withBill)
        openBill(PathologyBill::fromMap(pathologyBillDocument(kLabUid, order)));
    else
        openOrder();
    // The change must meet a page that is up and current; otherwise the access page might merely
    // be how it started.
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingForm"_s); }));

    switch (row.change) {
    case Change::signOut:
        script.event(std::nullopt);
        break;
    case Change::otherUser:
        script.event(labUser(u"lab2"_s, kLabPhone));
        break;
    case Change::otherDay:
        // The day before the order's own, so the listed order is no longer among the reader's.
        reader->selectDate(QDate(2025, 3, 3));
        settle();
        break;
    case Change::otherClinic:
        // This clinic is one of the two linked in listOrder().
        reader->selectClinic(u"b2"_s);
        settle();
        break;
    case Change::orderGone:
        // The same day and clinic, but the list is now empty.
        script.ordersAre({});
        break;
    }
    // Checked as a pair: the form or the access page is shown, never both and never neither.
    EXPECT_EQ(shown(u"pathologyBillingForm"_s), row.stays);
    EXPECT_EQ(shown(u"pathologyBillingAccessPage"_s), !row.stays);
    if (!row.stays) {
        EXPECT_EQ(text(u"pathologyBillingAccessChanged"_s), kAccessChanged);
    }
    if (row.change == Change::signOut || row.change == Change::otherUser) {
        // The same account back: the page was opened under the old session and stays stale.
        listOrder(order);
        EXPECT_TRUE(shown(u"pathologyBillingAccessPage"_s));
    }
    EXPECT_TRUE(action.sent().isEmpty());
    EXPECT_TRUE(outputs->printed.empty());
}

// The four account rows end the page with or without a bill. In the other six, `withBill` and
// `stays` are equal, which is the rule under test.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReaderChangeTest,
    ::testing::Values(ReaderChangeCase {"sign_out_order", Change::signOut, false, false},
                      ReaderChangeCase {"sign_out_bill", Change::signOut, true, false},
                      ReaderChangeCase {"other_user_order", Change::otherUser, false, false},
                      ReaderChangeCase {"other_user_bill", Change::otherUser, true, false},
                      ReaderChangeCase {"other_day_order", Change::otherDay, false, false},
                      ReaderChangeCase {"other_day_bill", Change::otherDay, true, true},
                      ReaderChangeCase {"other_clinic_order", Change::otherClinic, false, false},
                      ReaderChangeCase {"other_clinic_bill", Change::otherClinic, true, true},
                      ReaderChangeCase {"order_gone_order", Change::orderGone, false, false},
                      ReaderChangeCase {"order_gone_bill", Change::orderGone, true, true}),
    [](const auto &row) { return std::string(row.param.name); });

// A token refresh of the account that is signed in is no change of account: what the operator
// typed stays and the page stays current.
TEST_F(PathologyBillingScreenTest, ATokenRefreshWhileTypingChangesNothing)
{
    listOrder();
    openOrder();
    // The third price is left blank on purpose, so that typing can go on after the refresh.
    enter({u"250"_s, u"0"_s}, u"10"_s);
    // The number the reader gives to the current account session. Comparing it shows that the
    // event was not taken for a new sign-in, which would have made the page stale.
    const std::uint64_t generation = reader->accountGeneration();
    script.event(labUser(kLabUid, kLabPhone));
    EXPECT_EQ(reader->accountGeneration(), generation);
    EXPECT_TRUE(shown(u"pathologyBillingEntry"_s));
    EXPECT_FALSE(shown(u"pathologyBillingAccessPage"_s));
    EXPECT_EQ(priceTexts(), (QStringList {u"250"_s, u"0"_s, u""_s}));
    EXPECT_EQ(part<QLineEdit>(u"pathologyBillingDiscount"_s)->text(), u"10"_s);
    QTest::keyClicks(prices()[2], u"500"_s);
    // 250 + 0 + 500 less 10 is 740, so the entries from before the event still count.
    EXPECT_EQ(text(u"pathologyBillingTotal"_s), u"Total due: ₹ 740.00"_s);
}

// While a step is under way the page cannot be left by the arrow or the key, and nothing
// that would start a second step can be used.
TEST_F(PathologyBillingScreenTest, WhileBusyThePageCannotBeLeftAndItsControlsRest)
{
    const Value order = orderDocument();
    listOrder(order);
    openOrder();
    enter({u"250"_s, u"0"_s, u"500"_s});
    issueOnCall(order);
    // Keeps the action from answering, which holds the page in its saving state for the checks
    // that follow.
    action.hold();
    clickSave();
    saveBill();
    // The request has reached the action and waits there, so from here on the page is surely busy.
    ASSERT_TRUE(waitUntil([&] { return action.waiting() == 1; }));
    auto *back = part<QPushButton>(u"pathologyBillingBack"_s);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_EQ(part<QPushButton>(u"pathologyBillingSave"_s)->text(), u"Saving…"_s);
    EXPECT_FALSE(part(u"pathologyBillingSave"_s)->isEnabled());
    EXPECT_FALSE(prices()[0]->isEnabled());
    // The price fields are disabled, so the page itself takes the focus and the key press has a
    // receiver.
    screen->setFocus();
    QTest::keySequence(screen, QKeySequence(QKeySequence::Back));
    ASSERT_EQ(navigator->currentPage(), screen);
    // Tried by key and by a direct request, because the navigator can be asked to leave in either
    // way.
    ASSERT_FALSE(navigator->requestPop());
    ASSERT_EQ(navigator->currentPage(), screen);

    action.release();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));
    EXPECT_TRUE(back->isEnabled());

    outputs->hold = true;
    // click() does not move the focus, so it is placed here by hand; the check on its return after
    // the print depends on it.
    part(u"pathologyBillingPrint"_s)->setFocus();
    part<QPushButton>(u"pathologyBillingPrint"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return outputs->waiting.size() == 1; }));
    for (const QString &name : {u"pathologyBillingPrint"_s, u"pathologyBillingPdf"_s,
                                u"pathologyBillingPaper"_s, u"pathologyBillingBack"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(part(name)->isEnabled());
    }
    // Refresh may be hidden or merely disabled; either keeps it from starting a second step.
    EXPECT_FALSE(shown(u"pathologyBillingRefresh"_s)
                 && part(u"pathologyBillingRefresh"_s)->isEnabled());
    // Both buttons are disabled, so these clicks must have no effect: no export is recorded and
    // the page stays.
    part<QPushButton>(u"pathologyBillingPdf"_s)->click();
    back->click();
    settle();
    ASSERT_EQ(navigator->currentPage(), screen);
    EXPECT_TRUE(outputs->exported.empty());

    outputs->release();
    ASSERT_TRUE(waitUntil([&] { return back->isEnabled(); }));
    // The print button lost the focus while it rested and has it back.
    EXPECT_EQ(focused(), part(u"pathologyBillingPrint"_s));
    // The same button that was ignored before now works, and only the page pushed in SetUp()
    // remains.
    back->click();
    EXPECT_EQ(navigator->depth(), 1);
}

// Pictures for a person to look at: the form with its errors, the confirmation, the saved
// bill.
TEST_F(PathologyBillingScreenTest, Screenshots)
{
    // Without a target folder the test is skipped, so ordinary runs produce no pictures.
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    const Value order = orderDocument();
    listOrder(order);
    openOrder();
    // Chosen to show several errors at once: a blank price, one that ends in a point, and a
    // discount that is refused.
    enter({u"250"_s, u""_s, u"12."_s}, u"900"_s);
    clickSave();
    keepScreenshot(navigator.get(), u"pathology_billing_errors"_s);

    enter({u"250"_s, u"0"_s, u"500"_s}, u"50"_s);
    clickSave();
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    keepScreenshot(openDialog(), u"pathology_billing_confirm"_s);
    // Armed while the dialog is open, which is early enough because the action is called only
    // after the confirmation.
    issueOnCall(order);
    saveBill();
    ASSERT_TRUE(waitUntil([&] { return shown(u"pathologyBillingSaved"_s); }));
    keepScreenshot(navigator.get(), u"pathology_billing_saved"_s);
}

} // namespace
} // namespace parvelo::pathology_billing_screen_test
