/*
 * Drives the business registration screen through its own widgets and checks what it shows, what
 * it sends to the secure action and when it reports completion. The fixture signs a verified owner
 * in on in-memory fakes, and open() puts a new screen for a given profile on the navigator. A test
 * then fills in fields and presses the complete button or a key, and waits for the done counter or
 * for the screen to fall idle, because dialogs and replies come in through the event loop. Fakes
 * that shape the opening state have to be arranged before open(), while replies, failures and user
 * changes can also be set on an open screen. The widgets are torn down before the fakes they were
 * given.
 */
#include "ui/business/registration/business_registration_screen.h"

#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/registration_form_driver.h"
#include "support/drivers/typing.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/picker_field.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::business_registration_screen_test {
namespace {

using test::FakeAuthClient;
using test::FakeSecureAction;

// The clock starts here and sign-in times are set relative to it, so the age of a sign-in is
// exact: 10 seconds in the fixture, 240 seconds in the test of an old sign-in.
const Timestamp kNow = Timestamp::fromMSecs(1'780'000'000'000);
const QString kUid = u"owner-1"_s;
// Place names carry both scripts and have to equal the directory entry in full. A profile whose
// state is just "Andaman" selects no state.
const QString kAndaman = u"अंडमान और निकोबार द्वीप समूह (Andaman & Nicobar - UT)"_s;
const QString kSouthAndaman = u"दक्षिण अंडमान (South Andaman)"_s;
const QString kNicobar = u"निकोबार (Nicobar)"_s;
const QString kPortBlair = u"पोर्ट ब्लेयर (Port Blair)"_s;
const QString kGoa = u"गोवा (Goa)"_s;
// This text replaces the message of a failed secure action: the failure test throws "Could not
// connect..." and expects these words on the screen.
const QString kRetry = u"Registration could not be confirmed. Your entries are kept. Check your "
                       u"connection and retry safely."_s;

// A reply the screen accepts as a finished registration. One with nothing but the owner role is
// refused as unconfirmed, so the further entries matter.
ValueMap confirmedReply()
{
    return {{u"role"_s, u"owner"_s},
            {u"status"_s, u"active"_s},
            {u"registered"_s, true},
            {u"newlyRegistered"_s, true}};
}

/// A pending owner's profile with the whole location filled in.
ValueMap locatedProfile()
{
    return {{u"role"_s, u"owner"_s},
            {u"status"_s, u"pending_registration"_s},
            {u"name"_s, u"Dr. Asha Verma"_s},
            {u"businessName"_s, u"Asha Clinic"_s},
            {u"address"_s, u"Aberdeen Bazaar"_s},
            {u"category"_s, u"Clinic"_s},
            {u"state"_s, kAndaman},
            {u"district"_s, kSouthAndaman},
            {u"tehsil"_s, kPortBlair}};
}

// Holds one signed-in owner, the fakes and the navigator for a single test. GoogleTest builds a
// new fixture for each test, so counters, sent requests and the signed-in user do not carry over
// between tests, though they do between the rows of a loop inside one test.
class BusinessRegistrationScreenTest : public ::testing::Test
{
public:
    BusinessRegistrationScreenTest()
    {
        FakeAuthClient::Account account;
        account.uid = kUid;
        account.email = u"asha@example.in"_s;
        account.password = u"secret1"_s;
        account.emailVerified = true;
        account.phoneNumber = u"+919812345678"_s;
        auth.addAccount(account);
        auth.setCurrentUser(kUid);
        auth.setAuthTime(kNow - 10s); // signed in a moment ago: no re-verification
        // Success is the default answer; tests about failures and refusals replace it before they
        // press the button.
        backEnd.setReply(confirmedReply());
        // The login settings are the page that names them, as no feature builds them yet.
        screens.add(DashboardScreen::AccountSecurity, ScreenOpener::unbuiltScreen());
        navigator->resize(700, 900);
    }

    // Members are destroyed after this body has run, so the pages go, and their deferred deletes
    // and remaining events are handled, while the fakes still exist. Leaving this to the members'
    // own destruction would let late callbacks reach objects that are already gone.
    ~BusinessRegistrationScreenTest() override
    {
        navigator.reset();
        flushDeferredDeletes();
        settle();
    }

