/*
 * Drives a panel of booking requests that wait for approval, placed in a bare host window, and
 * checks its rows, buttons, reject dialog and snack bar messages. The fixture gives the panel a
 * callback that records the decision and then suspends on an outcome held by the test. A typical
 * test feeds a token snapshot through show, clicks a button, looks at the busy state, then
 * completes or fails the outcome and waits for the message. The recorded calls and outcomes are
 * shared by the rounds of a table test, so those rounds clear them before index 0 is used again.
 */
#include "ui/queue/pending_booking_requests.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pending_booking_requests_test {
namespace {

using namespace test;

// These texts are compared as whole strings, so a change of wording or punctuation in the panel
// must be repeated here.
const QString kAccepted = u"बुकिंग स्वीकार हुई। मरीज उसी नंबर से कतार में जुड़ गया है।"_s;
const QString kRejected = u"बुकिंग अनुरोध अस्वीकार हुआ।"_s;
const QString kNotice = u"डॉक्टर या कतार की अनुमति वाला स्टाफ पुष्टि करेगा।"_s;

// The number is a Value and not an integer, so that a test can also pass text, zero, a fraction or
// null and see how the panel treats a malformed token.
Value token(Value number, QStringView status, ValueMap extra = {})
{
    ValueMap map {{u"tokenNumber"_s, std::move(number)}, {u"status"_s, status.toString()}};
    for (const auto &[key, value] : extra)
        map.insert(key, value);
    return map;
}

// Builds a complete pending request whose phone and address follow from its number, so the
// expected details of a row can be written down in advance.
Value request(qint64 number, const QString &name)
{
    // The number is padded to two digits to end a ten-digit phone: 3 gives 9876543203 and "Gali
    // 3". From 100 upwards the phone would have eleven digits.
    return token(number, u"pending_approval",
                 {{u"customerName"_s, name},
                  {u"customerPhone"_s,
                   QString(u"98765432"_s + QString::number(number).rightJustified(2, u'0'))},
                  {u"address"_s, QString(u"Gali "_s + QString::number(number))}});
}

/// The console's side of a review: every call is recorded and waits until the test decides it.
class ReviewCalls
{
public:
    // One decision as the panel passed it on: admit is true for an accepted booking and false for
    // a rejected one.
    struct Call
    {
        qint64 tokenNumber;
        bool admit;
    };

    // The returned lambda captures this object, so it must outlive the panels that hold the
    // callback. The call is recorded before anything can throw, which lets a test count a call
    // that failed at once.
    PendingBookingRequests::ReviewCallback callback()
    {
        return [this](qint64 tokenNumber, bool admit) -> QCoro::Task<> {
            calls.push_back({tokenNumber, admit});
            // The lambda contains no co_await and is therefore a plain function: the exception
            // leaves the call itself, before a task exists. No outcome is added in this case, so
            // outcomes stays shorter than calls.
            if (throwAtOnce)
                throw StateError(u"The review could not start."_s);
            outcomes.emplace_back();
            // Growing the vector may move its elements. The waiting coroutine gets its own
            // Completion by value and holds no reference into the vector, while completing the
            // stored one still wakes it.
            return wait(outcomes.back());
        };
    }

    std::vector<Call> calls;
    std::vector<Completion<>> outcomes;
    // Set before the click to make the callback fail without returning a task.
    bool throwAtOnce = false;

private:
    // The parameter is taken by value because it has to live in the coroutine frame while the
    // coroutine is suspended.
    static QCoro::Task<> wait(Completion<> outcome) { co_await outcome; }
};

// Holds the host window, the panel inside it and the recorded calls. The helpers find widgets by
// object name, so renaming an object in the panel breaks them at run time and not at compile time.
class PendingBookingRequestsTest : public testing::Test
{
protected:
    PendingBookingRequestsTest()
    {
        host->resize(520, 640);
        auto *layout = new QVBoxLayout(host.get());
        // The layout makes the host the owner of the panel, and the QPointer turns null once the
        // panel is deleted.
        panel = new PendingBookingRequests(reviews.callback());
        layout->addWidget(panel);
        // The stretch takes the height the panel does not need, so the rows are not pulled apart
        // to fill the window.
        layout->addStretch();
        host->show();
        // Keyboard focus belongs to the active window, and the Tab test reads the focused widget.
        QApplication::setActiveWindow(host.get());
    }

