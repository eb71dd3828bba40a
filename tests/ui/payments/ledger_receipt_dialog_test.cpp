// The ledger's receipt dialogs over a ledger page and the real local store: what each receipt
// offers, the denied form while the payment right is withdrawn, the ways they close, and the
// combined slip's dialog opened over a receipt.

#include "ui/payments/ledger_receipt_dialog.h"

#include "services/payments/payment_receipt_print.h"
#include "support/async/run_task.h"
#include "support/drivers/screenshots.h"
#include "ui/payments/ledger_receipt_world.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::ledger_receipt_dialog_test {
namespace {

using test::ledgerEntry;
using test::ledgerOwner;
using test::ledgerQueueId;
using test::startTask;
using test::waitUntil;

// Captions are compared as whole lists, so these constants fix both the wording and, in each
// expected list, the order of the buttons.
const QString kClose = u"बंद करें"_s;
const QString kCombined = u"टोकन सहित रसीद प्रिंट / PDF"_s;
const QString kSave = u"PDF सेव / शेयर"_s;
const QString kPrint = u"प्रिंट"_s;

// The token number comes back in the print job name, which the combined slip's test expects to end
// in 7.
PaymentTarget tokenSeven()
{
    return PaymentTarget::consultation(ledgerOwner, ledgerQueueId, u"7"_s);
}

// The id, the method and the amount are the same for all receipts, so cases differ by target,
// operation and the extra entries. An extra entry can stand in for a regular one, as the case with
// a businessId of 42 does.
PaymentReceipt receiptOf(const PaymentTarget &target, const char *operation,
                         std::initializer_list<ValueMap::Entry> extra = {})
{
    return PaymentReceipt(u"Rcpt0001"_s, ledgerEntry(target, operation, "cash", 15000, extra));
}

// Keeps the order of the buttons, so comparing the result checks their arrangement as well as
// their captions.
QStringList textsOf(const std::vector<QPushButton *> &buttons)
{
    QStringList texts;
    for (const QPushButton *button : buttons)
        texts << button->text();
    return texts;
}

// Adds to the shared ledger world the means to find a dialog by what it lies over. The dialogs are
// looked up afresh from the page, since the show functions hand back a task and not the dialog.
class LedgerReceiptDialogTest : public test::LedgerReceiptWorld
{
public:
    /// The dialog open on the page whose parent is `parent` (the page when null).
    LedgerReceiptDialog *dialogOver(QWidget *parent = nullptr) const
    {
        QWidget *over = parent ? parent : page.data();
        // findChildren searches the whole tree, so a combined slip opened over a receipt turns up
        // here too. The parent check tells the two apart, and the visibility check skips a closed
        // dialog that still waits for its deletion.
        for (auto *dialog : page->findChildren<LedgerReceiptDialog *>()) {
            if (dialog->parentWidget() == over && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Gives null when the dialog has no button of that name; a hidden button is still found.
    QPushButton *button(LedgerReceiptDialog *dialog, const QString &name) const
    {
        return dialog->findChild<QPushButton *>(name);
    }

    /// Leaves the whole screen as it looks now, dialogs over the page included.
    void keepScreen(const QString &name) const
    {
        // Without this variable nothing is written, so ordinary runs leave no pictures behind.
        const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        // Pending layout and paint events have to run first, or the picture would show an earlier
        // state.
        settle();
        QDir().mkpath(shots);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + u'/' + name + u".png"_s);
    }
};

// One page serves all cases. Each dialog is closed and its task awaited before the next opens,
// because dialogOver takes the first visible match and could otherwise return the previous case's
// dialog.
TEST_F(LedgerReceiptDialogTest, EachReceiptOffersWhatItsAccountCanPrint)
{
    const struct
    {
        const char *name;
        PaymentReceipt receipt;
        QString title;
        QStringList buttons;
    } cases[] = {
        {"a consultation payment",
         receiptOf(tokenSeven(), "payment"),
         u"भुगतान का विवरण"_s,
         {kCombined, kClose}},
        {"a consultation refund",
         receiptOf(tokenSeven(), "refund"),
         u"वापसी का विवरण"_s,
         {kCombined, kClose}},
        {"a test bill's payment",
         receiptOf(PaymentTarget::diagnostic(ledgerOwner, u"order-1"_s), "payment"),
         u"भुगतान का विवरण"_s,
         {kSave, kPrint, kClose}},
        {"a pharmacy refund",
         receiptOf(PaymentTarget::pharmacy(ledgerOwner, u"encounter-1"_s, u"pharmacy-1"_s),
                   "refund"),
         u"वापसी का विवरण"_s,
         {kSave, kPrint, kClose}},
        // Without the token's keys there is no combined slip to make; the receipt still prints.
        {"a consultation entry whose business id is not a text",
         receiptOf(tokenSeven(), "payment", {{u"businessId"_s, 42}}),
         u"भुगतान का विवरण"_s,
         {kSave, kPrint, kClose}},
    };
    LedgerReceiptPrinting &printing = openPage();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The task lasts as long as the dialog is open, so it is started here and awaited only
        // after the reject below.
        const auto shown = startTask(showLedgerReceipt(printing, c.receipt));
        ASSERT_TRUE(waitUntil([&] { return dialogOver() != nullptr; }));
        LedgerReceiptDialog *dialog = dialogOver();
        EXPECT_EQ(dialog->titleText(), c.title);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        // The expected text comes from the same function that builds the receipt for printing, so
        // this checks that the dialog shows that text and not how it is worded.
        EXPECT_EQ(dialog->contentText(), paymentReceiptText(c.receipt));
        EXPECT_EQ(textsOf(dialog->shownButtons()), c.buttons);
        // The first action has the focus, so Enter does what the counter usually wants.
        EXPECT_EQ(dialog->focusWidget(), dialog->shownButtons().front());
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return shown->done(); }));
    }
}

