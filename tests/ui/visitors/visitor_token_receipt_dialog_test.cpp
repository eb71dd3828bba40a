// The visitor token's slip page over a navigator, printing through a scripted printing system
// (and, once, through the private CUPS queue that scripts/with_test_services.sh starts): what
// it shows, what each paper sends, what a running print holds back and what each failure says.

#include "ui/visitors/visitor_token_receipt_dialog.h"

#include "platform/printing/print_service.h"
#include "services/visitors/visitor_token_print.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/shown_widgets.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/recording_print_service.h"
#include "support/pdf_tools.h"
#include "support/print_job_printers.h"
#include "support/qt_printers.h"
#include "support/test_print_queue.h"
#include "ui/printing/system_print_service.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_token_receipt_dialog_test {
namespace {

using test::startTask;
using test::waitUntil;

// Asks the user to look at the printer before printing again, since a request that failed may
// still have produced a slip.
const QString kFailed = u"प्रिंट अनुरोध पूरा नहीं हुआ। दोबारा प्रिंट करने से पहले प्रिंटर पर पर्ची जाँचें।"_s;
const QString kCancelled = u"प्रिंट रद्द किया गया।"_s;
// Claims only that the print service accepted the job, not that paper came out.
const QString kSubmitted = u"प्रिंट सेवा ने अनुरोध स्वीकार किया। प्रिंटर पर पर्ची जाँचें।"_s;

// A complete token that both papers can print. The values in extra replace those of the same key,
// so a case names only what it changes.
IssuedToken visitorToken(qint64 number = 7, ValueMap extra = {})
{
    ValueMap token {{u"tokenNumber"_s, number},         {u"businessName"_s, u"जन सेवा कार्यालय"_s},
                    {u"ownerName"_s, u"R. K. Verma"_s}, {u"queueDate"_s, u"2026-03-12"_s},
                    {u"customerName"_s, u"सीता देवी"_s}, {u"customerPhone"_s, u"9812345678"_s},
                    {u"address"_s, u"Ward 4, Rampur"_s}};
    for (const auto &[key, value] : extra)
        token.insert(key, value);
    // The number is passed apart from the map as well, so visitorToken(0) is zero in both places.
    return IssuedToken(number, std::move(token));
}

class VisitorTokenReceiptTest : public ::testing::Test
{
protected:
    // Puts a caller page under the slip page, because the slip opens on the navigator that its
    // caller belongs to and closing must lead back to that caller.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 800);
        // The layout installed on the window makes the navigator its child, so the window deletes
        // it.
        navigator = new Navigator;
        (new QVBoxLayout(window.get()))->addWidget(navigator);
        caller = new QWidget;
        caller->setObjectName(u"callerPage"_s);
        navigator->push(caller);
        window->show();
    }

    // The pages go while the clock and the print service are still alive, since members are
    // destroyed only after TearDown.
    void TearDown() override
    {
        window.reset();
        flushDeferredDeletes();
    }

    /// Opens the slip page of `token` over the caller, as the visitor form does.
    VisitorTokenReceiptDialog *open(IssuedToken token = visitorToken())
    {
        // The task runs up to its first wait at once, so the page is already on the navigator in
        // the next line. The probe is done when the page has closed, and each call replaces the
        // probe of the one before.
        closed = startTask(showVisitorTokenReceipt(caller, clock, std::move(token)));
        // Null when another page is on top. The failure noted here does not stop the test, so
        // callers assert on the result.
        auto *page = qobject_cast<VisitorTokenReceiptDialog *>(navigator->currentPage());
        EXPECT_TRUE(page);
        return page;
    }

