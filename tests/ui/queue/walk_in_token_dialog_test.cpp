/*
 * Books walk-in tokens from the live queue console, from the button through the dialog to the
 * request sent and the message shown afterwards. The fixture fixes the clock at a known morning
 * and puts a scripted secure action in place of the recording one, so a test can choose the answer
 * or failure and read back the payloads. The usual path is openConsole, openWalkIn, fillPatient
 * and bookAndClose. Table tests open a new console for each case and drop the gate and flush
 * deletions in between, while the store and the list of sent requests carry over.
 */
#include "ui/queue/walk_in_token_dialog.h"

#include "models/booking/patient_schema.h"
#include "services/api/secure_api_exception.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/snack_bar_checks.h"
#include "support/drivers/typing.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/live_queue_world.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_identity_picker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace parvelo::walk_in_token_dialog_test {
namespace {

using namespace test;

// 12 March 2026, 10:00 India time.
const Timestamp kMorning = *Timestamp::fromIso8601(u"2026-03-12T04:30:00Z"_s);
// Ten digits, so it passes the phone check; several tests rely on it to reach the checks that come
// after.
const QString kPhone = u"9876500001"_s;
const QString kNoBookingDetails = u"Could not load booking details. Please try again."_s;

// Adds the walk-in dialog and a scripted secure action to the console world. Messages appear in
// two places: refusals on the dialog, and the result of a booking on the console beneath it.
class WalkInTokenDialogTest : public LiveQueueWorld
{
protected:
    void SetUp() override
    {
        LiveQueueWorld::SetUp();
        clock.setNow(kMorning);
        // Must be set before a console is opened: the console takes its secure action when it is
        // built, and would otherwise get the recording one.
        secureCall = secure.call();
        answerFor(u"2026-03-12"_s);
    }

    /// The back end's answer for token 1 of the day `date`.
    void answerFor(const QString &date)
    {
        // The day is part of the answer, so a test that books another day has to call this again
        // before it presses the button.
        secure.setReply(
            {{u"tokenNumber"_s, 1},
             {u"data"_s,
              fields(
                  {{u"tokenNumber"_s, 1}, {u"businessId"_s, ownerUid}, {u"queueDate"_s, date}})}});
    }

    /// The owner of a business of `category` with readable fees, on an active console.
    void openConsole(const QString &category = u"Clinic"_s, ValueMap profile = {})
    {
        // The queue document is written before the console opens, so the console finds an active
        // queue and enables the button.
        putQueue();
        // A fee given by the test is kept; 250 is filled in when there is none. The follow-up
        // days, by contrast, are set in either case.
        if (!profile.contains(u"consultationFee"_s))
            profile.insert(u"consultationFee"_s, 250);
        profile.insert(u"followUpDays"_s, 5);
        openAsOwner(category, std::move(profile));
    }

    // Null when no dialog exists and also once the console is gone, since the console pointer
    // clears itself.
    WalkInTokenDialog *dialog() const
    {
        return console ? console->findChild<WalkInTokenDialog *>() : nullptr;
    }

    // Can return null after a failed wait, because a function with a result cannot use a fatal
    // assertion. Callers therefore wrap it in ASSERT_TRUE. The failure prints the console's
    // message, which is where a refusal to open is reported.
    WalkInTokenDialog *openWalkIn()
    {
        button(u"liveQueueWalkIn"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }))
            << snackBarText().toStdString();
        return dialog();
    }

    // The dialog must be open: it is dereferenced without a check.
    template<typename Widget = QLineEdit>
    Widget *field(const QString &name) const
    {
        return dialog()->findChild<Widget *>(name);
    }

    // Reads the bar attached to the dialog; snackBarText is used for the console's own.
    QString dialogMessage() const
    {
        SnackBar *bar = dialog() ? SnackBar::current(dialog()) : nullptr;
        return bar ? bar->text() : QString();
    }

    /// Types a patient the register does not know yet.
    void fillPatient(const QString &name = u"Ravi Kumar"_s, const QString &phone = kPhone)
    {
        typeText(field(u"walkInTokenName"_s), name);
        typeText(field(u"walkInTokenPhone"_s), phone);
        // The patient lookup starts after a delay measured on the test clock, so the clock has to
        // be moved by hand.
        clock.advance(PatientBookingAutofill::lookupDelay);
        // The remaining fields are filled after the lookup has reported, so that its result cannot
        // arrive in the middle of them. A failure leaves just this helper, which is why callers
        // use ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil(
            [&] { return dialog()->findChild<PatientBookingAutofill *>()->status().has_value(); }));
        typeText(field(u"patient-age"_s), u"34"_s);
        test::chooseGender(dialog(), u"Male"_s);
        typeText(field<QPlainTextEdit>(u"patient-address"_s), u"Ward 5"_s);
    }

    void press() { field<QPushButton>(u"walkInTokenBook"_s)->click(); }

    /// Presses the main button and waits for the token's message on the console.
    bool bookAndClose(const QString &message)
    {
        press();
        // Both conditions are needed: a closed dialog alone could also mean a cancelled booking.
        const bool closed = waitUntil([&] { return !dialog() && snackBarText() == message; });
        EXPECT_TRUE(closed) << snackBarText().toStdString() << " / "
                            << dialogMessage().toStdString();
        return closed;
    }

    // Answers the console's secure actions and keeps the requests sent, in order, for the whole
    // test.
    FakeSecureAction secure;
};