// Opens each kind of dialog with the right granted, withdraws it and grants it again. The same
// dialog object must change its form in place each time; it is neither closed nor replaced.
TEST_F(LedgerReceiptDialogTest, TheDialogsFollowThePaymentRightWhileOpen)
{
    const QString combinedTitle = u"टोकन सहित भुगतान रसीद"_s;
    // The opener is stored as a function because the receipt and the combined slip are shown by
    // different calls, while everything after the opening is the same for both.
    const struct
    {
        const char *name;
        std::function<QCoro::Task<>(LedgerReceiptPrinting &)> open;
        QString title;
        QString content;
        QStringList buttons;
        QString deniedTitle;
        QString deniedContent;
    } cases[] = {
        {"a receipt",
         [](LedgerReceiptPrinting &p) {
             return showLedgerReceipt(
                 p, receiptOf(PaymentTarget::diagnostic(ledgerOwner, u"order-1"_s), "payment"));
         },
         u"भुगतान का विवरण"_s, QString(), QStringList {kSave, kPrint, kClose},
         u"अनुमति उपलब्ध नहीं है"_s, u"अनुमति की पुष्टि के बाद फिर खोलें।"_s},
        {"the combined slip",
         [](LedgerReceiptPrinting &p) { return showCombinedReceipt(p, tokenSeven()); },
         combinedTitle,
         u"भुगतान और बकाया इसी टोकन की रसीद में जुड़ेंगे। रीप्रिंट में वर्तमान भुगतान स्थिति "
         u"होगी।"_s,
         QStringList {u"थर्मल प्रिंट"_s, u"A4 प्रिंट"_s, kSave, kClose}, combinedTitle,
         u"भुगतान अनुमति हट गई है।"_s},
    };
    // A staff session is used because its payment right can be switched by grantPayments while the
    // page stays open.
    signInStaff(true);
    LedgerReceiptPrinting &printing = openPage();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = startTask(c.open(printing));
        ASSERT_TRUE(waitUntil([&] { return dialogOver() != nullptr; }));
        LedgerReceiptDialog *dialog = dialogOver();
        EXPECT_TRUE(dialog->permittedForm());
        EXPECT_EQ(dialog->titleText(), c.title);
        // The receipt case leaves its content empty, which means "not compared here"; that text is
        // checked in the test of what each receipt offers.
        if (!c.content.isEmpty()) {
            EXPECT_EQ(dialog->contentText(), c.content);
        }
        EXPECT_EQ(textsOf(dialog->shownButtons()), c.buttons);

        grantPayments(false);
        // The change arrives through the event loop, so title, text and buttons are read only
        // after the form has switched.
        ASSERT_TRUE(waitUntil([&] { return !dialog->permittedForm(); }));
        EXPECT_EQ(dialog->titleText(), c.deniedTitle);
        EXPECT_EQ(dialog->contentText(), c.deniedContent);
        // Only closing remains: the actions must go along with the content, or a print could still
        // be started without the right.
        EXPECT_EQ(textsOf(dialog->shownButtons()), QStringList {kClose});
        // The focus was on an action that went: it moves to the one button left.
        EXPECT_EQ(dialog->focusWidget(), button(dialog, u"ledgerDialogClose"_s));
        keepScreen(QString::fromLatin1(c.name).replace(u' ', u'_') + u"_denied"_s);

        // Besides checking the way back, this leaves the right granted for the next case, which
        // expects to open in the permitted form.
        grantPayments(true);
        ASSERT_TRUE(waitUntil([&] { return dialog->permittedForm(); }));
        EXPECT_EQ(dialog->titleText(), c.title);
        EXPECT_EQ(textsOf(dialog->shownButtons()), c.buttons);
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return shown->done(); }));
    }
}

