// The doctor's lab test order from the console's current patient: what holds the queue while
// it runs, what ends it quietly, the patient link of a paid online booking, and a send whose
// reply was lost.

#include "ui/queue/live_queue_screen.h"

#include "models/business/business_texts.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/auth/auth_user.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/shown_widgets.h"
#include "support/fakes/reply_losing_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/live_queue_world.h"
#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/widgets/forms/busy_button.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::live_queue_test_order_test {
namespace {

using namespace test;

// The tests wait for this exact snack bar text, so a wording change in the console has to be
// repeated here or those waits never succeed.
const QString kSent = u"मरीज टेस्ट के लिए भेजा गया। पर्चा टेस्ट काउंटर पर उपलब्ध है।"_s;
// Compared with the dialog's own error text rather than the snack bar: a failed send leaves the
// dialog open with its list.
const QString kSendFailed = u"टेस्ट पर्चा सेव नहीं हुआ। सूची सुरक्षित है; कनेक्शन जाँचकर फिर प्रयास करें।"_s;
// 12 March 2026, 10:03 India time: the queue's own day.
const Timestamp kMorning = Timestamp::fromMicros(1'773'290'000'000'000);

/// The back end's patient link as it answers: the token names the patient from now on.
QCoro::Task<ValueMap> linkOnServer(Firestore *admin, QString tokenPath, ValueMap payload)
{
    // The parameters are taken by value, so they live in the coroutine's frame across both waits.
    // Only admin is borrowed, and it must outlive the task.
    const Value patientId = payload.value(u"patientId"_s);
    auto reading = admin->doc(tokenPath).get(Source::Server);
    const DocumentSnapshot token = co_await reading;
    // The whole token is copied and written back with patientId added or replaced, so its name,
    // payment and other fields go along with the write.
    ValueMap linked = token.data().map();
    linked.insert(u"patientId"_s, patientId);
    auto writing = admin->doc(tokenPath).set(Value(linked));
    co_await writing;
    ValueMap reply;
    reply.insert(u"patientId"_s, patientId);
    co_return reply;
}

// Each test seeds the server through admin, opens the console, presses the test order button and
// then reads the server again. The order's progress is followed through orderingTests(), which
// stays true from the press until the console lets the queue go. Results arrive through the event
// loop, hence waitUntil for what must happen and settle() before checking that something did not.
class LiveQueueTestOrderTest : public LiveQueueWorld
{
protected:
    void SetUp() override
    {
        // The base world is set up first; the clock and the signed-in user are then adjusted
        // before a test opens the console.
        LiveQueueWorld::SetUp();
        clock.setNow(kMorning);
        AuthUser doctor;
        doctor.uid = ownerUid;
        consoleAuth.setUser(doctor);
    }

    void TearDown() override
    {
        // The console goes before the store it reads.
        closeDialogs();
        // Clearing the pointer deletes nothing by itself; resetting the gate and flushing deferred
        // deletes makes the widgets go while their store still exists.
        console = nullptr;
        gate.reset();
        flushDeferredDeletes();
        // Set only by the lost-reply test. The store is terminated once no widget uses it,
        // consoleStore drops its borrowed pointer before the base teardown, and the object itself
        // is destroyed last.
        if (losingStore)
            runTask(losingStore->terminate());
        consoleStore = nullptr;
        LiveQueueWorld::TearDown();
        losingStore.reset();
    }

    /// Token 1 served, token 2 waiting, and CBC priced in the clinic's catalogue.
    void putServedQueue(Value first = token(1, u"रमेश"_s))
    {
        // The revision starts at 1, so a test can count queue moves: still 1 after a cancel, 2
        // after one sent order.
        putQueue({{u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}, {u"totalIssued"_s, 2}});
        // The path is fixed to token 1, so a caller that passes its own token must build it with
        // number 1.
        write(TokenSchema::path(queueId, 1), first);
        putToken(2, u"सीता"_s);
        // The price is in paise: 15000 is 150 rupees. CBC is the only priced test, which the bill
        // total checked later depends on.
        ValueMap cbc {{u"testName"_s, u"CBC"_s}, {u"pricePaise"_s, 15000}};
        write(DiagnosticPaths::catalog(ownerUid),
              fields({{u"schemaVersion"_s, 1}, {u"items"_s, Value(ValueList {Value(cbc)})}}));
    }

    LiveQueueScreen *openServed()
    {
        // The served token's card shows only after the queue has been read, so the buttons are not
        // touched before that. EXPECT is used because a GoogleTest ASSERT cannot return from a
        // function that yields a value.
        openAsOwner(u"Clinic"_s);
        EXPECT_TRUE(waitUntil([&] { return card()->isVisibleTo(console); }));
        return console;
    }

    QPushButton *cardButton(TokenAction action) const { return card()->button(action); }

    /// Every order dialog over the console, shown or not.
    QList<DiagnosticOrderDialog *> dialogs() const
    {
        // The search goes through all descendants and includes hidden dialogs, so a duplicate is
        // counted even if it is not visible. After the console is gone the list is empty.
        return console ? console->findChildren<DiagnosticOrderDialog *>()
                       : QList<DiagnosticOrderDialog *>();
    }

    /// The one order dialog shown now; a closed one may wait for its deletion.
    DiagnosticOrderDialog *shownDialog() const { return onlyShown<DiagnosticOrderDialog>(console); }

    /// The shown order dialog once its catalogue is in.
    DiagnosticOrderDialog *loadedDialog() const
    {
        // The dialog is looked up again on each poll, because it appears only after the access
        // check and loads its catalogue later still. If the wait fails the result is null, so
        // callers assert it before use.
        DiagnosticOrderDialog *dialog = nullptr;
        const bool loaded = waitUntil([&] {
            dialog = shownDialog();
            return dialog && !dialog->loading();
        });
        return loaded ? dialog : nullptr;
    }

    static void addTest(DiagnosticOrderDialog *dialog, const QString &name)
    {
        // Goes through the field and button as a user would, so the name is handled just as typed
        // input is.
        dialog->testField()->setText(name);
        dialog->addButton()->click();
    }

    /// Whether every control that moves the queue is off.
    bool queueControlsOff() const
    {
        // One enabled button is enough to answer false. The pause button is not part of the card
        // and is looked up by its object name.
        for (const TokenAction action :
             {TokenAction::skip, TokenAction::recall, TokenAction::next, TokenAction::testOrder}) {
            if (cardButton(action)->isEnabled())
                return false;
        }
        return !button(u"liveQueuePauseResume"_s)->isEnabled();
    }

    ValueList storedOrders() const
    {
        // Read through admin and straight from the server, so the result shows what was really
        // stored and not what the console's own store believes.
        const QuerySnapshot stored
            = runTask(admin->collection(DiagnosticPaths::orders(ownerUid)).get(Source::Server));
        ValueList orders;
        for (const DocumentSnapshot &order : stored.docs())
            orders.push_back(order.data());
        return orders;
    }

    // Owned here, while consoleStore only points to it.
    std::unique_ptr<Firestore> losingStore;
};

TEST_F(LiveQueueTestOrderTest, TheOrderHoldsTheQueueWhileItsDialogIsOpenAndCancelEndsIt)
{
    putServedQueue();
    openServed();
    QPushButton *order = cardButton(TokenAction::testOrder);
    ASSERT_TRUE(order->isVisibleTo(console));
    EXPECT_EQ(order->text(), u"ट्रीटमेंट से पहले टेस्ट लिखें"_s);
    ASSERT_TRUE(order->isEnabled());

    order->click();
    // Checked right after the click with no event processing between: the hold must begin in the
    // press itself, before the access check answers.
    EXPECT_TRUE(console->orderingTests());
    EXPECT_TRUE(console->queueBusy());
    // The press while its own access check runs, and again once the dialog shows.
    Q_EMIT card()->actionPressed(TokenAction::testOrder);
    DiagnosticOrderDialog *dialog = loadedDialog();
    ASSERT_TRUE(dialog);
    Q_EMIT card()->actionPressed(TokenAction::testOrder);
    // Gives a second dialog time to appear if either extra press had started one; the count below
    // includes hidden dialogs.
    settle();
    EXPECT_EQ(dialogs().size(), 1);
    EXPECT_EQ(shownDialog(), dialog);
    EXPECT_EQ(dialog->windowTitle(), u"टेस्ट लिखें • टोकन 1"_s);
    EXPECT_EQ(dialog->customerName(), u"रमेश"_s);
    EXPECT_TRUE(dialog->catalogLoaded());
    EXPECT_TRUE(queueControlsOff());

    dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests(); }));
    EXPECT_FALSE(console->queueBusy());
    EXPECT_TRUE(cardButton(TokenAction::next)->isEnabled());
    EXPECT_TRUE(cardButton(TokenAction::testOrder)->isEnabled());
    // Lets late work finish before the checks that nothing was said, stored or moved.
    settle();
    EXPECT_EQ(snackBarText(), QString());
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(1));
    EXPECT_TRUE(storedOrders().empty());
    EXPECT_TRUE(spoken->texts.isEmpty());
}