    // Takes things down in a fixed order: open dialogs, then the host with its panel, then the
    // suspended calls, which therefore resume after the panel is gone. Outcomes that a test has
    // already completed or failed are completed once more here, so a repeated complete must have
    // no effect.
    ~PendingBookingRequestsTest() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                delete dialog;
        }
        host.reset();
        // Reviews still waiting end now, so that no coroutine is left suspended for ever.
        for (Completion<> &outcome : reviews.outcomes)
            outcome.complete();
        // Resumed coroutines get their turn in the event loop first, and then whatever they
        // scheduled for deletion is removed.
        settle();
        flushDeferredDeletes();
    }

    // Feeds the panel one snapshot. Pending deferred deletions are run at once, so that a row
    // dropped through them can no longer be found by name.
    void show(const ValueList &tokens, bool canReview = true)
    {
        panel->setTokens(tokens, canReview);
        flushDeferredDeletes();
    }

    // Returns null when the number is not listed; the tests use this to prove that a row has left.
    // The panel itself must still exist.
    QWidget *row(qint64 number) const
    {
        return panel->findChild<QWidget *>(u"pending-booking-"_s + QString::number(number));
    }

    // Searches inside a single row, since the rows repeat the same object names. A missing row
    // gives null, as a missing part does.
    template<typename Widget = QPushButton>
    Widget *part(qint64 number, const QString &name) const
    {
        QWidget *r = row(number);
        return r ? r->findChild<Widget *>(name) : nullptr;
    }

    QPushButton *acceptButton(qint64 number) const
    {
        return part(number, u"acceptBookingButton"_s);
    }
    QPushButton *rejectButton(qint64 number) const
    {
        return part(number, u"rejectBookingButton"_s);
    }
    QProgressBar *indicator(qint64 number) const
    {
        return part<QProgressBar>(number, u"bookingReviewIndicator"_s);
    }

    /// The numbers of the listed rows, top to bottom.
    std::vector<qint64> listedNumbers() const
    {
        // Pairs of vertical position and number: findChildren follows the object tree and not the
        // screen, so sorting by position gives the visual order. Without a settled layout several
        // rows may share a position, and the sort would then fall back to the number and hide a
        // wrong order.
        std::vector<std::pair<int, qint64>> found;
        for (QWidget *w : panel->findChildren<QWidget *>()) {
            if (!w->objectName().startsWith(u"pending-booking-"_s) || !w->isVisibleTo(panel))
                continue;
            // The prefix "pending-booking-" has 16 characters, so "pending-booking-12" leaves
            // "12".
            found.emplace_back(w->mapTo(panel, QPoint()).y(),
                               w->objectName().sliced(16).toLongLong());
        }
        std::sort(found.begin(), found.end());
        std::vector<qint64> numbers;
        for (const auto &entry : found)
            numbers.push_back(entry.second);
        return numbers;
    }

    // Finds the dialog as a descendant of the panel, whether it is visible or not. A closed dialog
    // is still found until it is really deleted, which is why some tests wait or flush before they
    // expect null.
    QDialog *dialog() const { return panel->findChild<QDialog *>(u"rejectBookingDialog"_s); }

    // An empty result stands for no snack bar as well as for one without text.
    QString snackText() const
    {
        const SnackBar *bar = SnackBar::current(host.get());
        return bar ? bar->text() : QString();
    }

    /// Every review button of the panel, with whether it is shown and enabled.
    void expectButtons(const std::vector<qint64> &numbers, bool shown, bool enabled) const
    {
        for (const qint64 n : numbers) {
            SCOPED_TRACE(n);
            for (QPushButton *button : {acceptButton(n), rejectButton(n)}) {
                // A fatal failure in this helper leaves the helper but not the test that called
                // it.
                ASSERT_TRUE(button);
                EXPECT_EQ(button->isVisibleTo(panel), shown);
                EXPECT_EQ(button->isEnabled(), enabled);
            }
        }
    }

    // Delivers pending events and then forces the layout, so that positions and heights read
    // afterwards are final.
    void settleLayout() const
    {
        QApplication::processEvents();
        host->layout()->activate();
    }

    // Declared before the host and so destroyed after it, because the panel's callback points into
    // this object.
    ReviewCalls reviews;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // The host owns the panel. The last test deletes it and puts others in its place, and the
    // QPointer makes that visible.
    QPointer<PendingBookingRequests> panel;
};

