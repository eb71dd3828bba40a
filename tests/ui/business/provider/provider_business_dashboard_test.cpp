/*
 * Drives the provider dashboard, its profile page and the business details dialog through real
 * clicks and key presses, then checks both the widgets and the owner's stored profile document.
 * Each test first writes a profile and opens the gate on it, which builds the dashboard; the
 * profile page and the dialog are reached from there by their buttons. The gate, navigator and
 * stored data are shared fixture state, so a test that opens several dashboards resets the gate
 * between them. Stored changes reach the widgets later, through the event loop, so results that
 * depend on them are waited for.
 */
#include "ui/business/provider/provider_business_dashboard.h"

#include "models/business/business_category.h"
#include "models/business/provider_profile_summary.h"
#include "support/drivers/field_error_checks.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/business_home_world.h"
#include "ui/business/provider/provider_account_page.h"
#include "ui/business/provider/provider_profile_dialog.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace parvelo::provider_business_dashboard_test {
namespace {

using namespace test;

// The bar shows this in place of the category while the stored `providerProfileComplete` is the
// boolean false.
const QString completeProfile = u"Complete your business profile; existing work remains active."_s;

// Signs in one owner and supplies the builder that turns the gate's controller into a dashboard.
// The helpers below walk from the dashboard to the profile page and on to the dialog, giving null
// when a step does not arrive, so tests assert their result before using it.
class ProviderDashboardTest : public BusinessHomeWorld
{
public:
    ProviderDashboardTest()
    {
        auth.addAccount(ownerUid, u"owner@example.org"_s, u"secret-1"_s);
        auth.setCurrentUser(ownerUid);
        // The clock is fixed and the sign-in time equals it, so the sign-in is zero seconds old.
        // Tests that leave both alone can open the details dialog without being asked to sign in
        // again.
        clock.setNow(Timestamp::fromMSecs(1'767'000'000'000));
        auth.setAuthTime(clock.now());
        // Built as the business home builds it, the own counter by the stored category.
        makeHome = [this](BusinessAccessController &controller) -> QWidget * {
            // Left empty for a category without its own counter; the profile page then has no
            // counter tile at all.
            ProviderBusinessDashboard::PageBuilder counter;
            if (ProviderProfileSummary::hasOwnCounter(controller.businessProfile()[u"category"]))
                counter = [] {
                    // A bare widget with a known object name stands for the counter, enough to
                    // prove that the tile leads to what this builder returns.
                    auto *page = new QWidget;
                    page->setObjectName(u"ownCounterHome"_s);
                    return page;
                };
            return new ProviderBusinessDashboard(controller, deps(), screens, counter);
        };
    }

    SessionContext deps()
    {
        // The callable given to the session answers every call with an empty map, so nothing in
        // these tests depends on its reply.
        return sessionContext(auth, *client, [](QString, ValueMap) -> QCoro::Task<ValueMap> {
            co_return ValueMap();
        });
    }

    QWidget *openDashboard(const QString &category, ValueMap extra = {})
    {
        // Starts from an active owner and adds `extra` last, so a case states only the fields it
        // cares about.
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, category);
        for (const auto &[key, value] : extra)
            profile.insert(key, value);
        // The profile is stored before the gate opens, because `makeHome` reads the category once,
        // while building the dashboard, to decide about the counter.
        write(u"users/"_s + ownerUid, Value(profile));
        return openGate(ownerSession(), u"providerBusinessDashboard"_s);
    }

    QString label(const QWidget *parent, const QString &name) const
    {
        // A label that is not found gives a text of its own, so it fails a comparison with the
        // empty string instead of passing as a label that is there but blank.
        auto *found = child<QLabel>(parent, name);
        return found ? found->text() : u"(missing)"_s;
    }

    QWidget *openAccountPage()
    {
        // The profile button is looked up on the page on top of the navigator, so the dashboard
        // must be on top when this is called. The new page is read straight after the click,
        // without waiting.
        child<QToolButton>(navigatorPage(), u"providerProfileButton"_s)->click();
        QWidget *page = navigatorPage();
        return page && page->objectName() == u"providerAccountPage"_s ? page : nullptr;
    }

