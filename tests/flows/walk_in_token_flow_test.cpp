// The console's walk-in dialog over the program's own wiring and the real local back end: the
// receptionist issues tokens without leaving the queue, and each new token reaches the
// console's list through its own streams.

#include "backend/admin/admin_tool.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_day.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/typing.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/program_fixture.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/spoken_calls.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_identity_picker.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/queue/walk_in_token_dialog.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace parvelo::walk_in_token_flow_test {
namespace {

using namespace test;

// Every setup names the owner, while the staff address and phone come into play for a care
// provider. The phone is passed both to createAccount and to grantStaff, so it has to be one and
// the same number.
const QString ownerEmail = u"owner@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
const QString staffPhone = u"+919800000002"_s;

// Drives the console and its dialog as a receptionist would, by finding widgets through their
// object names, clicking and typing, then checks what was stored by reading it back from the
// server. The helpers lean on state inherited from ConsoleFixture, such as console, window, clock,
// cloud, owner and today, so a test calls openConsole first. Helpers that return void may use
// ASSERT macros, and their callers wrap them in ASSERT_NO_FATAL_FAILURE because a fatal failure
// leaves just the function it happens in.
class WalkInTokenFlowTest : public ConsoleFixture
{
protected:
    /// The owner of a business of `category` (or, for a care provider, whose owner has an
    /// account page instead, its staff member), on the console of today's queue.
    void openConsole(const QString &category)
    {
        const bool staff = BusinessCategory::isCareProvider(Value(category));
        ConsoleSetup setup;
        setup.ownerEmail = ownerEmail;
        setup.category = category;
        if (staff) {
            // The account is created before the grant, because grantStaff names the staff member
            // by phone alone.
            setup.beforeOpening = [this] {
                admin().createAccount(staffEmail, password, staffPhone);
                admin().grantStaff(ownerEmail, staffPhone, true, false);
            };
            setup.signInEmail = staffEmail;
        }
        // The base class's name is spelled out because this overload hides the one that takes a
        // ConsoleSetup.
        ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
    }

    /// Presses "Create Walk-in Token" and waits for the dialog.
    WalkInTokenDialog *openDialog()
    {
        console->findChild<QPushButton *>(u"liveQueueWalkIn"_s)->click();
        WalkInTokenDialog *dialog = nullptr;
        const bool shown = waitUntil([&] {
            // Looked up again on every pass, since the dialog may not exist yet. A dialog that has
            // closed but is not yet destroyed can still be found as a child, so visibility is part
            // of the condition.
            dialog = console->findChild<WalkInTokenDialog *>();
            return dialog && dialog->isVisible();
        });
        // A function that returns a value cannot use ASSERT, so a timeout is recorded here with
        // the console's message and null is returned. Callers stop on it with ASSERT_TRUE(dialog).
        EXPECT_TRUE(shown) << snackBarText().toStdString();
        return shown ? dialog : nullptr;
    }

    // Null when no line edit under the dialog has this object name, so a renamed field shows up as
    // a failure in whatever uses the result.
    static QLineEdit *input(QWidget *dialog, const QString &name)
    {
        return dialog->findChild<QLineEdit *>(name);
    }

    // The saved-patient lookup waits for a pause in typing, measured on the test clock, so the
    // clock is moved by that delay instead of sleeping. The answer still arrives later: callers
    // wait for autofillStatus before they go on.
    void typePhone(QWidget *dialog, const QString &phone)
    {
        typeText(input(dialog, u"walkInTokenPhone"_s), phone);
        clock.advance(PatientBookingAutofill::lookupDelay);
    }