TEST_F(PendingBookingRequestsTest, TakesNoSpaceWithoutAListableRequest)
{
    // The third group holds the numbers that do not count: text, zero, a fraction and null. A
    // request with such a number must not keep the empty section on screen.
    const struct
    {
        const char *name;
        ValueList tokens;
    } cases[] = {
        {"no tokens", {}},
        {"only queue tokens",
         {token(1, u"waiting"), token(2, u"skipped"), token(3, u"completed"),
          token(4, u"cancelled")}},
        {"pending without a valid number",
         {token(u"3"_s, u"pending_approval"), token(0, u"pending_approval"),
          token(2.5, u"pending_approval"), token(Value(), u"pending_approval")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a visible panel proves that the snapshot under test hides it, and not
        // merely that it began hidden.
        show({request(9, u"Asha"_s)});
        ASSERT_TRUE(panel->isVisibleTo(host.get()));
        show(c.tokens);
        EXPECT_TRUE(panel->isHidden());
        EXPECT_TRUE(listedNumbers().empty());
    }
}

TEST_F(PendingBookingRequestsTest, ListsPendingRequestsInCallingOrderAsThreeLineRows)
{
    // Five tokens go in and three rows come out: the waiting token and the one numbered with text
    // are dropped, while 4.0 counts as the whole number 4. The input order 5, 3, 4 must become 3,
    // 4, 5.
    show({request(5, u"Ravi"_s), token(1, u"waiting"), token(u"2"_s, u"pending_approval"),
          request(3, u"सीता देवी"_s), token(4.0, u"pending_approval")});
    settleLayout();
    EXPECT_EQ(listedNumbers(), (std::vector<qint64> {3, 4, 5}));
    EXPECT_EQ(panel->findChild<QLabel *>(u"pendingBookingTitle"_s)->text(),
              u"बुकिंग की पुष्टि बाकी (3)"_s);
    EXPECT_TRUE(panel->findChild<QWidget *>(u"pendingBookingBody"_s)->isVisibleTo(panel));
    // The heading is a button, and a button's own size must not squeeze its two lines.
    for (const QString &name : {u"pendingBookingTitle"_s, u"pendingBookingSubtitle"_s}) {
        SCOPED_TRACE(name.toStdString());
        const auto *line = panel->findChild<QLabel *>(name);
        // A label lower than its size hint would have its text cut off.
        EXPECT_GE(line->height(), line->sizeHint().height());
        // The lower edge of the label, in the button's own coordinates, must not lie below the
        // button.
        EXPECT_LE(line->mapTo(panel->findChild<QPushButton *>(u"pendingBookingToggle"_s),
                              QPoint(0, line->height()))
                      .y(),
                  panel->findChild<QPushButton *>(u"pendingBookingToggle"_s)->height());
    }

    // Token 4 was built without name, phone or address. Its name is empty and its details are just
    // the line break between two empty lines, so the row keeps its three-line shape.
    const struct
    {
        qint64 number;
        QString leading;
        QString name;
        QString details;
    } rows[] = {
        {3, u"#3"_s, u"सीता देवी"_s, u"9876543203\nGali 3"_s},
        {4, u"#4"_s, QString(), u"\n"_s},
        {5, u"#5"_s, u"Ravi"_s, u"9876543205\nGali 5"_s},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.number);
        EXPECT_EQ(part<QLabel>(r.number, u"bookingNumber"_s)->text(), r.leading);
        EXPECT_EQ(part<QLabel>(r.number, u"bookingCustomerName"_s)->text(), r.name);
        EXPECT_EQ(part<QLabel>(r.number, u"bookingCustomerDetails"_s)->text(), r.details);
        EXPECT_EQ(rejectButton(r.number)->toolTip(), u"अस्वीकार करें"_s);
        EXPECT_EQ(acceptButton(r.number)->toolTip(), u"स्वीकार करके कतार में जोड़ें"_s);
        EXPECT_FALSE(indicator(r.number)->isVisibleTo(panel));
    }
    expectButtons({3, 4, 5}, true, true);
    EXPECT_FALSE(panel->findChild<QLabel *>(u"pendingBookingNotice"_s)->isVisibleTo(panel));

    // A snapshot updates the rows in place: an admitted request leaves, a new one joins.
    QWidget *rowThree = row(3);
    // Request 3 changes its name, 4 is missing, 5 is now waiting and 2 is new, which leaves 2 and
    // 3.
    show({request(3, u"Sita Devi"_s), token(5, u"waiting"), request(2, u"Kamal"_s)});
    settleLayout();
    EXPECT_EQ(listedNumbers(), (std::vector<qint64> {2, 3}));
    // The same pointer shows that the row was kept and updated. Rebuilding it would lose state
    // such as the keyboard focus.
    EXPECT_EQ(row(3), rowThree);
    EXPECT_EQ(part<QLabel>(3, u"bookingCustomerName"_s)->text(), u"Sita Devi"_s);
    EXPECT_EQ(row(5), nullptr);
    EXPECT_EQ(panel->findChild<QLabel *>(u"pendingBookingTitle"_s)->text(),
              u"बुकिंग की पुष्टि बाकी (2)"_s);
}

TEST_F(PendingBookingRequestsTest, ViewerWithoutReviewRightsSeesTheNoticeAndNoButtons)
{
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s)}, false);
    auto *notice = panel->findChild<QLabel *>(u"pendingBookingNotice"_s);
    EXPECT_TRUE(notice->isVisibleTo(panel));
    EXPECT_EQ(notice->text(), kNotice);
    EXPECT_EQ(listedNumbers(), (std::vector<qint64> {3, 4}));
    // The buttons are hidden but still enabled, so hiding alone does not stop a clicked signal;
    // the panel has to check the right when the signal arrives.
    expectButtons({3, 4}, false, true);
    EXPECT_FALSE(indicator(3)->isVisibleTo(panel));

    // Even a click that reaches the button sends nothing.
    Q_EMIT acceptButton(3)->clicked();
    // Gives a call that might start later in the event loop the chance to show itself.
    QApplication::processEvents();
    EXPECT_TRUE(reviews.calls.empty());

    // Getting the right back must restore the buttons and remove the notice on the panel that
    // already exists.
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s)}, true);
    EXPECT_FALSE(notice->isVisibleTo(panel));
    expectButtons({3, 4}, true, true);
}

