#include "backend/admin/admin_tool.h"
#include "models/queue/queue_schema.h"
#include "platform/clock.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/live_queue_session.h"
#include "support/drivers/typing.h"
#include "support/fixtures/program_fixture.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/visitors/visitor_token_receipt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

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
    /// The owner's account and office; signs in and opens today's console.
    void openConsole()
    {
        admin().createAccount(ownerEmail, password, std::nullopt);
        AdminTool::BusinessSeed seed;
        seed.email = ownerEmail;
        seed.category = u"Office"_s;
        seed.name = u"Asha Verma"_s;
        seed.businessName = u"जन सेवा कार्यालय"_s;
        seed.feeRupees = u"0"_s;
        admin().seedBusiness(seed);
        // The back end dates tokens by this computer's clock; the program's clock agrees.
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        signIn(ownerEmail);
        startTodaysQueue();
    }

    template<typename Widget = QWidget>
    static Widget *part(const QWidget *page, const QString &name)
    {
        auto *found = page->findChild<Widget *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
};

TEST_F(VisitorOfficeFlowTest, TheConsolesAddButtonIssuesAVisitorTokenAndOpensItsSlip)
{
    openConsole();
    auto *console = qobject_cast<LiveQueueScreen *>(shownPage());
    ASSERT_TRUE(console);
    // The button adds a visitor once the console knows the day's queue runs.
    ASSERT_TRUE(waitUntil([&] { return console->liveQueue().status() == QueueStatus::active; }));
    part<QPushButton>(console, u"liveQueueWalkIn"_s)->click();
    VisitorBookingForm *form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        form = qobject_cast<VisitorBookingForm *>(shownPage());
        return form && form->draftController() && !form->draftController()->loading();
    }));
    EXPECT_FALSE(form->politician());

    typeText(part(form, u"visitorBookingName"_s), u"रमेश कुमार"_s);
    typeText(part(form, u"visitorBookingPhone"_s), u"9876543210"_s);
    part<QPushButton>(form, u"visitorBookingMale"_s)->click();
    typeText(part(form, u"visitorBookingAddress"_s), u"वार्ड 4, बिसवां"_s);
    part<QPushButton>(form, u"visitorBookingSave"_s)->click();

    // The token is issued once and its slip opens over the form, with the office's name.
    VisitorTokenReceiptDialog *slip = nullptr;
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
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);
}

} // namespace
} // namespace parvelo::visitor_office_flow_test
