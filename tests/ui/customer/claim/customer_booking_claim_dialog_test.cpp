// The booking claim dialog over scripted claims, a scripted browser verification, the fake auth
// client's user stream and a manual clock: which codes are sent, the switch to phone mode, the
// SMS send and its 30-second gap, the re-authentication and fresh token before the claim is
// sent again, the texts of each failure, and a session or phone that changes meanwhile.

#include "ui/customer/claim/customer_booking_claim_dialog.h"

#include "platform/async/completion.h"
#include "platform/auth/auth_exception.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/manual_clock.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_claim_dialog_test {
namespace {

using test::FakeAuthClient;
using test::keepScreenshot;
using test::waitUntil;
using Dialog = CustomerBookingClaimDialog;

// Texts and ids here are shared by the fakes and the expectations, so a change to one of them
// changes both sides of a check. Where a literal repeats a message of the dialog, as kBadCode
// does, it must match character for character.
const QString kUid = u"customer-1"_s;
const QString kOtherUid = u"customer-2"_s;
const QString kPhone = u"+919812345678"_s;
const QString kOtherPhone = u"+919800000001"_s;
const QString kBadCode = u"6 अंकों का बुकिंग कोड डालें। पुराना पूरा RQ57. कोड भी जोड़ सकते हैं।"_s;
// SetUp registers this credential for kUid and the next one for kOtherUid. That makes kOtp the one
// that re-authenticates the signed-in customer, and kOtherOtp the one that belongs to somebody
// else.
const AuthCredential kOtp = AuthCredential::phone(u"verification-1"_s, u"123456"_s);
const AuthCredential kOtherOtp = AuthCredential::phone(u"verification-2"_s, u"654321"_s);

// Everything but the uid is fixed, so two receipts for the same uid compare equal. The tests rely
// on this to check the dialog's result without keeping the object that the scripted operation
// returned.
CustomerBookingReceipt heldReceipt(const QString &uid)
{
    return CustomerBookingReceipt(uid, u"clinic-1"_s, u"Asha Clinic"_s, QDate(2026, 3, 12), 7);
}

// The code, not the text, is what matters to the tests: a claim that fails with
// phone-verification-required moves the dialog to phone mode.
std::exception_ptr phoneRequired()
{
    return std::make_exception_ptr(SecureApiException(u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s,
                                                      u"phone-verification-required"_s));
}

// The text "refused" is a marker. No expected message contains it, so a dialog that showed the
// exception's own text instead of choosing one by code would fail.
std::exception_ptr authFailure(const QString &code)
{
    return std::make_exception_ptr(AuthException(code, u"refused"_s));
}

/// What the dialog's operations answer, and what they were asked.
struct Script
{
    /// Each claim or verification takes the first of these, if any; else it confirms.
    std::deque<std::exception_ptr> claimFailures;
    QStringList codes;
    QList<CustomerBookingReceipt> verified;
    /// Each browser verification takes the first of these, if any; else gives credential.
    std::deque<std::exception_ptr> credentialFailures;
    // kOtp belongs to kUid, so by default the re-authentication succeeds. A test that needs
    // another account's OTP replaces this field.
    AuthCredential credential = kOtp;
    QStringList phonesAsked;
    /// The browser verification waits here until the test completes it.
    bool holdCredential = false;
    // Empty until a held verification has begun, so a test can assert on it to know that the send
    // got as far as the browser. It keeps only the newest one: a second send overwrites the first.
    std::optional<Completion<AuthCredential>> heldCredential;
    int securityVisits = 0;
    /// What the customer does in the login settings.
    std::function<void()> inSecurity;
};

// A null exception_ptr tests as false, so an empty queue means success. With one failure queued,
// the first call throws and the second confirms, which is how a claim can be refused once and then
// accepted after the OTP.
std::exception_ptr takeFirst(std::deque<std::exception_ptr> &failures)
{
    if (failures.empty())
        return nullptr;
    std::exception_ptr first = failures.front();
    failures.pop_front();
    return first;
}

// The parameters are taken by value because they must live in the coroutine's frame. A reference
// to the caller's lambda argument, or to the fixture's script that a later case replaces, could
// dangle once the coroutine is suspended.
QCoro::Task<CustomerBookingReceipt> scriptedClaim(std::shared_ptr<Script> script, QString uid,
                                                  QString code)
{
    // Recorded before the failure is thrown, so codes counts refused claims as well as confirmed
    // ones.
    script->codes.append(code);
    if (const std::exception_ptr failure = takeFirst(script->claimFailures))
        std::rethrow_exception(failure);
    co_return heldReceipt(uid);
}

QCoro::Task<CustomerBookingReceipt> scriptedVerify(std::shared_ptr<Script> script, QString uid,
                                                   CustomerBookingReceipt receipt)
{
    script->verified.append(receipt);
    // Claims and verifications draw on the same queue, so a failure queued here goes to whichever
    // of the two operations runs first.
    if (const std::exception_ptr failure = takeFirst(script->claimFailures))
        std::rethrow_exception(failure);
    co_return heldReceipt(uid);
}

QCoro::Task<AuthCredential> scriptedCredential(std::shared_ptr<Script> script, QString phone)
{
    // Recorded before the hold and the failure, so the size of phonesAsked is the number of sends
    // that reached the browser step, whatever became of them.
    script->phonesAsked.append(phone);
    if (script->holdCredential) {
        Completion<AuthCredential> gate;
        // The copy and the local gate refer to the same completion: when a test completes the
        // copy, the wait below resumes. This must be stored before the wait, or the test would
        // have nothing to complete.
        script->heldCredential = gate;
        const std::optional<AuthCredential> answer = co_await gate;
        // An empty answer stands for a cancelled browser verification. TearDown uses it to let a
        // coroutine that still waits run to its end.
        if (!answer)
            throw AuthException(u"desktop-auth-cancelled"_s, {});
        AuthCredential credential = *answer;
        co_return credential;
    }
    if (const std::exception_ptr failure = takeFirst(script->credentialFailures))
        std::rethrow_exception(failure);
    AuthCredential credential = script->credential;
    co_return credential;
}

QCoro::Task<> scriptedSecurity(std::shared_ptr<Script> script)
{
    ++script->securityVisits;
    // The change runs before the task finishes, so the account already has its new state when the
    // dialog continues after the visit.
    if (script->inSecurity)
        script->inSecurity();
    co_return;
}

// The members are public because the case tables hold lambdas that take a reference to this
// fixture. TEST_F bodies are classes derived from it, and C++ refuses access to protected members
// through a reference to the base.
class CustomerBookingClaimDialogTest : public testing::Test
{
public:
    void SetUp() override
    {
        auth.addAccount({kUid, u"asha@example.in"_s, u"asha pass"_s, true, kPhone, {}});
        auth.addAccount({kOtherUid, u"ravi@example.in"_s, u"ravi pass"_s, true, kOtherPhone, {}});
        auth.addCredential(kOtp, kUid);
        auth.addCredential(kOtherOtp, kOtherUid);
        // The user must be signed in before open(), which builds the dialog for kUid.
        auth.setCurrentUser(kUid);
    }