TEST_F(PendingBookingRequestsTest, SectionFoldsAndTheKeyboardReachesEveryButton)
{
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s)});
    auto *toggle = panel->findChild<QPushButton *>(u"pendingBookingToggle"_s);
    auto *body = panel->findChild<QWidget *>(u"pendingBookingBody"_s);
    ASSERT_TRUE(toggle && body);
    toggle->setFocus();
    ASSERT_TRUE(waitUntil([&] { return toggle->hasFocus(); }));
    // The Tab order runs row by row, with reject before accept.
    const QWidget *expected[]
        = {rejectButton(3), acceptButton(3), rejectButton(4), acceptButton(4)};
    for (const QWidget *next : expected) {
        // The key goes to whichever widget has the focus now, so each step continues from the one
        // before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }

    // The key is sent straight to the toggle, although the focus has moved on to the last accept
    // button.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(body->isVisibleTo(panel));
    // A new snapshot leaves the section as the user folded it.
    show({request(3, u"Asha"_s)});
    EXPECT_FALSE(body->isVisibleTo(panel));
    toggle->click();
    EXPECT_TRUE(body->isVisibleTo(panel));
}

TEST_F(PendingBookingRequestsTest, AcceptCallsBackAndReportsTheAdmission)
{
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s)});
    // The click reaches the callback before it returns, so the recorded call can be checked
    // without waiting.
    acceptButton(4)->click();
    ASSERT_EQ(reviews.calls.size(), 1u);
    EXPECT_EQ(reviews.calls[0].tokenNumber, 4);
    EXPECT_TRUE(reviews.calls[0].admit);
    // Accepting asks for no confirmation; the dialog belongs to rejecting.
    EXPECT_EQ(dialog(), nullptr);
    // Every button waits while the review runs; the row under review shows its indicator.
    EXPECT_TRUE(indicator(4)->isVisibleTo(panel));
    // In the row being decided the indicator takes the place of the button, while the other row
    // keeps its buttons in sight but disabled.
    EXPECT_FALSE(acceptButton(4)->isVisibleTo(panel));
    expectButtons({3}, true, false);
    EXPECT_TRUE(snackText().isEmpty());

    // Nothing is reported until the outcome arrives; completing it stands for the console's
    // answer.
    reviews.outcomes[0].complete();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kAccepted; }));
    EXPECT_EQ(SnackBar::current(host.get())->kind(), SnackBarKind::Success);
    EXPECT_FALSE(indicator(4)->isVisibleTo(panel));
    expectButtons({3, 4}, true, true);
}