TEST_F(WalkInTokenDialogTest, NobodyWithoutTheRightOrOnAPausedQueueOpensIt)
{
    {
        SCOPED_TRACE("paused queue");
        // Overrides the active status that putQueue writes by default.
        putQueue({{u"status"_s, u"paused"_s}});
        openAsOwner(u"Clinic"_s, {{u"consultationFee"_s, 250}, {u"followUpDays"_s, 5}});
        EXPECT_FALSE(button(u"liveQueueWalkIn"_s)->isEnabled());
        // Takes the first console down completely before the second part opens another through a
        // new gate.
        gate.reset();
        flushDeferredDeletes();
    }
    {
        SCOPED_TRACE("staff without queue control");
        putQueue();
        openAsStaff(u"Clinic"_s, false);
        // The click may be ignored or refused; what counts is that no dialog opens and the console
        // stays the current page.
        button(u"liveQueueWalkIn"_s)->click();
        settle();
        EXPECT_FALSE(console->walkInDialogOpen());
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(navigatorPage(), console.data());
    }
}

TEST_F(WalkInTokenDialogTest, ASecondPressWhileItOpensOpensNothingMore)
{
    openConsole();
    button(u"liveQueueWalkIn"_s)->click();
    // The second click comes before the event loop has run, so no dialog is there yet to block it.
    // The third comes with the dialog already on screen.
    button(u"liveQueueWalkIn"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    button(u"liveQueueWalkIn"_s)->click();
    settle();
    EXPECT_EQ(console->findChildren<WalkInTokenDialog *>().size(), 1);
    // The keyboard starts at the name; Escape closes the dialog and frees the button.
    EXPECT_EQ(QApplication::focusWidget(), field(u"walkInTokenName"_s));
    QTest::keyClick(field(u"walkInTokenName"_s), Qt::Key_Escape);
    // The console's own flag has to be cleared as well; if it stayed set, the button would open
    // nothing from then on.
    ASSERT_TRUE(waitUntil([&] { return !console->walkInDialogOpen(); }));
    flushDeferredDeletes();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(openWalkIn());
}

TEST_F(WalkInTokenDialogTest, AProfileThatCannotBeReadShowsTheMessageAndNoDialog)
{
    // One profile has a fee that is text and not an amount, the other a category that is a number.
    // Both must end in the same message.
    const struct
    {
        const char *name;
        Value fee;
        Value category;
    } cases[] = {{"fee unreadable", Value(u"free"_s), Value(u"Clinic"_s)},
                 {"category not text", Value(250), Value(qint64(7))}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putQueue();
        // The console itself opens with a usable category, and the broken profile replaces it
        // afterwards.
        openAsOwner(u"Clinic"_s, {{u"followUpDays"_s, 5}});
        ValueMap profile = activeOwner();
        profile.insert(u"name"_s, u"Dr. Asha"_s);
        profile.insert(u"consultationFee"_s, c.fee);
        profile.insert(u"followUpDays"_s, 5);
        profile.insert(u"category"_s, c.category);
        // Written after the console opened: only the dialog's own server read sees it.
        write(u"users/"_s + ownerUid, Value(profile));
        button(u"liveQueueWalkIn"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return snackBarText() == kNoBookingDetails; }));
        EXPECT_EQ(dialog(), nullptr);
        // A failed start must also release the console's flag, or a later press would be ignored.
        EXPECT_FALSE(console->walkInDialogOpen());
        gate.reset();
        flushDeferredDeletes();
    }
}

