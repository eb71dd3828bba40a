// An owner gives staff rights from the dashboard, over the program's own wiring and the real
// local back end: the hub and the staff page as a new owner meets them, the documents the add
// leaves, the staff member's first sign-in with exactly those rights, and the rights taken
// away again from another client of the same local cloud.

#include "backend/admin/admin_tool.h"
#include "models/business/business_access.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/staff/staff_grant_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/program_fixture.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/staff/clinic_team_management_screen.h"
#include "ui/staff/staff_edit_dialog.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace parvelo::staff_access_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString staffEmail = u"ravi@example.in"_s;
// The number as the owner types it. kPhoneId is the same number with +91 in front, the form that
// keys the grant documents and that the staff account signs in with.
const QString kMobile = u"9876543210"_s;
const QString kPhoneId = u"+919876543210"_s;

// Drives the hub, the staff page and its edit dialog through their widgets, and reads the
// resulting documents with a store client of its own. openAsOwner() comes first in a test, since
// it sets `owner`, from which the document paths are built.
class StaffAccessFlowTest : public ProgramFixture
{
protected:
    void TearDown() override
    {
        // A test that stopped early can leave a dialog open; it is rejected before the base class
        // takes the program down.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        // Set only by a test that acts from a second client. It is ended while the cloud it talks
        // to is still there, so the base class's TearDown comes last.
        if (otherClient)
            runTask(otherClient->terminate());
        otherClient.reset();
        ProgramFixture::TearDown();
    }

    /// The owner's account and registered business of `category`, signed in on the home.
    void openAsOwner(const QString &category)
    {
        // The account goes first, because the business is seeded for the owner named by this
        // e-mail.
        admin().createAccount(ownerEmail, password, std::nullopt);
        AdminTool::BusinessSeed seed;
        seed.email = ownerEmail;
        seed.category = category;
        seed.name = u"Dr. Asha"_s;
        seed.businessName = u"Asha Care"_s;
        seed.feeRupees = u"300"_s;
        owner = admin().seedBusiness(seed);
        openProgram(thisComputer);
        signIn(ownerEmail);
        ASSERT_TRUE(waitForHome());
    }

    // The home can be on screen before its queue state is reached, so the page's type and its
    // state are both awaited.
    bool waitForHome()
    {
        return waitUntil(
            [&] {
                auto *home = qobject_cast<BusinessHome *>(shownPage());
                return home && home->pageState() == u"queueHome"_s;
            },
            std::chrono::seconds(20));
    }

    // Matches the label exactly. A missing tile is recorded as a failure here, with its label,
    // before null is returned.
    QAbstractButton *menuTile(const QString &label) const
    {
        auto *grid = shownPage()->findChild<DashboardMenuGrid *>();
        if (grid) {
            for (QAbstractButton *tile : grid->tiles())
                if (tile->text() == label)
                    return tile;
        }
        ADD_FAILURE() << "no tile " << label.toStdString();
        return nullptr;
    }

    // Null while another page is shown.
    StaffManagementScreen *staffPage() const
    {
        return qobject_cast<StaffManagementScreen *>(shownPage());
    }

