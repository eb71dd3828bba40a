// The doctor's test order as a new owner meets it, over the program's own wiring and the real
// local back end: a price saved in the clinic's test list, the order from the console's
// current patient, the queue moving on, and the two ways another desk can overtake the form.

#include "models/diagnostics/diagnostic_paths.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "services/diagnostics/diagnostic_catalog_service.h"
#include "services/queue/queue_transition_service.h"
#include "support/drivers/shown_widgets.h"
#include "support/drivers/typing.h"
#include "support/fixtures/console_fixture.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/widgets/forms/busy_button.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_order_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString cbc = u"CBC (Complete Blood Count)"_s;
const QString xray = u"X-Ray Chest (PA View)"_s;
const QString kSent = u"मरीज टेस्ट के लिए भेजा गया। पर्चा टेस्ट काउंटर पर उपलब्ध है।"_s;

// Works the doctor's side through the console's own widgets, while the other desk, the second
// device and the checks on stored data go through otherCounter.
class DiagnosticOrderFlowTest : public ConsoleFixture
{
protected:
    void TearDown() override
    {
        // A failed assertion can end the test with an order dialog still open, so it is rejected
        // before the base fixture takes the console down. A dialog in the middle of a save is left
        // alone.
        for (DiagnosticOrderDialog *dialog : orderDialogs()) {
            if (!dialog->saving())
                dialog->reject();
        }
        ConsoleFixture::TearDown();
    }

    /// What the owner does first: the clinic's own CBC at ₹150 in "टेस्ट / कीमतें".
    void savePriceOnTheHome()
    {
        // The home page can be there before its grid or its tiles, so the wait ends only when the
        // tile with this text is visible and can be clicked.
        ASSERT_TRUE(waitUntil([&] {
            BusinessHome *page = home();
            auto *grid = page ? page->findChild<DashboardMenuGrid *>() : nullptr;
            if (!grid)
                return false;
            for (QAbstractButton *tile : grid->tiles()) {
                if (tile->text() == u"टेस्ट / कीमतें"_s && tile->isVisible())
                    return true;
            }
            return false;
        }));
        // A fatal failure inside a helper returns from that helper only; this wrapper makes it end
        // the caller too.
        ASSERT_NO_FATAL_FAILURE(clickTile(u"टेस्ट / कीमतें"_s));
        DiagnosticSettingsScreen *settings = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            settings = qobject_cast<DiagnosticSettingsScreen *>(shownPage());
            return settings && !settings->loading() && !settings->busy();
        }));
        settings->findChild<QLineEdit *>(u"diagnosticTestName"_s)->setText(cbc);
        settings->findChild<QLineEdit *>(u"diagnosticTestPrice"_s)->setText(u"150"_s);
        settings->findChild<QPushButton *>(u"diagnosticTestSave"_s)->click();
        // Not being busy could also be true before the save has begun. The single item is what
        // shows that it went through, which counts on the list starting empty.
        ASSERT_TRUE(waitUntil([&] { return !settings->busy() && settings->items().size() == 1; }));
        settings->findChild<QPushButton *>(u"diagnosticSettingsBack"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
    }

    // Includes dialogs that are closed but not yet deleted. It is empty when there is no console,
    // so TearDown can call it after a failed setup.
    QList<DiagnosticOrderDialog *> orderDialogs() const
    {
        return console ? console->findChildren<DiagnosticOrderDialog *>()
                       : QList<DiagnosticOrderDialog *>();
    }

    /// The one order dialog shown now; a closed one may wait for its deletion.
    DiagnosticOrderDialog *shownDialog() const { return onlyShown<DiagnosticOrderDialog>(console); }

    // The name on the current token card, or an empty string while the card is hidden. Visibility
    // is asked relative to the console, so a console that is itself off screen does not make the
    // card count as hidden.
    QString served() const
    {
        CurrentTokenCard *card = console->currentTokenCard();
        return card->isVisibleTo(console) ? card->findChild<QLabel *>(u"currentTokenName"_s)->text()
                                          : QString();
    }

    QPushButton *cardButton(TokenAction action) const
    {
        return console->currentTokenCard()->button(action);
    }

    /// Presses the card's test order and waits for the dialog with its catalogue.
    DiagnosticOrderDialog *openOrder()
    {
        QPushButton *order = cardButton(TokenAction::testOrder);
        // EXPECT is used because ASSERT cannot return from a function that has a result. After a
        // timeout the pointer may be null, so callers assert it before use.
        EXPECT_TRUE(waitUntil([&] { return order->isVisible() && order->isEnabled(); }));
        order->click();
        DiagnosticOrderDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                dialog = shownDialog();
                return dialog && !dialog->loading();
            },
            std::chrono::seconds(20)));
        return dialog;
    }

    // setText does not count as typing, so the completer offers nothing here and the name is added
    // by the button. The suggestions are covered by typeText in step 3.
    static void add(DiagnosticOrderDialog *dialog, const QString &name)
    {
        dialog->testField()->setText(name);
        dialog->addButton()->click();
    }

    /// The price lines of the chosen tests, in order.
    static QStringList priceLines(DiagnosticOrderDialog *dialog)
    {
        QStringList lines;
        for (QLabel *line : dialog->findChildren<QLabel *>(u"diagnosticOrderTestPrice"_s))
            lines << line->text();
        return lines;
    }

    static QString summary(DiagnosticOrderDialog *dialog)
    {
        return dialog->findChild<QLabel *>(u"diagnosticOrderSummary"_s)->text();
    }

    // Source::Server asks the back end itself, so a check cannot be satisfied by a locally cached
    // copy.
    Value stored(const QString &path) const
    {
        return runTask(otherCounter->doc(path).get(Source::Server)).data();
    }

    // Gives -1 when the field is missing or is not an integer.
    qint64 storedRevision() const
    {
        return stored(QueueSchema::path(queueId))[u"transitionRevision"].toInt().value_or(-1);
    }

    // A patient can be called from the card's next button or from the console's own call button,
    // depending on what is shown. The helper waits for a usable one and presses the card's if it
    // is visible.
    void callNext(const QString &expected)
    {
        QPushButton *next = cardButton(TokenAction::next);
        QPushButton *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
        ASSERT_TRUE(waitUntil([&] {
            return (next->isVisible() && next->isEnabled())
                || (callNext->isVisible() && callNext->isEnabled());
        }));
        (next->isVisible() ? next : callNext)->click();
        // The name alone is not enough: the queue must also have stopped being busy before the
        // next step acts on it.
        ASSERT_TRUE(waitUntil([&] { return served() == expected && !console->queueBusy(); },
                              std::chrono::seconds(20)));
    }
};