    // Builds a screen for the profile and shows it in the active window. Without an argument the
    // profile is an empty map, as for an owner who has entered nothing yet. A further call points
    // the screen member at the newer page, so a test that opens several clears the navigator in
    // between.
    void open(const Value &profile = Value(ValueMap()))
    {
        BusinessRegistrationScreen::Deps deps {
            .session = test::testSession({.auth = auth,
                                          .firestore = offline,
                                          .clock = clock,
                                          .urls = urlOpener,
                                          .drafts = drafts,
                                          .secureAction = backEnd.call()}),
            .screens = screens};
        // The callback captures the fixture and counts completions, which gives the tests a single
        // value to wait for when a registration succeeds.
        screen = new BusinessRegistrationScreen(deps, BusinessProfileView::fromMap(profile),
                                                [this] { ++doneCalls; });
        navigator->push(screen);
        navigator->show();
        navigator->activateWindow();
        // Focus moves are only seen in the active window.
        EXPECT_TRUE(waitUntil([&] { return navigator->isActiveWindow(); }));
    }

    // Looks a widget up by object name and type, hidden ones included. A failed lookup is reported
    // with the name but does not stop the test, and null is returned, so calls chained onto the
    // result rely on the name and type being right.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        T *widget = screen->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    PickerField *picker(const QString &name) const { return find<PickerField>(name); }
    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }
    QPlainTextEdit *address() const { return find<QPlainTextEdit>(u"registrationAddress"_s); }
    BusyButton *completeButton() const { return find<BusyButton>(u"completeRegistrationButton"_s); }

    /// The visible error line under a field; empty when hidden.
    QString fieldError(const QString &name) const
    {
        // Visibility is asked relative to the screen, so the answer depends on whether the label
        // or a parent inside the screen was hidden, not on whether the window itself is showing.
        const QLabel *label = find<QLabel>(name);
        return label && label->isVisibleTo(screen) ? label->text() : QString();
    }

    // For a picker that is still closed: it takes the picker's name as well as the title of its
    // dialog. Use pick() when the dialog has already opened by itself.
    void choose(const QString &pickerName, const QString &title, const QString &item)
    {
        test::choose(screen, pickerName, title, item);
    }

    // Answers a dialog that is already on its way, such as the district list that follows the
    // choice of a new state.
    void pick(const QString &title, const QString &item) { test::pick(screen, title, item); }

    /// Fills a "Salon" registration completely.
    void fillSalon()
    {
        // The category comes first because the fields stay hidden until one is chosen.
        choose(u"registrationCategoryPicker"_s, u"Select Business Category"_s, u"Salon"_s);
        field(u"registration-owner-name"_s)->setText(u"Ravi Kumar"_s);
        field(u"registrationBusinessName"_s)->setText(u"Ravi Hair Studio"_s);
        // Choosing the state opens the district list, and choosing the district opens the tehsil
        // list, so the next two steps answer dialogs without pressing a picker. The order cannot
        // be changed.
        choose(u"registrationStatePicker"_s, u"Select State"_s, kGoa);
        pick(u"Select District"_s, u"उत्तर गोवा (North Goa)"_s);
        pick(u"Select Tehsil"_s, u"पणजी (Panaji)"_s);
        address()->setPlainText(u"18th June Road"_s);
    }

    // Goes through click(), which does nothing on a disabled button, so a press during a running
    // registration has no effect, as with a real mouse.
    void pressComplete() { completeButton()->click(); }

    /// The widget that has the keyboard in the screen's window, or gets it when the window is
    /// active again (the offscreen platform leaves it inactive after a dialog).
    QWidget *focused() const { return screen->window()->focusWidget(); }

    // True when neither a registration nor a visit to the login settings is under way. Tests wait
    // for this where the done counter stays unchanged, as after a refusal or a cancelled
    // verification.
    bool idle() const { return !screen->isSaving() && !screen->isOpeningLoginSettings(); }

    ManualClock clock {kNow};
    FakeAuthClient auth;
    FakeSecureAction backEnd;
    // Every test shares a store whose server fails with "unavailable", so profile data has to come
    // in through open() and not from a stored document.
    Firestore offline {std::make_shared<test::FailingDocumentServer>(u"unavailable"_s)};
    test::FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    // Initialised from the storage and the clock, so both must stay declared above it.
    PrivateDraftStore drafts {draftStorage, clock};
    int doneCalls = 0;
    ScreenOpener screens;
    // Held by pointer so that the destructor can drop the whole widget tree early.
    std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
    // Turns null by itself when the screen is deleted, so it does not dangle after the navigator
    // has been cleared.
    QPointer<BusinessRegistrationScreen> screen;
};