    // Finds a widget of the shown page by type and object name. It uses EXPECT because gtest's
    // fatal assertions need a function returning void; a miss is recorded and null returned.
    template<typename Widget>
    Widget *on(const QString &name) const
    {
        auto *widget = shownPage()->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Empty both when there is no snack bar and when it is hidden, so a non-empty text means that
    // a message is on screen.
    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    /// Types the add form's values, sets its switches and presses Add until it has ended.
    void add(const QString &name, const QString &role, const QString &mobile,
             const std::map<QString, bool> &switches)
    {
        StaffManagementScreen *page = staffPage();
        ASSERT_TRUE(page);
        typeText(on<QLineEdit>(u"staffName"_s), name);
        typeText(on<QLineEdit>(u"staffRole"_s), role);
        typeText(on<QLineEdit>(u"staffPhone"_s), mobile);
        // Switches left out of the map keep their state. The map hands them over sorted by key,
        // whatever order the caller wrote them in.
        for (const auto &[key, on_] : switches)
            on<SwitchTile>(key)->setChecked(on_);
        on<QPushButton>(u"staffAdd"_s)->click();
        // A page that is not busy may simply not have started, so a visible message is awaited as
        // well. The wait accepts any text; callers compare it to tell success from failure.
        ASSERT_TRUE(waitUntil([&] { return !page->busy() && !snackBarText().isEmpty(); },
                              std::chrono::seconds(20)));
    }

    // The rows share one object name and are told apart by their phoneId property. Hidden rows are
    // skipped, and null means that the number is not listed.
    QWidget *rowOf(const QString &phoneId) const
    {
        StaffManagementScreen *page = staffPage();
        if (!page)
            return nullptr;
        for (QWidget *row : page->findChildren<QWidget *>(u"staffRow"_s))
            if (row->isVisibleTo(page) && row->property("phoneId").toString() == phoneId)
                return row;
        return nullptr;
    }

    /// Opens the row's edit dialog once the grants are read.
    StaffEditDialog *edit(const QString &phoneId)
    {
        QWidget *row = nullptr;
        // The assignment inside the condition keeps the row that ended the wait.
        EXPECT_TRUE(waitUntil([&] { return (row = rowOf(phoneId)) != nullptr; }));
        // EXPECT lets the function go on after a timeout, so null is handled here.
        if (!row)
            return nullptr;
        row->findChild<QPushButton *>(u"staffRowEdit"_s)->click();
        StaffEditDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // Visibility is part of the condition, so a dialog that was closed but still exists
            // does not count as the new one.
            dialog = staffPage()->findChild<StaffEditDialog *>();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }

    // Changes only the switches named in the map, in key order: editStaffEnabled, then
    // editStaffQueueControl, then editStaffVisitorAccess. Returns once the dialog is gone and the
    // success message is shown, so a caller can read the documents straight away.
    void save(StaffEditDialog *dialog, const std::map<QString, bool> &switches)
    {
        for (const auto &[key, on_] : switches)
            dialog->findChild<SwitchTile *>(key)->setChecked(on_);
        // The dialog may be deleted as it closes. The guarded pointer lets the wait and the
        // failure message check it without touching a dead object.
        const QPointer<StaffEditDialog> open(dialog);
        dialog->findChild<QPushButton *>(u"staffEditSave"_s)->click();
        // The dialog closes only once the save has been written.
        ASSERT_TRUE(
            waitUntil([&] { return !open || !open->isVisible(); }, std::chrono::seconds(20)))
            << (open ? open->error().value_or(QString()) : QString()).toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return snackBarText() == u"Staff details updated successfully."_s; }));
    }

    // Reads with a separate client under the identity "admin" and from the server, so the result
    // is what the back end holds and not what the program has cached. A document that does not
    // exist gives nullopt, and the client is terminated after each read.
    std::optional<Value> stored(const QString &path) const
    {
        Firestore reader(cloud->cloud().clientServer(), CallerIdentity {u"admin"_s, {}});
        std::optional<Value> data = runTask(reader.doc(path).get(Source::Server)).dataIfExists();
        runTask(reader.terminate());
        return data;
    }

    // Comparing whole key sets catches an unexpected extra field as well as a missing one.
    static std::set<QString> keysOf(const Value &document)
    {
        std::set<QString> keys;
        for (const auto &[key, value] : document.map())
            keys.insert(key);
        return keys;
    }

    // The uid of the seeded owner, which is also the business id in the grant documents.
    QString owner;
    // A member and not a local, so that TearDown can terminate it even when an assertion ends the
    // test early.
    std::unique_ptr<Firestore> otherClient;
};