    /// Types a patient the register does not know yet, once the dialog has said so.
    void fillNewPatient(QWidget *dialog, const QString &name, const QString &phone)
    {
        // The other details wait for the lookup's answer because a match fills those same fields.
        // The phone must be new to the register; otherwise the wait runs out and the function
        // returns with age, gender and address untouched.
        typeText(input(dialog, u"walkInTokenName"_s), name);
        typePhone(dialog, phone);
        ASSERT_TRUE(waitUntil([&] {
            return autofillStatus(dialog)
                == u"New patient. Details will be saved with the token."_s;
        }));
        // The first test reads these values back from the autofill, so 52, Female and Mill Road
        // must stay in step with its expectations.
        typeText(input(dialog, u"patient-age"_s), u"52"_s);
        chooseGender(dialog, u"Female"_s);
        typeText(dialog->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Mill Road"_s);
    }

    /// The message shown on the console's window, or on `dialog`'s while it is open.
    QString snackBarText(const QWidget *dialog = nullptr) const
    {
        // A hidden bar counts as no message, so text left over from an earlier message does not
        // satisfy a wait.
        SnackBar *bar = SnackBar::current(dialog ? dialog : window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    /// Presses the main button and waits until the dialog has closed over `message`.
    bool book(WalkInTokenDialog *dialog, const QString &message)
    {
        // Closing may destroy the dialog while the wait is still running. The QPointer turns null
        // then, so the condition accepts a destroyed or a hidden dialog without touching freed
        // memory. After a successful return the caller's raw pointer must not be used again; a
        // test that books twice calls openDialog again.
        const QPointer<WalkInTokenDialog> open(dialog);
        dialog->findChild<QPushButton *>(u"walkInTokenBook"_s)->click();
        const bool closed
            = waitUntil([&] { return (!open || !open->isVisible()) && snackBarText() == message; },
                        std::chrono::seconds(20));
        EXPECT_TRUE(closed) << "message: " << snackBarText().toStdString();
        return closed;
    }

    /// Issues a token over loopback from another counter, for a patient of its own.
    qint64 issue(const QString &name, std::initializer_list<ValueMap::Entry> flags = {})
    {
        // Counting up before use gives P-1, P-2 and so on, so two tokens in one test do not share
        // a patient. GoogleTest builds a new fixture for each test, so the count starts afresh.
        const QString patientId = u"P-"_s + QString::number(++otherPatients);
        ValueMap record = patientRecord(owner, patientId);
        record.insert(u"name"_s, name);
        // The patient's record is stored before the token that refers to it by id. Both go through
        // the other counter's client, not the console's, so a row in the list shows that the
        // console heard of the token from the back end.
        runTask(otherCounter->doc(u"patients_history/"_s + owner + u"/patients/"_s + patientId)
                    .set(Value(record)));
        ValueMap tokenData = patientTokenData(patientId);
        tokenData.insert(u"customerName"_s, name);
        // The flags are merged after the default token data; {isEmergency, true}, for example,
        // makes an emergency token.
        for (const auto &[key, value] : flags)
            tokenData.insert(key, value);
        // A fresh request id per call makes two calls two bookings, not one booking and its retry.
        // The number returned is the one the back end assigned, which is why tests assert on it.
        QueueService queue(*otherCounter, SecureApi::callFunction());
        return runTask(
            queue.issueToken(today, std::nullopt, newBookingRequestId(), owner, tokenData));
    }

    // The numbers come in the order the list shows them, unsorted, so a comparison checks the
    // calling order as well as which tokens are present.
    QList<qint64> rowNumbers() const
    {
        QList<qint64> numbers;
        QueueTokenRows *rows = console->tokenList()->rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            numbers << rows->numberAt(row);
        return numbers;
    }

    // Source::Server asks the back end itself, so a value held in the client's cache cannot stand
    // in for one that was stored.
    ValueMap token(const QDate &day, qint64 number) const
    {
        const QString dayQueue = QueueSchema::queueId(owner, day);
        return runTask(
                   cloud->firestore()->doc(TokenSchema::path(dayQueue, number)).get(Source::Server))
            .data()
            .map();
    }

    // Counting the day's documents reveals a duplicate or a stray token, which reading one number
    // would miss.
    qsizetype tokenCount(const QDate &day) const
    {
        return runTask(
                   cloud->firestore()
                       ->collection(TokenSchema::collectionPath(QueueSchema::queueId(owner, day)))
                       .get(Source::Server))
            .docs()
            .size();
    }

    // Stores a register entry without issuing a token. The id is the caller's, so several people
    // can share a phone and a test can tell which of them was chosen.
    void putPatient(const QString &patientId, const QString &name, const QString &phone)
    {
        ValueMap record = patientRecord(owner, patientId);
        record.insert(u"name"_s, name);
        record.insert(u"phone"_s, phone);
        runTask(cloud->firestore()
                    ->doc(u"patients_history/"_s + owner + u"/patients/"_s + patientId)
                    .set(Value(record)));
    }

    /// Puts a network between the program and its back end that can lose a reply after the
    /// request has arrived.
    void interruptActions()
    {
        // The member owns the client because configure receives just its raw pointer. The host and
        // the sign-in stay those of the same local back end; the network between is what changes.
        network = std::make_unique<InterruptingHttpClient>();
        SecureApi::configure({cloud->cloud().hostUrl(), cloud->auth(), network.get()});
    }

    // Null unless a test calls interruptActions.
    std::unique_ptr<InterruptingHttpClient> network;
    int otherPatients = 0;
};

TEST_F(WalkInTokenFlowTest, ANewNumberTakesTheNextTokenItsRowAppearsAndTheNumberFillsTheNextOne)
{
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    // A token from another counter comes first, so the dialog's booking must be number 2: the
    // number comes from the shared queue, not from a count kept by this console.
    ASSERT_EQ(issue(u"रमेश कुमार"_s), 1);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {1}; }));

    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(fillNewPatient(dialog, u"sita devi"_s, u"9876500001"_s));
    // The name was typed in small letters, so this checks that the field capitalises each word.
    EXPECT_EQ(input(dialog, u"walkInTokenName"_s)->text(), u"Sita Devi"_s);
    ASSERT_TRUE(book(dialog, u"✅ Token #2 booked for Today!"_s));
    // The console's own stream brings the row; nothing reloads it.
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {1, 2}; }));
    // Kept for the second half of the test, which compares the patient id of token 3 with this
    // one.
    const ValueMap issued = token(today, 2);
    EXPECT_EQ(issued[u"customerName"], Value(u"Sita Devi"_s));
    EXPECT_EQ(issued[u"addedBy"], Value(u"Owner"_s));
    EXPECT_FALSE(issued[u"isVip"].isTrue());

    // The same number again: the autofill fills the saved details.
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The phone is all that is typed this time. Name, age, address and gender must come from the
    // record saved with token 2.
    typePhone(dialog, u"9876500001"_s);
    ASSERT_TRUE(
        waitUntil([&] { return autofillStatus(dialog) == u"Saved patient details loaded."_s; }));
    EXPECT_EQ(input(dialog, u"walkInTokenName"_s)->text(), u"Sita Devi"_s);
    EXPECT_EQ(input(dialog, u"patient-age"_s)->text(), u"52"_s);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit *>(u"patient-address"_s)->toPlainText(),
              u"Mill Road"_s);
    EXPECT_EQ(dialog->gender(), std::optional<QString>(u"Female"_s));
    ASSERT_TRUE(book(dialog, u"✅ Token #3 booked for Today!"_s));
    // The same patient id on both tokens shows that the second booking reused the saved patient
    // and did not register another.
    EXPECT_EQ(token(today, 3)[u"patientId"], issued[u"patientId"]);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {1, 2, 3}; }));
}

