/*
 * Drives the staff booking form as a user would, by typing, clicking and pressing keys, and checks
 * the screen, the requests sent and the patient records stored. The fixture puts the form over a
 * local store, with fakes for sign-in, the secure action and draft storage, and `open` builds a
 * fresh window for a given business category and kind of booking. Time stands still unless a test
 * advances the clock, so the pause before a patient lookup can be tested to the millisecond.
 * Drafts outlive a window, which is why tests that open several forms clear them in between.
 */
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/staff_booking_receipt_dialog.h"

#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_record.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/queue_schema.h"
#include "services/api/secure_api_exception.h"
#include "services/drafts/private_draft_controller.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/shell/scoped_navigator_window.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/staff_booking_fields.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/palette.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::staff_booking_form_test {
namespace {

using namespace test;

// The clock starts at this instant, 04:30 UTC on 12 March. `kToday` has to name the same day,
// because tests compare it with the date the form sends; changing one means changing the other.
const Timestamp kMorning = *Timestamp::fromIso8601(u"2026-03-12T04:30:00Z"_s);
const QString kToday = u"2026-03-12"_s;
const QString kNumber = u"9812345678"_s;

/// A store whose patient searches can be made to fail as they do offline.
class PatientSearchServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Read at the start of each query, so a test can switch it at any time and the next search
    // follows it.
    bool offline = false;

    // Being a coroutine, it hands the exception to whoever awaits the task. Queries are the one
    // operation overridden here, so the form can still open while `offline` is set and just its
    // patient search fails.
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        if (offline)
            throw StoreException(u"unavailable"_s, u"offline"_s);
        auto running = inner()->runQuery(std::move(caller), std::move(query));
        co_return co_await running;
    }
};

ValueMap profile(const QString &category)
{
    ValueMap map = clinicOwnerProfile();
    // Inserting under an existing key replaces the value, so the result is the clinic owner's
    // profile with another category.
    map.insert(u"category"_s, category);
    return map;
}