    void TearDown() override
    {
        // Held calls are let go while the dialog still exists, so waiting coroutines finish before
        // their dialog is destroyed. Re-authentication goes first because a fresh token is asked
        // for after it, and the second loop then picks up such a token call. Each loop runs until
        // release reports that nothing was held.
        while (auth.release(FakeAuthClient::Call::reauthenticate))
            settle();
        while (auth.release(FakeAuthClient::Call::getIdToken))
            settle();
        if (script->heldCredential)
            script->heldCredential->complete(std::nullopt);
        // The host is the dialog's parent and deletes it. The flush then carries out deletions
        // that were only scheduled, so none is left over for the next test.
        host.reset();
        flushDeferredDeletes();
    }

    // Opens a dialog in a new host; assigning the host destroys the previous one with its dialog.
    // With a receipt the dialog verifies an owned booking, without one it asks for a code.
    Dialog *open(std::optional<CustomerBookingReceipt> receipt = std::nullopt)
    {
        host = std::make_unique<QWidget>();
        host->resize(600, 600);
        host->show();
        // The lambdas copy the script pointer at this moment. A test that wants a new Script must
        // assign it before open(), while changes inside the current Script still reach the dialog
        // afterwards.
        Dialog::Operations operations {
            .claim
            = [s = script](QString uid, QString code) { return scriptedClaim(s, uid, code); },
            .verifyOwned
            = [s = script](QString uid,
                           CustomerBookingReceipt r) { return scriptedVerify(s, uid, r); },
            .phoneCredential = [s = script](QString phone) { return scriptedCredential(s, phone); },
            .openAccountSecurity = [s = script](QPointer<QDialog>) { return scriptedSecurity(s); },
        };
        // The one manual clock fills both clock parameters, so a single advance moves everything
        // the dialog measures.
        dialog = new Dialog(auth, clock, clock, kUid, std::move(receipt), std::move(operations),
                            host.get());
        dialog->show();
        settle();
        return dialog;
    }