// Follows one grant through its life: added by the owner, used at the staff member's first
// sign-in, switched off while they are signed in, then removed. For a clinic the way to the staff
// page leads through the hub, and no visitor right is offered.
TEST_F(StaffAccessFlowTest, AClinicOwnerGivesAndTakesStaffRights)
{
    ASSERT_NO_FATAL_FAILURE(openAsOwner(u"Clinic"_s));
    menuTile(u"Staff / Medical / Pathology"_s)->click();
    auto *hub = qobject_cast<ClinicTeamManagementScreen *>(shownPage());
    ASSERT_TRUE(hub);
    QStringList titles;
    for (const HomeActionCard *card : hub->cards())
        titles << card->title();
    // The order matters too: the click below relies on "Staff" being the first card.
    EXPECT_EQ(
        titles,
        QStringList({u"Staff"_s, u"Medical"_s, u"टेस्ट और काउंटर की अनुमति"_s, u"पैथोलॉजी जोड़ें"_s}));
    keepScreenshot(window.get(), u"flow_clinic_team_hub"_s);

    hub->cards()[0]->click();
    StaffManagementScreen *page = staffPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(on<QLabel>(u"staffManagementTitle"_s)->text(), u"Staff Management"_s);
    EXPECT_FALSE(page->findChild<SwitchTile *>(u"newStaffVisitorAccess"_s));
    EXPECT_EQ(on<SwitchTile>(u"newStaffQueueControl"_s)->title(), u"Allow Live Queue Control"_s);

    // The number is typed with a space on both sides; the row, the assignment and the document
    // keys below all expect it trimmed. Only payments is switched on, so queue control has to be
    // stored as false.
    ASSERT_NO_FATAL_FAILURE(add(u"Ravi Kumar"_s, u"Receptionist"_s, u" 9876543210 "_s,
                                {{u"newStaffPaymentAccess"_s, true}}));
    EXPECT_EQ(snackBarText(), u"New staff member added successfully."_s);
    // After a successful add the form is empty again and its switches are back to off, ready for
    // the next person.
    for (const QString &field : {u"staffName"_s, u"staffRole"_s, u"staffPhone"_s})
        EXPECT_EQ(on<QLineEdit>(field)->text(), QString()) << field.toStdString();
    EXPECT_FALSE(on<SwitchTile>(u"newStaffPaymentAccess"_s)->isChecked());
    EXPECT_FALSE(on<SwitchTile>(u"newStaffQueueControl"_s)->isChecked());
    // The list is awaited separately, since the row may arrive later than the message.
    ASSERT_TRUE(waitUntil([&] { return rowOf(kPhoneId); }));
    QWidget *row = rowOf(kPhoneId);
    EXPECT_EQ(row->findChild<QLabel *>(u"staffRowName"_s)->text(), u"Ravi Kumar"_s);
    EXPECT_EQ(row->findChild<QLabel *>(u"staffRowDetails"_s)->text(),
              u"Receptionist  •  9876543210"_s);
    EXPECT_EQ(row->findChild<QLabel *>(u"staffRowNote"_s)->text(), u"सत्यापित अनुमतियाँ: Edit में देखें"_s);

    const std::optional<Value> assignment = stored(StaffGrantSchema::assignmentPath(kPhoneId));
    ASSERT_TRUE(assignment);
    // The assignment has no payments field; that right is checked in the tenant grant below.
    EXPECT_EQ(keysOf(*assignment),
              std::set<QString>({u"businessId"_s, u"name"_s, u"phone"_s, u"role"_s,
                                 u"canControlQueue"_s, u"addedAt"_s}));
    EXPECT_EQ((*assignment)[u"businessId"], Value(owner));
    EXPECT_EQ((*assignment)[u"name"], Value(u"Ravi Kumar"_s));
    // The assignment keeps the ten digits as typed, while the grant's phoneE164 carries the +91
    // form.
    EXPECT_EQ((*assignment)[u"phone"], Value(kMobile));
    EXPECT_EQ((*assignment)[u"role"], Value(u"Receptionist"_s));
    EXPECT_EQ((*assignment)[u"canControlQueue"], Value(false));
    EXPECT_TRUE((*assignment)[u"addedAt"].isTimestamp());
    // This path takes the owner as well as the number, whereas the assignment is found by the
    // number alone.
    const std::optional<Value> grant = stored(StaffGrantSchema::tenantGrantPath(owner, kPhoneId));
    ASSERT_TRUE(grant);
    EXPECT_EQ(
        keysOf(*grant),
        std::set<QString>({u"businessId"_s, u"phoneE164"_s, u"enabled"_s, u"canControlQueue"_s,
                           u"canManagePayments"_s, u"updatedAt"_s, u"updatedBy"_s}));
    EXPECT_EQ((*grant)[u"phoneE164"], Value(kPhoneId));
    EXPECT_EQ((*grant)[u"enabled"], Value(true));
    EXPECT_EQ((*grant)[u"canControlQueue"], Value(false));
    EXPECT_EQ((*grant)[u"canManagePayments"], Value(true));
    EXPECT_TRUE((*grant)[u"updatedAt"].isTimestamp());
    EXPECT_EQ((*grant)[u"updatedBy"], Value(owner));
    // Adding staff to a clinic must not create a visitor grant, not even a disabled one.
    EXPECT_FALSE(stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId)));

    // Back leads to the hub, and from there to the home.
    on<QPushButton>(u"staffManagementBack"_s)->click();
    EXPECT_TRUE(qobject_cast<ClinicTeamManagementScreen *>(shownPage()));
    on<QPushButton>(u"clinicTeamBack"_s)->click();
    ASSERT_TRUE(qobject_cast<BusinessHome *>(shownPage()));
    signOut("businessHomeLogout");

    // The person signs in for the first time with the number the owner gave.
    admin().createAccount(staffEmail, password, kPhoneId);
    // The grant was written before this account existed, so the phone number is what ties the two
    // together.
    signIn(staffEmail);
    ASSERT_TRUE(waitForHome()) << shownName().toStdString();
    const BusinessAccess &access = businessGate()->controller().access();
    EXPECT_EQ(access.role(), std::optional<QString>(u"staff"_s));
    EXPECT_EQ(access.businessId(), std::optional<QString>(owner));
    // The same pair of rights as was set in the add form: payments on, queue control off.
    EXPECT_TRUE(access.canManagePayments());
    EXPECT_FALSE(access.canControlQueue());

    // The owner, on another computer of the same local cloud, switches the access off.
    FakeAuthClient ownerAuth;
    // The service gets its user from this auth client and its store access from otherClient, so
    // both are set up for the same owner.
    ownerAuth.addAccount(owner, ownerEmail, password);
    ownerAuth.setCurrentUser(owner);
    otherClient
        = std::make_unique<Firestore>(cloud->cloud().clientServer(), CallerIdentity {owner, {}});
    const StaffGrantService grants(*otherClient, ownerAuth, owner, false);
    StaffEdit off;
    off.name = u"Ravi Kumar"_s;
    off.mobile = kMobile;
    off.role = u"Receptionist"_s;
    // Name, mobile, role and payments repeat what was added, so switching off the access is what
    // closes the pages.
    off.enabled = false;
    off.payments = true;
    runTask(grants.edit(kPhoneId, off));
    // The staff member's program is not touched: it has to react to the write made by the other
    // client.
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_EQ(shownPage()->findChild<QLabel *>(u"businessAccessMessage"_s)->text(),
              u"Your staff access was removed or changed. Please contact the owner."_s);

    // Removal goes beyond switching off: the documents themselves must be gone from all the paths
    // checked below.
    runTask(grants.remove(kPhoneId));
    EXPECT_FALSE(stored(StaffGrantSchema::assignmentPath(kPhoneId)));
    EXPECT_FALSE(stored(StaffGrantSchema::tenantGrantPath(owner, kPhoneId)));
    EXPECT_FALSE(stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId)));
    EXPECT_FALSE(stored(StaffGrantSchema::counterGrantPath(owner, kPhoneId)));
}