/// The form of the signed-in staff member, under the business access of a real local store,
/// on a clock and timers that move only when the test says so.
class StaffBookingFormTest : public BusinessAccessWorld
{
protected:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        clock.setNow(kMorning);
        setSnackBarTimers(&clock);
        seedBusiness();
        // Wraps the server of the base world, so the form sees the same documents that the tests
        // write and count through `admin`. The form's own store carries the staff member's
        // identity.
        search = std::make_shared<PatientSearchServer>(server);
        formStore = std::make_unique<Firestore>(search, CallerIdentity {staffUid, staffPhone});
        // The default answer is token 1 for today. A test that books another day has to set a
        // reply with a matching queue date, as the one for tomorrow does.
        secure.setReply({{u"tokenNumber"_s, 1},
                         {u"data"_s,
                          fields({{u"tokenNumber"_s, 1},
                                  {u"businessId"_s, ownerUid},
                                  {u"queueDate"_s, kToday}})}});
        AuthUser user;
        user.uid = staffUid;
        auth.setUser(user);
    }

    void TearDown() override
    {
        // The order matters. Closing the window can leave draft work behind, so deferred deletes
        // run first and then the draft store is waited for. The controller goes after the window
        // built on it, and the snack bars let go of the clock before the base world is torn down.
        window.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
        controller.reset();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// Opens the form of `kind` for a business of `category` and waits until it takes input.
    StaffBookingForm *open(const QString &category,
                           StaffBookingKind kind = StaffBookingKind::walkIn)
    {
        // The profile is written before the controller is made, so access and form both start from
        // this category. Before a second call the old window must already be gone, because the
        // controller it was built on is replaced here.
        write(u"users/"_s + ownerUid, Value(profile(category)));
        sessions.current = staffSession();
        controller = makeController();
        EXPECT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        test::ScopedNavigatorWindow built
            = test::scopedNavigatorWindow(*controller, QSize(900, 900));
        window = std::move(built.window);
        navigator = built.navigator;
        const SessionContext deps = testSession({.auth = auth,
                                                 .firestore = *formStore,
                                                 .clock = clock,
                                                 .urls = urlOpener,
                                                 .drafts = drafts,
                                                 .secureAction = secure.call()});
        // The two screens are unrelated types to the conditional operator, so one branch is cast
        // to QWidget* and the other converts to match.
        QWidget *page = kind == StaffBookingKind::vip
            ? static_cast<QWidget *>(new VipTokenScreen(deps, noPages, ownerUid))
            : new WalkInScreen(deps, noPages, ownerUid);
        navigator->push(page);
        window->show();
        form = page->findChild<StaffBookingForm *>();
        // Waiting for the page state alone is not enough: the draft controller must also exist and
        // have finished loading, or a test could type or look for the restore button too early.
        EXPECT_TRUE(waitUntil([&] {
            return form->pageState() == u"ready"_s && form->draftController()
                && !form->draftController()->loading();
        }));
        return form;
    }

    QLineEdit *input(const QString &name) const { return form->findChild<QLineEdit *>(name); }
    QString address() const
    {
        return form->findChild<QPlainTextEdit *>(u"patient-address"_s)->toPlainText();
    }
    // Like the other lookups here, this dereferences the widget found, so the name must exist in
    // the open form. For a widget that may be absent, call findChild and test the pointer.
    QString label(const QString &name) const { return form->findChild<QLabel *>(name)->text(); }
    bool visible(const QString &name) const
    {
        // Asks whether the widget is hidden at any level below the window, so the answer does not
        // depend on the window itself being on screen.
        return form->findChild<QWidget *>(name)->isVisibleTo(window.get());
    }
    QString status() const { return test::autofillStatus(form); }
    // Empty when there is no snack bar and also when the current one is hidden, so comparing with
    // an empty string checks that no message is showing.
    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    // Fills every field a clinic booking is checked for. The number starts the pause before a
    // patient lookup, but the clock is not advanced here, so no lookup result overwrites the typed
    // values.
    void fillNewPatient()
    {
        typeText(input(u"staffBookingName"_s), u"Meena Devi"_s);
        typeText(input(u"staffBookingPhone"_s), u"9000000001"_s);
        typeText(input(u"patient-age"_s), u"41"_s);
        test::chooseGender(form, u"Female"_s);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Canal Road"_s);
    }

    /// Presses the main button and waits until the attempt has ended.
    void generate()
    {
        // The count is taken before the click, so a request from an earlier attempt cannot end the
        // wait. The attempt must actually send something: tests whose input is refused beforehand
        // click the button themselves, as this wait would fail. The QPointer turns null if the
        // page is deleted, where `form` would be left dangling.
        const qsizetype before = secure.sent().size();
        const QPointer<StaffBookingForm> page = form;
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        // A success closes the page.
        EXPECT_TRUE(waitUntil(
            [&] { return secure.sent().size() > before && (!page || !page->submitting()); }));
    }

    /// The issued token's receipt dialog: checks its number and closes it.
    void closeReceipt(qint64 tokenNumber)
    {
        // The notice is checked before the receipt is closed, while the form behind it still
        // exists. Closing the receipt takes the navigator back to depth 1, after which `form` must
        // not be used.
        StaffBookingReceiptDialog *receipt = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            receipt = window->findChild<StaffBookingReceiptDialog *>();
            return receipt && receipt->isVisible();
        }));
        EXPECT_EQ(receipt->findChild<QLabel *>(u"receiptTokenNumber"_s)->text(),
                  u"टोकन "_s + QString::number(tokenNumber));
        // The booking is answered: the form behind the receipt has nothing left to recover.
        EXPECT_FALSE(visible(u"staffBookingPendingNotice"_s));
        receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    }

    void storeDraft(const PrivateDraftScope &scope, const ValueMap &data)
    {
        // Stores the record under the scope's key in the JSON form of a draft record, so the form
        // loads it as one of its own. Call it before open(), since the draft is loaded while the
        // form opens.
        const PrivateDraftRecord record(data, scope, clock.now());
        runTask(storage.write(scope.key(), QString::fromUtf8(record.toJson())));
    }

    // `documentId` joins the category and the kind of form, as in "Pathology_walkIn". The form
    // finds a draft only if user, business and this id all match its own.
    static PrivateDraftScope draftScope(const QString &uid, const QString &documentId)
    {
        return PrivateDraftScope(uid, ownerUid, u"staff_booking"_s, documentId, 0);
    }

    /// Closes the form and forgets the draft it left, so that the next form starts clean.
    void closeAndForgetDrafts()
    {
        // The window is closed first and the draft store left to finish, otherwise a late save
        // could put a draft back after the clearing. `form` and `navigator` dangle from here until
        // the next open().
        window.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
        // Keys are copied out before anything is removed, because removing entries while iterating
        // over them would invalidate the loop.
        std::vector<QString> keys;
        for (const auto &[key, value] : storage.entries())
            keys.push_back(key);
        for (const QString &key : keys)
            runTask(storage.remove(key));
    }

    int patientCount()
    {
        // Reads as `admin` and from the server, so the count covers what is stored rather than
        // what the form's own store may hold locally.
        return int(runTask(admin->collection(u"patients_history/"_s + ownerUid + u"/patients"_s)
                               .get(Source::Server))
                       .size());
    }

    FakeAuthClient auth;
    FakeSecureAction secure;
    FakeUrlOpener urlOpener;
    MemorySecureStorage storage;
    // Built on `storage` and `clock`, so it is declared after `storage`: members are destroyed in
    // reverse order, and the store must go before what it refers to.
    PrivateDraftStore drafts {storage, clock};
    std::shared_ptr<PatientSearchServer> search;
    std::unique_ptr<Firestore> formStore;
    std::unique_ptr<BusinessAccessController> controller;
    // The forms here are all of clinics, which open no other feature's page.
    ScreenOpener noPages;
    std::unique_ptr<QWidget> window;
    // Both this and `form` point into the widget tree that `window` owns. open() sets them again,
    // and they are invalid once the window is reset.
    Navigator *navigator = nullptr;
    StaffBookingForm *form = nullptr;
};