TEST_F(BusinessRegistrationScreenTest, StartsWithTheCategoryPickerAndNoFields)
{
    open();
    EXPECT_EQ(find<QLabel>(u"registrationTitle"_s)->text(), u"Business Registration"_s);
    EXPECT_EQ(find<QLabel>(u"registrationCategoryHeading"_s)->text(),
              u"First choose your business category"_s);
    EXPECT_EQ(picker(u"registrationCategoryPicker"_s)->shownText(), u"Select Business Category"_s);
    EXPECT_EQ(find<QLabel>(u"registrationCategoryHint"_s)->text(),
              u"Your category determines the details and tools available to you."_s);
    EXPECT_FALSE(find(u"registrationFields"_s)->isVisibleTo(screen));
    EXPECT_FALSE(completeButton()->isEnabled());
    EXPECT_EQ(find<QLabel>(u"loginIdentityEmail"_s)->text(), u"Email: asha@example.in"_s);
    // Focus arrives through the event loop after the page is shown, so it is waited for and not
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return picker(u"registrationCategoryPicker"_s)->hasFocus(); }));
}

// All rows run on the same open screen, so each also checks that the previous category's extras go
// away. After "Sonography" the degree field must vanish for "Politician", and after "Office" the
// designation must vanish for "Medical".
TEST_F(BusinessRegistrationScreenTest, TheCategoryDecidesTheFieldsTheirLabelsAndTheHint)
{
    const struct
    {
        const char *category;
        const char *owner;
        const char *business;
        bool degree;
        const char *designation; // label, or null when hidden
        const char *designationHint;
        const char *hint;
    } cases[] = {
        {"Clinic", "Doctor Name", "Clinic Name", true, nullptr, nullptr,
         "Add your healthcare practice details below."},
        {"Sonography", "Owner Name", "Diagnostic Centre Name", true, nullptr, nullptr,
         "Add your healthcare practice details below."},
        {"Politician", "Politician Name / जनप्रतिनिधि का नाम", "Public Office Name / जनसंपर्क कार्यालय",
         false, "Designation / पद (Optional)", "e.g. MLA, MP, Councillor / विधायक, सांसद, पार्षद",
         "Manage visitors, requests, resolutions and reminders for your office."},
        {"Office", "Officer / Owner Name", "Office / Organisation Name", false,
         "Designation / Department (Optional)", "e.g. Manager, Public Services Officer",
         "Manage visitors, requests, resolutions and reminders for your office."},
        {"Medical", "Owner Name", "Medical Store Name", false, nullptr, nullptr,
         "Add your business details below."},
        {"Other", "Owner Name", "Business Name", false, nullptr, nullptr,
         "Add your business details below."},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category);
        choose(u"registrationCategoryPicker"_s, u"Select Business Category"_s,
               QString::fromUtf8(c.category));
        EXPECT_EQ(screen->selectedCategory(), QString::fromUtf8(c.category));
        EXPECT_EQ(find<QLabel>(u"registrationCategoryHint"_s)->text(), QString::fromUtf8(c.hint));
        EXPECT_EQ(find<QLabel>(u"registrationOwnerNameLabel"_s)->text(),
                  QString::fromUtf8(c.owner));
        EXPECT_EQ(find<QLabel>(u"registrationBusinessNameLabel"_s)->text(),
                  QString::fromUtf8(c.business));
        EXPECT_EQ(field(u"registrationDegree"_s)->isVisibleTo(screen), c.degree);
        // Checked for categories that hide the field too, since the widget exists whatever the
        // category is.
        EXPECT_EQ(field(u"registrationDegree"_s)->placeholderText(), u"e.g. MBBS, MD"_s);
        EXPECT_EQ(field(u"registration-designation"_s)->isVisibleTo(screen),
                  c.designation != nullptr);
        if (c.designation) {
            EXPECT_EQ(find<QLabel>(u"registrationDesignationLabel"_s)->text(),
                      QString::fromUtf8(c.designation));
            EXPECT_EQ(field(u"registration-designation"_s)->placeholderText(),
                      QString::fromUtf8(c.designationHint));
        }
        EXPECT_TRUE(completeButton()->isEnabled());
        // The category dialog has just closed and may have left the window inactive, so this asks
        // for the window's focus widget and not for hasFocus().
        EXPECT_EQ(focused(), field(u"registration-owner-name"_s)) << "the next field";
    }
}

// One stored profile and the selections it should lead to. The changes are laid over
// locatedProfile(), and an empty optional means that the screen starts without that choice.
struct PrefillCase
{
    const char *name;
    ValueMap changes;
    std::optional<QString> category;
    std::optional<QString> state;
    std::optional<QString> district;
    std::optional<QString> tehsil;
};

class RegistrationPrefill : public BusinessRegistrationScreenTest,
                            public ::testing::WithParamInterface<PrefillCase>
{ };