TEST_F(WalkInTokenFlowTest, ThreePeopleOnOneNumberOpenThePicker)
{
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    const QString phone = u"9812345678"_s;
    putPatient(u"p1"_s, u"ravi kumar"_s, phone);
    putPatient(u"p2"_s, u"Bhola"_s, phone);
    putPatient(u"p3"_s, u"Asha Devi"_s, phone);

    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Sunita is none of the three saved people. The typed details make the form complete, but the
    // token must carry the chosen person's details in their place.
    typeText(input(dialog, u"walkInTokenName"_s), u"Sunita"_s);
    typePhone(dialog, phone);
    ASSERT_TRUE(waitUntil([&] {
        return autofillStatus(dialog)
            == u"This number has saved patient details. Choose the person when booking."_s;
    }));
    typeText(input(dialog, u"patient-age"_s), u"30"_s);
    chooseGender(dialog, u"Female"_s);
    typeText(dialog->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Ward 9"_s);
    dialog->findChild<QPushButton *>(u"walkInTokenBook"_s)->click();
    PatientIdentityPicker *picker = nullptr;
    // The picker can be visible while it is still loading, so the wait includes isLoading; keys
    // sent sooner could meet an empty list.
    ASSERT_TRUE(waitUntil([&] {
        picker = dialog->findChild<PatientIdentityPicker *>();
        return picker && picker->isVisible() && !picker->isLoading();
    }));
    auto *list = picker->findChild<QListWidget *>(u"patientMatches"_s);
    ASSERT_EQ(list->count(), 3);
    // The keys are meant to land on Bhola, who is in the middle whether the three are ordered by
    // id (p1, p2, p3) or by name (Asha Devi, Bhola, Ravi Kumar). A change to the row the list
    // starts on would choose someone else.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"✅ Token #1 booked for Today!"_s; },
                          std::chrono::seconds(20)))
        << snackBarText().toStdString();
    // The id and the name are both checked, so a token with Bhola's id but the typed name Sunita
    // would fail.
    EXPECT_EQ(token(today, 1)[u"patientId"], Value(u"p2"_s));
    EXPECT_EQ(token(today, 1)[u"customerName"], Value(u"Bhola"_s));
}