    ProviderProfileDialog *openEditDialog()
    {
        // Works from the dashboard or from an already open profile page, so a test can open the
        // dialog a second time without going back first.
        QWidget *page = navigatorPage()->objectName() == u"providerAccountPage"_s
            ? navigatorPage()
            : openAccountPage();
        if (!page)
            return nullptr;
        child<QPushButton>(page, u"editBusinessDetailsButton"_s)->click();
        // The dialog does not appear within the click, so it is waited for. The result of the wait
        // is not checked here: if it runs out, the lookup finds nothing and the cast of null gives
        // null.
        waitUntil([] { return openDialog(u"providerProfileDialog"_s) != nullptr; });
        return qobject_cast<ProviderProfileDialog *>(openDialog(u"providerProfileDialog"_s));
    }

    // Reads the document through `admin`, so the checks see what is stored and not what the page
    // or dialog currently shows.
    Value storedOwner() { return runTask(admin->doc(u"users/"_s + ownerUid).get()).data(); }

    FakeAuthClient auth;
};

// The title is the trimmed business name, or the category followed by "business" when nothing
// remains after trimming: "  Jeevan Lab  " gives "Jeevan Lab", while three blanks give "Pathology
// business". The subtitle is the category unless details are pending.
TEST_F(ProviderDashboardTest, TheBarNamesTheBusinessOrItsCategory)
{
    struct Case
    {
        const char *name;
        QString category;
        ValueMap extra;
        QString title;
        QString subtitle;
    };
    const Case cases[] = {
        {"named lab",
         u"Pathology"_s,
         {{u"businessName"_s, u"  Jeevan Lab  "_s}},
         u"Jeevan Lab"_s,
         u"Pathology"_s},
        {"lab named with blanks",
         u"Pathology"_s,
         {{u"businessName"_s, u"   "_s}},
         u"Pathology business"_s,
         u"Pathology"_s},
        {"unnamed store, details pending",
         u"Medical"_s,
         {{u"providerProfileComplete"_s, false}},
         u"Medical business"_s,
         completeProfile},
        {"complete centre",
         u"sonography"_s,
         {{u"businessName"_s, u"Scan Point"_s}, {u"providerProfileComplete"_s, true}},
         u"Scan Point"_s,
         u"Sonography"_s},
        // Only the boolean false asks for the details.
        {"flag as text",
         u"Medical"_s,
         {{u"providerProfileComplete"_s, u"false"_s}},
         u"Medical business"_s,
         u"Medical"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *dashboard = openDashboard(c.category, c.extra);
        ASSERT_TRUE(dashboard);
        EXPECT_EQ(label(dashboard, u"providerBarTitle"_s), c.title);
        EXPECT_EQ(label(dashboard, u"providerBarSubtitle"_s), c.subtitle);
        auto *provider = qobject_cast<ProviderBusinessDashboard *>(dashboard);
        // The category is written as "sonography" in one case, so the key has to be built from the
        // normalized category and not from the stored spelling.
        EXPECT_EQ(provider->workspaceKey(),
                  u"provider-"_s + BusinessCategory::normalize(c.category));
        auto *workspace = child<UnbuiltScreenPage>(dashboard, u"unbuiltScreenPage"_s);
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->screenName(), u"Connected care"_s);
        // `isHidden()` tells whether the button itself was hidden, whatever the state of its
        // parents. The workspace is embedded in the dashboard, with no earlier page of its own to
        // go back to.
        EXPECT_TRUE(child<QPushButton>(workspace, u"unbuiltScreenBack"_s)->isHidden());
        EXPECT_EQ(child<QToolButton>(dashboard, u"providerProfileButton"_s)->toolTip(),
                  u"Business profile"_s);
        // Drops this case's gate so that the next one starts from its own profile; widgets found
        // above must not be used after this.
        gate.reset();
    }
}

