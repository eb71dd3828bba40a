/*
 * Drives the diagnostic order dialog the way a user would and checks what reaches its caller.
 * Tests open the dialog as a task through the fixture, which hands it load and save callbacks that
 * record their calls. A test then completes or fails the recorded answer and reads the outcome
 * from the task's probe. No answer arrives by itself, so the loading and sending states last as
 * long as a test needs them. Checks that follow an answer have to wait for the dialog to react,
 * and teardown has to end whatever is still pending before the widgets can go.
 */
#include "ui/consultation/diagnostic_order_dialog.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "ui/widgets/forms/busy_button.h"

#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_order_dialog_test {
namespace {

using test::startTask;
using test::typeText;

// Prices are whole paise: 15000 appears in the dialog as ₹150.00.
Value item(const QString &name, qint64 paise)
{
    return ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, paise}};
}

// The clinic's own tests. A name outside this list can still be ordered, but it has no price.
const ValueList kCatalog {item(u"CBC"_s, 15000), item(u"Lipid Profile"_s, 25000)};

/// The two callbacks: every call is kept and answers when the test decides.
struct Callbacks
{
    // One recorded call with its arguments and its pending answer. It is held by shared pointer,
    // so a reference that a test keeps to it survives growth of the list.
    struct Save
    {
        QStringList tests;
        QString instructions;
        ValueList catalog;
        Completion<DiagnosticReferral> answer;
    };
    // In call order, so back() is the newest load. The stored copy and the one the coroutine
    // awaits act as one: completing the copy resumes the load.
    std::vector<Completion<ValueList>> loads;
    std::vector<std::shared_ptr<Save>> saves;

    // The returned function captures this object's address, so the object must stay in place for
    // as long as a dialog can still call it.
    DiagnosticCatalogLoad load()
    {
        return [this]() -> QCoro::Task<ValueList> {
            Completion<ValueList> answer;
            loads.push_back(answer);
            const std::optional<ValueList> list = co_await answer;
            // An answer that ends without a value counts as an empty catalogue, while a failure is
            // thrown by the await above and reaches the dialog.
            co_return list.value_or(ValueList {});
        };
    }

    DiagnosticOrderSave save()
    {
        return [this](QStringList tests, QString instructions,
                      ValueList catalog) -> QCoro::Task<DiagnosticReferral> {
            auto call = std::make_shared<Save>();
            call->tests = std::move(tests);
            call->instructions = std::move(instructions);
            call->catalog = std::move(catalog);
            // Recorded before the await, so a test can read the arguments while the answer is
            // still open.
            saves.push_back(call);
            const Completion<DiagnosticReferral> answer = call->answer;
            const std::optional<DiagnosticReferral> referral = co_await answer;
            // Unlike the load, an empty answer has no substitute here: value() throws
            // std::bad_optional_access.
            co_return referral.value();
        };
    }

    // Fails the stored calls whether or not a test has answered them, so it relies on a late
    // failure leaving an earlier answer alone. Without it a dialog in the middle of a send would
    // go on waiting during teardown.
    void endAll()
    {
        for (Completion<ValueList> &load : loads)
            load.fail(std::make_exception_ptr(std::runtime_error("test over")));
        for (const auto &save : saves)
            save->answer.fail(std::make_exception_ptr(std::runtime_error("test over")));
    }
};

DiagnosticReferral referral()
{
    return DiagnosticReferral::fromMap(test::diagnosticReferralDocument());
}

// Through the focused window, as a keyboard types: an open suggestion list gets the key first.
void pressKey(Qt::Key key)
{
    QWindow *window = QGuiApplication::focusWindow();
    // Offscreen, a window made active by the test is not the platform's focus window.
    if (!window && QApplication::activeWindow())
        window = QApplication::activeWindow()->windowHandle();
    // A failed assert leaves only this helper; the calling test runs on.
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, key);
}