TEST_F(WalkInTokenDialogTest, AConsoleThatLeftWhileTheProfileLoadsEndsSilently)
{
    openConsole();
    button(u"liveQueueWalkIn"_s)->click();
    // The console is popped before the event loop runs again, so the pending start finishes with
    // its console gone.
    gate->navigator()->pop();
    settle();
    flushDeferredDeletes();
    // The pointer has cleared itself, which proves that the console was deleted and not kept alive
    // by the waiting work.
    EXPECT_FALSE(console);
    EXPECT_EQ(openDialog(u"walkInTokenDialog"_s), nullptr);
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(WalkInTokenDialogTest, TheRequestCarriesPriorityDayActorAndNoPayment)
{
    // The tick and the day are varied together, because priority is offered for today alone: a
    // tick followed by a switch to tomorrow must be sent as false.
    const struct
    {
        const char *name;
        bool tick;
        bool tomorrow;
        QString date;
        bool vip;
        QString message;
    } cases[] = {
        {"today, ticked", true, false, u"2026-03-12"_s, true, u"✅ Token #1 booked for Today!"_s},
        {"today", false, false, u"2026-03-12"_s, false, u"✅ Token #1 booked for Today!"_s},
        // Switching to tomorrow hides the box and drops the tick.
        {"ticked, then tomorrow", true, true, u"2026-03-13"_s, false,
         u"✅ Token #1 booked for Tomorrow!"_s},
    };
    // Counts up before use, so the first phone is 9876500011: eight fixed digits and two that
    // change.
    int number = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openConsole();
        answerFor(c.date);
        // Sent requests add up over the cases, so the new one is counted from here.
        const qsizetype before = secure.sent().size();
        ASSERT_TRUE(openWalkIn());
        // A new number each time: the register keeps the earlier patients.
        ASSERT_NO_FATAL_FAILURE(fillPatient(u"Ravi Kumar"_s, u"98765000%1"_s.arg(++number)));
        if (c.tick)
            field<QCheckBox>(u"walkInTokenPriority"_s)->click();
        if (c.tomorrow)
            field<QPushButton>(u"walkInTokenTomorrow"_s)->click();
        EXPECT_EQ(field<QCheckBox>(u"walkInTokenPriority"_s)->isVisibleTo(dialog()), !c.tomorrow);
        ASSERT_TRUE(bookAndClose(c.message));
        ASSERT_EQ(secure.sent().size(), before + 1);
        const ValueMap &payload = secure.sent().last().payload;
        EXPECT_EQ(payload[u"date"], Value(c.date));
        // The details of the token are nested in the request, apart from the date beside them.
        const ValueMap token = payload[u"tokenData"].map();
        EXPECT_EQ(token[u"isVip"], Value(c.vip));
        // Emergency and payment fields must be absent altogether; sending them as false or empty
        // would not pass.
        EXPECT_FALSE(token.contains(u"isEmergency"_s));
        EXPECT_FALSE(token.contains(u"paymentStatus"_s));
        EXPECT_EQ(token[u"addedBy"], Value(u"Owner"_s));
        EXPECT_EQ(token[u"customerName"], Value(u"Ravi Kumar"_s));
        // The new patient has been given an identity by the time the token is requested.
        EXPECT_TRUE(token[u"patientId"].isText());
        gate.reset();
        flushDeferredDeletes();
    }
}