TEST_F(LiveQueueTestOrderTest, ASentOrderParksThePatientAndCallsTheNextBeforeTheQueueIsFree)
{
    putServedQueue();
    openServed();
    // Whether the console announces at this hour depends on the clock, so the speech checks run
    // only when it does.
    const bool speaks = announcementSessionSpeaks(clock);
    cardButton(TokenAction::testOrder)->click();
    DiagnosticOrderDialog *dialog = loadedDialog();
    ASSERT_TRUE(dialog);
    // Typed in lower case although the catalogue says CBC; the bill total below shows that the
    // price is still found.
    addTest(dialog, u"cbc"_s);
    addTest(dialog, u"X-Ray Chest (PA View)"_s);
    // Set before the send, so that the next patient's announcement stops while being prepared and
    // the hold can be observed at that point.
    if (speaks)
        spoken->hold = Completion<>();
    dialog->sendButton()->click();

    ASSERT_TRUE(waitUntil([&] { return snackBarText() == kSent; }));
    // A closed dialog may still await deletion, so either no dialog or a hidden one is accepted.
    EXPECT_TRUE(dialogs().isEmpty() || !dialogs().first()->isVisible());
    if (speaks) {
        // The next patient's call is being prepared: the queue stays held until it starts.
        ASSERT_TRUE(waitUntil([&] { return spoken->texts.size() == 1; }));
        EXPECT_TRUE(spoken->texts.first().contains(u"सीता"_s));
        EXPECT_TRUE(console->orderingTests());
        // Releases the prepared announcement; only after it plays may the queue become free.
        spoken->hold->complete();
        ASSERT_TRUE(waitUntil([&] { return spoken->plays == 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests() && !console->queueBusy(); }));
    ASSERT_TRUE(waitUntil([&] { return label(u"currentTokenName"_s) == u"सीता"_s; }));

    const Value queue = storedQueue();
    EXPECT_EQ(queue[u"currentToken"], Value(2));
    // One step from 1 to 2: parking token 1 and calling token 2 count as a single move.
    EXPECT_EQ(queue[u"transitionRevision"], Value(2));
    const Value parked = stored(TokenSchema::path(queueId, 1));
    // The token leaves the counter as skipped, and diagnosticStatus tells it apart from an
    // ordinary skip.
    EXPECT_EQ(parked[u"status"], Value(u"skipped"_s));
    EXPECT_EQ(parked[u"diagnosticStatus"], Value(u"awaiting_tests"_s));
    const ValueList orders = storedOrders();
    ASSERT_EQ(orders.size(), 1);
    // Two tests are ordered but only CBC has a price: 15000 for CBC and nothing for the X-ray
    // gives 15000.
    EXPECT_EQ(orders.front()[u"clinicBill"][u"totalPaise"], Value(15000));
    EXPECT_EQ(orders.front()[u"tests"].list().size(), 2);
}

TEST_F(LiveQueueTestOrderTest, AnAccessCheckThatRefusesShowsItsTextAndOpensNothing)
{
    // A device that opened the console as the owner while staff are signed in: the order is
    // the doctor's alone.
    putServedQueue();
    seedBusiness();
    ValueMap profile = activeOwner();
    profile.insert(u"category"_s, u"Clinic"_s);
    write(u"users/"_s + ownerUid, Value(profile));
    // The session belongs to staff while the console below is pushed with the owner role, so the
    // button is offered and the refusal has to come from the check made on the press.
    openGate(staffSession());
    pushConsole(u"owner"_s);
    ASSERT_TRUE(waitUntil([&] { return card()->isVisibleTo(console); }));

    cardButton(TokenAction::testOrder)->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == BusinessText::noQueuePermission; }));
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests(); }));
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_TRUE(cardButton(TokenAction::next)->isEnabled());
}