// Owns the parent window, the callbacks and the probe of the dialog opened last. A test may finish
// with a dialog open or a send running, since teardown winds both down.
class DiagnosticOrderDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen = std::make_unique<QWidget>();
        screen->resize(1000, 760);
        screen->show();
    }

    void TearDown() override
    {
        // Sends still waiting fail, and then the dialogs can be cancelled.
        callbacks.endAll();
        // A test may have destroyed the window itself, and its dialogs with it.
        if (screen) {
            // Looked up afresh at each call, since a dialog can be deleted while the wait runs its
            // events.
            const auto dialogs = [&] { return screen->findChildren<DiagnosticOrderDialog *>(); };
            // A dialog that is saving ignores Escape and close, so the rejecting below waits until
            // the failed sends have been noticed.
            EXPECT_TRUE(waitUntil([&] {
                const auto open = dialogs();
                return std::none_of(open.begin(), open.end(),
                                    [](const DiagnosticOrderDialog *d) { return d->saving(); });
            }));
            for (auto *open : dialogs())
                open->reject();
        }
        // Unset when a test opened nothing, as when the screenshots are skipped.
        if (probe) {
            EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
        }
        screen.reset();
        flushDeferredDeletes();
    }

    /// Opens the dialog; the catalogue load stays pending.
    DiagnosticOrderDialog *open(const QString &name = u"Ravi Kumar"_s)
    {
        // The 1 is the token number shown in the titles. An earlier dialog has to be closed and
        // deleted before this call, because findChild could otherwise return the old one.
        probe = startTask(
            showDiagnosticOrderDialog(screen.get(), 1, name, callbacks.load(), callbacks.save()));
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a
        // timeout the caller may get null and has to check for it.
        EXPECT_TRUE(waitUntil([&] {
            dialog = screen->findChild<DiagnosticOrderDialog *>();
            return dialog && dialog->isVisible() && !callbacks.loads.empty();
        }));
        return dialog;
    }

    /// Opens the dialog with the catalogue loaded and the test field focused.
    DiagnosticOrderDialog *openLoaded(const ValueList &catalog = kCatalog)
    {
        if (!open())
            return nullptr;
        // back() is the load of the dialog just opened, also when the test opened another one
        // before.
        callbacks.loads.back().complete(catalog);
        EXPECT_TRUE(waitUntil([&] { return !dialog->loading(); }));
        // hasFocus() is true only inside the active window, so the wait below would time out
        // without this.
        dialog->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return dialog->testField()->hasFocus(); }));
        return dialog;
    }

    // Sets the text in one step instead of typing it. click() does nothing on a disabled button,
    // so this has no effect while a send is running.
    void add(const QString &text)
    {
        dialog->testField()->setText(text);
        dialog->addButton()->click();
    }

    // Gives an empty string for a hidden line, so empty means no message. isVisibleTo() asks about
    // the line relative to the dialog and does not depend on the dialog itself being on screen.
    QString errorShown() const
    {
        auto *line = dialog->findChild<QLabel *>(u"diagnosticOrderError"_s);
        return line->isVisibleTo(dialog) ? line->text() : QString();
    }

    bool reloadShown() const { return dialog->reloadButton()->isVisibleTo(dialog); }

    // The price texts in the order of the listed tests. It relies on findChildren() returning the
    // labels in the order their rows were added.
    QStringList priceLines() const
    {
        QStringList lines;
        for (auto *label : dialog->findChildren<QLabel *>(u"diagnosticOrderTestPrice"_s)) {
            if (label->isVisibleTo(dialog))
                lines.append(label->text());
        }
        return lines;
    }

    // Empty both for a hidden line and for one without text.
    QString summaryShown() const
    {
        auto *summary = dialog->findChild<QLabel *>(u"diagnosticOrderSummary"_s);
        return summary->isVisibleTo(dialog) ? summary->text() : QString();
    }

    std::unique_ptr<QWidget> screen;
    Callbacks callbacks;
    // Owned by its parent window. It dangles once the dialog has been closed and deleted, until
    // the next open() sets it again.
    DiagnosticOrderDialog *dialog = nullptr;
    // The dialog's task. Its result is nullopt after a cancel or when the dialog was destroyed,
    // and the referral after a successful send.
    std::shared_ptr<TaskProbe<std::optional<DiagnosticReferral>>> probe;
};

