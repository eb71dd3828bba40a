/*
 * Checks how a business owner reaches the administrator: a phone number read from a settings
 * document is shown in a dialog and turned into a tel: link. Most tests run contactSupport on a
 * home page opened through the gate, then read the outcome from the open dialog, the snack bar and
 * the links recorded by the fake opener. The last one starts from the access page of a blocked
 * owner, where the gate's buttons lead to the same dialog and to the account page.
 */
#include "ui/business/access/admin_contact_dialog.h"

#include "models/business/settings_schema.h"
#include "support/fakes/failing_document_server.h"
#include "support/fixtures/business_home_world.h"
#include "ui/business/access/business_access_actions.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QLabel>
#include <QPushButton>

namespace parvelo::admin_contact_dialog_test {
namespace {

using namespace test;

const QString couldNotLoad
    = u"Could not load administrator contact. Check your connection and retry."_s;

class AdminContactTest : public BusinessHomeWorld
{
public:
    void setPhone(const Value &phone)
    {
        write(SettingsSchema::adminContactPath, fields({{u"phone"_s, phone}}));
    }

    // Null once the dialog is closed, because openDialog skips dialogs that are not visible.
    QDialog *contactDialog() const { return openDialog(u"adminContactDialog"_s); }
};

TEST_F(AdminContactTest, ShowsThePhoneAsStoredAndDialsItsDigits)
{
    setPhone(u"+91 98765-43210"_s);
    QWidget *home = openOwnerHome(u"Clinic"_s);
    // The probe lets the test go on while the task is pending; waiting for its end here would
    // block, since it ends only after the dialog closes.
    TaskProbe probe(contactSupport(home, notices(), urls));
    ASSERT_TRUE(waitUntil([&] { return contactDialog() != nullptr; }));
    QDialog *dialog = contactDialog();
    EXPECT_EQ(dialog->parentWidget(), gate->window());
    auto *phone = child<QLabel>(dialog, u"adminContactPhone"_s);
    EXPECT_EQ(phone->text(), u"+91 98765-43210"_s);
    EXPECT_TRUE(phone->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(child<QPushButton>(dialog, u"adminContactClose"_s)->text(), u"Close"_s);

    auto *call = child<QPushButton>(dialog, u"adminContactCall"_s);
    EXPECT_EQ(call->text(), u"Call administrator"_s);
    call->click();
    settle();
    ASSERT_EQ(urls.requested().size(), 1u);
    // Spaces and the hyphen are dropped and the leading plus stays: "+91 98765-43210" gives
    // tel:+919876543210.
    EXPECT_EQ(urls.requested()[0], QUrl(u"tel:+919876543210"_s));
    // Calling leaves the dialog open; the contact task waits for it to close.
    EXPECT_EQ(contactDialog(), dialog);
    EXPECT_FALSE(probe.done());

    child<QPushButton>(dialog, u"adminContactClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_EQ(contactDialog(), nullptr);
    EXPECT_TRUE(snackBarText().isEmpty());
}

TEST_F(AdminContactTest, APhoneThatIsNotANumberIsShownButNeverDialled)
{
    QWidget *home = openOwnerHome(u"Clinic"_s);
    // Each text holds some digits, so picking out digits alone would give a wrong number:
    // "98765abc10" would become 9876510.
    for (const QString &stored : {u"98765abc10"_s, u"tel:100;x=1"_s, u"+91 9876 ext. 5"_s}) {
        SCOPED_TRACE(stored.toStdString());
        setPhone(stored);
        TaskProbe probe(contactSupport(home, notices(), urls));
        ASSERT_TRUE(waitUntil([&] { return contactDialog() != nullptr; }));
        EXPECT_EQ(child<QLabel>(contactDialog(), u"adminContactPhone"_s)->text(), stored);
        child<QPushButton>(contactDialog(), u"adminContactCall"_s)->click();
        settle();
        EXPECT_TRUE(urls.requested().empty());
        // The dialog must be gone and its task ended before the next round, or contactDialog()
        // could return the one with the previous text.
        contactDialog()->reject();
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    }
}

TEST_F(AdminContactTest, NoPhoneToShowGivesTheSnackBarNotAnEmptyDialog)
{
    struct Case
    {
        const char *name;
        std::optional<Value> document;
    };
    // A number value such as 9876543210 counts as no phone, just like blanks: the field has to be
    // text.
    const Case cases[] = {
        {"missing", std::nullopt},
        {"blanks", fields({{u"phone"_s, u"   "_s}})},
        {"empty", fields({{u"phone"_s, u""_s}})},
        {"number", fields({{u"phone"_s, 9876543210LL}})},
        {"noPhone", fields({{u"email"_s, u"admin@example.org"_s}})},
    };
    QWidget *home = openOwnerHome(u"Clinic"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.document)
            write(SettingsSchema::adminContactPath, *c.document);
        else
            remove(SettingsSchema::adminContactPath);
        // No dialog opens in these cases, so the task ends by itself and can be waited for
        // directly.
        runTask(contactSupport(home, notices(), urls));
        EXPECT_EQ(contactDialog(), nullptr);
        EXPECT_EQ(snackBarText(), couldNotLoad);
        EXPECT_EQ(SnackBar::current(gate.get())->kind(), SnackBarKind::Error);
        // The snack bar runs on the fake clock, so four seconds pass at once. It is gone before
        // the next case, whose message is therefore its own.
        clock.advance(std::chrono::seconds(4));
        EXPECT_EQ(SnackBar::current(gate.get()), nullptr);
    }
}

TEST_F(AdminContactTest, AFailedReadGivesTheSnackBar)
{
    QWidget *home = openOwnerHome(u"Clinic"_s);
    // Only the contact read uses this client; the home was opened through the working one.
    Firestore offline(std::make_shared<FailingDocumentServer>(u"unavailable"_s));
    runTask(contactSupport(home, AdminNoticeService(offline, clock), urls));
    EXPECT_EQ(contactDialog(), nullptr);
    EXPECT_EQ(snackBarText(), couldNotLoad);
}

TEST_F(AdminContactTest, TheAccessPageReachesTheAdministratorAndTheAccountPage)
{
    setPhone(u"+911140000000"_s);
    write(u"users/"_s + ownerUid, with(activeOwner(), {{u"adminAccessBlocked"_s, true}}));
    // Has to be set before openGate, which hands the actions to the gate when it builds it.
    actions = businessAccessActions(
        notices(), urls, []() -> QCoro::Task<> { co_return; },
        [this] { return screens.page({.page = DashboardScreen::AccountSecurity}); });
    QWidget *page = openGate(ownerSession(), u"businessUnavailablePage"_s);
    ASSERT_TRUE(page);

    child<QPushButton>(page, u"businessAccessContactButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return contactDialog() != nullptr; }));
    EXPECT_EQ(child<QLabel>(contactDialog(), u"adminContactPhone"_s)->text(), u"+911140000000"_s);
    contactDialog()->reject();
    flushDeferredDeletes();

    auto *account = child<QPushButton>(page, u"businessAccessAccountButton"_s);
    ASSERT_TRUE(account->isVisible());
    account->click();
    auto *unbuilt = qobject_cast<UnbuiltScreenPage *>(navigatorPage());
    ASSERT_TRUE(unbuilt);
    EXPECT_EQ(unbuilt->screenName(), u"Login & security"_s);
}

} // namespace
} // namespace parvelo::admin_contact_dialog_test
