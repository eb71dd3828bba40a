// The counter's booking claim button over a scripted "issueBookingClaim" and the fake auth
// client: the confirmation, the checks of the answer, the server's refusals, a user who
// changes while the request or the code dialog is open, and "Copy code".

#include "ui/customer/claim/booking_claim_button.h"

#include "platform/async/completion.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo::booking_claim_button_test {
namespace {

using test::FakeAuthClient;
using test::keepScreenshot;
using test::waitUntil;

const QString kStaff = u"staff-1"_s;
const QString kQueueId = u"owner-1_2026-03-12"_s;
// Text, although it looks like a number: an answer that carries 7 as an integer is refused.
const QString kTokenId = u"7"_s;

/// What "issueBookingClaim" was asked, and how it answers.
struct Server
{
    // Filled together with `payloads` before any waiting or failing, so the same index in both is
    // one request, whatever became of it.
    QStringList actions;
    QList<ValueMap> payloads;
    // An answer that passes the button's checks: both ids match and the code has six digits. The
    // cases below spoil one thing at a time.
    ValueMap answer {
        {u"queueId"_s, kQueueId}, {u"tokenId"_s, kTokenId}, {u"bookingCode"_s, u"482913"_s}};
    // Has no effect while `hold` is set, since the held path returns before looking at it.
    std::exception_ptr failure;
    /// The answer waits here until the test completes it.
    bool hold = false;
    // Empty until a request has actually reached the gate, so a test can also use it to check that
    // one is running.
    std::optional<Completion<ValueMap>> held;
};

// The coroutine owns a share of the server, so a request still under way keeps its server alive
// after the test has moved on to a new one.
QCoro::Task<ValueMap> answerIssue(std::shared_ptr<Server> server, QString action, ValueMap payload)
{
    server->actions.append(action);
    server->payloads.append(payload);
    if (server->hold) {
        Completion<ValueMap> gate;
        // Copies of a completion share one state: completing `held` resumes the wait on `gate`
        // below.
        server->held = gate;
        const std::optional<ValueMap> answer = co_await gate;
        // Completing the gate with nothing ends the request as a failure, which TearDown uses to
        // finish one nobody answered.
        if (!answer)
            throw SecureApiException(u"lost"_s);
        ValueMap late = *answer;
        co_return late;
    }
    if (server->failure)
        std::rethrow_exception(server->failure);
    // Returned from a local copy, because QCoro may move from what is returned and a second press
    // needs the server's answer intact.
    ValueMap answer = server->answer;
    co_return answer;
}

// Works on its own copy, so the good answer it starts from can serve every case.
ValueMap with(ValueMap answer, const QString &key, const Value &value)
{
    answer.insert(key, value);
    return answer;
}

class BookingClaimButtonTest : public testing::Test
{
public:
    void SetUp() override
    {
        auth.addAccount(kStaff, u"staff@example.in"_s, u"staff pass"_s);
        // A second account, for the tests in which the user changes halfway.
        auth.addAccount(u"staff-2"_s, u"other@example.in"_s, u"other pass"_s);
        auth.setCurrentUser(kStaff);
        // A marker: a test that finds it unchanged knows nothing was copied.
        QApplication::clipboard()->setText(u"untouched"_s);
        open();
    }

    void TearDown() override
    {
        // Ends a request still waiting at the gate while the button exists, rather than leaving
        // its coroutine suspended.
        if (server->held)
            server->held->complete(std::nullopt);
        // Takes the button along, as its layout made it a child of the window; the guarded pointer
        // then turns null.
        window.reset();
        flushDeferredDeletes();
    }

    // Also starts a new case within a test: assigning the new window destroys the previous one
    // with its button and dialogs.
    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(500, 300);
        // The callback keeps the server that was current at this moment. After replacing `server`,
        // a test must call open() again, or the button goes on asking the old one.
        button = new BookingClaimButton(
            auth,
            [s = server](QString action, ValueMap payload) {
                return answerIssue(s, std::move(action), std::move(payload));
            },
            kQueueId, kTokenId);
        (new QVBoxLayout(window.get()))->addWidget(button);
        window->show();
        settle();
    }

    // The dialogs are children of the button. One that is closed but not yet deleted counts as
    // absent, as does any dialog once the button is gone.
    QDialog *dialogNamed(const QString &name) const
    {
        auto *dialog = button ? button->findChild<QDialog *>(name) : nullptr;
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    /// Presses the button and answers the confirmation with `accept`.
    void pressAndAnswer(bool accept)
    {
        // The confirmation opens asynchronously, so it is awaited rather than looked up straight
        // after the click.
        button->click();
        QDialog *confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (confirm = dialogNamed(u"bookingClaimConfirm"_s)); }));
        // The button is busy from the press on, not just from the request, so it cannot be pressed
        // again while the question is open.
        EXPECT_TRUE(button->isBusy());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->text(), u"कोड बन रहा है…"_s);
        confirm
            ->findChild<QPushButton *>(accept ? u"bookingClaimConfirmAccept"_s
                                              : u"bookingClaimConfirmCancel"_s)
            ->click();
        settle();
    }

    QString snackText() const
    {
        const SnackBar *bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }

    FakeAuthClient auth;
    std::shared_ptr<Server> server = std::make_shared<Server>();
    std::unique_ptr<QWidget> window;
    QPointer<BookingClaimButton> button;
};