// Goes through the same opening with and without a name. Both rounds end with a cancel, which
// gives nullopt and saves nothing.
TEST_F(DiagnosticOrderDialogTest, ShowsTheTokenAndNameAndLoadsBeforeTheFormShows)
{
    struct Case
    {
        const char *name;
        QString customerName;
    };
    const Case cases[] = {{"a named token", u"Ravi Kumar"_s}, {"a token without a name", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(c.customerName));
        EXPECT_EQ(dialog->windowTitle(), u"टेस्ट लिखें • टोकन 1"_s);
        EXPECT_EQ(dialog->findChild<QLabel *>(u"diagnosticOrderTitle"_s)->text(),
                  u"टेस्ट लिखें • टोकन 1"_s);
        EXPECT_EQ(dialog->findChild<QLabel *>(u"diagnosticOrderPatientName"_s)->text(),
                  c.customerName);
        // While the catalogue loads the bar stands in for the form, and nothing can be sent.
        EXPECT_TRUE(dialog->loading());
        EXPECT_TRUE(dialog->findChild<QProgressBar *>(u"diagnosticOrderLoading"_s)->isVisible());
        EXPECT_FALSE(dialog->testField()->isVisible());
        EXPECT_FALSE(dialog->instructionsField()->isVisible());
        EXPECT_FALSE(dialog->sendButton()->isEnabled());
        EXPECT_FALSE(reloadShown());
        // Taken after this round's load has started, so the same number after closing shows that
        // the dialog did not load again.
        const std::size_t loads = callbacks.loads.size();

        callbacks.loads.back().complete(kCatalog);
        ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
        EXPECT_TRUE(dialog->catalogLoaded());
        EXPECT_TRUE(dialog->testField()->isVisible());
        EXPECT_EQ(dialog->catalog(), kCatalog);
        // Nothing chosen yet: no summary, and still nothing to send.
        EXPECT_EQ(summaryShown(), QString());
        EXPECT_FALSE(dialog->sendButton()->isEnabled());
        dialog->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return dialog->testField()->hasFocus(); }))
            << "the first field takes the keyboard once it shows";

        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        EXPECT_EQ(probe->result(), std::nullopt);
        // The closed dialog has to be deleted before the next round, or open() could find it
        // instead of the new one.
        flushDeferredDeletes();
        EXPECT_EQ(callbacks.loads.size(), loads) << "one load a dialog";
    }
    EXPECT_TRUE(callbacks.saves.empty());
}