    // A missing widget is reported by name before null is returned, which makes a renamed widget
    // easy to find.
    template<typename Widget = QPushButton>
    static Widget *part(const VisitorTokenReceiptDialog *page, const QString &name)
    {
        auto *widget = page->findChild<Widget *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    static QString shownText(const VisitorTokenReceiptDialog *page, const QString &name)
    {
        return part<QLabel>(page, name)->text();
    }

    /// Presses a print button and waits until the print has ended.
    static void print(VisitorTokenReceiptDialog *page, const QString &button)
    {
        part(page, button)->click();
        // The flag is set during the click, so this cannot pass before the print has begun. The
        // limit is generous because the A4 slip is rendered on another thread.
        EXPECT_TRUE(waitUntil([&] { return !page->printing(); }, 30s));
    }

    ManualClock clock;
    test::FakePrintService printer;
    // Puts the fake in place of the real printing system while it lives. It is declared after the
    // printer so that it lets go before the printer is destroyed.
    test::ScopedPrintService scopedPrinter {printer};
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QWidget *caller = nullptr;
    // Tells whether the wait of the latest open() has ended.
    std::shared_ptr<TaskProbe<void>> closed;
};

TEST_F(VisitorTokenReceiptTest, ThePageShowsTheTokenAsHandedOverWithItsPrintsAndClose)
{
    // A number for a name and markup in the business's name are shown as they stand.
    VisitorTokenReceiptDialog *page = open(
        visitorToken(12, {{u"customerName"_s, 4521}, {u"businessName"_s, u"<b>Jan Seva</b> "_s}}));
    ASSERT_TRUE(page);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(shownText(page, u"visitorTokenReceiptTitle"_s), u"विजिटर टोकन सेव हो गया"_s);
    EXPECT_EQ(shownText(page, u"visitorTokenReceiptNumber"_s), u"12"_s);
    EXPECT_EQ(shownText(page, u"visitorTokenReceiptName"_s), u"4521"_s);
    EXPECT_EQ(shownText(page, u"visitorTokenReceiptBusiness"_s), u"<b>Jan Seva</b> "_s);
    // text() returns the tags whatever the format, so the check above would pass even if the label
    // rendered them in bold. The format is what proves that they are shown as plain text.
    for (const QString &name : {u"visitorTokenReceiptName"_s, u"visitorTokenReceiptBusiness"_s})
        EXPECT_EQ(part<QLabel>(page, name)->textFormat(), Qt::PlainText);
    EXPECT_EQ(part(page, u"visitorTokenReceiptThermal"_s)->text(), u"80mm Thermal Print"_s);
    EXPECT_EQ(part(page, u"visitorTokenReceiptA4"_s)->text(), u"A4 Print / Save PDF"_s);
    EXPECT_EQ(part(page, u"visitorTokenReceiptClose"_s)->text(), u"Close"_s);
    // The progress bar and the message line stay hidden until there is a print to report on.
    EXPECT_FALSE(part<QProgressBar>(page, u"visitorTokenReceiptProgress"_s)->isVisible());
    EXPECT_FALSE(part<QLabel>(page, u"visitorTokenReceiptMessage"_s)->isVisible());
    // The counter's next step is a print.
    EXPECT_EQ(window->focusWidget(), part(page, u"visitorTokenReceiptThermal"_s));

    // Missing values show as nothing.
    navigator->pop();
    // The page opens even for a token without any values; it is printing that refuses an
    // incomplete one.
    const VisitorTokenReceiptDialog *bare = open(IssuedToken(3, {}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(shownText(bare, u"visitorTokenReceiptName"_s), QString());
    EXPECT_EQ(shownText(bare, u"visitorTokenReceiptBusiness"_s), QString());
}

TEST_F(VisitorTokenReceiptTest, CloseAndEscapePopThePageAndEndTheWait)
{
    // Both ways run on one fixture, so the second round also shows that a slip can be opened again
    // after the first was closed.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Close");
        VisitorTokenReceiptDialog *page = open();
        ASSERT_TRUE(page);
        // The key goes to a button and not to the page, so Esc must work from where the focus
        // happens to be.
        if (escape)
            QTest::keyClick(part(page, u"visitorTokenReceiptA4"_s), Qt::Key_Escape);
        else
            part(page, u"visitorTokenReceiptClose"_s)->click();
        EXPECT_EQ(navigator->currentPage(), caller);
        // The page is gone at once, but the caller's task may need the event loop to resume.
        EXPECT_TRUE(waitUntil([&] { return closed->done(); }));
        EXPECT_EQ(printer.dialogCount, 0);
    }
}

struct PaperCase
{
    const char *name;
    QString button;
    QSizeF pageMillimetres;
    // Whether the job leaves the settings to the printer: true for the roll, false for A4.
    bool printerSettings;
    /// A line of the PDF's text the job must carry.
    QString line;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// bytes.
void PrintTo(const PaperCase &c, std::ostream *os)
{
    *os << c.name;
}

class VisitorTokenPaperTest : public VisitorTokenReceiptTest,
                              public ::testing::WithParamInterface<PaperCase>
{ };

TEST_P(VisitorTokenPaperTest, EachPaperSendsItsSlipUnderTheTokensJobName)
{
    const PaperCase &c = GetParam();
    VisitorTokenReceiptDialog *page = open();
    ASSERT_TRUE(page);
    // Enter presses the focused button.
    part(page, c.button)->setFocus(Qt::TabFocusReason);
    // Sent as a key press rather than a click, so the keyboard path is covered along with the
    // printing.
    QTest::keyClick(part(page, c.button), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !page->printing(); }, 30s));

    EXPECT_EQ(printer.dialogCount, 1);
    EXPECT_EQ(printer.lastJobName, u"Visitor_Token_7"_s);
    EXPECT_EQ(printer.lastUsePrinterSettings, c.printerSettings);
    // Fatal, because the lines below dereference the format.
    ASSERT_TRUE(printer.lastFormat);
    // Compared in whole millimetres, as a page size converted between units need not come back
    // exactly as 210 or 80.
    EXPECT_EQ(printer.lastFormat->pageSize().size(QPageSize::Millimeter).toSize(),
              c.pageMillimetres.toSize());
    EXPECT_EQ(page->message(), kSubmitted);
    EXPECT_TRUE(part<QLabel>(page, u"visitorTokenReceiptMessage"_s)->isVisible());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(printer.received.size(), 1u);
    // The PDF tool reads from a file, so the received bytes are saved in the temporary folder
    // first.
    const QStringList lines
        = test::pdfTextLines(test::savedFile(folder.path(), u"slip.pdf"_s, printer.received[0]));
    EXPECT_TRUE(lines.contains(c.line)) << lines.join(u'\n').toStdString();
    // The page stays for a second copy; the focus is back on the button pressed.
    EXPECT_EQ(navigator->currentPage(), page);
    // The buttons are disabled during a print, which takes the focus from the pressed one, so the
    // page has to give it back.
    EXPECT_EQ(window->focusWidget(), part(page, c.button));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Papers, VisitorTokenPaperTest,
    ::testing::Values(
        // The A4 slip is Hindi strips as images; its footer is text.
        PaperCase {
            "A4", u"visitorTokenReceiptA4"_s, {210, 297}, false, u"POWERED BY PARVELO | 1/1"_s},
        // The roll is its romanised English text, on the printer's own settings.
        PaperCase {"Roll", u"visitorTokenReceiptThermal"_s, {80, 200}, true, u"Token No.: 7"_s}),
    [](const ::testing::TestParamInfo<PaperCase> &instance) { return instance.param.name; });

TEST_F(VisitorTokenReceiptTest, WhilePrintingThePageHoldsAndStartsNoSecondPrint)
{
    VisitorTokenReceiptDialog *page = open();
    ASSERT_TRUE(page);
    // Set before the click, so that the dialog stays open and the page can be examined in the
    // middle of a print.
    printer.holdDialog = true;
    part(page, u"visitorTokenReceiptA4"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return printer.dialogWaiting(); }, 30s));
    EXPECT_TRUE(page->printing());
    // The two print buttons and both ways out are disabled together.
    for (const QString &name : {u"visitorTokenReceiptThermal"_s, u"visitorTokenReceiptA4"_s,
                                u"visitorTokenReceiptClose"_s, u"visitorTokenReceiptBack"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(part(page, name)->isEnabled());
    }
    EXPECT_TRUE(part<QProgressBar>(page, u"visitorTokenReceiptProgress"_s)->isVisible());

    // Neither a second press, nor the back action, Close or Esc gets anywhere.
    Q_EMIT part(page, u"visitorTokenReceiptA4"_s)->clicked();
    // Emitting the signal gets past the disabled state, where click() would do nothing, so the
    // page's own guard against a second print is what gets tested.
    Q_EMIT part(page, u"visitorTokenReceiptThermal"_s)->clicked();
    Q_EMIT part(page, u"visitorTokenReceiptClose"_s)->clicked();
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_FALSE(navigator->requestPop());
    settle();
    EXPECT_EQ(navigator->currentPage(), page);
    EXPECT_EQ(printer.dialogCount, 1);
    // One information request and one dialog in all: the extra presses never reached the printing
    // system.
    EXPECT_EQ(printer.infoCount, 1);
    // The caller is still waiting, as the page has not closed.
    EXPECT_FALSE(closed->done());

    // False ends the dialog as cancelled, which is reported with its own message and not as a
    // failure.
    printer.finishDialog(false);
    ASSERT_TRUE(waitUntil([&] { return !page->printing(); }));
    EXPECT_EQ(page->message(), kCancelled);
    EXPECT_FALSE(part<QProgressBar>(page, u"visitorTokenReceiptProgress"_s)->isVisible());
    // The request to leave that was refused during the print is granted now, and it also ends the
    // caller's wait.
    EXPECT_TRUE(navigator->requestPop());
    EXPECT_EQ(navigator->currentPage(), caller);
    EXPECT_TRUE(waitUntil([&] { return closed->done(); }));
}