TEST_F(PendingBookingRequestsTest, RejectNotConfirmedSendsNothing)
{
    // Four ways to leave the dialog without confirming. Return is among them: pressed before the
    // focus has moved, it must not reject the booking.
    const struct
    {
        const char *name;
        std::function<void(QDialog *)> answer;
    } cases[] = {
        {"back button",
         [](QDialog *d) { d->findChild<QPushButton *>(u"rejectBookingBackButton"_s)->click(); }},
        {"Escape", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"Enter on the first focus", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Return); }},
        {"window closed", [](QDialog *d) { d->close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        show({request(3, u"Asha"_s), request(4, u"Ravi"_s)});
        rejectButton(3)->click();
        ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
        // The open dialog already counts as a running decision: row 3 shows its indicator and row
        // 4 is locked, although the callback has not been called.
        EXPECT_TRUE(indicator(3)->isVisibleTo(panel));
        expectButtons({4}, true, false);
        c.answer(dialog());
        // The other row being enabled again marks the end of the decision. The dialog may still
        // wait for its deletion, hence the flush before it is looked up.
        ASSERT_TRUE(waitUntil([&] { return acceptButton(4)->isEnabled(); }));
        flushDeferredDeletes();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_TRUE(reviews.calls.empty());
        EXPECT_TRUE(snackText().isEmpty());
        expectButtons({3, 4}, true, true);
        EXPECT_FALSE(indicator(3)->isVisibleTo(panel));
    }
}

TEST_F(PendingBookingRequestsTest, ConfirmedRejectCallsBackAndReportsIt)
{
    // Request 8 has no name, so the loop covers the dialog text with and without one.
    show({request(3, u"Asha"_s), token(8, u"pending_approval")});
    for (const qint64 n : {qint64(3), qint64(8)}) {
        SCOPED_TRACE(n);
        rejectButton(n)->click();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialog()->windowTitle(), u"बुकिंग अनुरोध अस्वीकार करें?"_s);
        EXPECT_EQ(dialog()->findChild<QLabel *>(u"rejectBookingTitle"_s)->text(),
                  u"बुकिंग अनुरोध अस्वीकार करें?"_s);
        // A request without a name still names its number.
        EXPECT_EQ(dialog()->findChild<QLabel *>(u"rejectBookingText"_s)->text(),
                  u"#"_s + QString::number(n) + u" • "_s + (n == 3 ? u"Asha"_s : QString())
                      + u"\nयह अनुरोध कतार में नहीं जोड़ा जाएगा।"_s);
        auto *confirm = dialog()->findChild<QPushButton *>(u"rejectBookingConfirmButton"_s);
        EXPECT_EQ(confirm->text(), u"अस्वीकार करें"_s);
        EXPECT_EQ(dialog()->findChild<QPushButton *>(u"rejectBookingBackButton"_s)->text(),
                  u"वापस"_s);
        confirm->click();
        // An outcome exists as soon as the callback has run, so this wait also covers the recorded
        // call.
        ASSERT_TRUE(waitUntil([&] { return !reviews.outcomes.empty(); }));
        ASSERT_EQ(reviews.calls.size(), 1u);
        EXPECT_EQ(reviews.calls[0].tokenNumber, n);
        EXPECT_FALSE(reviews.calls[0].admit);
        EXPECT_TRUE(indicator(n)->isVisibleTo(panel));

        reviews.outcomes[0].complete();
        ASSERT_TRUE(waitUntil([&] { return snackText() == kRejected; }));
        expectButtons({3, 8}, true, true);
        // Both lists are emptied so that index 0 is the next request's call.
        reviews.calls.clear();
        reviews.outcomes.clear();
        // The next round expects the same text. A bar left over from this one would end its wait
        // before the new message appeared.
        delete SnackBar::current(host.get());
    }
}