// The cases build on each other in one dialog: the list in a row is the state after that add,
// including what earlier rows added. A refused name stays in the field for correction, an accepted
// one empties it.
TEST_F(DiagnosticOrderDialogTest, AddingFollowsTheRulesAndTheFieldKeepsARefusedName)
{
    ASSERT_TRUE(openLoaded());
    // The syllable is a consonant plus a vowel sign, two UTF-16 units. So 76 of them count as 152
    // against the limit of 150, although a reader sees only 76 characters.
    QString syllables;
    for (int i = 0; i < 76; ++i)
        syllables += u"कि"_s;
    // One message covers both limits, the number of tests and the length of a name.
    const QString tooMany = u"एक पर्चे में अधिकतम 30 टेस्ट और हर नाम में 150 अक्षर रखें।"_s;
    struct Case
    {
        const char *name;
        QString typed;
        QStringList tests; // after the add
        QString error;
    };
    const std::vector<Case> cases = {
        {"blank does nothing", u"   "_s, {}, {}},
        {"a clinic test, trimmed", u"  cbc "_s, {u"cbc"_s}, {}},
        {"the same in other letters", u"CBC"_s, {u"cbc"_s}, u"यह टेस्ट पहले से जोड़ा गया है।"_s},
        {"an outside test clears the message",
         u"X-Ray Chest (PA View)"_s,
         {u"cbc"_s, u"X-Ray Chest (PA View)"_s},
         {}},
        {"76 syllables on screen are 152 units",
         syllables,
         {u"cbc"_s, u"X-Ray Chest (PA View)"_s},
         tooMany},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        add(c.typed);
        EXPECT_EQ(dialog->tests(), c.tests);
        EXPECT_EQ(errorShown(), c.error);
        // Any message comes with the reload button.
        EXPECT_EQ(reloadShown(), !c.error.isEmpty());
        // Blank input raises no message but is not an add either, so its spaces stay in the field.
        const bool added = !c.typed.trimmed().isEmpty() && c.error.isEmpty();
        EXPECT_EQ(dialog->testField()->text(), added ? QString() : c.typed);
    }
    // Letter case is ignored, so cbc gets the price of the catalogue's CBC. The X-ray is not in
    // the catalogue and stays out of the bill.
    EXPECT_EQ(priceLines(),
              (QStringList {u"क्लिनिक में • ₹150.00"_s, u"बाहर करवाएँ • बिल में शामिल नहीं"_s}));
    EXPECT_EQ(summaryShown(), u"क्लिनिक के 1 टेस्ट • बिल ₹150.00"_s);

    // Up to 30 tests, and a 31st is refused.
    dialog->testField()->clear();
    // Two tests are listed already, so the 28 names from Test 3 to Test 30 fill the list to
    // exactly 30.
    for (int i = 3; i <= 30; ++i)
        add(u"Test "_s + QString::number(i));
    EXPECT_EQ(dialog->tests().size(), 30);
    EXPECT_EQ(errorShown(), QString());
    // This name is neither blank, too long nor already listed, so only the count can refuse it.
    add(u"Lipid Profile"_s);
    EXPECT_EQ(dialog->tests().size(), 30);
    EXPECT_EQ(errorShown(), tooMany);
    EXPECT_EQ(dialog->testField()->text(), u"Lipid Profile"_s);

    // Removing a test takes its row and its price out of the bill.
    auto *remove = dialog->findChildren<QPushButton *>(u"diagnosticOrderRemoveTest"_s).front();
    EXPECT_EQ(remove->toolTip(), u"टेस्ट हटाएँ"_s);
    // The first row is cbc, the only clinic test in the list. Without it the summary falls to 0
    // tests and ₹0.00, while 29 outside tests remain.
    remove->click();
    EXPECT_EQ(dialog->tests().size(), 29);
    EXPECT_EQ(dialog->tests().front(), u"X-Ray Chest (PA View)"_s);
    // Lets a removed row be deleted, so that its label cannot be counted with the 29 that are
    // left.
    flushDeferredDeletes();
    EXPECT_EQ(priceLines().size(), 29);
    EXPECT_EQ(summaryShown(), u"क्लिनिक के 0 टेस्ट • बिल ₹0.00"_s);
}

// Uses key events instead of add(), because the list opens on typing and takes keys before the
// field does. The catalogue holds only cbc; the second suggestion has no price, as it is not one
// of the clinic's tests.
TEST_F(DiagnosticOrderDialogTest, SuggestionsComeFromTheCatalogueFirstAndOneIsChosenByKeys)
{
    ASSERT_TRUE(openLoaded({item(u"cbc"_s, 15000)}));
    typeText(dialog->testField(), u"cbc"_s);
    QAbstractItemView *list = dialog->completer()->popup();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    EXPECT_EQ(dialog->suggestions(),
              (std::vector<DiagnosticTestSuggestion> {
                  {u"cbc"_s, 15000}, {u"CBC (Complete Blood Count)"_s, std::nullopt}}));
    // Qt::UserRole + 1 carries the text that tells a clinic test with its price from an outside
    // one.
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::UserRole + 1).toString(),
              u"क्लिनिक में • ₹150.00"_s);
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::UserRole + 1).toString(), u"बाहर करवाने का टेस्ट"_s);

    // A highlighted suggestion wins over the typed text, and Enter never sends.
    pressKey(Qt::Key_Down);
    // The first Down highlights row 0, so this one reaches row 1, the outside test expected below.
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog->tests(), QStringList {u"CBC (Complete Blood Count)"_s});
    EXPECT_EQ(dialog->testField()->text(), QString());
    EXPECT_TRUE(dialog->testField()->hasFocus());

    // Without a highlighted row, Enter adds the typed text; with a test chosen it still only
    // adds.
    typeText(dialog->testField(), u"Vitamin K"_s);
    pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog->tests(), (QStringList {u"CBC (Complete Blood Count)"_s, u"Vitamin K"_s}));
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
    // The field is empty and two tests are chosen, so a default send button would fire at this
    // key.
    pressKey(Qt::Key_Return);
    settle();
    EXPECT_TRUE(callbacks.saves.empty());
    EXPECT_TRUE(dialog->isVisible());

    // A chosen test is not suggested again; the suggestions still open for the rest.
    typeText(dialog->testField(), u"CBC"_s);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    // Only cbc is left, because the longer name is still in the order.
    EXPECT_EQ(dialog->suggestions(), (std::vector<DiagnosticTestSuggestion> {{u"cbc"_s, 15000}}));

    // Escape closes the list first, then the dialog.
    pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !list->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible());
    // Goes to the field directly, since the list that took the last key is closed.
    QTest::keyClick(dialog->testField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result(), std::nullopt);
}