TEST_F(ProviderDashboardTest, TheProfilePageOffersTheOwnCounterToLabsAndCentresOnly)
{
    struct Case
    {
        QString category;
        bool counter;
    };
    for (const Case &c :
         {Case {u"Medical"_s, false}, Case {u"Pathology"_s, true}, Case {u"Sonography"_s, true}}) {
        SCOPED_TRACE(c.category.toStdString());
        ASSERT_TRUE(openDashboard(c.category));
        QWidget *page = openAccountPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(label(page, u"providerAccountTitle"_s), u"Business profile"_s);
        auto *counter = child<QPushButton>(page, u"ownCentreCounterTile"_s);
        // Compares presence both ways: a tile missing for a lab fails, and so does one offered to
        // a medical store.
        ASSERT_EQ(counter != nullptr, c.counter);
        if (counter) {
            EXPECT_EQ(label(page, u"ownCentreCounterTileTitle"_s), u"Own centre counter"_s);
            EXPECT_EQ(label(page, u"ownCentreCounterTileSubtitle"_s),
                      u"Direct registrations, queue and centre settings"_s);
            counter->click();
            EXPECT_EQ(navigatorPage()->objectName(), u"ownCounterHome"_s);
        }
        gate.reset();
    }
}

TEST_F(ProviderDashboardTest, TheProfilePageShowsTheDetailsAndItsWayOut)
{
    // The blank business name sits beside a filled owner name to show that the heading does not
    // fall back to the owner, nor to the category title that the bar uses for the same profile.
    ASSERT_TRUE(openDashboard(u"Pathology"_s,
                              {{u"businessName"_s, u"   "_s},
                               {u"name"_s, u"Dr. Meena Rao"_s},
                               {u"phone"_s, u"+919812345678"_s},
                               {u"address"_s, u"12 MG Road, Indore"_s}}));
    QWidget *page = openAccountPage();
    ASSERT_TRUE(page);
    // A business name of blanks is still the business's name: the heading is empty.
    EXPECT_EQ(label(page, u"providerAccountHeading"_s), u""_s);
    EXPECT_EQ(label(page, u"providerAccountOwnerName"_s), u"Dr. Meena Rao"_s);
    EXPECT_EQ(label(page, u"providerAccountPhone"_s), u"+919812345678"_s);
    EXPECT_EQ(label(page, u"providerAccountAddress"_s), u"12 MG Road, Indore"_s);
    EXPECT_EQ(label(page, u"providerAccountNote"_s),
              u"Give your verified login mobile number to each clinic. The doctor links that "
              u"number in Medical / Pathology. Your own account keeps all saved bills across "
              u"clinic links."_s);
    // `providerProfileComplete` absent is not false: the details can be edited.
    EXPECT_FALSE(child<QPushButton>(page, u"editBusinessDetailsButton"_s)->isHidden());
    EXPECT_EQ(child<QPushButton>(page, u"editBusinessDetailsButton"_s)->text(),
              u"Edit business details"_s);
    // The edit and complete buttons exclude each other: one is hidden whenever the other is
    // offered.
    EXPECT_TRUE(child<QPushButton>(page, u"completeProviderProfileButton"_s)->isHidden());

    EXPECT_EQ(label(page, u"loginSecurityTileTitle"_s), u"Login & security"_s);
    EXPECT_EQ(label(page, u"loginSecurityTileSubtitle"_s),
              u"Verified mobile, email and account requests"_s);
    child<QPushButton>(page, u"loginSecurityTile"_s)->click();
    auto *security = qobject_cast<UnbuiltScreenPage *>(navigatorPage());
    ASSERT_TRUE(security);
    EXPECT_EQ(security->screenName(), u"Login & security"_s);
    // Returns to the profile page, which stayed alive beneath, so `page` is still valid and its
    // own back button can be tried next.
    gate->navigator()->pop();

    child<QPushButton>(page, u"providerAccountBack"_s)->click();
    EXPECT_EQ(navigatorPage()->objectName(), u"providerBusinessDashboard"_s);
}