TEST_F(WalkInTokenFlowTest, EmergencyVipMarksVipOnlyAndIsCalledAfterEmergenciesBeforeTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    ASSERT_EQ(issue(u"रमेश कुमार"_s), 1);
    // Token 1 is ordinary and token 2 an emergency, which gives the VIP token a neighbour on
    // either side in the calling order.
    ASSERT_EQ(issue(u"गीता शर्मा"_s, {{u"isEmergency"_s, true}}), 2);
    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(fillNewPatient(dialog, u"Mohan Lal"_s, u"9876500002"_s));
    dialog->findChild<QCheckBox *>(u"walkInTokenPriority"_s)->click();
    ASSERT_TRUE(book(dialog, u"✅ Token #3 booked for Today!"_s));

    const ValueMap vip = token(today, 3);
    // The one checkbox sets isVip and leaves isEmergency unset; otherwise the token would rank
    // with the emergencies.
    EXPECT_TRUE(vip[u"isVip"].isTrue());
    EXPECT_FALSE(vip[u"isEmergency"].isTrue());
    // Numbers follow the order of issue and rows the order of calling: emergency 2, then VIP 3,
    // then ordinary 1, although 1 was issued first.
    ASSERT_TRUE(waitUntil([&] {
        return rowNumbers() == QList<qint64> {2, 3, 1};
    })) << rowNumbers().size();
}

TEST_F(WalkInTokenFlowTest, TomorrowIssuesIntoTheNextBusinessDayNumberingFromOne)
{
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    // Today already has a token 1, so a booking for tomorrow that also gets number 1 proves that
    // the two days are numbered apart.
    ASSERT_EQ(issue(u"रमेश कुमार"_s), 1);
    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton *>(u"walkInTokenTomorrow"_s)->click();
    // isVisibleTo asks whether the box would show along with the dialog, so it tests whether the
    // box itself has been hidden for tomorrow.
    EXPECT_FALSE(dialog->findChild<QCheckBox *>(u"walkInTokenPriority"_s)->isVisibleTo(dialog));
    ASSERT_NO_FATAL_FAILURE(fillNewPatient(dialog, u"Gopal Das"_s, u"9876500003"_s));
    ASSERT_TRUE(book(dialog, u"✅ Token #1 booked for Tomorrow!"_s));
    EXPECT_EQ(token(businessDate(clock.now(), 1), 1)[u"customerName"], Value(u"Gopal Das"_s));
    EXPECT_EQ(tokenCount(today), 1);
    // A row that must not appear cannot be waited for. Pending work is left to finish first, so
    // that a token of tomorrow wrongly shown in today's list would have had time to arrive.
    settle();
    EXPECT_EQ(rowNumbers(), QList<qint64> {1});
}