TEST_F(StaffBookingFormTest, AutofillWaitsForThePauseFillsTheEmptyFieldsAndTakesThemBack)
{
    write(u"patients_history/"_s + ownerUid + u"/patients/p1"_s,
          Value(patientRecord(ownerUid, u"p1"_s)));
    open(u"Clinic"_s);

    typeText(input(u"staffBookingPhone"_s), kNumber);
    EXPECT_EQ(status(), u"Checking saved patients…"_s);
    // Stops one millisecond short of the delay and expects no change; the single millisecond added
    // below then starts the lookup. Together the two steps pin the pause to exactly `lookupDelay`.
    clock.advance(PatientBookingAutofill::lookupDelay - std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(status(), u"Checking saved patients…"_s);
    EXPECT_EQ(input(u"staffBookingName"_s)->text(), QString());

    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return status() == u"Saved patient details loaded."_s; }));
    EXPECT_EQ(input(u"staffBookingName"_s)->text(), u"Ravi Kumar"_s);
    EXPECT_EQ(input(u"patient-age"_s)->text(), u"34"_s);
    EXPECT_EQ(address(), u"Ward 5, Bassi"_s);
    EXPECT_EQ(form->gender(), u"Male"_s);
    // The preview names the stored record behind the fill, here p1. It has to vanish with the
    // number, or a booking could be tied to the wrong patient.
    ASSERT_TRUE(form->previewPatient());
    EXPECT_EQ(form->previewPatient()->patientId(), u"p1"_s);

    // A field staff changed after the fill stays; the others go with the number.
    typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u" Gate 2"_s);
    // Ten digits become nine, so the number no longer matches the record. Name, age and gender
    // still hold the filled values and are emptied, while the address was edited and keeps both
    // the filled and the added text.
    input(u"staffBookingPhone"_s)->backspace();
    EXPECT_EQ(input(u"staffBookingName"_s)->text(), QString());
    EXPECT_EQ(input(u"patient-age"_s)->text(), QString());
    EXPECT_EQ(address(), u"Ward 5, Bassi Gate 2"_s);
    EXPECT_EQ(form->gender(), std::nullopt);
    EXPECT_EQ(form->previewPatient(), std::nullopt);
    EXPECT_EQ(status(), QString());
}