TEST_F(BookingClaimButtonTest, CancelInTheConfirmationSendsNothingAndFreesTheButton)
{
    EXPECT_EQ(button->text(), u"मरीज की ऐप में टोकन जोड़ें"_s);
    pressAndAnswer(false);
    EXPECT_TRUE(server->actions.isEmpty());
    EXPECT_FALSE(button->isBusy());
    EXPECT_TRUE(button->isEnabled());
    // The first label is back, so the busy text does not outlast a cancelled attempt.
    EXPECT_EQ(button->text(), u"मरीज की ऐप में टोकन जोड़ें"_s);
    EXPECT_EQ(snackText(), QString());
}

TEST_F(BookingClaimButtonTest, TheCodeShowsLargeAndSpacedUntilItsDialogCloses)
{
    pressAndAnswer(true);
    ASSERT_EQ(server->actions, QStringList {u"issueBookingClaim"_s});
    // Compares the whole map, so a further key in the request would fail as well.
    EXPECT_EQ(server->payloads.first(),
              (ValueMap {{u"queueId"_s, kQueueId}, {u"tokenId"_s, kTokenId}}));
    QDialog *shown = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (shown = dialogNamed(u"bookingClaimCodeDialog"_s)); }));
    EXPECT_EQ(shown->windowTitle(), u"मरीज का सुरक्षित बुकिंग कोड"_s);
    auto *code = shown->findChild<QLabel *>(u"bookingClaimCode"_s);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), u"482913"_s);
    // As plain text, the server's code cannot be taken for markup.
    EXPECT_EQ(code->textFormat(), Qt::PlainText);
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(code->property("labelLook").toString(), u"spacedCode"_s);
    EXPECT_EQ(shown->findChild<QWidget *>(u"bookingClaimCodeContent"_s)->width(), 420);
    keepScreenshot(shown, u"booking_claim_code_dialog"_s);
    // The attempt lasts as long as the code is on screen; only closing the dialog frees the
    // button.
    EXPECT_TRUE(button->isBusy());

    shown->findChild<QPushButton *>(u"bookingClaimCodeClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }));
    EXPECT_EQ(snackText(), QString());
    // The button keeps no code: another press asks again.
    pressAndAnswer(true);
    // The second code dialog is left open here and goes with the window in TearDown.
    EXPECT_EQ(server->actions.size(), 2);
}

TEST_F(BookingClaimButtonTest, AnAnswerThatIsNotThisTokensCodeOrARefusalShowsItsText)
{
    // The one sentence for an unusable answer or an unknown error. Only a SecureApiException
    // brings its own text to the user.
    const QString fixed = u"कोड नहीं बन सका। इंटरनेट और अपनी अनुमति जाँचकर फिर कोशिश करें।"_s;
    const ValueMap good = server->answer;
    struct Case
    {
        const char *name;
        ValueMap answer;
        std::exception_ptr failure;
        QString text;
    };
    // Each bad answer differs from the good one in a single field. "48a913" and the digits of
    // another script have the right length, so counting characters would not be enough to refuse
    // them, and the right token or code is refused as a number.
    const Case cases[] = {
        {"five digits", with(good, u"bookingCode"_s, Value(u"48291"_s)), nullptr, fixed},
        {"seven digits", with(good, u"bookingCode"_s, Value(u"4829130"_s)), nullptr, fixed},
        {"a letter", with(good, u"bookingCode"_s, Value(u"48a913"_s)), nullptr, fixed},
        {"digits of another script", with(good, u"bookingCode"_s, Value(u"४८२९१३"_s)), nullptr,
         fixed},
        {"a number", with(good, u"bookingCode"_s, Value(qint64(482913))), nullptr, fixed},
        {"no code", ValueMap {{u"queueId"_s, kQueueId}, {u"tokenId"_s, kTokenId}}, nullptr, fixed},
        {"another token", with(good, u"tokenId"_s, Value(u"8"_s)), nullptr, fixed},
        {"the token as a number", with(good, u"tokenId"_s, Value(qint64(7))), nullptr, fixed},
        {"another queue", with(good, u"queueId"_s, Value(u"owner-1_2026-03-13"_s)), nullptr, fixed},
        {"the server's refusal", good,
         std::make_exception_ptr(
             SecureApiException(u"यह टोकन पहले से मरीज की ऐप में जुड़ा है।"_s, u"failed-precondition"_s)),
         u"यह टोकन पहले से मरीज की ऐप में जुड़ा है।"_s},
        {"a lost connection", good, std::make_exception_ptr(std::runtime_error("reset")), fixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the count of one request below belongs to this case
        // alone.
        server = std::make_shared<Server>();
        server->answer = c.answer;
        server->failure = c.failure;
        open();
        pressAndAnswer(true);
        // Becoming free without anyone closing a dialog already shows that no code was put up.
        ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }));
        EXPECT_EQ(server->actions.size(), 1);
        EXPECT_FALSE(dialogNamed(u"bookingClaimCodeDialog"_s));
        EXPECT_EQ(snackText(), c.text);
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(BookingClaimButtonTest, AnotherUserBeforeTheSendOrTheAnswerEndsSilently)
{
    struct Case
    {
        const char *name;
        /// The change comes while the confirmation is open; else while the request runs.
        bool beforeSend;
        std::optional<QString> nowSignedIn;
    };
    const Case cases[] = {
        {"sign-out during the request", false, std::nullopt},
        {"another account during the request", false, u"staff-2"_s},
        {"sign-out before the confirmation", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left nobody, or another account, signed in.
        auth.setCurrentUser(kStaff);
        server = std::make_shared<Server>();
        server->hold = true;
        open();
        // pressAndAnswer() does not fit here, because the user has to change between the press and
        // the acceptance.
        button->click();
        QDialog *confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (confirm = dialogNamed(u"bookingClaimConfirm"_s)); }));
        if (c.beforeSend)
            auth.setCurrentUser(c.nowSignedIn);
        confirm->findChild<QPushButton *>(u"bookingClaimConfirmAccept"_s)->click();
        settle();
        if (c.beforeSend) {
            // The user is compared after the confirmation and before sending, so the server hears
            // nothing.
            EXPECT_TRUE(server->actions.isEmpty());
        } else {
            // Makes certain the request is waiting at the gate, so the change of user falls
            // between sending and answer.
            ASSERT_TRUE(server->held);
            auth.setCurrentUser(c.nowSignedIn);
            // The answer is a good one, which leaves the change of user as the sole reason for not
            // showing the code.
            server->held->complete(server->answer);
        }
        ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }));
        settle();
        EXPECT_FALSE(dialogNamed(u"bookingClaimCodeDialog"_s));
        // No message either: whoever is signed in now did not ask for this code.
        EXPECT_EQ(snackText(), QString());
    }
}