// Category and location are judged separately, and each location level counts only inside the one
// above it. With the state Andaman and the district North Goa, the state stays, the district is
// dropped, and Port Blair goes with it although it is a valid tehsil elsewhere.
TEST_P(RegistrationPrefill, TakesOverOnlyExactCategoryAndDirectoryEntries)
{
    const PrefillCase &c = GetParam();
    ValueMap profile = locatedProfile();
    // Inserting must replace the value already stored under a key, or the case would run with the
    // unchanged profile.
    for (const auto &[key, value] : c.changes)
        profile.insert(key, value);
    open(Value(profile));
    EXPECT_EQ(screen->selectedCategory(), c.category);
    EXPECT_EQ(screen->selectedState(), c.state);
    EXPECT_EQ(screen->selectedDistrict(), c.district);
    EXPECT_EQ(screen->selectedTehsil(), c.tehsil);
    // A picker is usable as soon as the level above it is set, even with no choice of its own.
    // With Nicobar as district and no matching tehsil, the tehsil picker is empty but enabled.
    EXPECT_EQ(picker(u"registrationDistrictPicker"_s)->isEnabled(), c.state.has_value());
    EXPECT_EQ(picker(u"registrationTehsilPicker"_s)->isEnabled(), c.district.has_value());
}

// The first case changes nothing and shows that the base profile is taken over whole, so a loss in
// the other cases comes from their one changed entry.
INSTANTIATE_TEST_SUITE_P(
    Profiles, RegistrationPrefill,
    ::testing::Values(
        PrefillCase {"WholeDirectoryEntry", {}, u"Clinic"_s, kAndaman, kSouthAndaman, kPortBlair},
        PrefillCase {"CategoryInLowerCase",
                     {{u"category"_s, u"clinic"_s}},
                     std::nullopt,
                     kAndaman,
                     kSouthAndaman,
                     kPortBlair},
        PrefillCase {"CategoryNotText",
                     {{u"category"_s, 7}},
                     std::nullopt,
                     kAndaman,
                     kSouthAndaman,
                     kPortBlair},
        PrefillCase {"DistrictOfAnotherState",
                     {{u"district"_s, u"उत्तर गोवा (North Goa)"_s}},
                     u"Clinic"_s,
                     kAndaman,
                     std::nullopt,
                     std::nullopt},
        PrefillCase {"TehsilOfAnotherDistrict",
                     {{u"district"_s, kNicobar}},
                     u"Clinic"_s,
                     kAndaman,
                     kNicobar,
                     std::nullopt},
        PrefillCase {"StateNotInTheDirectory",
                     {{u"state"_s, u"Andaman"_s}},
                     u"Clinic"_s,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt}),
    test::CaseName());

// The stored designation "MLA" is not carried over, while the degree is. The number 42 replaces
// the address to show that a value of another type leaves the field empty and is not turned into
// "42".
TEST_F(BusinessRegistrationScreenTest, FillsTheTextFieldsButNotTheDesignation)
{
    ValueMap profile = locatedProfile();
    profile.insert(u"doctorDegree"_s, u"MBBS"_s);
    profile.insert(u"professionalDesignation"_s, u"MLA"_s);
    profile.insert(u"address"_s, 42);
    open(Value(profile));
    EXPECT_EQ(field(u"registration-owner-name"_s)->text(), u"Dr. Asha Verma"_s);
    EXPECT_EQ(field(u"registrationBusinessName"_s)->text(), u"Asha Clinic"_s);
    EXPECT_EQ(field(u"registrationDegree"_s)->text(), u"MBBS"_s);
    EXPECT_EQ(field(u"registration-designation"_s)->text(), u""_s);
    EXPECT_EQ(address()->toPlainText(), u""_s) << "a value that is not a text";
}

// The search looks for the typed text anywhere in the entry, ignoring case. "PORT B" is found in
// "पोर्ट ब्लेयर (Port Blair)", while " port" is not, because the character before "Port" is a
// bracket and the leading space counts. An empty search lists the district's three tehsils.
TEST_F(BusinessRegistrationScreenTest, TheTehsilSearchMatchesEitherLanguage)
{
    const struct
    {
        const char *name;
        QString search;
        QStringList shown;
    } cases[] = {
        {"english prefix in lower case", u"port"_s, {kPortBlair}},
        {"english in capitals", u"PORT B"_s, {kPortBlair}},
        {"devanagari fragment", u"अंडमान"_s, {u"लिटिल अंडमान (Little Andaman)"_s}},
        {"not trimmed", u" port"_s, {}},
        {"empty", u""_s, {kPortBlair, u"फेरागुंज (Ferrargunj)"_s, u"लिटिल अंडमान (Little Andaman)"_s}},
    };
    open(Value(locatedProfile()));
    picker(u"registrationTehsilPicker"_s)->click();
    SearchableListDialog *dialog = test::pickerDialog(screen, u"Select Tehsil"_s);
    ASSERT_TRUE(dialog);
    QLineEdit *search = test::searchFieldOf(dialog);
    EXPECT_EQ(search->placeholderText(), u"Type here to search..."_s);
    EXPECT_TRUE(waitUntil([&] { return search->hasFocus(); }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty field, so its text does not join that of the row before.
        search->clear();
        test::typeText(search, c.search); // as an input method types Hindi
        EXPECT_EQ(search->text(), c.search);
        EXPECT_EQ(dialog->visibleItems(), c.shown);
    }
    // The dialog has to be gone before the selection is read, so that the check covers what
    // closing it did.
    QTest::keyClick(search, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !test::anyPickerOpen(screen); }));
    EXPECT_EQ(screen->selectedTehsil(), kPortBlair) << "closing without a choice keeps it";
}