// One way for a print to fail, with the message the user must see. Cases whose token is itself the
// cause need no script.
struct FailureCase
{
    const char *name;
    QString button;
    IssuedToken token;
    /// Sets the printing system up to fail.
    std::function<void(test::FakePrintService &)> script;
    QString message;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class VisitorTokenFailureTest : public VisitorTokenReceiptTest,
                                public ::testing::WithParamInterface<FailureCase>
{ };

TEST_P(VisitorTokenFailureTest, AFailedPrintSaysWhyUnderTheButtonsAndSendsNothing)
{
    const FailureCase &c = GetParam();
    // Calling an empty std::function would throw, so cases without a script skip this step and
    // keep the fake's normal behaviour.
    if (c.script)
        c.script(printer);
    // The case is const and shared, so the page gets its own copy of the token.
    VisitorTokenReceiptDialog *page = open(c.token);
    ASSERT_TRUE(page);
    print(page, c.button);
    EXPECT_EQ(page->message(), c.message);
    EXPECT_EQ(shownText(page, u"visitorTokenReceiptMessage"_s), c.message);
    EXPECT_TRUE(printer.received.empty());
    // The page is idle again: the same slip may be printed once more.
    EXPECT_TRUE(part(page, u"visitorTokenReceiptA4"_s)->isEnabled());
    EXPECT_TRUE(part(page, u"visitorTokenReceiptClose"_s)->isEnabled());
}

// Expected for a zero number, a blank name and a missing business alike.
const QString kIncomplete = u"विजिटर टोकन की जानकारी अधूरी है।"_s;
const QString kTooLong = u"विजिटर टोकन की जानकारी बहुत लंबी है।"_s;
const QString kNoPrinting = u"इस प्लेटफ़ॉर्म पर प्रिंटिंग उपलब्ध नहीं है। Android या Windows इस्तेमाल करें।"_s;

void refusePrinting(test::FakePrintService &printer)
{
    printer.infoAnswer = {false, false};
}

void failDialog(test::FakePrintService &printer)
{
    // With no call for the document, nothing has been received when the error comes.
    printer.dialogDocumentCalls = 0;
    // The exception's own text is not shown to the user; the page is expected to say kFailed.
    printer.dialogError = std::make_exception_ptr(std::runtime_error("spooler stopped"));
}

// The length, availability and dialog failures run on both papers, because each paper has its own
// slip. The 25,000-letter address is well-formed and refused for its length alone.
INSTANTIATE_TEST_SUITE_P(
    Failures, VisitorTokenFailureTest,
    ::testing::Values(
        FailureCase {"A4NumberZero", u"visitorTokenReceiptA4"_s, visitorToken(0), {}, kIncomplete},
        FailureCase {"RollBlankName",
                     u"visitorTokenReceiptThermal"_s,
                     visitorToken(7, {{u"customerName"_s, u"  "_s}}),
                     {},
                     kIncomplete},
        FailureCase {"A4NoBusiness",
                     u"visitorTokenReceiptA4"_s,
                     IssuedToken(7, {{u"customerName"_s, u"Sita"_s}}),
                     {},
                     kIncomplete},
        FailureCase {"A4TooLong",
                     u"visitorTokenReceiptA4"_s,
                     visitorToken(7, {{u"address"_s, QString(25'000, u'a')}}),
                     {},
                     kTooLong},
        FailureCase {"RollTooLong",
                     u"visitorTokenReceiptThermal"_s,
                     visitorToken(7, {{u"address"_s, QString(25'000, u'a')}}),
                     {},
                     kTooLong},
        FailureCase {"A4NoPrinting", u"visitorTokenReceiptA4"_s, visitorToken(), refusePrinting,
                     kNoPrinting},
        FailureCase {"RollNoPrinting", u"visitorTokenReceiptThermal"_s, visitorToken(),
                     refusePrinting, kNoPrinting},
        FailureCase {"A4DialogFails", u"visitorTokenReceiptA4"_s, visitorToken(), failDialog,
                     kFailed},
        FailureCase {"RollDialogFails", u"visitorTokenReceiptThermal"_s, visitorToken(), failDialog,
                     kFailed}),
    [](const ::testing::TestParamInfo<FailureCase> &instance) { return instance.param.name; });

// The caller disappears while the slip is being prepared. The print must end by itself, with a
// message and without opening a dialog for a page that has gone.
TEST_F(VisitorTokenReceiptTest, ACallerGoneBeforeTheA4SlipIsReadySendsNoJob)
{
    VisitorTokenReceiptDialog *page = open();
    ASSERT_TRUE(page);
    // The slip renders off the UI thread; its caller goes meanwhile.
    part(page, u"visitorTokenReceiptA4"_s)->click();
    // Checked straight after the click: the print has begun and not yet ended, so the deletion
    // below falls in the middle of it.
    ASSERT_TRUE(page->printing());
    delete caller;
    ASSERT_TRUE(waitUntil([&] { return !page->printing(); }, 30s));
    EXPECT_EQ(printer.dialogCount, 0);
    EXPECT_EQ(page->message(), kFailed);
}

TEST_F(VisitorTokenReceiptTest, WithoutANavigatorNothingOpens)
{
    QWidget loose;
    // A widget outside any navigator has nowhere to show the page, so the task finishes at once
    // instead of waiting for a close that could not come.
    const TaskProbe<void> probe(showVisitorTokenReceipt(&loose, clock, visitorToken()));
    EXPECT_TRUE(probe.done());
    EXPECT_EQ(navigator->currentPage(), caller);
}

// Looks the dialog up afresh on each call and gives null until it is shown, so it can serve as a
// wait condition.
QPrintDialog *openSystemPrintDialog()
{
    return qobject_cast<QPrintDialog *>(test::shownDialogNamed(u"systemPrintDialog"_s));
}

// Runs the whole path with the real print service and dialog. The job is checked twice: as the
// file the queue wrote and as the PDF handed to the service.
TEST_F(VisitorTokenReceiptTest, AnA4SlipLandsOnTheTestPrintQueue)
{
    const QString output = test::printServiceVariable("PARVELO_TEST_PRINTER_OUTPUT");
    ASSERT_FALSE(output.isEmpty());
    // The recorder wraps the real service and keeps the PDF of each job. The scope is declared
    // last, so it ends before the two objects it relies on.
    SystemPrintService system;
    test::RecordingPrintService recording(system);
    test::ScopedPrintService scoped(recording);

    // The job is named after the token: one of this run's own, as other suites print too.
    const qint64 number = QCoreApplication::applicationPid() % 1'000'000 + 1;
    // The number lies between 1 and 1,000,000: a process id of 3,000,000 leaves remainder 0 and
    // gives 1. The added one matters because token number zero is refused as incomplete.
    VisitorTokenReceiptDialog *page = open(visitorToken(number));
    ASSERT_TRUE(page);
    part(page, u"visitorTokenReceiptA4"_s)->click();
    // The time limits are longer here because a real dialog and a real queue take part.
    ASSERT_TRUE(waitUntil([] { return openSystemPrintDialog() != nullptr; }, 60s));
    openSystemPrintDialog()->accept();
    ASSERT_TRUE(waitUntil([&] { return !page->printing(); }, 90s));
    EXPECT_EQ(page->message(), kSubmitted);

    const QString job = u"Visitor_Token_"_s + QString::number(number);
    // The job name is how the file is found among those of other tests in the same folder.
    const QString landed = test::landedPrintJob(output, job);
    ASSERT_FALSE(landed.isEmpty())
        << "no " << job.toStdString() << ".pdf in " << output.toStdString();
    EXPECT_EQ(test::pdfInfoField(landed, u"Pages"_s), u"1"_s);
    ASSERT_EQ(recording.jobs().size(), 1u);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QStringList sent = test::pdfTextLines(
        test::savedFile(scratch.path(), u"sent.pdf"_s, recording.jobs().front().pdf));
    // The text is looked for in the PDF as it was sent; from the file the queue wrote, only the
    // page count is taken.
    EXPECT_TRUE(sent.contains(u"POWERED BY PARVELO | 1/1"_s)) << sent.join(u'\n').toStdString();
}

TEST_F(VisitorTokenReceiptTest, Screenshots)
{
    // Without a folder for the pictures the test is skipped rather than passed, so the report
    // shows that none were taken.
    if (qEnvironmentVariableIsEmpty("PARVELO_SCREENSHOT_DIR"))
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    VisitorTokenReceiptDialog *page = open();
    ASSERT_TRUE(page);
    test::keepScreenshot(window.get(), u"visitor_token_receipt"_s);
    // Holding the dialog keeps the progress bar on screen long enough for the second picture.
    printer.holdDialog = true;
    part(page, u"visitorTokenReceiptA4"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return printer.dialogWaiting(); }, 30s));
    test::keepScreenshot(window.get(), u"visitor_token_receipt_printing"_s);
    // True accepts the dialog, so the last picture shows the page after a completed print.
    printer.finishDialog(true);
    ASSERT_TRUE(waitUntil([&] { return !page->printing(); }));
    test::keepScreenshot(window.get(), u"visitor_token_receipt_printed"_s);
}

} // namespace
} // namespace parvelo::visitor_token_receipt_dialog_test