TEST_F(PendingBookingRequestsTest, FailedReviewShowsItsMessageAndCanBeTriedAgain)
{
    // A null error marks the case where the callback throws before it returns a task. The other
    // errors are handed to the suspended call, and the text of the exception must reach the user
    // unchanged.
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {"refusal of the console", std::make_exception_ptr(StateError(u"Queue is paused."_s)),
         u"Queue is paused."_s},
        {"argument error", std::make_exception_ptr(ArgumentError(u"Invalid token."_s)),
         u"Invalid token."_s},
        {"back end's text",
         std::make_exception_ptr(
             SecureApiException(u"Booking already handled."_s, u"failed-precondition"_s)),
         u"Booking already handled."_s},
        {"other failure", std::make_exception_ptr(std::runtime_error("socket closed")),
         u"socket closed"_s},
        {"callback throws before it starts", nullptr, u"The review could not start."_s},
    };
    for (const auto &c : cases) {
        for (const bool admit : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (admit ? ", accept" : ", reject"));
            reviews.calls.clear();
            reviews.outcomes.clear();
            reviews.throwAtOnce = !c.error;
            // Removes the previous round's message, because the wait below accepts the first text
            // that is not empty.
            delete SnackBar::current(host.get());
            show({request(3, u"Asha"_s), request(4, u"Ravi"_s)});
            (admit ? acceptButton(3) : rejectButton(3))->click();
            if (!admit) {
                ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
                dialog()->findChild<QPushButton *>(u"rejectBookingConfirmButton"_s)->click();
            }
            ASSERT_TRUE(waitUntil([&] { return !reviews.calls.empty(); }));
            // A callback that threw at once has left no outcome to fail.
            if (c.error)
                reviews.outcomes.at(0).fail(c.error);
            ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
            EXPECT_EQ(snackText(), c.message);
            EXPECT_EQ(SnackBar::current(host.get())->kind(), SnackBarKind::Error);
            // A failure keeps the request listed and frees both rows, so the user can try again.
            expectButtons({3, 4}, true, true);
            EXPECT_FALSE(indicator(3)->isVisibleTo(panel));
            EXPECT_EQ(listedNumbers(), (std::vector<qint64> {3, 4}));
        }
    }
}

TEST_F(PendingBookingRequestsTest, SecondReviewWhileOneRunsIsIgnored)
{
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s)});
    rejectButton(3)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The buttons are disabled; a click that still arrives, during the dialog and during the
    // call, starts nothing.
    Q_EMIT acceptButton(4)->clicked();
    dialog()->findChild<QPushButton *>(u"rejectBookingConfirmButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !reviews.calls.empty(); }));
    Q_EMIT acceptButton(4)->clicked();
    Q_EMIT rejectButton(4)->clicked();
    QApplication::processEvents();
    // Still the one call for request 3, so none of the stray clicks got through.
    ASSERT_EQ(reviews.calls.size(), 1u);
    EXPECT_EQ(reviews.calls[0].tokenNumber, 3);
    // The confirmed dialog is gone, and the stray reject click has not opened another.
    EXPECT_EQ(panel->findChildren<QDialog *>().size(), 0);

    // Once the running call ends the lock must be released, and the same button then starts a
    // second call.
    reviews.outcomes[0].complete();
    ASSERT_TRUE(waitUntil([&] { return acceptButton(4)->isEnabled(); }));
    acceptButton(4)->click();
    ASSERT_EQ(reviews.calls.size(), 2u);
    EXPECT_EQ(reviews.calls[1].tokenNumber, 4);
}