TEST_F(StaffBookingFormTest, AutofillSaysWhatTheLookupFound)
{
    write(u"patients_history/"_s + ownerUid + u"/patients/p1"_s,
          Value(patientRecord(ownerUid, u"p1"_s)));
    // The record p1 stays in the store through every case, so the outcome depends on the number,
    // the name typed beforehand and the offline switch.
    const struct
    {
        const char *name;
        QString typedName;
        QString number;
        bool offline;
        QString status;
        QString nameAfter;
        QString ageAfter;
    } cases[] = {
        {"NoRecord",
         {},
         u"9000000009"_s,
         false,
         u"New patient. Details will be saved with the token."_s,
         {},
         {}},
        {"AnotherPerson",
         u"Sunita"_s,
         kNumber,
         false,
         u"This number has saved patient details. Choose the person when booking."_s,
         u"Sunita"_s,
         {}},
        {"SameNameInOtherCase", u"ravi  KUMAR"_s, kNumber, false,
         u"Saved patient details loaded."_s, u"ravi  KUMAR"_s, u"34"_s},
        {"Offline",
         {},
         kNumber,
         true,
         u"Patient lookup unavailable. Generate Token will retry."_s,
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        search->offline = c.offline;
        open(u"Clinic"_s);
        // The name goes in before the number, so the lookup has something to compare. "ravi
        // KUMAR" matches "Ravi Kumar" despite its case and double space: the typed spelling stays
        // and the age becomes 34. "Sunita" does not match, so nothing is filled.
        typeText(input(u"staffBookingName"_s), c.typedName);
        typeText(input(u"staffBookingPhone"_s), c.number);
        clock.advance(PatientBookingAutofill::lookupDelay);
        EXPECT_TRUE(waitUntil([&] { return status() == c.status; })) << status().toStdString();
        EXPECT_EQ(input(u"staffBookingName"_s)->text(), c.nameAfter);
        EXPECT_EQ(input(u"patient-age"_s)->text(), c.ageAfter);
        closeAndForgetDrafts();
    }
}

TEST_F(StaffBookingFormTest, ARestoredDraftBringsBackFieldsTestsTotalAndDay)
{
    // Four entries, of which three are kept: 100 plus 50.5 plus one without a price gives 150.5,
    // and the plain text is dropped.
    const ValueList tests {
        fields({{u"testName"_s, u"CBC (Complete Blood Count)"_s}, {u"price"_s, 100}}),
        fields({{u"testName"_s, u"Lipid Profile"_s}, {u"price"_s, 50.5}}), Value(u"not a test"_s),
        fields({{u"testName"_s, u"Free check"_s}})};
    const struct
    {
        const char *name;
        QString gender;
        // The day the draft was saved, against which its "tomorrow" is read. Saved on 12 March, it
        // still means tomorrow; saved on 11 March, it meant 12 March, which is today on the test
        // clock.
        QString date;
        // "female" in lower case is not one of the form's values, so the gender comes back unset
        // instead of being corrected.
        std::optional<QString> genderAfter;
        QString dayAfter;
    } cases[] = {
        {"SameDayTomorrow", u"Female"_s, kToday, u"Female"_s, u"tomorrow"_s},
        {"YesterdaysTomorrowAndALowerCaseGender", u"female"_s, u"2026-03-11"_s, std::nullopt,
         u"today"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap data;
        // Each text key is first present with an empty value; the inserts below then replace the
        // ones this draft uses.
        for (const char16_t *key :
             {u"name", u"phone", u"age", u"weight", u"bp", u"address", u"pulse", u"spo2",
              u"bloodSugar", u"rbs", u"symptoms", u"testPrice"})
            data.insert(QString::fromUtf16(key), QString());
        data.insert(u"name"_s, u"Sita Devi"_s);
        data.insert(u"phone"_s, u"9876500000"_s);
        data.insert(u"age"_s, u"52"_s);
        data.insert(u"address"_s, u"Mill Road"_s);
        data.insert(u"gender"_s, c.gender);
        data.insert(u"day"_s, u"tomorrow"_s);
        data.insert(u"tests"_s, tests);
        data.insert(u"currentTestName"_s, u"USG"_s);
        data.insert(u"date"_s, c.date);
        // The id must fit the category and kind opened next, or the form would not offer this
        // draft.
        storeDraft(draftScope(staffUid, u"Pathology_walkIn"_s), data);

        open(u"Pathology"_s);
        auto *restore = form->findChild<QPushButton *>(u"privateDraftRestoreButton"_s);
        ASSERT_TRUE(waitUntil([&] { return restore->isVisibleTo(window.get()); }));
        restore->click();
        EXPECT_EQ(input(u"staffBookingName"_s)->text(), u"Sita Devi"_s);
        EXPECT_EQ(input(u"staffBookingPhone"_s)->text(), u"9876500000"_s);
        EXPECT_EQ(input(u"patient-age"_s)->text(), u"52"_s);
        EXPECT_EQ(address(), u"Mill Road"_s);
        EXPECT_EQ(input(u"staffBookingTestName"_s)->text(), u"USG"_s);
        EXPECT_EQ(form->gender(), c.genderAfter);
        EXPECT_EQ(form->draftData()[u"day"], Value(c.dayAfter));
        // The entry that is not a test goes; the one without a price adds nothing.
        EXPECT_EQ(form->draftData()[u"tests"].list().size(), 3u);
        EXPECT_EQ(form->testTotal(), Value(150.5));
        EXPECT_EQ(label(u"staffBookingTestTotal"_s), u"Total Bill: ₹ 150.50"_s);
        EXPECT_EQ(snackBarText(), u"ड्राफ्ट वापस आया। मरीज और बुकिंग का दिन जाँचकर मुख्य सेव बटन दबाएँ।"_s);
        EXPECT_FALSE(visible(u"staffBookingPendingNotice"_s));
        closeAndForgetDrafts();
    }
}

TEST_F(StaffBookingFormTest, TheVipFormIsWordedForVipsAndSeesNoOtherFormsOrUsersDrafts)
{
    const ValueMap typed {{u"name"_s, u"Someone"_s}};
    // Each of the two drafts differs from the VIP form's own scope in one part: the first has the
    // right user but the walk-in id, the second the right id but another user. Neither may be
    // offered.
    storeDraft(draftScope(staffUid, u"Clinic_walkIn"_s), typed);
    storeDraft(
        PrivateDraftScope(u"someone-else"_s, ownerUid, u"staff_booking"_s, u"Clinic_vip"_s, 0),
        typed);

    open(u"Clinic"_s, StaffBookingKind::vip);
    EXPECT_FALSE(form->draftController()->pending());
    EXPECT_FALSE(visible(u"privateDraftRestoreButton"_s));
    EXPECT_EQ(label(u"staffBookingTitle"_s), u"VIP / Priority Entry"_s);
    EXPECT_EQ(label(u"staffBookingHeading"_s), u"Create VIP / Priority Token"_s);
    EXPECT_EQ(label(u"staffBookingNameLabel"_s), u"VIP / Patient Name *"_s);
    EXPECT_EQ(label(u"staffBookingFee"_s), u"Current consultation fee: ₹250"_s);
    // Without a button for tomorrow a VIP token can be booked for the current day only, which the
    // date in the payload confirms below.
    EXPECT_FALSE(form->findChild<QWidget *>(u"staffBookingTomorrow"_s));

    fillNewPatient();
    generate();
    ASSERT_EQ(secure.sent().size(), 1);
    const ValueMap payload = secure.sent()[0].payload;
    EXPECT_EQ(payload[u"date"], Value(kToday));
    EXPECT_EQ(payload[u"tokenData"][u"isVip"], Value(true));
    EXPECT_FALSE(payload[u"tokenData"].map().contains(u"isEmergency"));
    EXPECT_EQ(payload[u"tokenData"][u"customerName"], Value(u"Meena Devi"_s));
}

TEST_F(StaffBookingFormTest, ALostReplyIsRecoveredWithTheFirstKeyWhateverTheFieldsNowHold)
{
    open(u"Clinic"_s);
    fillNewPatient();
    // This error carries no code, so the form cannot know whether the token was issued. It keeps
    // the request for recovery and shows the pending notice. The test of the blocked clinic passes
    // a code and gets the opposite result.
    secure.failWith(std::make_exception_ptr(
        SecureApiException(u"The request timed out. Refresh to check the result before trying "
                           u"again."_s)));
    generate();
    EXPECT_EQ(snackBarText(),
              u"The request timed out. Refresh to check the result before trying again."_s);
    EXPECT_TRUE(visible(u"staffBookingPendingNotice"_s));
    // The patient was saved before the request failed. The same count at the end shows that the
    // recovery does not save a second record.
    EXPECT_EQ(patientCount(), 1);

    // The frozen request outlives the page in its draft and comes back with it.
    window.reset();
    flushDeferredDeletes();
    runTask(drafts.whenIdle());
    open(u"Clinic"_s);
    auto *restore = form->findChild<QPushButton *>(u"privateDraftRestoreButton"_s);
    ASSERT_TRUE(waitUntil([&] { return restore->isVisibleTo(window.get()); }));
    restore->click();
    EXPECT_TRUE(visible(u"staffBookingPendingNotice"_s));
    EXPECT_EQ(input(u"staffBookingName"_s)->text(), u"Meena Devi"_s);

    // The field now reads "Meena Devi Sharma", yet the second request must still carry "Meena
    // Devi": a repeated key is meaningful only with the same token data.
    typeText(input(u"staffBookingName"_s), u" Sharma"_s);
    // Clears the failure, so the fake gives the reply from SetUp again, which is why the receipt
    // shows token 1.
    secure.failWith(nullptr);
    generate();
    ASSERT_EQ(secure.sent().size(), 2);
    const ValueMap first = secure.sent()[0].payload;
    const ValueMap second = secure.sent()[1].payload;
    EXPECT_EQ(second[u"idempotencyKey"], first[u"idempotencyKey"]);
    EXPECT_EQ(second[u"tokenData"], first[u"tokenData"]);
    EXPECT_EQ(second[u"tokenData"][u"customerName"], Value(u"Meena Devi"_s));
    closeReceipt(1);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(patientCount(), 1);
}

TEST_F(StaffBookingFormTest, ABlockedClinicIsADefiniteRefusalAndTheNextPressTakesANewKey)
{
    open(u"Clinic"_s);
    fillNewPatient();
    const QString blocked = u"This clinic is blocked. Contact support."_s;
    // The code marks a definite answer: no token was issued, so nothing is left pending and the
    // next press may start a new request with its own key.
    secure.failWith(std::make_exception_ptr(SecureApiException(blocked, u"failed-precondition"_s)));
    generate();
    EXPECT_EQ(snackBarText(), blocked);
    EXPECT_EQ(SnackBar::current(window.get())->kind(), SnackBarKind::Error);
    EXPECT_FALSE(visible(u"staffBookingPendingNotice"_s));

    generate();
    ASSERT_EQ(secure.sent().size(), 2);
    EXPECT_NE(secure.sent()[1].payload[u"idempotencyKey"],
              secure.sent()[0].payload[u"idempotencyKey"]);
    // Two presses, but one record: the second attempt does not add the patient again.
    EXPECT_EQ(patientCount(), 1);
}

TEST_F(StaffBookingFormTest, TestsAreAddedAndRemovedInPaise)
{
    open(u"Pathology"_s);
    EXPECT_FALSE(visible(u"staffBookingSymptoms"_s));
    // Clears the name but not the price, relying on a successful add to empty the price field.
    // After a refused add the price stays, so the test clears it by hand before the next call.
    const auto add = [&](const QString &name, const QString &price) {
        input(u"staffBookingTestName"_s)->clear();
        typeText(input(u"staffBookingTestName"_s), name);
        typeText(input(u"staffBookingTestPrice"_s), price);
        form->findChild<QPushButton *>(u"staffBookingAddTest"_s)->click();
    };
    add(u"CBC (Complete Blood Count)"_s, u"100"_s);
    add(u"Lipid Profile"_s, u"50.5"_s);
    EXPECT_EQ(label(u"staffBookingTestTotal"_s), u"Total Bill: ₹ 150.50"_s);

    // Three decimals cannot be expressed in paise, so the price is refused. The blank name that
    // follows is refused as well, and the list keeps its two entries.
    add(u"Urine"_s, u"12.345"_s);
    EXPECT_EQ(snackBarText(),
              u"Test price must be a non-negative amount with up to two decimals."_s);
    input(u"staffBookingTestPrice"_s)->clear();
    add(u"   "_s, u"10"_s);
    EXPECT_EQ(form->draftData()[u"tests"].list().size(), 2u);

    // Rows are rebuilt on every change; the old ones go on the next pass of the event loop.
    settle();
    // Row names are reused by index, so without the settle this lookup could find an outgoing row.
    // Removing row 0, the 100 rupee test, leaves 50.50.
    form->findChild<QWidget *>(u"staffBookingTest0"_s)
        ->findChild<QAbstractButton *>(u"staffBookingRemoveTest"_s)
        ->click();
    EXPECT_EQ(label(u"staffBookingTestTotal"_s), u"Total Bill: ₹ 50.50"_s);
    EXPECT_EQ(form->testTotal(), Value(50.5));
}

TEST_F(StaffBookingFormTest, EachKindIsDrawnInItsOwnColour)
{
    const struct
    {
        const char *name;
        QString category;
        StaffBookingKind kind;
        bool diagnostic;
    } cases[] = {{"diagnostic walk-in", u"Pathology"_s, StaffBookingKind::walkIn, true},
                 {"vip", u"Clinic"_s, StaffBookingKind::vip, false}};
    // Renders the widget by itself and reads one pixel, with the point given in the widget's own
    // coordinates.
    const auto pixel
        = [](QWidget *widget, QPoint at) { return widget->grab().toImage().pixelColor(at).rgb(); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.category, c.kind);
        const QColor colour = paletteColour(staffBookingColour(c.kind));
        window->ensurePolished();
        settle();
        auto *heading = form->findChild<QLabel *>(u"staffBookingHeading"_s);
        EXPECT_EQ(heading->palette().color(QPalette::WindowText), colour);
        auto *generate = form->findChild<QPushButton *>(u"staffBookingGenerate"_s);
        ASSERT_TRUE(generate->isEnabled());
        // Six pixels in from the left at half height lands on the button's fill, clear of its
        // centred text.
        EXPECT_EQ(pixel(generate, QPoint(6, generate->height() / 2)), colour.rgb());

        // The body is the kind's colour faded over the window, seen beside the main button.
        const QColor under = window->palette().color(QPalette::Window);
        const QPoint beside = generate->mapTo(window.get(), QPoint(-8, generate->height() / 2));
        const QColor washed = window->grab().toImage().pixelColor(beside);
        // Mixes 18 parts of the colour with 237 parts of the window, out of 255. For a channel of
        // 255 below and 0 over it, the result is 255 * 237 / 255 = 237. A difference of up to 2 is
        // allowed for rounding.
        const auto near = [](int seen, int below, int over) {
            return std::abs(seen - (below * (255 - 18) + over * 18) / 255) <= 2;
        };
        EXPECT_TRUE(near(washed.red(), under.red(), colour.red())
                    && near(washed.green(), under.green(), colour.green())
                    && near(washed.blue(), under.blue(), colour.blue()))
            << washed.name().toStdString();

        auto *testBox = form->findChild<QWidget *>(u"staffBookingTestBox"_s);
        EXPECT_EQ(testBox->isVisibleTo(window.get()), c.diagnostic);
        if (c.diagnostic) {
            // The middle of the top row of pixels falls on the box's border, which carries the
            // colour too.
            EXPECT_EQ(pixel(testBox, QPoint(testBox->width() / 2, 0)), colour.rgb());
            auto *title = form->findChild<QLabel *>(u"staffBookingTestTitle"_s);
            EXPECT_EQ(title->palette().color(QPalette::WindowText), colour);
        }

        // Only the walk-in picks a day; the chosen half is filled.
        auto *today = form->findChild<QPushButton *>(u"staffBookingToday"_s);
        auto *tomorrow = form->findChild<QPushButton *>(u"staffBookingTomorrow"_s);
        ASSERT_EQ(today != nullptr, c.kind == StaffBookingKind::walkIn);
        if (today) {
            // One point serves both halves, so the comparisons before and after the click differ
            // only in which half is chosen.
            const QPoint inside(8, today->height() / 2);
            EXPECT_EQ(pixel(today, inside), colour.rgb());
            EXPECT_NE(pixel(tomorrow, inside), colour.rgb());
            tomorrow->click();
            EXPECT_NE(pixel(today, inside), colour.rgb());
            EXPECT_EQ(pixel(tomorrow, inside), colour.rgb());
        }
        closeAndForgetDrafts();
    }
}

TEST_F(StaffBookingFormTest, TheNumberAndTheAgeAreCheckedBeforeAnythingIsSent)
{
    // Gender and address stay blank in these cases, yet the message is about the number or the
    // age, so those are checked first. A bad number is reported in the snack bar, a bad age at its
    // own field. 131 is the first whole number above the limit.
    const struct
    {
        const char *name;
        QString phone;
        QString age;
        QString snackBar;
        QString ageError;
    } cases[] = {
        {"ShortNumber",
         u"98123"_s,
         u"34"_s,
         u"Please enter a name and a valid 10-digit mobile number."_s,
         {}},
        {"AgeAbove130",
         kNumber,
         u"131"_s,
         {},
         u"Patient age must be a whole number from 0 to 130."_s},
        {"NoAgeForAClinic", kNumber, {}, {}, u"Enter the patient age."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(u"Clinic"_s);
        typeText(input(u"staffBookingName"_s), u"Ravi"_s);
        typeText(input(u"staffBookingPhone"_s), c.phone);
        typeText(input(u"patient-age"_s), c.age);
        // Clicked directly, because generate() waits for a request and none may be sent here. The
        // patient count below shows that a refused form saves no record either.
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        settle();
        EXPECT_EQ(snackBarText(), c.snackBar);
        EXPECT_EQ(form->findChild<PatientAgeField *>()->errorText(), c.ageError);
        if (!c.ageError.isEmpty()) {
            EXPECT_EQ(window->focusWidget(), input(u"patient-age"_s));
        }
        EXPECT_TRUE(secure.sent().isEmpty());
        EXPECT_EQ(patientCount(), 0);
        closeAndForgetDrafts();
    }
}

TEST_F(StaffBookingFormTest, DevanagariDigitsBecomeAsciiAndATomorrowWalkInCarriesTomorrowsDate)
{
    open(u"Clinic"_s);
    EXPECT_EQ(window->focusWidget(), input(u"staffBookingName"_s));
    fillNewPatient();
    // typeText adds to what is there, so the 41 from fillNewPatient has to go first.
    input(u"patient-age"_s)->clear();
    typeText(input(u"patient-age"_s), u"४५"_s);
    EXPECT_EQ(input(u"patient-age"_s)->text(), u"45"_s);
    form->findChild<QPushButton *>(u"staffBookingTomorrow"_s)->click();
    // The reply names the day being booked, 13 March, and token 3 instead of the default 1, so the
    // receipt is seen to show the number from the reply.
    secure.setReply({{u"tokenNumber"_s, 3},
                     {u"data"_s,
                      fields({{u"tokenNumber"_s, 3},
                              {u"businessId"_s, ownerUid},
                              {u"queueDate"_s, u"2026-03-13"_s}})}});
    generate();
    ASSERT_EQ(secure.sent().size(), 1);
    EXPECT_EQ(secure.sent()[0].payload[u"date"], Value(u"2026-03-13"_s));
    EXPECT_EQ(secure.sent()[0].payload[u"tokenData"][u"age"], Value(u"45"_s));
    closeReceipt(3);
}

TEST_F(StaffBookingFormTest, ArrowKeysStepTheGenderInPlaceAndAChoiceFromTheListMovesOn)
{
    open(u"Clinic"_s);
    auto *gender = form->findChild<QComboBox *>(u"patient-gender"_s);
    auto *address = form->findChild<QPlainTextEdit *>(u"patient-address"_s);
    gender->setFocus();
    ASSERT_TRUE(waitUntil([&] { return gender->hasFocus(); }));

    // Down twice reaches the second value without leaving the drop-down; Enter moves on.
    QTest::keyClick(gender, Qt::Key_Down);
    // With nothing chosen yet, the first press selects Male and the second Female. Stepping must
    // not move the focus, or the second press would never reach the drop-down.
    QTest::keyClick(gender, Qt::Key_Down);
    EXPECT_EQ(form->gender(), u"Female"_s);
    EXPECT_EQ(window->focusWidget(), gender);
    QTest::keyClick(gender, Qt::Key_Return);
    EXPECT_EQ(window->focusWidget(), address);

    // A value taken from the opened list is a choice: the address follows at once.
    gender->setFocus();
    // Alt+Down opens the list, and from then on the keys go to its view. Up moves from Female back
    // to Male, and Return takes that value.
    QTest::keyClick(gender, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return gender->view()->isVisible(); }));
    QTest::keyClick(gender->view(), Qt::Key_Up);
    QTest::keyClick(gender->view(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !gender->view()->isVisible(); }));
    EXPECT_EQ(form->gender(), u"Male"_s);
    // Waited for rather than checked at once, since the focus may move only after the list has
    // closed.
    EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == address; }));
}

