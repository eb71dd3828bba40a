/*
 * Walks an office's visitor form through the program's real screens and local back end, from the
 * owner's sign-in to the token that gets stored. The fixture prepares the account, the clock and
 * the pages; its helpers open the form, type a visitor and wait for the slip that a successful
 * save puts over the form. The tests reach the form by the console's add button and by the home's
 * menu, print a slip through the system's print queue, and reprint it from the console's list. The
 * page shown is shared state: each helper expects the previous step to have left the right one in
 * front.
 */
#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "models/visitors/visitor_token_slip.h"
#include "platform/clock.h"
#include "platform/printing/print_service.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/live_queue_session.h"
#include "support/drivers/shown_widgets.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/recording_print_service.h"
#include "support/fixtures/program_fixture.h"
#include "support/pdf_tools.h"
#include "support/qt_printers.h"
#include "support/test_print_queue.h"
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/printing/system_print_service.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/visitors/visitor_token_receipt_dialog.h"
#include "ui/widgets/forms/busy_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::visitor_office_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"office@example.in"_s;

/// An office's owner over the program's own wiring and the real local back end.
class VisitorOfficeFlowTest : public ProgramFixture
{
protected:
    /// The owner's account and office; signs in and waits for the office's home.
    void openOffice()
    {
        // The account must exist before the sign-in below. Its uid is kept because storedToken()
        // builds the queue's id from it.
        ownerUid = createOwnerWithBusiness(ownerEmail, visitorOffice(u"Office"_s));
        // The back end dates tokens by this computer's clock; the program's clock agrees.
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        signInToQueueHome(ownerEmail);
    }

    /// The office's home, then today's console.
    void openConsole()
    {
        openOffice();
        startTodaysQueue();
    }

    // Searches all descendants of the page by object name and widget type. A miss is recorded as a
    // failure and still returns null, because ASSERT cannot be used in a function that returns a
    // value; callers that use the result at once rely on the name being there.
    template<typename Widget = QWidget>
    static Widget *part(const QWidget *page, const QString &name)
    {
        auto *found = page->findChild<Widget *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    /// The console's add button, once the console knows the day's queue runs; the form it
    /// opens, once it takes input.
    VisitorBookingForm *openFormFromConsole()
    {
        // The console must already be the page shown, as openConsole() leaves it. On any other
        // page the cast gives null, and the caller's ASSERT on the returned form ends the test.
        auto *console = qobject_cast<LiveQueueScreen *>(shownPage());
        EXPECT_TRUE(console);
        if (!console)
            return nullptr;
        EXPECT_TRUE(
            waitUntil([&] { return console->liveQueue().status() == QueueStatus::active; }));
        part<QPushButton>(console, u"liveQueueWalkIn"_s)->click();
        // Each poll assigns the pointer anew: null while the console is still in front, then the
        // form, which counts as ready only once its draft controller exists and has finished
        // loading. After a timeout it may still hold a form that is loading.
        VisitorBookingForm *form = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            form = qobject_cast<VisitorBookingForm *>(shownPage());
            return form && form->draftController() && !form->draftController()->loading();
        }));
        return form;
    }

    /// Types a visitor into the office's form and presses "टोकन बनाएँ".
    static void issue(VisitorBookingForm *form, const QString &name, const QString &phone)
    {
        typeText(part(form, u"visitorBookingName"_s), name);
        typeText(part(form, u"visitorBookingPhone"_s), phone);
        part<QPushButton>(form, u"visitorBookingFemale"_s)->click();
        typeText(part(form, u"visitorBookingAddress"_s), u"वार्ड 4, बिसवां"_s);
        // Returns right after the press without waiting for the back end; callers follow with
        // waitForSlip().
        part<QPushButton>(form, u"visitorBookingSave"_s)->click();
    }

    /// The slip page once it is the page shown.
    VisitorTokenReceiptDialog *waitForSlip() const
    {
        // Stays null when no slip appears in 20 seconds, so callers assert on it before reading
        // the token. The failure message names the page that was in front instead.
        VisitorTokenReceiptDialog *slip = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return (slip = qobject_cast<VisitorTokenReceiptDialog *>(shownPage())); },
            std::chrono::seconds(20)))
            << "shown: " << shownName().toStdString();
        return slip;
    }

    // Reads one token of the day's queue from the server. The queue's id joins the owner with the
    // business date of the program's clock, so openOffice() must have set both first.
    ValueMap storedToken(qint64 number) const
    {
        const QString queueId = QueueSchema::queueId(ownerUid, businessDate(clock.now()));
        return runTask(
                   cloud->firestore()->doc(TokenSchema::path(queueId, number)).get(Source::Server))
            .data()
            .map();
    }

    QString ownerUid;
};