TEST_F(WalkInTokenDialogTest, TheDaysAreReadWhenTheButtonIsPressedNotWhenTheConsoleOpened)
{
    // The console opened five minutes before midnight; the booking is made after it.
    clock.setNow(*Timestamp::fromIso8601(u"2026-03-12T18:25:00Z"_s));
    // 18:25 UTC is 23:55 on 12 March in India, so the console belongs to the queue of the 12th.
    openConsole();
    ASSERT_TRUE(openWalkIn());
    ASSERT_NO_FATAL_FAILURE(fillPatient());
    // Ten minutes later it is past midnight on 13 March in India, and tomorrow is therefore the
    // 14th. A date fixed when the console opened would give the 13th.
    clock.advance(std::chrono::minutes(10));
    field<QPushButton>(u"walkInTokenTomorrow"_s)->click();
    // The scripted answer has to name the day that is really booked.
    answerFor(u"2026-03-14"_s);
    ASSERT_TRUE(bookAndClose(u"✅ Token #1 booked for Tomorrow!"_s));
    EXPECT_EQ(secure.sent().last().payload[u"date"], Value(u"2026-03-14"_s));

    // "Today" stays the console's own day, which the back end refuses once it is over.
    ASSERT_TRUE(waitUntil([&] { return !console->walkInDialogOpen(); }));
    ASSERT_TRUE(openWalkIn());
    // A second phone number, because the first patient is now in the register.
    ASSERT_NO_FATAL_FAILURE(fillPatient(u"Gopal Das"_s, u"9876500002"_s));
    // The error carries a code that says the request was refused. The lost answer tested further
    // down has no code and leaves the dialog in a recovery state instead.
    secure.failWith(std::make_exception_ptr(
        SecureApiException(u"The date changed. Reopen today's queue from the dashboard."_s,
                           u"failed-precondition"_s)));
    press();
    ASSERT_TRUE(waitUntil([&] { return !dialog()->submitting(); }));
    // Today is tied to the queue on screen, so the 12th is sent although the clock has moved on to
    // the 13th.
    EXPECT_EQ(secure.sent().last().payload[u"date"], Value(u"2026-03-12"_s));
    EXPECT_EQ(dialogMessage(), u"The date changed. Reopen today's queue from the dashboard."_s);
    // A definite refusal frees the dialog for a new request.
    EXPECT_EQ(field<QPushButton>(u"walkInTokenBook"_s)->text(), u"Book Token"_s);
}