TEST_F(BookingClaimButtonTest, CopyCodeCopiesForTheSameUserAndOtherwiseOnlyCloses)
{
    struct Case
    {
        const char *name;
        std::optional<QString> userAtCopy;
        QString clipboard;
    };
    const Case cases[] = {
        {"the same user", kStaff, u"482913"_s},
        {"after a sign-out", std::nullopt, u"untouched"_s},
        {"after another account", u"staff-2"_s, u"untouched"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auth.setCurrentUser(kStaff);
        // The first case leaves the code on the clipboard, so the marker has to be set again.
        QApplication::clipboard()->setText(u"untouched"_s);
        server = std::make_shared<Server>();
        open();
        pressAndAnswer(true);
        QDialog *shown = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (shown = dialogNamed(u"bookingClaimCodeDialog"_s)); }));
        // The change comes while the code is already on screen, so the check has to happen when
        // the copy button is pressed.
        auth.setCurrentUser(c.userAtCopy);
        settle();
        shown->findChild<QPushButton *>(u"bookingClaimCopy"_s)->click();
        settle();
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        const bool same = c.userAtCopy == kStaff;
        // After a copy the dialog stays open for the same user; for anyone else the press closes
        // it and leaves the clipboard alone.
        EXPECT_EQ(dialogNamed(u"bookingClaimCodeDialog"_s) != nullptr, same);
        if (same) {
            // Looked up from the dialog, not the main window, because the confirmation of the copy
            // appears over the code.
            const SnackBar *bar = SnackBar::current(shown);
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->text(), u"बुकिंग कोड कॉपी हो गया। केवल संबंधित मरीज को दें।"_s);
            // Only this case still has a dialog open, and the button stays busy until it is
            // closed.
            shown->findChild<QPushButton *>(u"bookingClaimCodeClose"_s)->click();
        }
        ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }));
    }
}

TEST_F(BookingClaimButtonTest, CodeOfTakesOnlySixAsciiDigitsOfThisToken)
{
    struct Case
    {
        const char *name;
        Value code;
        std::optional<QString> read;
    };
    // The code is text throughout: "000123" keeps its zeros, which a number would lose. Nothing is
    // trimmed, so one leading blank refuses the code, and six full-width digits are refused
    // although Unicode counts them as digits.
    const Case cases[] = {
        {"six digits", Value(u"000123"_s), u"000123"_s},
        {"blanks around", Value(u" 482913"_s), std::nullopt},
        {"five digits", Value(u"48291"_s), std::nullopt},
        {"full-width digits", Value(u"４８２９１３"_s), std::nullopt},
        {"a number", Value(qint64(482913)), std::nullopt},
        {"null", Value(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ValueMap answer {
            {u"queueId"_s, kQueueId}, {u"tokenId"_s, kTokenId}, {u"bookingCode"_s, c.code}};
        // Both ids match in each case, so the code alone decides the result. The function is
        // static and needs no button or request.
        EXPECT_EQ(BookingClaimButton::codeOf(answer, kQueueId, kTokenId), c.read);
    }
}

} // namespace
} // namespace parvelo::booking_claim_button_test
