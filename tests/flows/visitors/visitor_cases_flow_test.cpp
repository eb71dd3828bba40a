#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_day.h"
#include "models/visitors/visitor_case.h"
#include "platform/clock.h"
#include "services/api/secure_api.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/queue_service.h"
#include "support/drivers/typing.h"
#include "support/fixtures/program_fixture.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/business/home/visitor_reminder_alert.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/visitors/cases/visitor_case_card.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/cases/visitor_cases_screen.h"
#include "ui/visitors/cases/visitor_reminder_banner.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/dialogs/time_picker_dialog.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_cases_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"office@example.in"_s;

/// An office's owner over the program's own wiring and the real local back end, on a clock
/// and timers that move only when the test says so.
class VisitorCasesFlowTest : public ProgramFixture
{
protected:
    /// The owner's account and office; signs in and waits for the queue home.
    void openOffice()
    {
        ownerUid = createOwnerWithBusiness(ownerEmail, visitorOffice(u"Office"_s));
        // The back end dates tokens and stamps saves by this computer's clock; the program's
        // clock agrees, on a whole minute so that a picked time lands where the test says.
        const qint64 minute = 60'000;
        clock.setNow(Timestamp::fromMSecs(SystemClock().now().msecs() / minute * minute));
        openProgram(thisComputer);
        signInToQueueHome(ownerEmail);
    }

    /// The register once its first load has ended.
    VisitorCasesScreen *waitForRegister()
    {
        VisitorCasesScreen *cases = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            cases = qobject_cast<VisitorCasesScreen *>(shownPage());
            return cases && !cases->loading() && !cases->filling();
        }));
        return cases;
    }

    /// The editor on top once it takes input.
    VisitorCaseEditorScreen *waitForEditor()
    {
        VisitorCaseEditorScreen *editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = qobject_cast<VisitorCaseEditorScreen *>(shownPage());
            return editor && !editor->loading() && editor->draftController()
                && !editor->draftController()->loading();
        }));
        return editor;
    }

    static QString fieldText(const VisitorCaseEditorScreen *editor, const QString &name)
    {
        return editor->findChild<QLineEdit *>(name)->text();
    }

    /// The follow-up picked through the reminder card's date and time pickers.
    static void pickDue(VisitorCaseEditorScreen *editor, const QDateTime &due)
    {
        editor->findChild<HomeActionCard *>(u"visitorCaseReminder"_s)->click();
        DatePickerDialog *dates = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dates = editor->findChild<DatePickerDialog *>();
            return dates && dates->isVisible();
        }));
        dates->calendar()->setSelectedDate(due.date());
        dates->accept();
        TimePickerDialog *times = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            times = editor->findChild<TimePickerDialog *>();
            return times && times->isVisible();
        }));
        times->findChild<QSpinBox *>(u"timePickerHours"_s)->setValue(due.time().hour());
        times->findChild<QSpinBox *>(u"timePickerMinutes"_s)->setValue(due.time().minute());
        times->accept();
        settle();
    }

    QDateTime localNow() const { return clock.now().toDateTime().toLocalTime(); }

    QString ownerUid;
};