// All three ways must end the task returned by showLedgerReceipt, not merely hide the dialog,
// since a caller may be waiting on it.
TEST_F(LedgerReceiptDialogTest, AReceiptClosesOnItsButtonOnEscapeAndOnAClickOnThePageBehind)
{
    const struct
    {
        const char *name;
        // The world is passed in because the lambdas capture nothing, and the last way needs the
        // page and its button.
        std::function<void(LedgerReceiptWorld &, LedgerReceiptDialog *)> close;
    } ways[] = {
        {"बंद करें",
         [](LedgerReceiptWorld &, LedgerReceiptDialog *dialog) {
             QTest::mouseClick(dialog->findChild<QPushButton *>(u"ledgerDialogClose"_s),
                               Qt::LeftButton);
         }},
        {"Escape",
         [](LedgerReceiptWorld &, LedgerReceiptDialog *dialog) {
             QTest::keyClick(dialog, Qt::Key_Escape);
         }},
        {"a click on the page's button behind it",
         [](LedgerReceiptWorld &world, LedgerReceiptDialog *) {
             // Through the page's window, as a real click: what lies on top there takes it.
             const QPoint at
                 = world.pageButton->mapTo(world.page, world.pageButton->rect().center());
             // The event goes to the window, so Qt picks the widget that lies on top at that
             // point. Sent to the button itself, it would reach it in spite of the barrier and
             // prove nothing.
             QTest::mouseClick(world.page->windowHandle(), Qt::LeftButton, {}, at);
         }},
    };
    LedgerReceiptPrinting &printing = openPage();
    // Counts over all three ways, so a press that slipped through in any of them is still seen
    // after the loop.
    QSignalSpy pagePresses(pageButton.data(), &QPushButton::clicked);
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        const auto shown = startTask(showLedgerReceipt(
            printing, receiptOf(PaymentTarget::diagnostic(ledgerOwner, u"order-1"_s), "payment")));
        ASSERT_TRUE(waitUntil([&] { return dialogOver() != nullptr; }));
        keepScreen(u"ledger_receipt_over_page"_s);
        way.close(*this, dialogOver());
        ASSERT_TRUE(waitUntil([&] { return shown->done(); }));
        // A closed dialog may only be queued for deletion. Without this flush the search below
        // could still find it among the page's children.
        flushDeferredDeletes();
        EXPECT_TRUE(page->findChildren<LedgerReceiptDialog *>().isEmpty());
        // The page takes clicks again once the dialog is gone.
        EXPECT_EQ(page->findChild<QWidget *>(u"ledgerReceiptBarrier"_s), nullptr);
    }
    // The click behind the dialog closed it and went no further: the page's button was not pressed
    // as well.
    EXPECT_EQ(pagePresses.count(), 0);
    // The same click at the same point now presses the button. This also shows that the earlier
    // click was aimed correctly, so the count of 0 was due to the barrier and not to a miss.
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {},
                      pageButton->mapTo(page, pageButton->rect().center()));
    EXPECT_EQ(pagePresses.count(), 1);
}