    template<typename T = QWidget>
    T *part(const QString &name) const
    {
        // Searches all descendants by object name and gives null when none matches. The helpers
        // below use the result unchecked, so renaming a widget in the dialog crashes these tests
        // instead of failing them neatly.
        return dialog->findChild<T *>(name);
    }

    QPushButton *mainButton() const { return part<QPushButton>(u"bookingClaimSubmit"_s); }
    QString messageText() const { return part<QLabel>(u"bookingClaimMessage"_s)->text(); }
    // isVisibleTo looks at hidden flags up to the dialog only. A widget inside a hidden container
    // counts as hidden, even if it was never hidden itself.
    bool shown(const QString &name) const { return part(name)->isVisibleTo(dialog); }

    void type(const QString &code) { part<QLineEdit>(u"booking-claim-code"_s)->setText(code); }

    /// Presses the main button and lets everything that follows run.
    void press()
    {
        // click() does nothing on a disabled button, so a check that nothing was sent can pass
        // merely because the button was off. Tests that depend on the press check isEnabled or a
        // resulting message as well.
        mainButton()->click();
        settle();
    }

    /// Phone mode after the back end asked for the booking's mobile.
    void reachPhoneMode(const QString &code = u"482913"_s)
    {
        // The failure has to be queued before the press that uses it up. After this helper codes
        // already holds one entry, the refused claim, so a later size of 1 means that no second
        // claim was sent.
        script->claimFailures.push_back(phoneRequired());
        open();
        type(code);
        keepScreenshot(dialog, u"booking_claim_dialog_code"_s);
        press();
        // An ASSERT in a helper returns from the helper only. The calling test goes on after a
        // failure here, and its later checks may then fail for the same cause.
        ASSERT_TRUE(dialog->needsPhoneVerification());
    }