// One continuous story whose steps depend on each other: step 4 brings up token 2, for which step
// 6 writes its order, and step 7 changes the price saved before the queue was opened.
TEST_F(DiagnosticOrderFlowTest, TheDoctorSendsThePatientForTestsAndTheQueueMovesOn)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    // The price is entered from the home page, so it comes before the queue. An assertion failing
    // inside the hook still stops the test through the wrapper around openConsole.
    setup.beforeQueue = [this] { savePriceOnTheHome(); };
    ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    ASSERT_EQ(issueFromOtherCounter(u"रमेश कुमार"_s), 1);
    ASSERT_EQ(issueFromOtherCounter(u"सीता देवी"_s), 2);
    ASSERT_NO_FATAL_FAILURE(callNext(u"रमेश कुमार"_s));
    // Kept from before the order, so that step 5 can tell by how much the order raised it.
    const qint64 revision = storedRevision();

    // 2. The order opens on the served patient.
    DiagnosticOrderDialog *dialog = openOrder();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"टेस्ट लिखें • टोकन 1"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"diagnosticOrderPatientName"_s)->text(), u"रमेश कुमार"_s);

    // 3. The clinic's price leads the suggestions; an outside test is left out of the bill.
    dialog->testField()->setFocus();
    // Small letters on purpose: the suggestion has to match the capitals of the catalogue's name.
    typeText(dialog->testField(), u"cbc"_s);
    ASSERT_TRUE(waitUntil([&] { return dialog->completer()->popup()->isVisible(); }));
    const QModelIndex first = dialog->completer()->popup()->model()->index(0, 0);
    EXPECT_EQ(first.data().toString(), cbc);
    // This role carries the suggestion's second line, where 15000 paise are written as ₹150.00.
    EXPECT_EQ(first.data(Qt::UserRole + 1).toString(), u"क्लिनिक में • ₹150.00"_s);
    QAbstractItemView *popup = dialog->completer()->popup();
    // Clicking the suggestion adds the test by itself, without the add button.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(first).center());
    ASSERT_TRUE(waitUntil([&] { return dialog->tests() == QStringList {cbc}; }));
    add(dialog, xray);
    EXPECT_EQ(dialog->tests(), (QStringList {cbc, xray}));
    EXPECT_EQ(priceLines(dialog),
              (QStringList {u"क्लिनिक में • ₹150.00"_s, u"बाहर करवाएँ • बिल में शामिल नहीं"_s}));
    // Two tests are chosen but one is counted: the X-ray has no clinic price, so the bill stays at
    // ₹150.00.
    EXPECT_EQ(summary(dialog), u"क्लिनिक के 1 टेस्ट • बिल ₹150.00"_s);

    // 4. Sent: the next patient is called and served; the first waits for the test counter.
    const bool speaks = announcementSessionSpeaks(clock);
    const int playsBefore = spoken->plays;
    dialog->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == kSent; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return served() == u"सीता देवी"_s && !console->orderingTests(); }));
    if (speaks) {
        ASSERT_TRUE(waitUntil([&] { return spoken->plays == playsBefore + 1; }));
        EXPECT_TRUE(spoken->texts.last().contains(u"सीता देवी"_s));
    }
    QueueTokenList *rows = console->tokenList();
    // rowOf is negative while the list has no row for token 1, and the row is needed before its
    // action can be looked up.
    ASSERT_TRUE(waitUntil([&] { return rows->rows()->rowOf(1) >= 0; }));
    EXPECT_FALSE(rows->actionRect(1, QueueRowAction::testCounter).isEmpty());

    // 5. What the store holds.
    const Value token = stored(TokenSchema::path(queueId, 1));
    // The token carries two states side by side: skipped for the queue, awaiting_tests for the
    // test counter.
    EXPECT_EQ(token[u"status"], Value(u"skipped"_s));
    EXPECT_EQ(token[u"diagnosticStatus"], Value(u"awaiting_tests"_s));
    EXPECT_EQ(token[u"diagnosticRevision"], Value(1));
    const QString orderId = token[u"diagnosticOrderId"].text();
    const Value referral = stored(DiagnosticPaths::order(owner, orderId));
    // Bills are stored in paise: ₹150 × 100 = 15000, with nothing added for the outside X-ray.
    EXPECT_EQ(referral[u"clinicBill"][u"totalPaise"], Value(15000));
    EXPECT_EQ(referral[u"tests"].list().front()[u"testName"], Value(cbc));
    EXPECT_EQ(stored(QueueSchema::path(queueId))[u"currentToken"], Value(2));
    // Parking token 1 and calling token 2 count as a single transition, so the revision rises by 1
    // and not by 2.
    EXPECT_EQ(storedRevision(), revision + 1);

    // 6. Another counter moves the queue while the form is open: the list stays for a retry.
    dialog = openOrder();
    ASSERT_TRUE(dialog);
    add(dialog, cbc);
    QueueTransitionService otherDesk(*otherCounter, clock);
    // The other desk passes token 2 and a freshly read revision, so its own move is accepted. The
    // open form is then left behind the queue and its order must be refused.
    ASSERT_TRUE(
        runTask(otherDesk.apply(QueueAction::next, u"Staff"_s, 2, storedRevision(), queueId)).ok);
    dialog->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->saving() && dialog->error().has_value(); }));
    EXPECT_EQ(dialog->error(),
              u"The queue changed. Reopen this patient before prescribing tests."_s);
    // The refusal must not cost the doctor the chosen tests.
    EXPECT_EQ(dialog->tests(), QStringList {cbc});
    dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests(); }));

    // 7. A price changed on a second device: the form says so, reloads and sends at the new one.
    ASSERT_EQ(issueFromOtherCounter(u"गीता"_s), 3);
    ASSERT_NO_FATAL_FAILURE(callNext(u"गीता"_s));
    dialog = openOrder();
    ASSERT_TRUE(dialog);
    add(dialog, cbc);
    // The same signed-in account, but writing through the other client, so the open form is not
    // told by its own console.
    DiagnosticCatalogService secondDevice(*otherCounter, *cloud->auth());
    // The old list repeats what was saved at the start, 15000 paise; the new one raises it to
    // 20000.
    const Value oldList(ValueList {fields({{u"testName"_s, cbc}, {u"pricePaise"_s, 15000}})});
    const Value newList(ValueList {fields({{u"testName"_s, cbc}, {u"pricePaise"_s, 20000}})});
    runTask(secondDevice.saveCatalog(owner, oldList, newList));
    dialog->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->saving() && dialog->error().has_value(); }));
    EXPECT_EQ(dialog->error(),
              u"The clinic test prices changed. Reopen the test form and review "
              u"the current prices."_s);
    ASSERT_TRUE(dialog->reloadButton()->isVisible());
    EXPECT_EQ(dialog->reloadButton()->text(), u"क्लिनिक की सूची फिर लोड करें"_s);
    dialog->reloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading() && dialog->catalogLoaded(); }));
    // The chosen test survives the reload and only its price changes, from ₹150.00 to ₹200.00.
    EXPECT_EQ(priceLines(dialog), QStringList {u"क्लिनिक में • ₹200.00"_s});
    dialog->sendButton()->click();
    // Step 4 showed the same message, so the end of the ordering is awaited as well and the text
    // is not taken as proof alone.
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == kSent && !console->orderingTests(); },
                          std::chrono::seconds(20)));
    const Value third = stored(TokenSchema::path(queueId, 3));
    EXPECT_EQ(third[u"diagnosticStatus"], Value(u"awaiting_tests"_s));
    // The stored bill must use the reloaded price, 20000, and not the 15000 the form first opened
    // with.
    EXPECT_EQ(stored(DiagnosticPaths::order(
                  owner, third[u"diagnosticOrderId"].text()))[u"clinicBill"][u"totalPaise"],
              Value(20000));
}

} // namespace
} // namespace parvelo::diagnostic_order_flow_test