TEST_F(VisitorCasesFlowTest, ACaseWithAFollowUpIsSavedListedAndFallsDueOnTheHome)
{
    openOffice();
    clickTile(u"विजिटर / काम"_s);
    VisitorCasesScreen *cases = waitForRegister();
    ASSERT_TRUE(cases);
    EXPECT_EQ(cases->filter(), VisitorCaseFilter::pending);
    EXPECT_TRUE(cases->cases().empty());

    cases->findChild<QPushButton *>(u"visitorCasesNew"_s)->click();
    VisitorCaseEditorScreen *editor = waitForEditor();
    ASSERT_TRUE(editor);
    typeText(editor->findChild<QLineEdit *>(u"visitorCaseName"_s), u"सीता देवी"_s);
    typeText(editor->findChild<QLineEdit *>(u"visitorCaseSubject"_s), u"राशन कार्ड"_s);
    const QDateTime due = localNow().addSecs(120);
    pickDue(editor, due);
    ASSERT_EQ(editor->dueAt(), due);
    editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->click();

    // Saved, the editor closes on the register, which lists the case from its first page.
    ASSERT_TRUE(waitUntil([&] {
        return shownPage() == cases && !cases->loading() && !cases->cases().empty()
            && !cases->filling();
    }));
    ASSERT_EQ(cases->cases().size(), 1u);
    const VisitorCase saved = cases->cases().front();
    EXPECT_EQ(snackBarText(), saved.referenceId + u" सेव हो गया।"_s);
    EXPECT_TRUE(saved.referenceId.startsWith(u"VK-"_s));
    EXPECT_EQ(saved.draft.visitorName, u"सीता देवी"_s);
    auto *card = cases->findChild<VisitorCaseCard *>();
    ASSERT_TRUE(card);
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"फॉलो-अप: "_s + visitorCaseTime(due)))
        << texts.join(u" | "_s).toStdString();

    // Found by the start of the name, opened and saved again: the list comes back from its
    // first page with the search still applied.
    auto *search = cases->findChild<QLineEdit *>(u"visitorCasesSearch"_s);
    typeText(search, u"सीता"_s);
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return cases->appliedSearch() == u"सीता"_s && !cases->loading() && !cases->filling();
    }));
    ASSERT_EQ(cases->cases().size(), 1u);
    QTest::mouseClick(cases->findChild<VisitorCaseCard *>(), Qt::LeftButton);
    editor = waitForEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->loadedCase());
    typeText(editor->findChild<QLineEdit *>(u"visitorCaseDepartment"_s), u"खाद्य विभाग"_s);
    editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] {
        return shownPage() == cases && !cases->loading() && cases->cases().size() == 1
            && cases->cases().front().revision == 2;
    }));
    EXPECT_EQ(cases->appliedSearch(), u"सीता"_s);
    EXPECT_EQ(cases->cases().front().draft.department, u"खाद्य विभाग"_s);

    // Home again: the follow-up is coming, not due, and no alert is raised.
    ASSERT_TRUE(businessGate()->navigator()->requestPop());
    ASSERT_TRUE(waitUntil([&] { return home(); }));
    VisitorReminderBanner *banner = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        banner = home()->findChild<VisitorReminderBanner *>();
        return banner && banner->isVisible() && banner->card()->title() == u"आगामी कार्य रिमाइंडर"_s;
    }));
    EXPECT_EQ(banner->card()->subtitle(), u"अगला: "_s + visitorCaseTime(due));
    EXPECT_NE(snackBarText(), VisitorReminderAlert::text);

    // Three minutes on, the next tick turns the banner and raises the home's alert once.
    clock.advance(3min);
    ASSERT_TRUE(waitUntil([&] { return banner->card()->title() == u"1 कार्यों का फॉलो-अप देय है"_s; }));
    EXPECT_EQ(banner->card()->subtitle(), u"लंबित कार्य देखें और कार्रवाई अपडेट करें"_s);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == VisitorReminderAlert::text; }));
    SnackBar *alert = SnackBar::current(window.get());
    QPointer<SnackBar> shown = alert;
    // Another tick of the same revision raises nothing new.
    clock.advance(60s);
    settle();
    EXPECT_EQ(SnackBar::current(window.get()), shown.data());

    // "देखें" opens the due reminders.
    QPushButton *look = nullptr;
    for (QPushButton *button : alert->findChildren<QPushButton *>()) {
        if (button->text() == VisitorReminderAlert::actionLabel)
            look = button;
    }
    ASSERT_TRUE(look);
    look->click();
    VisitorCasesScreen *overdue = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        overdue = qobject_cast<VisitorCasesScreen *>(shownPage());
        return overdue && !overdue->loading();
    }));
    EXPECT_EQ(overdue->filter(), VisitorCaseFilter::overdue);
    ASSERT_EQ(overdue->cases().size(), 1u);
    EXPECT_EQ(overdue->cases().front().id, saved.id);
}

TEST_F(VisitorCasesFlowTest, AVisitorTokensCaseOpensFromTheConsoleAndIsTheSameCaseAgain)
{
    openOffice();
    startTodaysQueue();
    auto *console = qobject_cast<LiveQueueScreen *>(shownPage());
    ASSERT_TRUE(console);

    // The office's own form comes later; the token is issued as that form will issue it.
    const QDate today = businessDate(clock.now());
    const QString queueId = QueueDay(ownerUid, today).id();
    QueueService queue(*cloud->firestore(), SecureApi::callFunction());
    const IssuedToken issued
        = runTask(queue.issueTokenWithReceipt(today, u"flowvisitor0000000001"_s, ownerUid,
                                              ValueMap {{u"customerName"_s, u"रमेश कुमार"_s},
                                                        {u"customerPhone"_s, u"9876543210"_s},
                                                        {u"gender"_s, u"Male"_s},
                                                        {u"address"_s, u"वार्ड 4, बिसवां"_s}},
                                              true));
    ASSERT_EQ(issued.tokenNumber(), 1);
    QueueTokenList *list = console->tokenList();
    ASSERT_TRUE(
        waitUntil([&] { return !list->actionRect(1, QueueRowAction::visitorCase).isEmpty(); }));

    const auto openCase = [&] {
        const QRect rect = list->actionRect(1, QueueRowAction::visitorCase);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        return waitForEditor();
    };
    VisitorCaseEditorScreen *editor = openCase();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->loadedCase());
    EXPECT_EQ(fieldText(editor, u"visitorCaseName"_s), u"रमेश कुमार"_s);
    EXPECT_EQ(fieldText(editor, u"visitorCasePhone"_s), u"9876543210"_s);
    EXPECT_EQ(fieldText(editor, u"visitorCaseAddress"_s), u"वार्ड 4, बिसवां"_s);
    EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseTokenLine"_s)->text(),
              u"टोकन 1 · कार्य सेव करने पर कतार अपने-आप आगे नहीं बढ़ेगी।"_s);
    typeText(editor->findChild<QLineEdit *>(u"visitorCaseSubject"_s), u"पेंशन"_s);
    editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownPage() == console; }));
    const QString id = visitorCaseIdForToken(queueId, u"1"_s);

    // Pressed again, the same case loads as stored, with its reference in the title.
    editor = openCase();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->loadedCase());
    EXPECT_EQ(editor->loadedCase()->id, id);
    EXPECT_EQ(editor->loadedCase()->draft.subject, u"पेंशन"_s);
    EXPECT_EQ(editor->loadedCase()->queueId, queueId);
    EXPECT_EQ(editor->loadedCase()->tokenNumber, 1);
    EXPECT_EQ(fieldText(editor, u"visitorCaseSubject"_s), u"पेंशन"_s);
}

} // namespace
} // namespace parvelo::visitor_cases_flow_test