    FakeAuthClient auth;
    // The clock moves only through advance(), and it is not set back between the cases of one
    // test.
    ManualClock clock {Timestamp::fromMSecs(1'773'300'000'000)};
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<QWidget> host;
    // Becomes null when the dialog is deleted. After an accepted result the dialog may already be
    // gone, so tests check the pointer before they read from it.
    QPointer<Dialog> dialog;
};

TEST_F(CustomerBookingClaimDialogTest, OnlyACodeTheDecoderTakesIsSentAndAClaimClosesWithItsReceipt)
{
    struct Case
    {
        const char *name;
        QString typed;
        bool sent;
    };
    // Each refused row breaks a single rule. The long one is five characters of prefix plus 1,996
    // letters, which makes 2,001.
    const Case cases[] = {
        {"six digits", u"482913"_s, true},
        {"six digits with blanks around", u"  482913 \t"_s, true},
        {"five digits", u"48291"_s, false},
        {"seven digits", u"4829131"_s, false},
        {"a letter", u"48a913"_s, false},
        {"a long code without its prefix",
         u"eyJxdWV1ZUlkIjoiY2xpbmljLTFfMjAyNi0wMy0xMiIsInRva2VuSWQiOiI3In0"_s, false},
        {"a long code of 2,001 characters", u"RQ57."_s + QString(1996, u'A'), false},
        {"nothing", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        open();
        type(c.typed);
        press();
        if (c.sent) {
            ASSERT_EQ(script->codes.size(), 1);
            // Trimmed before the comparison, so the test does not fix whether the dialog or the
            // operation behind it removes the blanks.
            EXPECT_EQ(script->codes.first().trimmed(), u"482913"_s);
            // Either outcome counts as closed: the dialog was already deleted, or it still exists
            // with an accepted result. The receipt can be read only in the second case.
            ASSERT_TRUE(
                waitUntil([&] { return !dialog || dialog->result() == QDialog::Accepted; }));
            if (dialog) {
                ASSERT_TRUE(dialog->confirmed());
                EXPECT_EQ(*dialog->confirmed(), heldReceipt(kUid));
            }
        } else {
            EXPECT_TRUE(script->codes.isEmpty());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(messageText(), kBadCode);
            EXPECT_FALSE(dialog->isBusy());
            EXPECT_FALSE(dialog->needsPhoneVerification());
        }
        host.reset();
        flushDeferredDeletes();
    }
}

TEST_F(CustomerBookingClaimDialogTest, AskedForTheMobileItKeepsTheCodeAndClaimsAgainAfterTheOtp)
{
    reachPhoneMode();
    EXPECT_EQ(part<QLineEdit>(u"booking-claim-code"_s)->text(), u"482913"_s);
    EXPECT_EQ(dialog->focusWidget(), part(u"booking-claim-code"_s));
    EXPECT_EQ(messageText(), Dialog::phoneNeededText);
    EXPECT_TRUE(shown(u"bookingClaimPhoneLine"_s));
    EXPECT_EQ(part<QLabel>(u"bookingClaimPhoneLine"_s)->text(),
              u"OTP इस खाते के मोबाइल +919812345678 पर जाएगा। यही नंबर बुकिंग में होना चाहिए।"_s);
    EXPECT_TRUE(shown(u"bookingClaimSecurity"_s));
    EXPECT_EQ(mainButton()->text(), Dialog::sendLabel);
    EXPECT_TRUE(mainButton()->isEnabled());
    keepScreenshot(dialog, u"booking_claim_dialog_phone"_s);

    press();
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->result() == QDialog::Accepted; }));
    // One press asks for one OTP, sent to the number of the signed-in account; the customer never
    // types a number.
    EXPECT_EQ(script->phonesAsked, QStringList {kPhone});
    // The same user signed in again with the OTP, then a fresh token, then the claim again.
    ASSERT_EQ(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).size(), 1);
    EXPECT_EQ(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).first().smsCode,
              kOtp.smsCode);
    // The first entry is the refused claim and the second the one after the OTP. Both carry the
    // code typed once, so the dialog must keep it through the whole verification.
    EXPECT_EQ(script->codes, (QStringList {u"482913"_s, u"482913"_s}));
    if (dialog) {
        EXPECT_EQ(dialog->confirmed(), heldReceipt(kUid));
    }
}

TEST_F(CustomerBookingClaimDialogTest, AnOwnedBookingIsVerifiedWithoutACodeField)
{
    open(heldReceipt(kUid));
    EXPECT_EQ(dialog->windowTitle(), Dialog::ownedTitle);
    EXPECT_EQ(part<QLabel>(u"bookingClaimTitle"_s)->text(), u"अपनी बुकिंग की पुष्टि करें"_s);
    EXPECT_FALSE(shown(u"bookingClaimCodePart"_s));
    EXPECT_EQ(mainButton()->text(), u"मोबाइल पर OTP भेजें"_s);
    // True straight after opening, with no claim refused first: an owned booking starts in phone
    // mode, and its first press sends the OTP.
    EXPECT_TRUE(dialog->needsPhoneVerification());
    keepScreenshot(dialog, u"booking_claim_dialog_owned"_s);

    press();
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->result() == QDialog::Accepted; }));
    // With no code sent and one receipt verified, the proof went through verifyOwned and not
    // through the claim.
    EXPECT_TRUE(script->codes.isEmpty());
    ASSERT_EQ(script->verified.size(), 1);
    EXPECT_EQ(script->verified.first(), heldReceipt(kUid));
}