TEST_F(LiveQueueTestOrderTest, LeavingTheConsoleWhileTheCheckWaitsOpensAndSaysNothing)
{
    putServedQueue();
    openServed();
    cardButton(TokenAction::testOrder)->click();
    // Makes sure the check is still pending when the page is popped; no events run between the
    // press and the pop.
    ASSERT_TRUE(console->orderingTests());
    gate->navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return console.isNull(); }));
    settle();
    // Looked up by object name, since the console that shownDialog() searches no longer exists.
    EXPECT_EQ(openDialog(u"diagnosticOrderDialog"_s), nullptr);
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LiveQueueTestOrderTest, APaidOnlineBookingIsLinkedToTheChosenPatientBeforeTheDialogOpens)
{
    putServedQueue(token(1, u"Ravi Kumar"_s,
                         {{u"bookedByCustomer"_s, true},
                          {u"consultationFeeFinalized"_s, true},
                          {u"paymentStatus"_s, u"paid"_s},
                          {u"customerUid"_s, u"customer-9"_s},
                          {u"age"_s, u"34"_s},
                          {u"gender"_s, u"Male"_s}}));
    write(u"patients_history/"_s + ownerUid + u"/patients/P-1"_s,
          Value(patientRecord(ownerUid, u"P-1"_s)));
    // Installed before the console opens. The call is recorded before its payload is moved on, so
    // the test can inspect both the action and the patient sent.
    secureCall = [this](QString action, ValueMap payload) {
        secureActions.append({action, payload});
        return linkOnServer(admin.get(), TokenSchema::path(queueId, 1), std::move(payload));
    };
    openServed();

    // Looked up afresh each time, because the second press opens a picker after the first was
    // rejected.
    const auto picker = [] { return openDialog(u"patientIdentityPicker"_s); };
    cardButton(TokenAction::testOrder)->click();
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    // Declining the picker ends the order quietly: no link call, no dialog and no message, and the
    // button can be pressed again.
    picker()->reject();
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests(); }));
    settle();
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_TRUE(secureActions.isEmpty());
    EXPECT_EQ(snackBarText(), QString());

    cardButton(TokenAction::testOrder)->click();
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    auto *matches = picker()->findChild<QListWidget *>(u"patientMatches"_s);
    // The matches arrive after the picker shows, so a row is chosen only once there is one.
    ASSERT_TRUE(waitUntil([&] { return matches->count() > 0; }));
    matches->setCurrentRow(0);
    picker()->findChild<QPushButton *>(u"useSelectedPatient"_s)->click();
    DiagnosticOrderDialog *dialog = loadedDialog();
    ASSERT_TRUE(dialog);
    // Exactly one call also proves that the rejected attempt sent nothing; it is asserted before
    // first() is used, which needs a non-empty list.
    ASSERT_EQ(secureActions.size(), 1);
    EXPECT_EQ(secureActions.first().first, u"linkConsultationPatient"_s);
    EXPECT_EQ(secureActions.first().second.value(u"patientId"_s), Value(u"P-1"_s));
    EXPECT_EQ(stored(TokenSchema::path(queueId, 1))[u"patientId"], Value(u"P-1"_s));
    EXPECT_EQ(dialog->customerName(), u"Ravi Kumar"_s);
}