/// The system's print dialog of the test queue, once it is open.
QPrintDialog *shownPrintDialog()
{
    // Null as long as no such dialog is found, which lets the test poll this function with
    // waitUntil().
    return qobject_cast<QPrintDialog *>(shownDialogNamed(u"systemPrintDialog"_s));
}

/// What a slip prints of a token, field by field.
QStringList slipValues(const IssuedToken &token)
{
    // Both tokens compared later pass through this same conversion, so two equal lists mean equal
    // slips even where the tokens differ in fields a slip does not take.
    const VisitorTokenSlip slip = VisitorTokenSlip::fromToken(token.tokenNumber(), token.token());
    return {QString::number(slip.tokenNumber),
            slip.businessName,
            slip.ownerName,
            slip.professionalDesignation,
            slip.queueDate,
            slip.customerName,
            slip.customerPhone,
            slip.address};
}

TEST_F(VisitorOfficeFlowTest, TheConsolesAddButtonIssuesAVisitorTokenAndOpensItsSlip)
{
    openConsole();
    VisitorBookingForm *form = openFormFromConsole();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->politician());

    typeText(part(form, u"visitorBookingName"_s), u"रमेश कुमार"_s);
    typeText(part(form, u"visitorBookingPhone"_s), u"9876543210"_s);
    part<QPushButton>(form, u"visitorBookingMale"_s)->click();
    typeText(part(form, u"visitorBookingAddress"_s), u"वार्ड 4, बिसवां"_s);
    part<QPushButton>(form, u"visitorBookingSave"_s)->click();

    // The token is issued once and its slip opens over the form, with the office's name.
    VisitorTokenReceiptDialog *slip = nullptr;
    // Nothing but a successful save brings the slip up, so this wait covers the whole request; the
    // ASSERT protects the reads of the slip below.
    ASSERT_TRUE(
        waitUntil([&] { return (slip = qobject_cast<VisitorTokenReceiptDialog *>(shownPage())); },
                  std::chrono::seconds(20)));
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);
    EXPECT_EQ(part<QLabel>(slip, u"visitorTokenReceiptNumber"_s)->text(), u"1"_s);
    EXPECT_EQ(part<QLabel>(slip, u"visitorTokenReceiptName"_s)->text(), u"रमेश कुमार"_s);
    EXPECT_TRUE(
        part<QLabel>(slip, u"visitorTokenReceiptBusiness"_s)->text().contains(u"जन सेवा कार्यालय"_s));

    // Closed, the form says what was saved; the console's list holds the visitor.
    part<QPushButton>(slip, u"visitorTokenReceiptClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownPage() == form; }));
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingDoneTitle"_s)->text(), u"टोकन 1 सेव हो गया"_s);
    // Counted again after closing: leaving the slip must not send a second request.
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);
}