// A district belongs to one state, so a new state makes both lower levels invalid at once. Closing
// the district list with Escape leaves them unset, and pressing complete must then name the two
// gaps but not the state, which is set.
TEST_F(BusinessRegistrationScreenTest, ANewStateClearsDistrictAndTehsilAndAsksForTheDistrict)
{
    open(Value(locatedProfile()));
    choose(u"registrationStatePicker"_s, u"Select State"_s, kGoa);
    EXPECT_EQ(screen->selectedState(), kGoa);
    EXPECT_EQ(screen->selectedDistrict(), std::nullopt);
    EXPECT_EQ(screen->selectedTehsil(), std::nullopt);
    SearchableListDialog *districts = test::pickerDialog(screen, u"Select District"_s);
    ASSERT_TRUE(districts);
    EXPECT_EQ(districts->visibleItems(),
              (QStringList {u"उत्तर गोवा (North Goa)"_s, u"दक्षिण गोवा (South Goa)"_s}));
    QTest::keyClick(test::searchFieldOf(districts), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !test::anyPickerOpen(screen); }));
    EXPECT_EQ(screen->selectedDistrict(), std::nullopt);
    EXPECT_FALSE(picker(u"registrationTehsilPicker"_s)->isEnabled());

    pressComplete();
    EXPECT_EQ(fieldError(u"registrationDistrictError"_s), u"Please select a district"_s);
    EXPECT_EQ(fieldError(u"registrationTehsilError"_s), u"Please select a tehsil"_s);
    EXPECT_TRUE(picker(u"registrationDistrictPicker"_s)->isInvalid());
    EXPECT_EQ(fieldError(u"registrationStateError"_s), u""_s);
    // Pending events are handled before checking that nothing was sent; otherwise a request that
    // leaves a little later would go unnoticed.
    settle();
    EXPECT_TRUE(backEnd.sent().isEmpty());
}

// Only a real change of state clears the lower levels and opens the district list. Without this
// rule, confirming the present state would cost the user a valid district and tehsil.
TEST_F(BusinessRegistrationScreenTest, ChoosingTheSameStateAgainOpensNothingFurther)
{
    open(Value(locatedProfile()));
    choose(u"registrationStatePicker"_s, u"Select State"_s, kAndaman);
    // Gives a follow-up dialog the time to appear, so that its absence means something.
    settle();
    EXPECT_FALSE(test::anyPickerOpen(screen));
    EXPECT_EQ(screen->selectedDistrict(), kSouthAndaman);
    EXPECT_EQ(screen->selectedTehsil(), kPortBlair);
}

// One press reports every failing field together, not just the first. Text made of nothing but
// spaces or a line break counts as empty.
TEST_F(BusinessRegistrationScreenTest, ValidationShowsEachFailingFieldsTextAndSendsNothing)
{
    open();
    choose(u"registrationCategoryPicker"_s, u"Select Business Category"_s, u"Clinic"_s);
    field(u"registration-owner-name"_s)->setText(u"   "_s);
    // One character over the limit of 120, the shortest text that must fail.
    field(u"registrationDegree"_s)->setText(QString(121, u'M'));
    address()->setPlainText(u"\n"_s);
    EXPECT_EQ(fieldError(u"registrationOwnerNameError"_s), u""_s) << "only when pressed";

    pressComplete();
    EXPECT_EQ(fieldError(u"registrationOwnerNameError"_s), u"This field is required"_s);
    EXPECT_EQ(fieldError(u"registrationDegreeError"_s),
              u"Doctor degree must be 120 characters or fewer."_s);
    EXPECT_EQ(fieldError(u"registrationBusinessNameError"_s), u"This field is required"_s);
    EXPECT_EQ(fieldError(u"registrationStateError"_s), u"Please select a state"_s);
    EXPECT_EQ(fieldError(u"registrationDistrictError"_s), u"Please select a district"_s);
    EXPECT_EQ(fieldError(u"registrationTehsilError"_s), u"Please select a tehsil"_s);
    EXPECT_EQ(fieldError(u"registrationAddressError"_s), u"This field is required"_s);
    EXPECT_EQ(fieldError(u"registrationCategoryError"_s), u""_s);
    EXPECT_EQ(focused(), field(u"registration-owner-name"_s)) << "the first failing field";
    EXPECT_TRUE(idle());
    settle();
    EXPECT_TRUE(backEnd.sent().isEmpty());
    EXPECT_EQ(screen->findChild<ReauthenticationDialog *>(), nullptr);

    // The designation field is hidden for "Clinic", so the category is changed to one that shows
    // it before its limit is tested.
    choose(u"registrationCategoryPicker"_s, u"Select Business Category"_s, u"Office"_s);
    // Each repeat is one visible character made of two code units, a consonant and a vowel sign.
    // The text is 121 characters to a reader and 242 units to QString, so it is over the limit by
    // either count.
    field(u"registration-designation"_s)->setText(u"कि"_s.repeated(121));
    pressComplete();
    EXPECT_EQ(fieldError(u"registrationDesignationError"_s),
              u"Designation must be 120 characters or fewer."_s);
}