// Walks one dialog through the states that decide canSend(): loading, failed, loading again,
// loaded with and without tests, and sending. The order of the steps matters, as each part starts
// from the tests and texts the one before left.
TEST_F(DiagnosticOrderDialogTest, TheSendButtonNeedsALoadedCatalogueATestAndNoWorkRunning)
{
    ASSERT_TRUE(open());
    EXPECT_FALSE(dialog->canSend()) << "loading";
    // The text of this StateError must not appear: a failed load has a fixed message, whereas a
    // failed send shows a StateError's own text.
    callbacks.loads.back().fail(std::make_exception_ptr(StateError(u"Not the owner."_s)));
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));

    // A failed load: one text whatever failed, and the form stays usable with every test
    // counted as outside.
    const QString loadFailed = u"क्लिनिक की टेस्ट सूची लोड नहीं हुई। कनेक्शन जाँचकर फिर प्रयास करें।"_s;
    EXPECT_EQ(errorShown(), loadFailed);
    EXPECT_TRUE(reloadShown());
    EXPECT_TRUE(dialog->testField()->isVisible());
    add(u"CBC"_s);
    EXPECT_EQ(dialog->tests(), QStringList {u"CBC"_s});
    // Without a catalogue even CBC counts as an outside test. It gets its price after the reload
    // below.
    EXPECT_EQ(priceLines(), QStringList {u"बाहर करवाएँ • बिल में शामिल नहीं"_s});
    // The add leaves the load's text in place: it is what keeps sending off.
    EXPECT_EQ(errorShown(), loadFailed);
    EXPECT_FALSE(dialog->canSend()) << "the load failed";
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    dialog->sendButton()->click();
    settle();
    EXPECT_TRUE(callbacks.saves.empty());

    // A reload keeps the chosen tests, the typed text and the instructions, and prices the
    // tests from the new list.
    dialog->testField()->setText(u"Lipid"_s);
    dialog->instructionsField()->setPlainText(u"Fasting sample"_s);
    dialog->reloadButton()->click();
    // Checked without a wait: the dialog calls the load callback within the click.
    ASSERT_EQ(callbacks.loads.size(), 2U);
    EXPECT_TRUE(dialog->loading());
    EXPECT_FALSE(dialog->testField()->isVisible());
    EXPECT_EQ(errorShown(), QString());
    EXPECT_FALSE(dialog->canSend()) << "loading again";
    callbacks.loads.back().complete(kCatalog);
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->tests(), QStringList {u"CBC"_s});
    EXPECT_EQ(dialog->testField()->text(), u"Lipid"_s);
    EXPECT_EQ(dialog->instructionsField()->toPlainText(), u"Fasting sample"_s);
    EXPECT_EQ(priceLines(), QStringList {u"क्लिनिक में • ₹150.00"_s});
    EXPECT_EQ(errorShown(), QString());
    EXPECT_TRUE(dialog->canSend());
    EXPECT_TRUE(dialog->sendButton()->isEnabled());

    // No tests, nothing to send.
    dialog->findChild<QPushButton *>(u"diagnosticOrderRemoveTest"_s)->click();
    EXPECT_FALSE(dialog->canSend()) << "no tests";
    add(u"CBC"_s);
    dialog->testField()->clear();
    EXPECT_TRUE(dialog->canSend());

    // Once the catalogue is in, a successful add clears any message.
    add(u"cbc"_s);
    EXPECT_EQ(errorShown(), u"यह टेस्ट पहले से जोड़ा गया है।"_s);
    EXPECT_TRUE(reloadShown());
    dialog->testField()->clear();
    add(u"ESR"_s);
    EXPECT_EQ(errorShown(), QString());

    // Sending: everything is off until the answer.
    flushDeferredDeletes();
    dialog->sendButton()->click();
    // This send is not answered by the test; teardown fails it.
    ASSERT_EQ(callbacks.saves.size(), 1U);
    EXPECT_FALSE(dialog->canSend()) << "sending";
    EXPECT_TRUE(dialog->sendButton()->isBusy());
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    EXPECT_FALSE(dialog->testField()->isEnabled());
    EXPECT_FALSE(dialog->addButton()->isEnabled());
    EXPECT_FALSE(dialog->instructionsField()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    // The row removed earlier was deleted by the flush before the send, so only the buttons of
    // listed tests are found.
    for (auto *remove : dialog->findChildren<QPushButton *>(u"diagnosticOrderRemoveTest"_s))
        EXPECT_FALSE(remove->isEnabled());
}