TEST_F(PendingBookingRequestsTest, SnapshotsDuringAReviewKeepIt)
{
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s)});
    acceptButton(4)->click();
    ASSERT_EQ(reviews.calls.size(), 1u);

    // Request 6 joins while a call is running, so its new row has to start out disabled.
    show({request(3, u"Asha"_s), request(4, u"Ravi"_s), request(6, u"Mohan"_s)});
    EXPECT_TRUE(indicator(4)->isVisibleTo(panel));
    expectButtons({3, 6}, true, false);

    // The back end admitted it before the call came back: the row leaves, the review goes on.
    show({request(3, u"Asha"_s), token(4, u"waiting"), request(6, u"Mohan"_s)});
    EXPECT_EQ(row(4), nullptr);
    expectButtons({3, 6}, true, false);

    // The outcome is still reported and the lock released, although the row it belonged to has
    // left.
    reviews.outcomes[0].complete();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kAccepted; }));
    expectButtons({3, 6}, true, true);
}

TEST_F(PendingBookingRequestsTest, LastRequestLeavingDuringItsReviewStillReportsTheOutcome)
{
    show({request(3, u"Asha"_s)});
    rejectButton(3)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialog()->findChild<QPushButton *>(u"rejectBookingConfirmButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !reviews.outcomes.empty(); }));
    // The cancelled token empties the list and hides the panel while the call is still open.
    show({token(3, u"cancelled")});
    EXPECT_TRUE(panel->isHidden());

    reviews.outcomes[0].complete();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kRejected; }));
    // A later request must come up with enabled buttons; a lock kept from the hidden time would
    // leave it unusable.
    show({request(5, u"Ravi"_s)});
    expectButtons({5}, true, true);
}

TEST_F(PendingBookingRequestsTest, RightsLostWhileTheDialogIsOpenSendNothing)
{
    show({request(3, u"Asha"_s)});
    rejectButton(3)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // Losing the right takes the indicator away at once, but the dialog stays open and can still
    // be confirmed.
    show({request(3, u"Asha"_s)}, false);
    EXPECT_FALSE(indicator(3)->isVisibleTo(panel));
    // The right therefore has to be checked again after the answer, not just when the dialog
    // opens.
    dialog()->findChild<QPushButton *>(u"rejectBookingConfirmButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    settle();
    EXPECT_TRUE(reviews.calls.empty());
    EXPECT_TRUE(snackText().isEmpty());

    // With the right restored the row works again, so the abandoned decision has left no lock
    // behind.
    show({request(3, u"Asha"_s)}, true);
    expectButtons({3}, true, true);
}

TEST_F(PendingBookingRequestsTest, PanelClosedDuringAReviewShowsNothing)
{
    for (const bool admit : {true, false}) {
        SCOPED_TRACE(admit ? "during the call" : "during the dialog");
        reviews.calls.clear();
        reviews.outcomes.clear();
        // Each round adds a panel of its own. The fixture's first panel stays in the host without
        // tokens, and the pointer now follows the new one.
        panel = new PendingBookingRequests(reviews.callback());
        host->layout()->addWidget(panel);
        show({request(3, u"Asha"_s)});
        (admit ? acceptButton(3) : rejectButton(3))->click();
        if (admit)
            ASSERT_EQ(reviews.calls.size(), 1u);
        else
            ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        // The dialog is a descendant of the panel and goes with it, so the reject round ends
        // without an answer from the user.
        delete panel;
        // The call resumes after its panel has been destroyed, and must neither touch the panel
        // nor show a message.
        if (admit)
            reviews.outcomes[0].complete();
        settle();
        flushDeferredDeletes();
        EXPECT_TRUE(snackText().isEmpty());
        // The accept round had already made its call before the panel went; the reject round never
        // got as far as one.
        EXPECT_EQ(reviews.calls.size(), admit ? 1u : 0u);
    }
}

} // namespace
} // namespace parvelo::pending_booking_requests_test