TEST_F(CustomerBookingClaimDialogTest, AnAccountWithoutAPhoneIsEnabledOnceOneIsLinked)
{
    // The uid stays the same and only the number is missing, so the session is still current and
    // the button is disabled for want of a phone alone.
    auth.setUser(AuthUser {.uid = kUid,
                           .email = u"asha@example.in"_s,
                           .emailVerified = true,
                           .phoneNumber = std::nullopt,
                           .providerData = {}});
    script->inSecurity = [this] {
        auth.setUser(AuthUser {.uid = kUid,
                               .email = u"asha@example.in"_s,
                               .emailVerified = true,
                               .phoneNumber = kPhone,
                               .providerData = {}});
    };
    open(heldReceipt(kUid));
    EXPECT_EQ(part<QLabel>(u"bookingClaimPhoneLine"_s)->text(),
              u"आपके खाते में सत्यापित मोबाइल नहीं जुड़ा है।"_s);
    EXPECT_FALSE(mainButton()->isEnabled());
    keepScreenshot(dialog, u"booking_claim_dialog_no_phone"_s);

    part<QPushButton>(u"bookingClaimSecurity"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return mainButton()->isEnabled(); }));
    EXPECT_EQ(script->securityVisits, 1);
    EXPECT_TRUE(part<QLabel>(u"bookingClaimPhoneLine"_s)->text().contains(kPhone));
    // Linking a number enables the button but sends nothing by itself; the OTP still needs a
    // press.
    EXPECT_TRUE(script->phonesAsked.isEmpty());
}

TEST_F(CustomerBookingClaimDialogTest, ASecondSendWaitsThirtySecondsFromTheFirstAttempt)
{
    struct Case
    {
        const char *name;
        std::exception_ptr firstFailure;
        QString firstText;
    };
    const Case cases[] = {
        {"after a cancelled browser verification", authFailure(u"desktop-auth-cancelled"_s),
         u"मोबाइल की पुष्टि रद्द हो गई। दोबारा कोशिश कर सकते हैं।"_s},
        {"after a browser that did not open", authFailure(u"desktop-browser-unavailable"_s),
         Dialog::generalText},
    };
    // The clock is not set back, and the second case sends at the very time the first one ended.
    // Its first press still goes through, so the gap belongs to one dialog and not to the account
    // or the clock.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        script->credentialFailures.push_back(c.firstFailure);
        open(heldReceipt(kUid));
        press();
        EXPECT_EQ(messageText(), c.firstText);
        // Still usable: the dialog is idle, and may be closed.
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_TRUE(mainButton()->isEnabled());
        EXPECT_TRUE(part<QPushButton>(u"bookingClaimClose"_s)->isEnabled());

        // With the first attempt at 0 s, the press at 29 s is refused before the browser step and
        // phonesAsked stays at 1. The press at 30 s is accepted, so the limit itself is enough and
        // the refused press did not restart the wait. A failed attempt counts like a successful
        // one.
        clock.advance(std::chrono::seconds(29));
        press();
        EXPECT_EQ(messageText(), u"नया OTP भेजने से पहले 30 सेकंड रुकें।"_s);
        EXPECT_EQ(script->phonesAsked.size(), 1);

        clock.advance(std::chrono::seconds(1));
        press();
        ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->result() == QDialog::Accepted; }));
        EXPECT_EQ(script->phonesAsked.size(), 2);
        host.reset();
        flushDeferredDeletes();
    }
}