TEST_F(LiveQueueTestOrderTest, ASendWhoseReplyWasLostIsSentAgainWithoutMovingTheQueueTwice)
{
    // Wraps the same server that admin reads, so a write whose reply is dropped can still be seen
    // in storage.
    auto losing = std::make_shared<ReplyLosingDocumentServer>(server);
    losingStore = std::make_unique<Firestore>(losing, CallerIdentity {ownerUid, {}});
    // Must be set before openServed(), so that the console works through the store that loses
    // replies.
    consoleStore = losingStore.get();
    putServedQueue();
    openServed();
    cardButton(TokenAction::testOrder)->click();
    DiagnosticOrderDialog *dialog = loadedDialog();
    ASSERT_TRUE(dialog);
    addTest(dialog, u"CBC"_s);
    dialog->instructionsField()->setPlainText(u"खाली पेट"_s);

    // Armed only once the dialog has loaded, so opening the console and reading the catalogue are
    // not disturbed.
    losing->loseReplyTo = DiagnosticPaths::orders(ownerUid) + u"/"_s;
    dialog->sendButton()->click();
    // Waits for saving to end as well as for the error, since the same button is pressed again
    // below.
    ASSERT_TRUE(waitUntil([&] { return dialog->error() == kSendFailed && !dialog->saving(); }));
    EXPECT_EQ(losing->lostReplies, 1);
    // The list survives the failure, so the doctor can resend without typing it again.
    EXPECT_EQ(dialog->tests(), QStringList {u"CBC"_s});
    // The order is stored and the queue has moved on, though the dialog could not know it.
    EXPECT_EQ(storedOrders().size(), 1);
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(2));
    EXPECT_TRUE(console->orderingTests());

    dialog->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == kSent; }));
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests(); }));
    settle();
    // Still one order and revision 2: the repeat was recognised as the order already stored. A
    // second order or revision 3 would mean it had been applied twice.
    EXPECT_EQ(storedOrders().size(), 1);
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(2));
    EXPECT_EQ(storedQueue()[u"currentToken"], Value(2));
    // The repeat carries no next patient: nobody is called a second time.
    EXPECT_TRUE(spoken->texts.isEmpty());
}

TEST_F(LiveQueueTestOrderTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    putServedQueue();
    openServed();
    keepScreenshot(gate.get(), u"console_test_order_button"_s);

    cardButton(TokenAction::testOrder)->click();
    DiagnosticOrderDialog *dialog = loadedDialog();
    ASSERT_TRUE(dialog);
    addTest(dialog, u"CBC"_s);
    addTest(dialog, u"X-Ray Chest (PA View)"_s);
    settle();
    // The dialog is a window of its own: drawn over the console where it shows.
    QPixmap picture = gate->grab();
    {
        // The inner scope ends the painter before the pixmap is saved, as a pixmap should not be
        // used elsewhere while being painted on.
        QPainter painter(&picture);
        // Converts the dialog's corner to screen coordinates and then to the gate's. With the
        // dialog at (300, 200) and the gate at (100, 50), it is drawn at (200, 150).
        painter.drawPixmap(gate->mapFromGlobal(dialog->mapToGlobal(QPoint(0, 0))), dialog->grab());
    }
    picture.save(shots + u"/console_test_order_dialog.png"_s);
    // Cancels so that the order ends and the queue is let go before teardown.
    dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !console->orderingTests(); }));
}

} // namespace
} // namespace parvelo::live_queue_test_order_test
