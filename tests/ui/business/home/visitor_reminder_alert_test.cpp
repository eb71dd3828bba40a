/*
 * Checks when a home shows the reminder snack bar: for which user, how often, and what its action
 * does. The fixture replaces `makeHome` so that the built page comes with an alert listening to
 * the shared `AppNotifications`; tests send signals through that same instance and read the
 * current snack bar below the gate. Time comes from the world's clock, so the 30-second limit is
 * reached by advancing it, not by waiting.
 */
#include "ui/business/home/visitor_reminder_alert.h"

#include "services/shell/app_notifications.h"
#include "support/fixtures/business_home_world.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QPointer>
#include <QPushButton>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo::visitor_reminder_alert_test {
namespace {

using namespace test;

class VisitorReminderAlertTest : public BusinessHomeWorld
{
public:
    VisitorReminderAlertTest()
    {
        // The home makes its alert as it is built, as the business home does.
        makeHome = [this](BusinessAccessController &) {
            auto *page = new QWidget;
            page->setObjectName(u"businessHome"_s);
            alert = new VisitorReminderAlert(page, screens, currentUid(), clock);
            alert->listen(AppNotifications::instance());
            return page;
        };
    }

    // The returned function reads `sessions.current` on each call instead of a uid fixed now, so a
    // test can sign the user out while an alert is up.
    CurrentUid currentUid()
    {
        return [this]() -> std::optional<QString> {
            return sessions.current ? std::optional<QString>(sessions.current->uid) : std::nullopt;
        };
    }

    static void signal(const QString &businessId)
    {
        Q_EMIT AppNotifications::instance().visitorReminders(businessId);
    }

    SnackBar *shown() const { return SnackBar::current(gate.get()); }

    void dismiss()
    {
        if (SnackBar *snackBar = shown())
            snackBar->findChild<QPushButton *>(u"snackBarClose"_s)->click();
        flushDeferredDeletes();
    }

    QPointer<VisitorReminderAlert> alert;
};

TEST_F(VisitorReminderAlertTest, TheOwnerOfAnOfficeGetsOnePersistentAlertPerThirtySeconds)
{
    openOwnerHome(u"Office"_s);
    signal(ownerUid);
    QPointer<SnackBar> first = shown();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), u"कार्य का रिमाइंडर: लंबित फॉलो-अप देखें।"_s);
    EXPECT_EQ(first->findChild<QPushButton *>(u"snackBarAction"_s)->text(), u"देखें"_s);

    // It stays past its ten seconds, until the user closes it.
    clock.advance(11s);
    // Compared with the first pointer, so a new bar with the same text would fail.
    EXPECT_EQ(shown(), first.data());
    dismiss();
    EXPECT_EQ(shown(), nullptr);

    clock.advance(18s); // 29 s after the first alert
    signal(ownerUid);
    // A direct `show()` falls under the same limit as a signal: 11 s + 18 s is 29 s, one short.
    alert->show(); // the reminder banner asks too
    EXPECT_EQ(shown(), nullptr);

    clock.advance(1s); // 30 s
    signal(ownerUid);
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->text(), u"कार्य का रिमाइंडर: लंबित फॉलो-अप देखें।"_s);
}

TEST_F(VisitorReminderAlertTest, SignalsOfOtherBusinessesAndOtherHomesAreIgnored)
{
    openOwnerHome(u"Politician"_s);
    signal(otherOwnerUid);
    EXPECT_EQ(shown(), nullptr);
    signal(staffUid);
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(VisitorReminderAlertTest, AClinicOwnerAndStaffOfAPoliticiansOfficeAreNeverAlerted)
{
    openOwnerHome(u"Clinic"_s);
    signal(ownerUid);
    alert->show();
    EXPECT_EQ(shown(), nullptr);
    gate.reset();

    seedBusiness();
    // The owner's document becomes a politician's, and the gate then opens for a staff session:
    // neither the owner's uid nor the staff member's own brings an alert.
    write(u"users/"_s + ownerUid, with(activeOwner(), {{u"category"_s, u"Politician"_s}}));
    ASSERT_TRUE(openGate(staffSession()));
    signal(ownerUid);
    signal(staffUid);
    alert->show();
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(VisitorReminderAlertTest, TheActionOpensTheOverdueCasesOfTheStillSignedInOwner)
{
    openOwnerHome(u"Office"_s);
    signal(ownerUid);
    ASSERT_TRUE(shown());
    shown()->findChild<QPushButton *>(u"snackBarAction"_s)->click();
    auto *cases = qobject_cast<UnbuiltScreenPage *>(navigatorPage());
    ASSERT_TRUE(cases);
    EXPECT_EQ(cases->screenName(), u"Visitor cases"_s);
    EXPECT_EQ(shown(), nullptr);

    // Signed out while the alert was up: its action opens nothing.
    gate->navigator()->pop();
    // Past the limit counted from the alert at the start, so the next signal does show one.
    clock.advance(30s);
    signal(ownerUid);
    ASSERT_TRUE(shown());
    // The bar was raised while signed in; the click then finds no session, so the page stays the
    // home.
    sessions.current.reset();
    shown()->findChild<QPushButton *>(u"snackBarAction"_s)->click();
    EXPECT_EQ(navigatorPage()->objectName(), u"businessHome"_s);
}

} // namespace
} // namespace parvelo::visitor_reminder_alert_test