TEST_F(CustomerBookingClaimDialogTest, AFailedVerificationShowsItsTextAndLeavesTheDialogUsable)
{
    struct Case
    {
        const char *name;
        std::function<void(CustomerBookingClaimDialogTest &)> arrange;
        QString text;
    };
    // The rows fail at different steps of the chain: the browser credential, the
    // re-authentication, the fresh token and the verification of the receipt. The first row needs
    // no queued failure, since the fake knows kOtherOtp as belonging to kOtherUid.
    const Case cases[] = {
        {"the OTP of another account",
         [](CustomerBookingClaimDialogTest &t) { t.script->credential = kOtherOtp; },
         u"बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।"_s},
        {"a wrong OTP",
         [](CustomerBookingClaimDialogTest &t) {
             t.auth.failNext(FakeAuthClient::Call::reauthenticate, u"invalid-verification-code"_s);
         },
         u"SMS का OTP सही नहीं है। दोबारा जाँचें।"_s},
        {"an expired verification",
         [](CustomerBookingClaimDialogTest &t) {
             t.auth.failNext(FakeAuthClient::Call::reauthenticate, u"session-expired"_s);
         },
         u"OTP की अवधि समाप्त हो गई। नया OTP भेजें।"_s},
        {"too many SMS",
         [](CustomerBookingClaimDialogTest &t) {
             t.script->credentialFailures.push_back(authFailure(u"too-many-requests"_s));
         },
         u"अभी OTP की सीमा पूरी है। कुछ देर बाद कोशिश करें।"_s},
        {"a refused fresh token",
         [](CustomerBookingClaimDialogTest &t) {
             t.auth.failNext(FakeAuthClient::Call::getIdToken, u"network-request-failed"_s);
         },
         Dialog::generalText},
        {"the booking of another mobile",
         [](CustomerBookingClaimDialogTest &t) {
             // Here the text comes from the back end's exception and is shown as it is, whereas
             // the auth failures above are turned into texts by their code.
             t.script->claimFailures.push_back(std::make_exception_ptr(SecureApiException(
                 u"बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।"_s,
                 u"failed-precondition"_s)));
         },
         u"बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        open(heldReceipt(kUid));
        // Runs after open(), which works because the dialog's operations share this Script object.
        // Replacing the pointer here would have no effect on them.
        c.arrange(*this);
        press();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        settle();
        EXPECT_EQ(messageText(), c.text);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isCurrent());
        // Above all for another account's OTP: the failed re-authentication must not have switched
        // the session to that account.
        EXPECT_EQ(auth.currentUid(), kUid);
        EXPECT_TRUE(mainButton()->isEnabled());
        EXPECT_EQ(mainButton()->text(), Dialog::sendLabel);
        // The keyboard is back on the button that tries again.
        EXPECT_EQ(dialog->focusWidget(), mainButton());
        host.reset();
        flushDeferredDeletes();
    }
}