TEST_F(VisitorOfficeFlowTest, TheSlipPrintsOnA4ToThePrintQueueAndTheConsoleRowReprintsIt)
{
    // The folder in which the test queue leaves its PDFs. Without it the test fails here, before
    // anything is issued or printed.
    const QString output = printServiceVariable("PARVELO_TEST_PRINTER_OUTPUT");
    ASSERT_FALSE(output.isEmpty());
    SystemPrintService system;
    // The recorder wraps the system's service, so one press gives two things to check: the file
    // the queue produced and the PDF the program handed over.
    RecordingPrintService recording(system);
    const ScopedPrintService scoped(recording);

    openConsole();
    auto *console = qobject_cast<LiveQueueScreen *>(shownPage());
    ASSERT_TRUE(console);
    VisitorBookingForm *form = openFormFromConsole();
    ASSERT_TRUE(form);
    issue(form, u"सीता देवी"_s, u"9812345678"_s);
    VisitorTokenReceiptDialog *slip = waitForSlip();
    ASSERT_TRUE(slip);
    // A copy, because the comparison with the reprint comes after this slip has been closed.
    const IssuedToken issued = slip->token();
    // The job's name and the console's row below are written for token 1, so any other number ends
    // the test here.
    ASSERT_EQ(issued.tokenNumber(), 1);

    // The job carries the token's number: a copy left by an earlier run must not count.
    const QString job = u"Visitor_Token_1"_s;
    QFile::remove(output + u'/' + job + u".pdf"_s);
    part<QPushButton>(slip, u"visitorTokenReceiptA4"_s)->click();
    ASSERT_TRUE(waitUntil([] { return shownPrintDialog() != nullptr; }, std::chrono::seconds(60)));
    // Accepting the dialog prints to whichever printer it has selected, so the selection is
    // checked first.
    EXPECT_EQ(shownPrintDialog()->printer()->printerName(),
              qEnvironmentVariable("PARVELO_TEST_PRINTER"));
    shownPrintDialog()->accept();
    ASSERT_TRUE(waitUntil([&] { return !slip->printing(); }, std::chrono::seconds(90)));
    EXPECT_EQ(slip->message(), u"प्रिंट सेवा ने अनुरोध स्वीकार किया। प्रिंटर पर पर्ची जाँचें।"_s);
    const QString landed = landedPrintJob(output, job);
    ASSERT_FALSE(landed.isEmpty())
        << "no " << job.toStdString() << ".pdf in " << output.toStdString();
    EXPECT_EQ(pdfInfoField(landed, u"Pages"_s), u"1"_s);
    // The queue printed on A4.
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    // The pattern is anchored only at the start, so a paper name after "pts" does no harm. A4 is
    // 210 x 297 mm; at 72 points to 25.4 mm that gives 595.28 x 841.89. The tolerance of one point
    // accepts a size rounded to 595 x 842, while a landscape page fails.
    const QRegularExpressionMatch match = size.match(pdfInfoField(landed, u"Page size"_s));
    ASSERT_TRUE(match.hasMatch()) << pdfInfoField(landed, u"Page size"_s).toStdString();
    EXPECT_NEAR(match.captured(1).toDouble(), 595.28, 1);
    EXPECT_NEAR(match.captured(2).toDouble(), 841.89, 1);
    // The queue keeps the page as an image: what the program sent carries the text.
    ASSERT_EQ(recording.jobs().size(), 1u);
    EXPECT_EQ(recording.jobs().front().name, job);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString sentPdf = savedFile(scratch.path(), u"sent.pdf"_s, recording.jobs().front().pdf);
    // The list is searched for a whole line, so the footer must stand alone on its line, with its
    // page count of 1/1.
    EXPECT_TRUE(pdfTextLines(sentPdf).contains(u"POWERED BY PARVELO | 1/1"_s))
        << pdfTextLines(sentPdf).join(u'\n').toStdString();

    // Back on the console, the visitor's row prints the same token's slip again.
    part<QPushButton>(slip, u"visitorTokenReceiptClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownPage() == form; }));
    part<QPushButton>(form, u"visitorBookingLeave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownPage() == console; }));
    QueueTokenList *rows = console->tokenList();
    // The row's slip action has an empty rectangle until the list shows token 1 with that action,
    // so this waits for both.
    ASSERT_TRUE(
        waitUntil([&] { return !rows->actionRect(1, QueueRowAction::visitorSlip).isEmpty(); }));
    // The action is an area within the list, not a button that could be found by name; the click
    // therefore goes to the viewport at the centre of that area.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      rows->actionRect(1, QueueRowAction::visitorSlip).center());
    VisitorTokenReceiptDialog *reprint = waitForSlip();
    ASSERT_TRUE(reprint);
    EXPECT_EQ(part<QLabel>(reprint, u"visitorTokenReceiptNumber"_s)->text(), u"1"_s);
    EXPECT_EQ(part<QLabel>(reprint, u"visitorTokenReceiptName"_s)->text(), u"सीता देवी"_s);
    EXPECT_TRUE(part<QLabel>(reprint, u"visitorTokenReceiptBusiness"_s)
                    ->text()
                    .contains(u"जन सेवा कार्यालय"_s));
    // The console's copy prints what the slip of the issued token printed, line for line.
    EXPECT_EQ(slipValues(reprint->token()), slipValues(issued));
    // Still one request after the reprint: the row shows the existing token and issues none.
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);
    // This slip was opened from the console's row, so closing it leads back to the console and not
    // to the form.
    part<QPushButton>(reprint, u"visitorTokenReceiptClose"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return shownPage() == console; }));
}