// A politician's staff page has a visitor switch that a clinic's lacks. Queue control has to be
// stored as off when visitor access is off, and the visitor grant may exist only while staff
// access and visitor access are both on.
TEST_F(StaffAccessFlowTest, APoliticiansQueueControlComesWithVisitorAccess)
{
    ASSERT_NO_FATAL_FAILURE(openAsOwner(u"Politician"_s));
    // This menu tile opens the staff page directly, without the hub that a clinic owner passes
    // through.
    menuTile(u"Staff"_s)->click();
    StaffManagementScreen *page = staffPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->politician());
    EXPECT_TRUE(on<SwitchTile>(u"newStaffVisitorAccess"_s)->isChecked());

    // Sorted by key, queue control is switched on first and visitor access off after it. The
    // stored false therefore shows that losing visitor access takes queue control away again.
    ASSERT_NO_FATAL_FAILURE(
        add(u"Meena"_s, u"PA"_s, kMobile,
            {{u"newStaffQueueControl"_s, true}, {u"newStaffVisitorAccess"_s, false}}));
    EXPECT_EQ(snackBarText(), u"New staff member added successfully."_s);
    EXPECT_EQ((*stored(StaffGrantSchema::assignmentPath(kPhoneId)))[u"canControlQueue"],
              Value(false));
    EXPECT_EQ((*stored(StaffGrantSchema::tenantGrantPath(owner, kPhoneId)))[u"canControlQueue"],
              Value(false));
    EXPECT_FALSE(stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId)));
    keepScreenshot(window.get(), u"flow_staff_page_politician"_s);

    StaffEditDialog *dialog = edit(kPhoneId);
    ASSERT_TRUE(dialog);
    // Here visitor access ends up on, so queue control may stay on and is stored in the visitor
    // grant as canControlVisits.
    ASSERT_NO_FATAL_FAILURE(save(dialog,
                                 {{u"editStaffEnabled"_s, true},
                                  {u"editStaffVisitorAccess"_s, true},
                                  {u"editStaffQueueControl"_s, true}}));
    const std::optional<Value> visitor
        = stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId));
    ASSERT_TRUE(visitor);
    // The visitor grant has its own set of fields: neither a businessId nor a payments right.
    EXPECT_EQ(keysOf(*visitor),
              std::set<QString>({u"phoneE164"_s, u"enabled"_s, u"canControlVisits"_s,
                                 u"updatedAt"_s, u"updatedBy"_s}));
    EXPECT_EQ((*visitor)[u"enabled"], Value(true));
    EXPECT_EQ((*visitor)[u"canControlVisits"], Value(true));
    EXPECT_EQ((*visitor)[u"updatedBy"], Value(owner));

    // The two switch positions to save after a round has started with both on.
    struct Case
    {
        const char *what;
        bool enabled;
        bool visitor;
    };
    // Either switch alone has to remove the visitor grant. In the first case visitor access stays
    // on while staff access goes off, and the document must still disappear.
    for (const Case &entry :
         {Case {"staff access off", false, true}, Case {"visitor access off", true, false}}) {
        SCOPED_TRACE(entry.what);
        dialog = edit(kPhoneId);
        ASSERT_TRUE(dialog);
        // The first round leaves staff access off, so both switches are put back on before the
        // next case.
        ASSERT_NO_FATAL_FAILURE(
            save(dialog, {{u"editStaffEnabled"_s, true}, {u"editStaffVisitorAccess"_s, true}}));
        // Proves that the grant was there, so its absence further down is the effect of this case
        // and not left over from the one before.
        ASSERT_TRUE(stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId)));
        // The dialog closed with the previous save and has to be opened again.
        dialog = edit(kPhoneId);
        ASSERT_TRUE(dialog);
        ASSERT_NO_FATAL_FAILURE(save(dialog,
                                     {{u"editStaffVisitorAccess"_s, entry.visitor},
                                      {u"editStaffEnabled"_s, entry.enabled}}));
        EXPECT_FALSE(stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId)));
    }
}

} // namespace
} // namespace parvelo::staff_access_flow_test