TEST_F(WalkInTokenDialogTest, WhatIsTypedIsCheckedBeforeAnythingIsSent)
{
    // Gender and address stay blank in these cases. That the age message still appears shows that
    // the age is checked before them, while the phone is checked before the age. An empty message
    // means that some message is expected but its wording is left open.
    const struct
    {
        const char *name;
        QString category;
        QString patientName;
        QString phone;
        QString age;
        QString message;
        bool ageFocused;
    } cases[] = {
        {"short phone", u"Clinic"_s, u"Ravi"_s, u"98765"_s, u"34"_s,
         u"Enter the patient name, gender, address and a valid 10-digit mobile number."_s, false},
        {"clinic without age", u"Clinic"_s, u"Ravi"_s, kPhone, QString(),
         u"Enter the patient age."_s, true},
        {"laboratory without age", u"City Lab"_s, u"Ravi"_s, kPhone, QString(),
         u"Enter the patient age."_s, true},
        {"age out of range", u"Clinic"_s, u"Ravi"_s, kPhone, u"150"_s, QString(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openConsole(c.category);
        ASSERT_TRUE(openWalkIn());
        typeText(field(u"walkInTokenName"_s), c.patientName);
        typeText(field(u"walkInTokenPhone"_s), c.phone);
        field(u"patient-age"_s)->setText(c.age);
        press();
        settle();
        EXPECT_FALSE(dialog()->submitting());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(dialogMessage(), c.message);
        } else {
            EXPECT_FALSE(dialogMessage().isEmpty());
        }
        // The message leaves the dialog's own buttons in sight and within reach.
        EXPECT_TRUE(test::snackBarClearOfButtons(dialog()));
        if (c.ageFocused) {
            EXPECT_EQ(QApplication::focusWidget(), field(u"patient-age"_s));
        }
        // The checks run in the dialog, so a refused form must not reach the back end.
        EXPECT_TRUE(secure.sent().isEmpty());
        gate.reset();
        flushDeferredDeletes();
    }
}

TEST_F(WalkInTokenDialogTest, TheAgeIsRequiredOnlyWithANameAndOnlyWhereTheBusinessNeedsIt)
{
    // Both cases leave the age blank. The clinic would need it but has no patient name yet, and
    // the salon does not ask for it.
    const struct
    {
        const char *name;
        QString category;
        QString patientName;
    } cases[] = {{"clinic, no name yet", u"Clinic"_s, QString()},
                 {"salon, with a name", u"Salon"_s, u"Ravi"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openConsole(c.category);
        ASSERT_TRUE(openWalkIn());
        // Fails just when a salon demands the age; for the clinic it holds whatever the dialog
        // answers.
        EXPECT_FALSE(dialog()->ageRequired() && c.category == u"Salon"_s);
        typeText(field(u"walkInTokenName"_s), c.patientName);
        typeText(field(u"walkInTokenPhone"_s), kPhone);
        press();
        // The salon case passes the first checks and may begin work, so the result is read after
        // that has ended.
        ASSERT_TRUE(waitUntil([&] { return !dialog()->submitting(); }));
        // The booking got past the age rule to the patient's details.
        EXPECT_NE(dialogMessage(), u"Enter the patient age."_s);
        gate.reset();
        flushDeferredDeletes();
    }
}

TEST_F(WalkInTokenDialogTest, DevanagariDigitsOfTheAgeAreWrittenBackAsAscii)
{
    openConsole();
    ASSERT_TRUE(openWalkIn());
    ASSERT_NO_FATAL_FAILURE(fillPatient());
    // Devanagari digits for 42. They pass the age check and are sent as the ASCII text "42", not
    // as a number.
    field(u"patient-age"_s)->setText(u"४२"_s);
    ASSERT_TRUE(bookAndClose(u"✅ Token #1 booked for Today!"_s));
    EXPECT_EQ(secure.sent().last().payload[u"tokenData"][u"age"], Value(u"42"_s));
}

TEST_F(WalkInTokenDialogTest, ADiagnosticBusinessAddsTestsAndTotalsThemInPaise)
{
    // This category makes the dialog a diagnostic one, with a list of tests and their prices.
    openConsole(u"Pathology"_s);
    ASSERT_TRUE(openWalkIn());
    ASSERT_TRUE(dialog()->diagnostic());
    EXPECT_TRUE(field<QWidget>(u"walkInTokenTestBox"_s)->isVisibleTo(dialog()));
    // Opens the extra section, where a diagnostic business sees the weight but not the symptoms.
    field<QPushButton>(u"walkInTokenOtherInfo"_s)->click();
    EXPECT_FALSE(field(u"walkInTokenSymptoms"_s)->isVisibleTo(dialog()));
    EXPECT_TRUE(field(u"walkInTokenWeight"_s)->isVisibleTo(dialog()));

    const auto add = [&](const QString &name, const QString &price) {
        field(u"walkInTokenTestName"_s)->setText(name);
        // setText does not emit textEdited, so the signal is sent by hand to make the dialog treat
        // the name as typed by the user.
        Q_EMIT field(u"walkInTokenTestName"_s)->textEdited(name);
        field(u"walkInTokenTestPrice"_s)->setText(price);
        field<QPushButton>(u"walkInTokenAddTest"_s)->click();
    };
    const auto total = [&] { return field<QLabel>(u"walkInTokenTestTotal"_s)->text(); };
    add(u"CBC"_s, u"100"_s);
    add(u"Lipid Profile"_s, u"50.50"_s);
    EXPECT_EQ(dialog()->tests().tests().size(), 2u);
    // In paise this is 10000 + 5050 = 15050, shown as 150.5 without the trailing zero.
    EXPECT_EQ(total(), u"Total Bill: ₹ 150.5"_s);
    // After a test is added the keyboard returns to the name, ready for the next one.
    EXPECT_EQ(QApplication::focusWidget(), field(u"walkInTokenTestName"_s));

    // Refused: a price with three decimals, and a test without a name.
    add(u"Thyroid"_s, u"10.505"_s);
    EXPECT_EQ(dialogMessage(),
              u"Test price must be a non-negative amount with up to two decimals."_s);
    add(QString(), u"30"_s);
    // Still two tests, which covers both refusals above.
    EXPECT_EQ(dialog()->tests().tests().size(), 2u);

    // The first remove button found belongs to the CBC test: 150.5 less its 100 leaves 50.5.
    dialog()->findChild<QToolButton *>(u"walkInTokenRemoveTest"_s)->click();
    EXPECT_EQ(dialog()->tests().tests().size(), 1u);
    EXPECT_EQ(total(), u"Total Bill: ₹ 50.5"_s);
}

TEST_F(WalkInTokenDialogTest, ALostAnswerIsRecoveredWithTheSameKeyWhateverIsTypedSince)
{
    openConsole();
    ASSERT_TRUE(openWalkIn());
    ASSERT_NO_FATAL_FAILURE(fillPatient());
    // The error has no code, so the dialog cannot tell whether the token was issued. It must keep
    // the request and offer to recover it, since a fresh request could issue a second token.
    secure.failWith(
        std::make_exception_ptr(SecureApiException(u"Network unavailable. Try again."_s)));
    press();
    ASSERT_TRUE(waitUntil([&] { return !dialog()->submitting(); }));
    EXPECT_EQ(dialogMessage(), u"Network unavailable. Try again."_s);
    EXPECT_EQ(field<QPushButton>(u"walkInTokenBook"_s)->text(), u"Recover pending token"_s);

    // These edits come after the request was made and must not find their way into the repeat.
    field(u"walkInTokenName"_s)->setText(u"Someone Else"_s);
    field(u"walkInTokenPhone"_s)->setText(u"9000000000"_s);
    // Clears the scripted failure, so the answer prepared in SetUp is given this time.
    secure.failWith(nullptr);
    ASSERT_TRUE(bookAndClose(u"Token #1 is saved."_s));
    ASSERT_EQ(secure.sent().size(), 2);
    // The whole payload must be identical, because that is how the repeat can be recognised as the
    // same booking and not as a new one.
    EXPECT_EQ(secure.sent()[0].payload, secure.sent()[1].payload);
    EXPECT_EQ(secure.sent()[1].payload[u"tokenData"][u"customerName"], Value(u"Ravi Kumar"_s));
}

TEST_F(WalkInTokenDialogTest, AConsoleThatLeavesWhileThePickerIsOpenIssuesNothing)
{
    openConsole();
    // Three patients share one phone number, so the number alone does not settle who is being
    // booked and the picker has to ask.
    for (const QString &id : {u"p1"_s, u"p2"_s, u"p3"_s}) {
        write(PatientSchema::path(ownerUid, id),
              Value(with(patientRecord(ownerUid, id),
                         {{u"name"_s, QString(u"Person "_s + id)}, {u"phone"_s, kPhone}})));
    }
    ASSERT_TRUE(openWalkIn());
    ASSERT_NO_FATAL_FAILURE(fillPatient(u"Sunita"_s));
    press();
    // The picker is destroyed together with the console, and a plain pointer would dangle.
    QPointer<PatientIdentityPicker> picker;
    ASSERT_TRUE(waitUntil([&] {
        picker = dialog()->findChild<PatientIdentityPicker *>();
        // Waits for the loaded list, so that the console leaves while the picker is waiting for
        // the user and not while it is still reading.
        return picker && picker->isVisible() && !picker->isLoading();
    }));
    gate->navigator()->pop();
    settle();
    flushDeferredDeletes();
    EXPECT_FALSE(console);
    // Losing the console counts as no choice: no token is requested, and no message appears on the
    // page beneath.
    EXPECT_TRUE(secure.sent().isEmpty());
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(WalkInTokenDialogTest, AFailedCheckTakesTheKeyboardToTheFieldToCorrect)
{
    // Each case has one fault and valid values elsewhere, so the message and the focus can be
    // traced to that fault. The last entry is the object name of the field that must receive the
    // keyboard.
    const struct
    {
        const char *name;
        QString patientName;
        QString phone;
        QString gender;
        QString address;
        QString message;
        QString field;
    } cases[] = {
        {"short phone", u"Ravi Kumar"_s, u"98765"_s, u"Male"_s, u"Ward 5"_s,
         u"Enter the patient name, gender, address and a valid 10-digit mobile number."_s,
         u"walkInTokenPhone"_s},
        {"no name", QString(), kPhone, u"Male"_s, u"Ward 5"_s, u"Enter the patient name."_s,
         u"walkInTokenName"_s},
        {"no gender", u"Ravi Kumar"_s, kPhone, QString(), u"Ward 5"_s,
         u"Choose the patient gender."_s, u"patient-gender"_s},
        {"no address", u"Ravi Kumar"_s, kPhone, u"Male"_s, QString(),
         u"Enter the patient address."_s, u"patient-address"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openConsole();
        ASSERT_TRUE(openWalkIn());
        typeText(field(u"walkInTokenName"_s), c.patientName);
        typeText(field(u"walkInTokenPhone"_s), c.phone);
        typeText(field(u"patient-age"_s), u"34"_s);
        // Leaving the gender untouched is the fault under test in one case.
        if (!c.gender.isEmpty())
            test::chooseGender(dialog(), c.gender);
        typeText(field<QPlainTextEdit>(u"patient-address"_s), c.address);
        press();
        // Waits for the expected text and not for just any message, and prints the actual one if
        // it does not come.
        ASSERT_TRUE(waitUntil([&] {
            return !dialog()->submitting() && dialogMessage() == c.message;
        })) << dialogMessage().toStdString();
        // Looked up as a plain QWidget, because the fields to correct are of different widget
        // types.
        EXPECT_EQ(QApplication::focusWidget(), field<QWidget>(c.field));
        EXPECT_TRUE(secure.sent().isEmpty());
        gate.reset();
        flushDeferredDeletes();
    }
}

} // namespace
} // namespace parvelo::walk_in_token_dialog_test