TEST_F(CustomerBookingClaimDialogTest, AReauthenticationOrTokenThatHangsEndsAtItsLimit)
{
    struct Case
    {
        const char *name;
        FakeAuthClient::Call held;
        std::chrono::seconds limit;
    };
    const Case cases[] = {
        {"re-authentication", FakeAuthClient::Call::reauthenticate, std::chrono::seconds(45)},
        {"fresh token", FakeAuthClient::Call::getIdToken, std::chrono::seconds(30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        open(heldReceipt(kUid));
        // Held before the press, so the call is caught when the chain reaches it and stays
        // unanswered until release.
        auth.hold(c.held);
        press();
        EXPECT_TRUE(dialog->isBusy());
        // The clock stands still during the press, so the limit runs from the same instant. For
        // re-authentication the dialog is still busy at 44 s and gives up at 45 s; for the token
        // the times are 29 s and 30 s.
        clock.advance(c.limit - std::chrono::seconds(1));
        settle();
        EXPECT_TRUE(dialog->isBusy());
        // Busy: neither Escape nor the close button ends it.
        dialog->reject();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(part<QPushButton>(u"bookingClaimClose"_s)->isEnabled());
        EXPECT_EQ(mainButton()->text(), u"कृपया रुकें…"_s);
        EXPECT_TRUE(shown(u"bookingClaimProgress"_s));

        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        EXPECT_EQ(messageText(), Dialog::generalText);
        // The receipt is verified only after both auth steps succeed, so a timeout in either must
        // leave this empty.
        EXPECT_TRUE(script->verified.isEmpty());
        while (auth.release(c.held))
            settle();
        settle();
        // The late answer sends nothing.
        EXPECT_TRUE(script->verified.isEmpty());
        host.reset();
        flushDeferredDeletes();
    }
}

TEST_F(CustomerBookingClaimDialogTest, ASignOutOrAnotherAccountLeavesOnlyTheLoginChangedText)
{
    struct Case
    {
        const char *name;
        // Empty means signed out; otherwise the uid that takes over the session.
        std::optional<QString> nowSignedIn;
        /// The browser verification is still open when the session changes.
        bool duringSend;
    };
    const Case cases[] = {
        {"sign-out while idle", std::nullopt, false},
        {"another account while idle", kOtherUid, false},
        {"sign-out during the browser verification", std::nullopt, true},
        {"another account during the browser verification", kOtherUid, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auth.setCurrentUser(kUid);
        script = std::make_shared<Script>();
        // Set before the press that sends the OTP. It does not disturb reachPhoneMode, whose press
        // only makes the refused claim and asks for no credential.
        script->holdCredential = c.duringSend;
        reachPhoneMode();
        if (c.duringSend) {
            press();
            ASSERT_TRUE(script->heldCredential);
            EXPECT_TRUE(dialog->isBusy());
        }
        auth.setCurrentUser(c.nowSignedIn);
        ASSERT_TRUE(waitUntil([&] { return !dialog->isCurrent(); }));
        settle();
        EXPECT_TRUE(shown(u"bookingClaimSessionChanged"_s));
        EXPECT_EQ(part<QLabel>(u"bookingClaimSessionChanged"_s)->text(),
                  u"लॉगिन बदल गया है। यह विंडो बंद करके दोबारा खोलें।"_s);
        EXPECT_FALSE(shown(u"bookingClaimBody"_s));
        EXPECT_FALSE(shown(u"bookingClaimSubmit"_s));
        EXPECT_TRUE(shown(u"bookingClaimClose"_s));
        EXPECT_TRUE(part<QPushButton>(u"bookingClaimClose"_s)->isEnabled());
        // The text itself is removed, not just hidden, so the first account's booking code does
        // not stay behind in the open window.
        EXPECT_TRUE(part<QLineEdit>(u"booking-claim-code"_s)->text().isEmpty());
        if (c.duringSend) {
            script->heldCredential->complete(kOtp);
            settle();
            // The credential came for an account that is gone: it proves nothing.
            EXPECT_TRUE(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).isEmpty());
            // The one code is the claim refused in reachPhoneMode; the late credential must not
            // lead to another.
            EXPECT_EQ(script->codes.size(), 1);
            EXPECT_FALSE(shown(u"bookingClaimBody"_s));
        }
        // Signing the first account in again does not bring the dialog back.
        auth.setCurrentUser(kUid);
        settle();
        EXPECT_FALSE(dialog->isCurrent());
        part<QPushButton>(u"bookingClaimClose"_s)->click();
        settle();
        EXPECT_TRUE(!dialog || !dialog->isVisible());
        host.reset();
        flushDeferredDeletes();
    }
}

TEST_F(CustomerBookingClaimDialogTest, APhoneChangedDuringTheSendDropsItsCredential)
{
    script->holdCredential = true;
    reachPhoneMode();
    press();
    ASSERT_TRUE(script->heldCredential);
    auth.setUser(AuthUser {.uid = kUid,
                           .email = u"asha@example.in"_s,
                           .emailVerified = true,
                           .phoneNumber = u"+919811111111"_s,
                           .providerData = {}});
    // The browser verification is still unanswered here. The dialog has to stop waiting on its own
    // when the number changes, or it would stay busy until the old answer came.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(messageText(), u"मोबाइल बदल गया है। नए नंबर पर OTP भेजकर फिर पुष्टि करें।"_s);
    EXPECT_TRUE(part<QLabel>(u"bookingClaimPhoneLine"_s)->text().contains(u"+919811111111"_s));
    script->heldCredential->complete(kOtp);
    settle();
    EXPECT_TRUE(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).isEmpty());
    EXPECT_EQ(script->codes.size(), 1);
    // The late answer must not replace the message about the changed number either.
    EXPECT_EQ(messageText(), u"मोबाइल बदल गया है। नए नंबर पर OTP भेजकर फिर पुष्टि करें।"_s);
}

// Comparing phone numbers is not enough to recognise a stale answer: here the number is the same
// again when the first send answers. The dialog has to tie each credential to the send that asked
// for it.
TEST_F(CustomerBookingClaimDialogTest, ACredentialOfAnOlderSendIsIgnoredEvenWithTheSameNumberBack)
{
    script->holdCredential = true;
    reachPhoneMode();
    press();
    ASSERT_TRUE(script->heldCredential);
    // Copied now because the second send overwrites heldCredential, and the test would lose its
    // way to answer the first one.
    Completion<AuthCredential> first = *script->heldCredential;
    const auto withPhone = [](const QString &phone) {
        return AuthUser {.uid = kUid,
                         .email = u"asha@example.in"_s,
                         .emailVerified = true,
                         .phoneNumber = phone,
                         .providerData = {}};
    };
    // Ends the first send from the dialog's side while its coroutine still waits on the gate.
    auth.setUser(withPhone(u"+919811111111"_s));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    // The login settings put the first number back.
    script->inSecurity = [&] { auth.setUser(withPhone(kPhone)); };
    part<QPushButton>(u"bookingClaimSecurity"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return script->securityVisits == 1; }));
    settle();
    // With the original number back, the message about a changed mobile no longer applies and is
    // cleared.
    EXPECT_FALSE(dialog->message());
    EXPECT_TRUE(part<QLabel>(u"bookingClaimPhoneLine"_s)->text().contains(kPhone));
    // A second send for the same number, 30 s on; the first one's SMS code then arrives.
    clock.advance(std::chrono::seconds(30));
    press();
    ASSERT_EQ(script->phonesAsked, (QStringList {kPhone, kPhone}));
    Completion<AuthCredential> second = *script->heldCredential;
    // Answered with the other account's credential so that a mix-up shows: using it would leave a
    // re-authentication on record, with SMS code 654321 instead of 123456.
    first.complete(kOtherOtp);
    settle();
    EXPECT_TRUE(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).isEmpty());
    EXPECT_EQ(script->codes.size(), 1);
    // The stale answer must not end the wait for the second send either.
    EXPECT_TRUE(dialog->isBusy());

    second.complete(kOtp);
    ASSERT_TRUE(waitUntil([&] { return !dialog || dialog->result() == QDialog::Accepted; }));
    ASSERT_EQ(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).size(), 1);
    EXPECT_EQ(auth.browserCredentials(FakeAuthClient::Call::reauthenticate).first().smsCode,
              kOtp.smsCode);
    EXPECT_EQ(script->codes.size(), 2);
}