// Return moves from owner name to degree, business name and state. In the address it completes the
// registration, so a line break there needs Shift.
TEST_F(BusinessRegistrationScreenTest, EnterWalksTheFieldsAndCompletesFromTheAddress)
{
    open(Value(locatedProfile()));
    QLineEdit *name = field(u"registration-owner-name"_s);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(field(u"registrationDegree"_s)->hasFocus());
    QTest::keyClick(field(u"registrationDegree"_s), Qt::Key_Return);
    EXPECT_TRUE(field(u"registrationBusinessName"_s)->hasFocus());
    QTest::keyClick(field(u"registrationBusinessName"_s), Qt::Key_Return);
    EXPECT_TRUE(picker(u"registrationStatePicker"_s)->hasFocus());

    address()->setFocus();
    // The prefilled text leaves the cursor at its start, so without this move the new line would
    // go in front of "Aberdeen Bazaar".
    address()->moveCursor(QTextCursor::End);
    QTest::keyClick(address(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(address(), u"Port Blair"_s);
    EXPECT_EQ(address()->toPlainText(), u"Aberdeen Bazaar\nPort Blair"_s);
    QTest::keyClick(address(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return doneCalls == 1; }));
    ASSERT_EQ(backEnd.sent().size(), 1);
    const ValueMap &payload = backEnd.sent().front().payload;
    // The keys are compared as a vector, so their order counts as well. A clinic sends
    // doctorDegree even though it was left blank here, and no designation.
    EXPECT_EQ(payload.keys(),
              (std::vector<QString> {u"name"_s, u"businessName"_s, u"category"_s, u"state"_s,
                                     u"district"_s, u"tehsil"_s, u"address"_s, u"doctorDegree"_s}));
    EXPECT_EQ(payload[u"address"], Value(u"Aberdeen Bazaar\nPort Blair"_s));
    EXPECT_EQ(payload[u"tehsil"], Value(kPortBlair));
    EXPECT_TRUE(idle());
}

// The reply is held back so that the screen stays in the middle of saving while the test looks at
// its locked controls and tries to send again.
TEST_F(BusinessRegistrationScreenTest, ARegistrationIsSentOnceWhilePressedAgain)
{
    open();
    fillSalon();
    backEnd.hold();
    pressComplete();
    ASSERT_TRUE(waitUntil([&] { return backEnd.waiting() == 1; }));
    EXPECT_TRUE(screen->isSaving());
    EXPECT_FALSE(completeButton()->isEnabled());
    EXPECT_TRUE(completeButton()->progress()->isVisibleTo(screen));
    EXPECT_FALSE(field(u"registration-owner-name"_s)->isEnabled());
    EXPECT_FALSE(picker(u"registrationStatePicker"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"profile-login-security"_s)->isEnabled());
    // Back does not leave the page while the registration is under way.
    QKeyEvent back(QEvent::ShortcutOverride, Qt::Key_Left, Qt::AltModifier);
    // Key bindings differ between platforms, so this first makes sure that Alt+Left means Back
    // where the test runs.
    ASSERT_TRUE(back.matches(QKeySequence::Back));
    // A new event starts out accepted. Without clearing that, the check below would pass even if
    // the screen paid no attention to the key.
    back.ignore();
    QApplication::sendEvent(screen, &back);
    // Accepting a ShortcutOverride claims the key for the widget, so it does not go on to trigger
    // a Back shortcut.
    EXPECT_TRUE(back.isAccepted());
    // Two more attempts, by button and by Return in the address, both while the first request is
    // still waiting.
    completeButton()->click();
    address()->setFocus();
    QTest::keyClick(address(), Qt::Key_Return);

    backEnd.release();
    ASSERT_TRUE(waitUntil([&] { return doneCalls == 1; }));
    // A second request could still leave after the first has completed, so the queue is emptied
    // before counting.
    settle();
    EXPECT_EQ(backEnd.sent().size(), 1);
    const ValueMap &payload = backEnd.sent().front().payload;
    // Name, business name, category, state, district, tehsil and address; the clinic's payload has
    // doctorDegree as an eighth.
    EXPECT_EQ(payload.size(), 7);
    EXPECT_EQ(payload[u"category"], Value(u"Salon"_s));
    EXPECT_EQ(payload[u"state"], Value(kGoa));
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(BusinessRegistrationScreenTest, AFailedSecureActionShowsTheRetryTextAndKeepsTheEntries)
{
    open();
    fillSalon();
    backEnd.failWith(std::make_exception_ptr(
        SecureApiException(u"Could not connect. Check your internet connection and try again."_s)));
    pressComplete();
    // Both conditions are needed: being idle alone does not show that a request went out, and a
    // sent request alone does not show that its failure has been handled.
    ASSERT_TRUE(waitUntil([&] { return backEnd.sent().size() == 1 && idle(); }));
    EXPECT_EQ(screen->errorText(), kRetry);
    EXPECT_TRUE(find<QLabel>(u"registrationError"_s)->isVisibleTo(screen));
    EXPECT_EQ(field(u"registration-owner-name"_s)->text(), u"Ravi Kumar"_s);
    EXPECT_EQ(screen->selectedTehsil(), u"पणजी (Panaji)"_s);
    EXPECT_EQ(address()->toPlainText(), u"18th June Road"_s);
    EXPECT_TRUE(completeButton()->isEnabled());
    EXPECT_EQ(doneCalls, 0);

    // The same entries again, once the connection is back.
    backEnd.failWith(nullptr);
    pressComplete();
    ASSERT_TRUE(waitUntil([&] { return doneCalls == 1; }));
    EXPECT_EQ(screen->errorText(), u""_s);
    ASSERT_EQ(backEnd.sent().size(), 2);
    // The retry must repeat the first request exactly, which shows that the failure changed none
    // of the entries.
    EXPECT_EQ(backEnd.sent()[1].payload, backEnd.sent()[0].payload);
}

// Refusals come from two places: a check before sending, with no request made, or a reply that
// does not confirm the owner, with one request made. In both cases the screen shows the specific
// text and not the general retry message.
TEST_F(BusinessRegistrationScreenTest, ServiceRefusalsShowTheirOwnText)
{
    const struct
    {
        const char *name;
        // Runs after the form is filled and just before the press, so the user or reply changes
        // underneath a screen that is already open.
        std::function<void(BusinessRegistrationScreenTest &)> arrange;
        const char *category;
        QString text;
        // Requests expected from this row alone.
        int sent;
    } cases[] = {
        {"pathology owner with only an email",
         [](auto &t) {
             AuthUser user = *t.auth.currentUser();
             user.phoneNumber.reset();
             user.providerData = {{u"password"_s, user.email, std::nullopt}};
             t.auth.setUser(user);
         },
         "Pathology",
         u"Add and verify your mobile number in Login & security to connect this business "
         u"with clinics."_s,
         0},
        {"another user signed in", [](auto &t) { t.auth.setCurrentUser(u"other-2"_s); }, "Salon",
         u"Your sign-in session changed. Sign in again before saving."_s, 0},
        {"reply without a confirmed owner",
         [](auto &t) {
             t.backEnd.setReply({{u"role"_s, u"owner"_s}});
         },
         "Salon",
         u"The server could not confirm registration. Refresh your profile before retrying."_s, 1},
    };
    // Added ahead of the loop because the second row makes this user current by uid.
    auth.addAccount(u"other-2"_s, u"other@example.in"_s, u"secret2"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        fillSalon();
        choose(u"registrationCategoryPicker"_s, u"Select Business Category"_s,
               QString::fromUtf8(c.category));
        if (field(u"registrationDegree"_s)->isVisibleTo(screen))
            field(u"registrationDegree"_s)->clear();
        c.arrange(*this);
        // The fake keeps its list of requests across rows, so the row's own share is the
        // difference from this count.
        const qsizetype sentBefore = backEnd.sent().size();
        pressComplete();
        // A refusal made before sending can leave the screen idle at once, so the error text is
        // what shows that the press was dealt with.
        ASSERT_TRUE(waitUntil([&] { return idle() && !screen->errorText().isEmpty(); }));
        EXPECT_EQ(screen->errorText(), c.text);
        EXPECT_EQ(backEnd.sent().size() - sentBefore, c.sent);
        EXPECT_EQ(doneCalls, 0);
        // The old page is fully deleted before the user is put back, so it cannot react to that
        // change and the next row starts with a single screen.
        navigator->clear();
        flushDeferredDeletes();
        // Restores email, mobile and both providers, since the rows before may have removed the
        // phone or switched to another user.
        auth.setUser(AuthUser {kUid,
                               u"asha@example.in"_s,
                               true,
                               u"+919812345678"_s,
                               {{u"password"_s, u"asha@example.in"_s, std::nullopt},
                                {u"phone"_s, std::nullopt, u"+919812345678"_s}}});
        backEnd.setReply(confirmedReply());
    }
}

// A sign-in 240 seconds old must be verified again, while the fixture's 10 seconds pass without a
// question. The press counts as saving while the dialog is open, and a cancel ends it without an
// error so that the user can press again.
TEST_F(BusinessRegistrationScreenTest, AnOldSignInAsksForVerificationAndCancelSendsNothing)
{
    auth.setAuthTime(kNow - 240s);
    open();
    fillSalon();
    pressComplete();
    ReauthenticationDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = screen->findChild<ReauthenticationDialog *>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(screen->isSaving());
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(screen->errorText(), u""_s) << "a cancelled verification says nothing";
    EXPECT_TRUE(backEnd.sent().isEmpty());

    // Verified with the current password, the registration goes on.
    pressComplete();
    ASSERT_TRUE(waitUntil([&] {
        dialog = screen->findChild<ReauthenticationDialog *>();
        // The visibility check keeps the dialog rejected earlier from being taken for the new one.
        return dialog && dialog->isVisible();
    }));
    // Has to be the password of the account added in the fixture's constructor, or the
    // verification would not succeed.
    dialog->findChild<QLineEdit *>(u"currentPasswordField"_s)->setText(u"secret1"_s);
    dialog->findChild<QPushButton *>(u"reauthenticationVerify"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return doneCalls == 1; }));
    // One request for two presses: the cancelled attempt added none.
    EXPECT_EQ(backEnd.sent().size(), 1);
}