// Two dialogs are stacked here: the receipt is a child of the page and the combined slip a child
// of the receipt, so dialogOver(receipt) finds the upper one and dialogOver() the lower.
TEST_F(LedgerReceiptDialogTest, AConsultationReceiptOpensTheCombinedSlipOverItself)
{
    LedgerReceiptPrinting &printing = openPage();
    const auto shown = startTask(showLedgerReceipt(printing, receiptOf(tokenSeven(), "payment")));
    ASSERT_TRUE(waitUntil([&] { return dialogOver() != nullptr; }));
    LedgerReceiptDialog *receipt = dialogOver();
    test::keepScreenshot(receipt, u"ledger_receipt_consultation"_s);
    button(receipt, u"ledgerReceiptCombined"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return dialogOver(receipt) != nullptr; }));
    LedgerReceiptDialog *combined = dialogOver(receipt);
    EXPECT_EQ(combined->titleText(), u"टोकन सहित भुगतान रसीद"_s);
    test::keepScreenshot(combined, u"combined_receipt_dialog"_s);
    keepScreen(u"combined_receipt_over_receipt"_s);

    // A print shows that it runs and leaves both open.
    QWidget *progress = combined->findChild<QWidget *>(u"ledgerDialogPrinting"_s);
    // isVisibleTo asks about the widget's own state relative to the dialog, so the answer does not
    // depend on whether the windows above are shown.
    EXPECT_FALSE(progress->isVisibleTo(combined));
    // Holds the print dialog open so that the running state lasts long enough to be checked;
    // without it the print could be over before the progress is looked at.
    printer.holdDialog = true;
    button(combined, u"combinedReceiptThermal"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return printer.dialogWaiting(); }));
    EXPECT_TRUE(progress->isVisibleTo(combined));
    printer.finishDialog(true);
    // The count alone is not enough: the job must also have stopped running before the progress is
    // expected to be gone.
    ASSERT_TRUE(waitUntil([&] { return printer.dialogCount == 1 && !printing.printing(); }));
    EXPECT_FALSE(progress->isVisibleTo(combined));
    EXPECT_EQ(printer.lastJobName, u"Thermal_Token_7"_s);
    EXPECT_TRUE(combined->isVisible());
    EXPECT_TRUE(receipt->isVisible());

    // Escape closes the one on top only.
    QTest::keyClick(combined, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dialogOver(receipt) == nullptr; }));
    EXPECT_TRUE(receipt->isVisible());
    // This task belongs to the receipt, so closing the slip on top must not finish it.
    EXPECT_FALSE(shown->done());
    receipt->reject();
    ASSERT_TRUE(waitUntil([&] { return shown->done(); }));
}

// Saving is the first action of a diagnostic receipt and so holds the focus when the dialog opens.
TEST_F(LedgerReceiptDialogTest, EnterOnTheFocusedActionSavesAndTheDialogStays)
{
    LedgerReceiptPrinting &printing = openPage();
    const auto shown = startTask(showLedgerReceipt(
        printing, receiptOf(PaymentTarget::diagnostic(ledgerOwner, u"order-1"_s), "payment")));
    ASSERT_TRUE(waitUntil([&] { return dialogOver() != nullptr; }));
    LedgerReceiptDialog *dialog = dialogOver();
    test::keepScreenshot(dialog, u"ledger_receipt_payment"_s);
    // An ASSERT, because the key below is sent to whatever has the focus; on another button it
    // would test a different action.
    ASSERT_EQ(dialog->focusWidget(), button(dialog, u"ledgerReceiptSave"_s));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    // Waits for the file and for the end of the job, so the message and the dialog are checked in
    // their final state.
    ASSERT_TRUE(waitUntil([&] { return savedFiles().size() == 1 && !printing.printing(); }));
    EXPECT_TRUE(snackText().startsWith(u"रसीद सुरक्षित: "_s));
    EXPECT_TRUE(dialog->isVisible());
    // Saving writes the file without going through the print dialog.
    EXPECT_EQ(printer.dialogCount, 0);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return shown->done(); }));
}

// Both tasks must end by themselves, as there is no dialog that anyone could close. If one waited
// for a dialog all the same, the wait below would fail.
TEST_F(LedgerReceiptDialogTest, NoDialogOpensOnAPageWithoutTheRight)
{
    signInStaff(false);
    LedgerReceiptPrinting &printing = openPage(false);
    // Both are started before either is awaited, so the page is asked for two dialogs and must end
    // up with neither.
    const auto receipt = startTask(showLedgerReceipt(printing, receiptOf(tokenSeven(), "payment")));
    const auto combined = startTask(showCombinedReceipt(printing, tokenSeven()));
    ASSERT_TRUE(waitUntil([&] { return receipt->done() && combined->done(); }));
    EXPECT_TRUE(page->findChildren<LedgerReceiptDialog *>().isEmpty());
}

// The dialog is a child of the page and is destroyed with it, without being accepted or rejected.
// The task must still finish, or its caller would wait for ever.
TEST_F(LedgerReceiptDialogTest, ADialogGoesWithItsPage)
{
    LedgerReceiptPrinting &printing = openPage();
    const auto shown = startTask(showLedgerReceipt(printing, receiptOf(tokenSeven(), "payment")));
    ASSERT_TRUE(waitUntil([&] { return dialogOver() != nullptr; }));
    // The fixture's subscription is dropped first, so it is no longer held when the page is
    // deleted.
    access = Subscription();
    delete page.data();
    // Only the task is looked at from here on; the page and its dialog are gone.
    ASSERT_TRUE(waitUntil([&] { return shown->done(); }));
}

} // namespace
} // namespace parvelo::ledger_receipt_dialog_test