TEST_F(VisitorOfficeFlowTest, TheMenusVipTokenScreenShowsTheVisitorFormAndIssuesAVipToken)
{
    openOffice();
    auto *home = qobject_cast<BusinessHome *>(shownPage());
    ASSERT_TRUE(home);
    // Tiles are matched by their label. If none matches, nothing is clicked and the wait below
    // fails.
    for (QAbstractButton *tile : home->findChild<DashboardMenuGrid *>()->tiles()) {
        if (tile->text() == u"VIP Token"_s)
            tile->click();
    }
    VisitorBookingForm *form = nullptr;
    // Here the form is a child of the page shown, not the page itself, so it is looked up inside
    // the screen and must also be visible before it counts.
    ASSERT_TRUE(waitUntil([&] {
        auto *screen = qobject_cast<VipTokenScreen *>(shownPage());
        form = screen ? screen->findChild<VisitorBookingForm *>() : nullptr;
        return form && form->isVisible() && form->draftController()
            && !form->draftController()->loading();
    }));
    // The visitor form stands in the patient form's place, as the office's VIP form.
    EXPECT_EQ(form->kind(), StaffBookingKind::vip);
    EXPECT_FALSE(form->politician());
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingTitle"_s)->text(), u"प्राथमिकता वाला विजिटर"_s);
    EXPECT_EQ(part<BusyButton>(form, u"visitorBookingSave"_s)->label(), u"टोकन बनाएँ"_s);

    issue(form, u"मीना देवी"_s, u"9876543211"_s);
    VisitorTokenReceiptDialog *slip = waitForSlip();
    ASSERT_TRUE(slip);
    EXPECT_EQ(part<QLabel>(slip, u"visitorTokenReceiptNumber"_s)->text(), u"1"_s);
    const ValueMap stored = storedToken(1);
    EXPECT_EQ(stored[u"isVip"], Value(true));
    // Written as "not true" so that a token stored without this field passes as well as one that
    // holds false.
    EXPECT_NE(stored.value(u"isEmergency"), Value(true));
    EXPECT_EQ(stored[u"customerName"], Value(u"मीना देवी"_s));
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);

    part<QPushButton>(slip, u"visitorTokenReceiptClose"_s)->click();
    // The page is recognised by its type because the form sits inside it. The same form object
    // must have outlived the slip, since its title is read next.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<VipTokenScreen *>(shownPage()); }));
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingDoneTitle"_s)->text(), u"टोकन 1 सेव हो गया"_s);
}

} // namespace
} // namespace parvelo::visitor_office_flow_test