TEST_F(BusinessRegistrationScreenTest, LoginSettingsOpenAsAPageAndTheSummaryFollowsThem)
{
    // Works on a copy and removes the mobile from both the user and the provider list, so that the
    // two agree. It is set before open(), as the summary is read from the very first display.
    AuthUser emailOnly = *auth.currentUser();
    emailOnly.phoneNumber.reset();
    emailOnly.providerData = {{u"password"_s, emailOnly.email, std::nullopt}};
    auth.setUser(emailOnly);
    open();
    EXPECT_EQ(find<QLabel>(u"loginIdentityMobile"_s)->text(), u"Mobile: Not linked"_s);

    find<QPushButton>(u"profile-login-security"_s)->click();
    // The registration page stays underneath the settings page, which is why its entries and state
    // are still there on return.
    ASSERT_EQ(navigator->depth(), 2);
    auto *page = qobject_cast<UnbuiltScreenPage *>(navigator->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->screenName(), u"Login & security"_s);
    EXPECT_TRUE(screen->isOpeningLoginSettings());
    EXPECT_FALSE(completeButton()->isEnabled());

    // A mobile linked on that page shows once the user comes back.
    AuthUser withPhone = emailOnly;
    // The user changes while the settings page is on top; the summary is checked after coming
    // back, when the screen has stopped waiting for that page.
    withPhone.phoneNumber = u"+919812345678"_s;
    withPhone.providerData.append({u"phone"_s, std::nullopt, u"+919812345678"_s});
    auth.setUser(withPhone);
    page->findChild<QPushButton *>(u"unbuiltScreenBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(find<QLabel>(u"loginIdentityMobile"_s)->text(), u"Mobile: +919812345678"_s);
    EXPECT_EQ(screen->errorText(), u""_s);

    // Signed in as someone else meanwhile: the session text, and the summary stays.
    auth.addAccount(u"other-2"_s, u"other@example.in"_s, u"secret2"_s);
    find<QPushButton>(u"profile-login-security"_s)->click();
    // The switch happens while the settings are open, so the screen finds a different uid when it
    // returns. It must report this and keep showing the owner it was opened for, not mix in the
    // other account's email.
    auth.setCurrentUser(u"other-2"_s);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(screen->errorText(), u"Your sign-in session changed. Sign in again before saving."_s);
    EXPECT_EQ(find<QLabel>(u"loginIdentityEmail"_s)->text(), u"Email: asha@example.in"_s);
}

} // namespace
} // namespace parvelo::business_registration_screen_test