TEST_F(WalkInTokenFlowTest, ADiagnosticBusinessSendsItsTestsAndTheTokenBillsFromThem)
{
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Pathology"_s));
    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The test-entry fields used below depend on this mode, so a wrong category stops the test
    // here.
    ASSERT_TRUE(dialog->diagnostic());
    ASSERT_NO_FATAL_FAILURE(fillNewPatient(dialog, u"Sita Devi"_s, u"9876500004"_s));
    for (const auto &[name, price] :
         {std::pair {u"CBC (Complete Blood Count)"_s, u"100"_s}, {u"Lipid Profile"_s, u"50.5"_s}}) {
        typeText(input(dialog, u"walkInTokenTestName"_s), name);
        typeText(input(dialog, u"walkInTokenTestPrice"_s), price);
        dialog->findChild<QPushButton *>(u"walkInTokenAddTest"_s)->click();
    }
    // 100 and 50.5 add up to 150.5, shown without a trailing zero.
    EXPECT_EQ(dialog->findChild<QLabel *>(u"walkInTokenTestTotal"_s)->text(),
              u"Total Bill: ₹ 150.5"_s);
    dialog->findChild<QPushButton *>(u"walkInTokenBook"_s)->click();
    // The request has to be inspected while it is pending, before the dialog closes, which is why
    // the button is pressed directly here and not through book.
    ASSERT_TRUE(
        waitUntil([&] { return dialog->bookingSubmission().pendingPayload().has_value(); }));
    // The dialog freezes the total with the request; the issue step sends only the tests.
    EXPECT_EQ((*dialog->bookingSubmission().pendingPayload())[u"tokenData"][u"totalAmount"],
              Value(150.5));
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"✅ Token #1 booked for Today!"_s; },
                          std::chrono::seconds(20)));

    const ValueMap issued = token(today, 1);
    ASSERT_TRUE(issued[u"tests"].isList());
    EXPECT_EQ(issued[u"tests"].list().size(), 2u);
    // The stored token has no totalAmount of its own. Its bill is held in paise: 150.5 rupees
    // times 100 is 15050.
    EXPECT_FALSE(issued.contains(u"totalAmount"_s));
    EXPECT_EQ(issued[u"billing"][u"kind"], Value(u"diagnostic"_s));
    EXPECT_EQ(issued[u"billing"][u"diagnosticPaise"], Value(qint64(15050)));
}