TEST_F(StaffBookingFormTest, AFailedCheckTakesTheKeyboardToTheFieldToCorrect)
{
    // Each case spoils one field and leaves the rest valid, so both the message and the focused
    // field can be put down to that one mistake.
    const struct
    {
        const char *name;
        QString patientName;
        QString phone;
        QString gender;
        QString address;
        QString message;
        QString field;
    } cases[] = {
        {"ShortNumber", u"Meena Devi"_s, u"90000"_s, u"Female"_s, u"Canal Road"_s,
         u"Please enter a name and a valid 10-digit mobile number."_s, u"staffBookingPhone"_s},
        {"NoName", QString(), u"9000000001"_s, u"Female"_s, u"Canal Road"_s,
         u"Enter the patient name."_s, u"staffBookingName"_s},
        {"NoGender", u"Meena Devi"_s, u"9000000001"_s, QString(), u"Canal Road"_s,
         u"Choose the patient gender."_s, u"patient-gender"_s},
        {"NoAddress", u"Meena Devi"_s, u"9000000001"_s, u"Female"_s, QString(),
         u"Enter the patient address."_s, u"patient-address"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(u"Clinic"_s);
        typeText(input(u"staffBookingName"_s), c.patientName);
        typeText(input(u"staffBookingPhone"_s), c.phone);
        typeText(input(u"patient-age"_s), u"41"_s);
        // An empty value means the drop-down is left untouched, which is the state the NoGender
        // case needs.
        if (!c.gender.isEmpty())
            test::chooseGender(form, c.gender);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), c.address);
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        // Waits for the attempt to end as well as for the message, so the focus is read after the
        // form has settled on the field to correct.
        ASSERT_TRUE(waitUntil([&] { return !form->submitting() && snackBarText() == c.message; }))
            << snackBarText().toStdString();
        EXPECT_EQ(window->focusWidget(), form->findChild<QWidget *>(c.field));
        EXPECT_TRUE(secure.sent().isEmpty());
        closeAndForgetDrafts();
    }
}

} // namespace
} // namespace parvelo::staff_booking_form_test