TEST_F(ProviderDashboardTest, PendingDetailsAreCompletedThroughRegistration)
{
    ASSERT_TRUE(openDashboard(
        u"Medical"_s,
        {{u"businessName"_s, u"Sharma Medical"_s}, {u"providerProfileComplete"_s, false}}));
    QWidget *page = openAccountPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(label(page, u"providerAccountHeading"_s), u"Sharma Medical"_s);
    auto *complete = child<QPushButton>(page, u"completeProviderProfileButton"_s);
    // With the flag stored as false, completing is the only way offered; editing stays hidden
    // until the profile is complete.
    ASSERT_FALSE(complete->isHidden());
    EXPECT_EQ(complete->text(), u"Complete business profile"_s);
    EXPECT_TRUE(child<QPushButton>(page, u"editBusinessDetailsButton"_s)->isHidden());
    complete->click();
    auto *registration = qobject_cast<BusinessRegistrationScreen *>(navigatorPage());
    ASSERT_TRUE(registration);
    // The form starts from the business profile it completes.
    EXPECT_EQ(child<QLineEdit>(registration, u"registrationBusinessName"_s)->text(),
              u"Sharma Medical"_s);

    // The server marks the profile complete; the page follows the next decision.
    gate->navigator()->pop();
    write(u"users/"_s + ownerUid,
          with(activeOwner(),
               {{u"category"_s, u"Medical"_s},
                {u"businessName"_s, u"Sharma Medical"_s},
                {u"providerProfileComplete"_s, true}}));
    // The same page object is watched while the new profile arrives, which proves that an open
    // page swaps its buttons without being reopened.
    ASSERT_TRUE(waitUntil(
        [&] { return !child<QPushButton>(page, u"editBusinessDetailsButton"_s)->isHidden(); }));
    EXPECT_TRUE(complete->isHidden());
}

TEST_F(ProviderDashboardTest, EditingNeedsARecentSignIn)
{
    ASSERT_TRUE(openDashboard(u"Pathology"_s));
    QWidget *page = openAccountPage();
    // Signed in four minutes ago: the user proves it again first, and may decline.
    clock.advance(std::chrono::seconds(240));
    child<QPushButton>(page, u"editBusinessDetailsButton"_s)->click();
    ASSERT_TRUE(waitUntil([] { return openDialog(u"reauthenticationDialog"_s) != nullptr; }));
    child<QPushButton>(openDialog(u"reauthenticationDialog"_s), u"reauthenticationCancel"_s)
        ->click();
    ASSERT_TRUE(waitUntil([] { return openDialog(u"reauthenticationDialog"_s) == nullptr; }));
    // Lets pending work run out, so that a details dialog opened late, despite the cancelled
    // sign-in, would be caught by the next check.
    settle();
    EXPECT_EQ(openDialog(u"providerProfileDialog"_s), nullptr);

    // A sign-in a moment ago opens the details at once.
    auth.setAuthTime(clock.now() - std::chrono::seconds(239));
    // With the sign-in 239 seconds old the dialog opens directly, while at 240 it was asked for
    // again. The two checks pin the limit to the second: exactly four minutes already counts as
    // too old.
    child<QPushButton>(page, u"editBusinessDetailsButton"_s)->click();
    ASSERT_TRUE(waitUntil([] { return openDialog(u"providerProfileDialog"_s) != nullptr; }));
    EXPECT_EQ(openDialog(u"reauthenticationDialog"_s), nullptr);
}