TEST_F(WalkInTokenFlowTest, ALostReplyThenRetrySendsTheSameKeyAndMakesOneToken)
{
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    interruptActions();
    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(fillNewPatient(dialog, u"Ravi Kumar"_s, u"9876543210"_s));
    // Taken before the click, so the later checks count what this booking adds, whatever was
    // served earlier.
    const int before = served(u"issueCounterToken"_s);
    // Set right before the click so that the booking is the request whose reply goes missing.
    network->next = InterruptingHttpClient::Next::LoseReply;
    auto *main = dialog->findChild<QPushButton *>(u"walkInTokenBook"_s);
    main->click();
    // The message is read from the dialog's own window because the dialog stays open after the
    // failure.
    ASSERT_TRUE(waitUntil([&] { return !dialog->submitting() && !snackBarText(dialog).isEmpty(); },
                          std::chrono::seconds(20)));
    // The back end did the work even though the program never heard so: one request served and one
    // token stored. A plain second booking at this point would make a duplicate.
    EXPECT_EQ(served(u"issueCounterToken"_s), before + 1);
    EXPECT_EQ(tokenCount(today), 1);
    EXPECT_EQ(main->text(), u"Recover pending token"_s);
    // The request id is what ties the retry to the first attempt, so it must still be the same
    // after the second press.
    const QString key = dialog->bookingSubmission().requestId();
    EXPECT_EQ(dialog->bookingSubmission().pendingPayload().value()[u"tokenData"][u"customerName"],
              Value(u"Ravi Kumar"_s));

    // What is typed now is not what was sent: the retry sends the frozen request.
    typeText(input(dialog, u"walkInTokenName"_s), u" Sharma"_s);
    dialog->findChild<QPushButton *>(u"walkInTokenBook"_s)->click();
    // The second call is counted as sent, while the served count below stays at before + 1. With
    // the token count still at 1, this shows that the retry recovered the first result and issued
    // nothing new.
    ASSERT_TRUE(waitUntil([&] { return sent->count(u"issueCounterToken"_s) == 2; }));
    EXPECT_EQ(dialog->bookingSubmission().requestId(), key);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"Token #1 is saved."_s; },
                          std::chrono::seconds(20)))
        << snackBarText().toStdString();
    EXPECT_EQ(sent->count(u"issueCounterToken"_s), 2);
    EXPECT_EQ(served(u"issueCounterToken"_s), before + 1);
    EXPECT_EQ(tokenCount(today), 1);
    EXPECT_EQ(token(today, 1)[u"customerName"], Value(u"Ravi Kumar"_s));
}

TEST_F(WalkInTokenFlowTest, AConsoleLeftOpenPastMidnightNeverIssuesIntoTheDayThatIsOver)
{
    // Yesterday's console is still open over today's: the day it shows is over for the back
    // end, which dates tokens by this computer's clock.
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    const QDate yesterday = businessDate(clock.now(), -1);
    const QString yesterdayQueue = QueueSchema::queueId(owner, yesterday);
    // Written straight to the store, as an active queue with nothing issued, so that the screen
    // opened below has a day to show.
    runTask(otherCounter->doc(QueueSchema::path(yesterdayQueue))
                .set(Value(ValueMap {{u"businessId"_s, owner},
                                     {u"date"_s, queueDateKey(yesterday)},
                                     {u"status"_s, u"active"_s},
                                     {u"currentToken"_s, 0},
                                     {u"transitionRevision"_s, 0},
                                     {u"totalIssued"_s, 0},
                                     {u"completedTokens"_s, 0}})));
    // Static storage keeps it alive after the test body ends, when the pushed screen may still
    // exist.
    static const ScreenOpener noPages;
    LiveQueueDeps deps {.session = testSession({.auth = *cloud->auth(),
                                                .firestore = *cloud->firestore(),
                                                .clock = clock,
                                                .urls = urlOpener,
                                                .drafts = *drafts,
                                                .secureAction = SecureApi::callFunction()}),
                        .screens = noPages,
                        .chatHost = QUrl(u"https://chat.example"_s),
                        .currentUid = [this] { return cloud->auth()->currentUid(); },
                        .announcements = announcements};
    // Taken from the old console before the pointer is replaced below.
    auto *navigator = Navigator::of(console);
    ASSERT_TRUE(navigator);
    const std::optional<QueueDay> yesterdaysDay = QueueDay::ofBusiness(yesterdayQueue, owner);
    ASSERT_TRUE(yesterdaysDay);
    // Reassigning the fixture's console makes openDialog press the button on yesterday's screen.
    // The screen is built on the same account and store as the first, so the day is what sets them
    // apart.
    console = new LiveQueueScreen(std::move(deps), *yesterdaysDay, u"owner"_s);
    navigator->push(console);
    ASSERT_TRUE(waitUntil([&] { return console->pageState() == u"console"_s; }));

    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(fillNewPatient(dialog, u"Ravi Kumar"_s, u"9876543210"_s));
    dialog->findChild<QPushButton *>(u"walkInTokenBook"_s)->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return snackBarText(dialog)
                == u"The date changed. Reopen today's queue from the dashboard."_s;
        },
        std::chrono::seconds(20)))
        << snackBarText(dialog).toStdString();
    // The refusal must come before anything is written: yesterday's queue still has no token.
    EXPECT_EQ(tokenCount(yesterday), 0);
    EXPECT_TRUE(dialog->isVisible());
    // The button reads Book Token again, not Recover pending token, because a refusal is a
    // definite answer and leaves no request to recover. The user can pick another day and keep
    // what was typed.
    EXPECT_EQ(dialog->findChild<QPushButton *>(u"walkInTokenBook"_s)->text(), u"Book Token"_s);

    // "Tomorrow" is read when the button is pressed: the day after the new today.
    dialog->findChild<QPushButton *>(u"walkInTokenTomorrow"_s)->click();
    ASSERT_TRUE(book(dialog, u"✅ Token #1 booked for Tomorrow!"_s));
    // Counting from the day this console shows, tomorrow would be today. The empty queue of today
    // and the token one day after it rule that out.
    EXPECT_EQ(tokenCount(today), 0);
    EXPECT_EQ(token(businessDate(clock.now(), 1), 1)[u"customerName"], Value(u"Ravi Kumar"_s));
}