// failureText is called without a dialog, so this needs neither the fixture nor an event loop.
TEST(CustomerBookingClaimFailureText, EachFailureShowsItsRow)
{
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        QString text;
    };
    // Back-end refusals and format errors show their own text, except phone-verification-required,
    // which gets the dialog's wording. Auth failures are chosen by code, several codes sharing one
    // text, and a code without a row of its own falls to the general text, as do other exceptions.
    const Case cases[] = {
        {"the mobile must be proven", phoneRequired(), Dialog::phoneNeededText},
        {"another refusal of the back end",
         std::make_exception_ptr(
             SecureApiException(u"बुकिंग कोड सही नहीं है या अब मान्य नहीं है।"_s, u"not-found"_s)),
         u"बुकिंग कोड सही नहीं है या अब मान्य नहीं है।"_s},
        {"a refusal without a code", std::make_exception_ptr(SecureApiException(u"सर्वर का संदेश"_s)),
         u"सर्वर का संदेश"_s},
        {"an answer that is not a receipt",
         std::make_exception_ptr(FormatError(u"Invalid server booking receipt."_s)),
         u"Invalid server booking receipt."_s},
        {"a wrong OTP", authFailure(u"invalid-verification-code"_s), Dialog::wrongOtpText},
        {"another account's OTP", authFailure(u"user-mismatch"_s), Dialog::mismatchText},
        {"too many requests", authFailure(u"too-many-requests"_s), Dialog::limitText},
        {"no SMS left", authFailure(u"quota-exceeded"_s), Dialog::limitText},
        {"an expired session", authFailure(u"session-expired"_s), Dialog::expiredText},
        {"an unknown verification", authFailure(u"invalid-verification-id"_s), Dialog::expiredText},
        {"a cancelled hand-off", authFailure(u"desktop-auth-cancelled"_s), Dialog::cancelledText},
        {"a hand-off that timed out", authFailure(u"desktop-auth-timeout"_s), Dialog::generalText},
        {"another auth code", authFailure(u"network-request-failed"_s), Dialog::generalText},
        {"a changed phone identity",
         std::make_exception_ptr(StateError(u"Phone identity changed."_s)), Dialog::generalText},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), Dialog::generalText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dialog::failureText(c.error), c.text);
    }
}

} // namespace
} // namespace parvelo::customer_booking_claim_dialog_test