// Follows one dialog through a refused save and a successful one. The address starts as a number,
// and the fee is a field the dialog does not show, there to prove that saving leaves other fields
// alone.
TEST_F(ProviderDashboardTest, TheDetailsDialogSavesTrimmedFieldsAndTheirSearchKeys)
{
    ASSERT_TRUE(openDashboard(u"Pathology"_s,
                              {{u"businessName"_s, u"Jeevan Lab"_s},
                               {u"name"_s, u"Meena"_s},
                               {u"address"_s, 42},
                               {u"consultationFee"_s, 300}}));
    ProviderProfileDialog *dialog = openEditDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Business details"_s);
    auto *name = child<QLineEdit>(dialog, u"nameField"_s);
    auto *business = child<QLineEdit>(dialog, u"businessNameField"_s);
    auto *address = child<QLineEdit>(dialog, u"addressField"_s);
    EXPECT_EQ(name->text(), u"Meena"_s);
    EXPECT_EQ(business->text(), u"Jeevan Lab"_s);
    EXPECT_EQ(address->text(), u"42"_s); // a number in its text form
    EXPECT_TRUE(name->hasFocus());
    auto *save = child<QPushButton>(dialog, u"providerProfileSave"_s);
    EXPECT_EQ(save->text(), u"Save"_s);

    // Blank fields are refused on save, each under its field.
    business->setText(u"   "_s);
    address->clear();
    save->click();
    settle();
    // The owner name is still "Meena", so only the two emptied fields may carry an error.
    EXPECT_TRUE(child<QLabel>(dialog, u"nameError"_s)->isHidden());
    EXPECT_FALSE(child<QLabel>(dialog, u"businessNameError"_s)->isHidden());
    EXPECT_EQ(child<QLabel>(dialog, u"businessNameError"_s)->text(), u"Required"_s);
    EXPECT_FALSE(child<QLabel>(dialog, u"addressError"_s)->isHidden());
    // The first of them is in view with the focus, to be typed in at once.
    EXPECT_TRUE(test::errorBesideField(child<QLabel>(dialog, u"businessNameError"_s), business));
    // A refused save leaves the stored document as it was.
    EXPECT_EQ(storedOwner()[u"businessName"], Value(u"Jeevan Lab"_s));

    name->setText(u"  Dr. Meena   Rao "_s);
    business->setText(u" Jeevan  Diagnostics "_s);
    address->setText(u" 12 MG Road "_s);
    // The dialog may be deleted once it closes. The guarded pointer turns null then, so the wait
    // below never touches a dead object.
    const QPointer<ProviderProfileDialog> open(dialog);
    save->click();
    // Saving starts within the click but finishes later in the event loop, so the busy state can
    // be checked here before the wait. Fields and Cancel are disabled meanwhile, so the input
    // cannot change during the write.
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_EQ(save->text(), u"Saving…"_s);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, u"providerProfileCancel"_s)->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return open.isNull() || !open->isVisible(); }));

    const Value stored = storedOwner();
    // Stored names lose only their outer blanks; the three spaces inside stay. The search keys are
    // also lowercased with inner runs of blanks reduced to one, so " Jeevan  Diagnostics " is
    // stored as "Jeevan  Diagnostics" with the key "jeevan diagnostics".
    EXPECT_EQ(stored[u"name"], Value(u"Dr. Meena   Rao"_s));
    EXPECT_EQ(stored[u"businessName"], Value(u"Jeevan  Diagnostics"_s));
    EXPECT_EQ(stored[u"address"], Value(u"12 MG Road"_s));
    EXPECT_EQ(stored[u"directoryClinicName"], Value(u"jeevan diagnostics"_s));
    EXPECT_EQ(stored[u"directoryDoctorName"], Value(u"dr. meena rao"_s));
    EXPECT_EQ(stored[u"consultationFee"], Value(300));
    EXPECT_EQ(stored[u"category"], Value(u"Pathology"_s));

    // The page and the bar follow the controller's next publication.
    ASSERT_TRUE(waitUntil([&] {
        return label(navigatorPage(), u"providerAccountHeading"_s) == u"Jeevan  Diagnostics"_s;
    }));
}

TEST_F(ProviderDashboardTest, SavingWithRightsWithdrawnOnTheServerWritesNothing)
{
    ASSERT_TRUE(openDashboard(u"Pathology"_s,
                              {{u"businessName"_s, u"Jeevan Lab"_s},
                               {u"name"_s, u"Meena"_s},
                               {u"address"_s, u"Indore"_s}}));
    ProviderProfileDialog *dialog = openEditDialog();
    ASSERT_TRUE(dialog);
    // The live decision has not heard of it yet; the server has.
    writeUnseen(u"users/"_s + ownerUid,
                with(activeOwner(),
                     {{u"category"_s, u"Pathology"_s},
                      {u"businessName"_s, u"Jeevan Lab"_s},
                      {u"name"_s, u"Meena"_s},
                      {u"address"_s, u"Indore"_s},
                      {u"adminAccessBlocked"_s, true}}));
    // The dialog was opened while access still stood, so the save starts normally and fails only
    // against the stored profile, which is now blocked.
    child<QLineEdit>(dialog, u"businessNameField"_s)->setText(u"Other Lab"_s);
    child<QPushButton>(dialog, u"providerProfileSave"_s)->click();
    // Waits for the saving state to end and not for the dialog to close, because a failed save
    // keeps it open.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));

    EXPECT_TRUE(dialog->isVisible());
    auto *error = child<QLabel>(dialog, u"providerProfileError"_s);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), u"Could not save. Check your connection and try again."_s);
    EXPECT_TRUE(test::inView(error));
    // The typed text survives the failure and the controls are enabled again, so the user can
    // retry without entering it anew.
    EXPECT_EQ(child<QLineEdit>(dialog, u"businessNameField"_s)->text(), u"Other Lab"_s);
    EXPECT_TRUE(child<QLineEdit>(dialog, u"businessNameField"_s)->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, u"providerProfileSave"_s)->isEnabled());
    EXPECT_EQ(storedOwner()[u"businessName"], Value(u"Jeevan Lab"_s));
    // The profile was stored without a search key, so finding one here would mean that part of the
    // refused save had been written.
    EXPECT_FALSE(storedOwner().contains(u"directoryClinicName"));
}