TEST_F(WalkInTokenFlowTest, ScreenshotOfTheDialogOverTheConsoleWithAHindiName)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    // Checked before the console is opened, so a run that wants no picture skips the rest of the
    // work.
    if (shots.isEmpty())
        GTEST_SKIP() << "set PARVELO_SCREENSHOT_DIR to keep a picture of the dialog";
    ASSERT_NO_FATAL_FAILURE(openConsole(u"Clinic"_s));
    window->resize(1100, 860);
    ASSERT_EQ(issue(u"रमेश कुमार"_s), 1);
    ASSERT_EQ(issue(u"गीता शर्मा"_s, {{u"isEmergency"_s, true}}), 2);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {2, 1}; }));
    WalkInTokenDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Typed step by step because fillNewPatient would enter its own age and address in Latin
    // script. Here the name, the age (४२ is 42) and the address are all in Devanagari, so the
    // picture shows how each is drawn.
    typeText(input(dialog, u"walkInTokenName"_s), u"सीता देवी"_s);
    typePhone(dialog, u"9876500005"_s);
    ASSERT_TRUE(waitUntil([&] {
        return autofillStatus(dialog) == u"New patient. Details will be saved with the token."_s;
    }));
    typeText(input(dialog, u"patient-age"_s), u"४२"_s);
    chooseGender(dialog, u"Female"_s);
    typeText(dialog->findChild<QPlainTextEdit *>(u"patient-address"_s), u"गांधी नगर"_s);
    settle();
    // The dialog is a window of its own, centred over the console: drawn over its picture.
    QImage picture = window->grab().toImage();
    const QImage over = dialog->grab().toImage();
    QPainter painter(&picture);
    // Black at 90 of 255, roughly a third opaque, dims the console so that the dialog stands out.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 90));
    // Half the leftover space on each side centres the dialog. The top is held at 0 so that a tall
    // dialog keeps its heading: at 900 high over a picture of 860, (860 - 900) / 2 gives -20,
    // which becomes 0.
    painter.drawImage(QPoint((picture.width() - over.width()) / 2,
                             std::max(0, (picture.height() - over.height()) / 2)),
                      over);
    // Painting has to be finished before the image is saved.
    painter.end();
    // Creates missing parent folders too and accepts a folder that already exists; save does not
    // create folders itself.
    QDir().mkpath(shots);
    EXPECT_TRUE(picture.save(shots + u"/walk_in_token_dialog.png"_s));
}

} // namespace
} // namespace parvelo::walk_in_token_flow_test