// A send would silently leave out a name that is typed but not added, so the dialog refuses it,
// keeps the text and tells the user what to do.
TEST_F(DiagnosticOrderDialogTest, TypedButNotAddedTextBlocksSending)
{
    ASSERT_TRUE(openLoaded());
    add(u"CBC"_s);
    dialog->testField()->setText(u"Lipid"_s);
    dialog->sendButton()->click();
    settle();
    EXPECT_TRUE(callbacks.saves.empty());
    EXPECT_EQ(errorShown(), u"लिखे हुए टेस्ट को पहले “जोड़ें” दबाकर सूची में जोड़ें।"_s);
    EXPECT_EQ(dialog->testField()->text(), u"Lipid"_s);
    // Spaces alone are not a typed test.
    dialog->testField()->setText(u"   "_s);
    dialog->sendButton()->click();
    EXPECT_EQ(callbacks.saves.size(), 1U);
}

// Names go out as typed and in the order they were added: lipid profile keeps its small letters
// although the catalogue writes it with capitals.
TEST_F(DiagnosticOrderDialogTest, SendingHandsOverTheOrderAsChosenAndClosesWithTheReferral)
{
    ASSERT_TRUE(openLoaded());
    for (const QString &name : {u"lipid profile"_s, u"X-Ray KUB"_s, u"CBC"_s})
        add(name);
    dialog->instructionsField()->setPlainText(u"  खाली पेट\nFasting 10 hours  \n"_s);
    dialog->sendButton()->click();
    ASSERT_EQ(callbacks.saves.size(), 1U);
    const auto &save = *callbacks.saves.front();
    EXPECT_EQ(save.tests, (QStringList {u"lipid profile"_s, u"X-Ray KUB"_s, u"CBC"_s}));
    // Only the outer spaces and the last line break are trimmed; the break between the two lines
    // stays.
    EXPECT_EQ(save.instructions, u"खाली पेट\nFasting 10 hours"_s);
    EXPECT_EQ(save.catalog, kCatalog);
    EXPECT_EQ(dialog->sendButton()->busyText()->text(), u"पर्चा भेज रहे हैं…"_s);
    EXPECT_TRUE(dialog->sendButton()->busyText()->isVisible());
    test::keepScreenshot(dialog, u"order_sending"_s);

    // Neither Escape nor the window's close button ends a running send, nor does a second
    // press send again.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    dialog->sendButton()->click();
    settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(callbacks.saves.size(), 1U);

    // The answer is what closes the dialog, and its task then hands back the referral.
    callbacks.saves.front()->answer.complete(referral());
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    ASSERT_TRUE(probe->result().has_value());
    EXPECT_EQ(probe->result()->orderId(), u"b1_2025-03-04_7_1"_s);
}