TEST_F(ProviderDashboardTest, TheAddressTakesFiveHundredCharactersAsTheUserSeesThem)
{
    ASSERT_TRUE(openDashboard(u"Pathology"_s,
                              {{u"businessName"_s, u"Jeevan Lab"_s}, {u"name"_s, u"Meena"_s}}));
    ProviderProfileDialog *dialog = openEditDialog();
    ASSERT_TRUE(dialog);
    auto *address = child<QLineEdit>(dialog, u"addressField"_s);
    // "कि" is two code units but one character.
    for (const QString &unit : {u"a"_s, u"कि"_s}) {
        SCOPED_TRACE(unit.toStdString());
        address->clear();
        address->setFocus();
        // For the second unit this is 1000 code units. A limit counted in code units would cut the
        // text at 250 characters, so the full text shows that the count goes by visible
        // characters.
        typeText(address, unit.repeated(500));
        EXPECT_EQ(address->text(), unit.repeated(500));
        // At the limit one more character is refused and the existing text stays as it is.
        typeText(address, u"x"_s);
        EXPECT_EQ(address->text(), unit.repeated(500));
    }
    auto *business = child<QLineEdit>(dialog, u"businessNameField"_s);
    business->clear();
    business->setFocus();
    typeText(business, u"b"_s.repeated(121));
    // The business name has a shorter limit: of 121 typed characters the last is dropped.
    EXPECT_EQ(business->text().size(), 120);
}

TEST_F(ProviderDashboardTest, EnterMovesDownTheFormAndEscapeCancels)
{
    ASSERT_TRUE(openDashboard(u"Pathology"_s,
                              {{u"businessName"_s, u"Jeevan Lab"_s},
                               {u"name"_s, u"Meena"_s},
                               {u"address"_s, u"Indore"_s}}));
    ProviderProfileDialog *dialog = openEditDialog();
    ASSERT_TRUE(dialog);
    auto *name = child<QLineEdit>(dialog, u"nameField"_s);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(child<QLineEdit>(dialog, u"businessNameField"_s)->hasFocus());
    QTest::keyClick(child<QLineEdit>(dialog, u"businessNameField"_s), Qt::Key_Return);
    EXPECT_TRUE(child<QLineEdit>(dialog, u"addressField"_s)->hasFocus());
    // Return on the first two fields only moves the focus; it must not trigger Save as a dialog's
    // default button would.
    EXPECT_FALSE(dialog->isSaving());

    const QPointer<ProviderProfileDialog> open(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return open.isNull() || !open->isVisible(); }));
    // The missing key reads as an empty value, which shows that Escape closed the dialog without
    // writing.
    EXPECT_EQ(storedOwner()[u"directoryClinicName"], Value());

    // Enter on the last field saves.
    dialog = openEditDialog();
    ASSERT_TRUE(dialog);
    // A new guarded pointer is needed because the first one still refers to the dialog that was
    // cancelled.
    const QPointer<ProviderProfileDialog> second(dialog);
    QTest::keyClick(child<QLineEdit>(dialog, u"addressField"_s), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return second.isNull() || !second->isVisible(); }));
    // Nothing was edited, yet the key is now there: a save writes the search keys even when the
    // fields are unchanged.
    EXPECT_EQ(storedOwner()[u"directoryClinicName"], Value(u"jeevan lab"_s));
}

} // namespace
} // namespace parvelo::provider_business_dashboard_test