// One dialog takes the failures in turn, so each round after the first also shows that the order
// can be sent again. A StateError's own text is shown, while the other errors get the general
// message.
TEST_F(DiagnosticOrderDialogTest, AFailedSendShowsItsTextAndKeepsTheOrder)
{
    const QString general = u"टेस्ट पर्चा सेव नहीं हुआ। सूची सुरक्षित है; कनेक्शन जाँचकर फिर प्रयास करें।"_s;
    struct Case
    {
        const char *name;
        std::exception_ptr failure;
        QString shown;
    };
    const Case cases[] = {
        {"a state error",
         std::make_exception_ptr(
             StateError(u"The queue is changing. Wait a moment and try again."_s)),
         u"The queue is changing. Wait a moment and try again."_s},
        {"an argument error",
         std::make_exception_ptr(ArgumentError(u"Choose between 1 and 30 tests."_s)), general},
        {"a lost connection", std::make_exception_ptr(std::runtime_error("socket closed")),
         general},
    };
    ASSERT_TRUE(openLoaded());
    add(u"CBC"_s);
    add(u"Urine R/M"_s);
    dialog->instructionsField()->setPlainText(u"Morning sample"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = callbacks.saves.size();
        dialog->sendButton()->click();
        ASSERT_EQ(callbacks.saves.size(), before + 1);
        // back() is the call just made; those of earlier rounds have failed already.
        callbacks.saves.back()->answer.fail(c.failure);
        ASSERT_TRUE(waitUntil([&] { return !dialog->saving(); }));
        EXPECT_EQ(errorShown(), c.shown);
        EXPECT_TRUE(reloadShown());
        EXPECT_EQ(dialog->tests(), (QStringList {u"CBC"_s, u"Urine R/M"_s}));
        EXPECT_EQ(dialog->instructionsField()->toPlainText(), u"Morning sample"_s);
        EXPECT_TRUE(dialog->sendButton()->isEnabled());
        EXPECT_FALSE(dialog->sendButton()->isBusy());
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    }
    // The task is still running, because a failed send does not close the dialog.
    EXPECT_FALSE(probe->done());
}

// The answers arrive when the dialog no longer exists. Little can be asserted after them: the
// point is that the resumed code does not reach into the deleted dialog.
TEST_F(DiagnosticOrderDialogTest, ALoadOrSendEndingAfterTheDialogWentTouchesNothing)
{
    // A load that answers after Cancel.
    ASSERT_TRUE(open());
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    flushDeferredDeletes();
    EXPECT_EQ(screen->findChild<DiagnosticOrderDialog *>(), nullptr);
    callbacks.loads.back().complete(kCatalog);
    settle();

    // A send that answers after the console and its dialog were closed.
    ASSERT_TRUE(openLoaded());
    add(u"CBC"_s);
    dialog->sendButton()->click();
    ASSERT_EQ(callbacks.saves.size(), 1U);
    // Destroys the dialog in the middle of a send, and its task still has to end, with nullopt.
    // From here on the dialog pointer dangles and teardown finds no window.
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result(), std::nullopt);
    callbacks.saves.front()->answer.complete(referral());
    settle();
    flushDeferredDeletes();
}

// The limit is 1000 UTF-16 units. Starting from 999, the one-unit ब just fits and the next letter
// does not.
TEST_F(DiagnosticOrderDialogTest, InstructionsRefuseTheEditPastTheirLimit)
{
    ASSERT_TRUE(openLoaded());
    QPlainTextEdit *instructions = dialog->instructionsField();
    instructions->setPlainText(QString(999, u'a'));
    instructions->setFocus();
    ASSERT_TRUE(waitUntil([&] { return instructions->hasFocus(); }));
    // setPlainText() leaves the cursor at the start, and the typed letters have to land at the end
    // for the comparison below.
    instructions->moveCursor(QTextCursor::End);
    typeText(instructions, u"ब"_s);
    EXPECT_EQ(instructions->toPlainText().size(), 1000);
    typeText(instructions, u"c"_s);
    EXPECT_EQ(instructions->toPlainText(), QString(999, u'a') + u"ब"_s)
        << "the 1,001st unit is refused";
    // A paste that would go past the limit is refused as a whole.
    instructions->setPlainText(QString(990, u'a'));
    instructions->moveCursor(QTextCursor::End);
    // 990 + 11 is 1001, one too many. The text stays at 990 and is not filled up to 1000.
    instructions->insertPlainText(QString(11, u'b'));
    EXPECT_EQ(instructions->toPlainText(), QString(990, u'a'));
}

// Lets the form grow and checks at each step that both buttons lie wholly between the scroll area
// and the dialog's lower edge.
TEST_F(DiagnosticOrderDialogTest, TheButtonsStayBelowTheFormAsItGrows)
{
    ASSERT_TRUE(openLoaded());
    auto *scroll = dialog->findChild<QWidget *>(u"diagnosticOrderScroll"_s);
    ASSERT_TRUE(scroll);
    const auto clear = [&] {
        // Qt lays widgets out again through posted events, so geometry read straight after a
        // change could still be the old one.
        settle();
        // Geometry is relative to the parent, so the comparison holds as long as the scroll area
        // and both buttons sit directly in the dialog.
        const int formBottom = scroll->geometry().bottom();
        // The cast gives both entries the same type, which the braced list needs.
        for (QPushButton *button :
             {dialog->cancelButton(), static_cast<QPushButton *>(dialog->sendButton())}) {
            if (button->geometry().top() <= formBottom)
                return false;
            // bottom() is the last pixel row inside the button: in a dialog 500 high, 499 still
            // fits and 500 is outside.
            if (button->geometry().bottom() >= dialog->height())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(clear()) << "an empty order";
    add(u"CBC"_s);
    add(u"X-Ray Chest (PA View)"_s);
    EXPECT_TRUE(clear()) << "two tests";
    dialog->instructionsField()->setPlainText(u"खाली पेट आएँ।\nFasting 10 hours.\nWater only."_s);
    EXPECT_TRUE(clear()) << "instructions of three lines";
}

// Also checks the size of the suggestion list, so that check runs only when pictures are taken.
TEST_F(DiagnosticOrderDialogTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    ASSERT_TRUE(openLoaded());
    add(u"CBC"_s);
    add(u"X-Ray Chest (PA View)"_s);
    dialog->instructionsField()->setPlainText(u"खाली पेट आएँ। Fasting 10 hours."_s);
    test::keepScreenshot(dialog, u"order_two_tests"_s);

    typeText(dialog->testField(), u"usg"_s);
    QAbstractItemView *list = dialog->completer()->popup();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    EXPECT_LE(list->height(), 240);
    EXPECT_EQ(list->width(), 560 - 80);
    settle();
    // The list is a window of its own: drawn over the dialog where it shows.
    QPixmap picture = dialog->grab();
    // The list's top left corner in the dialog's own coordinates, which are also those of the
    // picture.
    const QPoint at = dialog->mapFromGlobal(list->mapToGlobal(QPoint(0, 0)));
    {
        // The block ends the painter before the pixmap is saved.
        QPainter painter(&picture);
        painter.drawPixmap(at, list->grab());
    }
    picture.save(qEnvironmentVariable("PARVELO_SCREENSHOT_DIR") + u"/order_usg_suggestions.png"_s);
    list->hide();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    flushDeferredDeletes();

    // The flush has deleted the first dialog, so this finds the new one, whose load fails for the
    // last picture.
    ASSERT_TRUE(open());
    callbacks.loads.back().fail(std::make_exception_ptr(std::runtime_error("offline")));
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    test::keepScreenshot(dialog, u"order_load_failed"_s);
}

} // namespace
} // namespace parvelo::diagnostic_order_dialog_test
