/*
 * Drives the visitor booking form through its own widgets, found by object name, and checks both
 * what it shows and what it sends. The tests sign in a business owner over a real local store,
 * open the form on a navigator, type and press, while a scripted back end records the requests and
 * supplies the answers. The category in the business profile chooses between two paths: a
 * politician's visit registration and an office's counter token. Many tests follow the idempotency
 * key, which is kept while an outcome is uncertain, replaced after a definite refusal and restored
 * with the draft. Clock, drafts and back end belong to the fixture, so a second form meets what
 * the first one left.
 */
#include "ui/visitors/visitor_booking_form.h"

#include "models/visitors/politician_visit.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"
#include "services/drafts/private_draft_controller.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/shell/scoped_navigator_window.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::visitor_booking_form_test {
namespace {

using namespace test;

// The action expected of the politician path; the office path sends a different one, which its
// test spells out.
const QString kAction = PoliticianVisitSchema::registerAction.toString();

/// The slip as the form opens it: counted, and closed at once.
QCoro::Task<> countSlip(std::shared_ptr<QList<qint64>> shown, IssuedToken token)
{
    // The number is recorded rather than a flag, so a test sees both how often the slip opened and
    // for which token: two openings of token 3 give {3, 3}.
    shown->append(token.tokenNumber());
    co_return;
}

/// The owner of a politician's office signed in over a real local store, under the business
/// access scope, with a navigator to open the form on and a back end whose answers the test
/// scripts.
class VisitorBookingFormTest : public BusinessAccessWorld
{
protected:
    // Mid-morning in UTC, so the day the form calls today is 2026-01-05 and its tomorrow is
    // 2026-01-06; the payload checks rely on both.
    static inline const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T10:00:00Z"_s);

    // Builds from the bottom up: clock and profile first, then the owner's store, the sign-in and
    // last the controller, which starts from the session. A failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        clock.setNow(kNow);
        // Snack bars run on the test clock, so their time passes only when a test moves it. The
        // pointer is taken back in TearDown, before the clock is destroyed.
        setSnackBarTimers(&clock);
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, u"Politician"_s);
        write(u"users/"_s + ownerUid, Value(profile));
        ownerStore = std::make_unique<Firestore>(server, CallerIdentity {ownerUid, {}});
        auth.addAccount(ownerUid, u"owner@example.in"_s, u"secret1"_s);
        auth.setCurrentUser(ownerUid);
        sessions.current = ownerSession();
        controller = makeController();
        // Both conditions are awaited, because the form reads its path from the profile: a test
        // that began earlier could open the form before the category had arrived.
        ASSERT_TRUE(waitUntil([&] {
            return controller->access().allowed()
                && controller->businessProfile()[u"category"].toText() == u"Politician"_s;
        }));
        test::ScopedNavigatorWindow built
            = test::scopedNavigatorWindow(*controller, QSize(800, 900));
        // The window is owned here; navigator and home are plain pointers, used only while the
        // window lives.
        window = std::move(built.window);
        navigator = built.navigator;
        home = built.home;
        window->show();
    }

    // Takes things down in the reverse order of use. The form refers to the store, the clock and
    // the drafts, so the window goes first and its deferred deletes are run; any draft write still
    // under way then finishes, and the controller goes before the store it reads is terminated.
    void TearDown() override
    {
        window.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
        controller.reset();
        runTask(ownerStore->terminate());
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// Pushes a walk-in form and waits until its draft is settled.
    VisitorBookingForm *open(const QString &businessId = ownerUid, VisitorSlipOpener slip = {})
    {
        // The category argument is "Politician" in every test, even where the profile says
        // "Office"; those tests expect the form to follow the profile instead.
        auto *form = new VisitorBookingForm(testSession({.auth = auth,
                                                         .firestore = *ownerStore,
                                                         .clock = clock,
                                                         .urls = urlOpener,
                                                         .drafts = drafts,
                                                         .secureAction = backEnd.call()}),
                                            businessId, StaffBookingKind::walkIn, u"Politician"_s,
                                            std::move(slip));
        navigator->push(form);
        form->setFocus(Qt::OtherFocusReason);
        // The null check covers the time before the form has a draft controller. Waiting for the
        // load to end means that a restore offer can be tested at once and typing does not race
        // with it. It is an EXPECT because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil(
            [&] { return form->draftController() && !form->draftController()->loading(); }));
        return form;
    }

    // Gives null when no child has both that name and that type; shows() turns this into false.
    template<typename Widget = QWidget>
    static Widget *part(const VisitorBookingForm *form, const QString &name)
    {
        return form->findChild<Widget *>(name);
    }

    // The key is the tail of an object name: "Phone" reaches the widget visitorBookingPhone.
    static void retype(VisitorBookingForm *form, const QString &key, const QString &value)
    {
        retypeText(part(form, u"visitorBooking"_s + key), value);
    }

    // Valid input for the politician path, with blanks around all values but the phone. The
    // payload is expected without those blanks and a restored draft with them, so the two can be
    // told apart.
    static void fill(VisitorBookingForm *form)
    {
        retype(form, u"Name"_s, u"  राम कुमार "_s);
        retype(form, u"Phone"_s, u"9876543210"_s);
        retype(form, u"Address"_s, u" वार्ड 4, सीकर "_s);
        retype(form, u"Reason"_s, u"  सड़क की मरम्मत  "_s);
    }

    // Asks for visibility relative to the form, so the answer depends on what the form has hidden
    // and not on the state of the window around it.
    static bool shows(const VisitorBookingForm *form, const QString &name)
    {
        const QWidget *widget = part(form, name);
        return widget && widget->isVisibleTo(form);
    }

    /// Presses the main button and waits until the attempt has ended.
    static void press(VisitorBookingForm *form)
    {
        part<QPushButton>(form, u"visitorBookingSave"_s)->click();
        // click() runs the connected handler before it returns, so input refused under a field has
        // already left the form idle here and the wait ends at once.
        EXPECT_TRUE(waitUntil([&] { return !form->busy(); }));
        settle();
    }

    // Returns a copy, so the result does not depend on the list that sent() hands out.
    static ValueMap payloadOf(const FakeSecureAction::Sent &sent) { return sent.payload; }

    FakeAuthClient auth;
    FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    // Built from the storage and the clock, so it must be declared after draftStorage; members are
    // destroyed in reverse order. Every form of one test shares it, which is how a second form
    // finds the draft of the first.
    PrivateDraftStore drafts {draftStorage, clock};
    FakeSecureAction backEnd;
    // Held by pointer so that SetUp can create it once the profile is written, and TearDown can
    // end it at a chosen moment.
    std::unique_ptr<Firestore> ownerStore;
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QWidget *home = nullptr;
};

// Each row spoils one value of an otherwise valid form, so the refusal can only come from that
// field. The same form serves all rows, which also shows that a refusal does not block the next
// attempt.
TEST_F(VisitorBookingFormTest, BadInputIsRefusedUnderItsFieldAndNothingIsSent)
{
    struct BadInput
    {
        const char *name;
        // The field to spoil, as the tail of its object name.
        QString key;
        QString value;
        /// The field whose error line shows the refusal.
        QString field;
        QString text;
    };
    // The politician path checks the first digit as well as the length: 5123456789 and 0123456789
    // both have ten digits and are refused. The second one is accepted on the office path, as a
    // later test shows.
    const BadInput cases[] = {
        {"blank name", u"Name"_s, u"   "_s, u"Name"_s, u"नाम भरें"_s},
        {"mobile from 5", u"Phone"_s, u"5123456789"_s, u"Phone"_s,
         u"10 अंकों का सही मोबाइल नंबर भरें"_s},
        {"office mobile from 0", u"Phone"_s, u"0123456789"_s, u"Phone"_s,
         u"10 अंकों का सही मोबाइल नंबर भरें"_s},
        {"nine digits", u"Phone"_s, u"987654321"_s, u"Phone"_s, u"10 अंकों का सही मोबाइल नंबर भरें"_s},
        {"blank address", u"Address"_s, u"   "_s, u"Address"_s, u"पता भरें"_s},
        {"blank reason", u"Reason"_s, u"  "_s, u"Reason"_s, u"मिलने का कारण लिखें"_s},
    };
    VisitorBookingForm *form = open();
    // A politician's office asks for the reason and never for the gender.
    EXPECT_TRUE(shows(form, u"visitorBookingReasonField"_s));
    EXPECT_FALSE(shows(form, u"visitorBookingGenderField"_s));
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingTitle"_s)->text(), u"नया विजिटर रजिस्ट्रेशन"_s);
    for (const BadInput &bad : cases) {
        SCOPED_TRACE(bad.name);
        // Filling again repairs the field that the previous row spoiled.
        fill(form);
        retype(form, bad.key, bad.value);
        press(form);
        // The name is put together from the row: "Phone" gives visitorBookingPhoneError.
        const auto *error = part<QLabel>(form, u"visitorBooking"_s + bad.field + u"Error"_s);
        EXPECT_TRUE(error->isVisibleTo(form));
        EXPECT_EQ(error->text(), bad.text);
        EXPECT_EQ(QApplication::focusWidget(), part(form, u"visitorBooking"_s + bad.field));
        // A refusal under a field must come before the request is frozen; otherwise the next press
        // would repeat the bad values.
        EXPECT_FALSE(form->bookingSubmission().pendingPayload());
    }
    EXPECT_TRUE(backEnd.sent().isEmpty());
    // Letters never reach the mobile field, and it stops at ten digits.
    retype(form, u"Phone"_s, u"98a76-543210123"_s);
    // Dropping the letter and the dash from "98a76-543210123" leaves the 13 digits 9876543210123,
    // and the first ten of them stay.
    EXPECT_EQ(part<QLineEdit>(form, u"visitorBookingPhone"_s)->text(), u"9876543210"_s);
}

TEST_F(VisitorBookingFormTest, ThePathFollowsTheBusinessProfileWhileTheFormIsOpen)
{
    VisitorBookingForm *form = open();
    ASSERT_TRUE(form->politician());
    ValueMap profile = activeOwner();
    profile.insert(u"category"_s, u"Office"_s);
    write(u"users/"_s + ownerUid, Value(profile));
    // The flag is awaited first, and settle() then gives the widgets time to follow it before they
    // are read.
    ASSERT_TRUE(waitUntil([&] { return !form->politician(); }));
    settle();
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingTitle"_s)->text(), u"नया विजिटर टोकन"_s);
    EXPECT_TRUE(shows(form, u"visitorBookingGenderField"_s));
    EXPECT_FALSE(shows(form, u"visitorBookingReasonField"_s));
    EXPECT_EQ(part<BusyButton>(form, u"visitorBookingSave"_s)->label(), u"टोकन बनाएँ"_s);
}

TEST_F(VisitorBookingFormTest, AnOfficeMobileNeedsOnlyTenDigitsAndTheGenderIsAsked)
{
    ValueMap profile = activeOwner();
    profile.insert(u"category"_s, u"Office"_s);
    write(u"users/"_s + ownerUid, Value(profile));
    // Waits for the controller, not only for the write, so that the form is on the office path
    // from the moment it opens.
    ASSERT_TRUE(waitUntil(
        [&] { return controller->businessProfile()[u"category"].toText() == u"Office"_s; }));
    VisitorBookingForm *form = open();
    EXPECT_FALSE(form->politician());
    EXPECT_FALSE(shows(form, u"visitorBookingReasonField"_s));
    EXPECT_TRUE(shows(form, u"visitorBookingGenderField"_s));
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingTitle"_s)->text(), u"नया विजिटर टोकन"_s);
    retype(form, u"Name"_s, u"Sita"_s);
    retype(form, u"Phone"_s, u"0123456789"_s);
    retype(form, u"Address"_s, u"Ward 2"_s);
    press(form);
    EXPECT_FALSE(part(form, u"visitorBookingPhoneError"_s)->isVisibleTo(form));
    // The gender is left out on purpose: its refusal proves that the press did check the fields,
    // which gives the missing phone error above its meaning.
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingGenderError"_s)->text(), u"लिंग चुनें"_s);
    keepScreenshot(window.get(), u"visitor_booking_form_office"_s);
    EXPECT_TRUE(backEnd.sent().isEmpty());
}

TEST_F(VisitorBookingFormTest, AnOfficeTokenIsIssuedOnceAndItsSlipOpensAtOnceAndAgainOnRequest)
{
    ValueMap profile = activeOwner();
    profile.insert(u"category"_s, u"Office"_s);
    write(u"users/"_s + ownerUid, Value(profile));
    ASSERT_TRUE(waitUntil(
        [&] { return controller->businessProfile()[u"category"].toText() == u"Office"_s; }));
    auto shown = std::make_shared<QList<qint64>>();
    // The lambda is no coroutine itself. It passes the list by value to countSlip, whose frame
    // then keeps it alive without depending on the lambda.
    VisitorBookingForm *form = open(ownerUid, [shown](QWidget *, IssuedToken token) {
        return countSlip(shown, std::move(token));
    });
    // Read before the press, so that the payload can be compared with the key the form held
    // beforehand.
    const QString key = form->bookingSubmission().requestId();
    // The answer carries the number both at the top and inside its data, and the data names the
    // same business, day and customer as the request.
    backEnd.setReply({{u"tokenNumber"_s, Value(qint64(3))},
                      {u"data"_s,
                       Value(ValueMap {{u"businessId"_s, ownerUid},
                                       {u"queueDate"_s, u"2026-01-05"_s},
                                       {u"tokenNumber"_s, Value(qint64(3))},
                                       {u"customerName"_s, u"Sita"_s}})}});
    retype(form, u"Name"_s, u" Sita "_s);
    retype(form, u"Phone"_s, u"0123456789"_s);
    part<QPushButton>(form, u"visitorBookingFemale"_s)->click();
    retype(form, u"Address"_s, u"Ward 2 "_s);
    press(form);

    // Fatal, because front() on an empty list would be undefined.
    ASSERT_EQ(backEnd.sent().size(), 1);
    EXPECT_EQ(backEnd.sent().front().action, u"issueCounterToken"_s);
    const ValueMap payload = payloadOf(backEnd.sent().front());
    EXPECT_EQ(payload[u"idempotencyKey"].toText(), key);
    EXPECT_EQ(payload[u"visitorBooking"].toBool(), true);
    // An office's values travel nested under tokenData, whereas the politician path puts them
    // directly in the payload.
    const Value tokenData = payload[u"tokenData"];
    EXPECT_EQ(tokenData[u"customerName"].toText(), u"Sita"_s);
    EXPECT_EQ(tokenData[u"customerPhone"].toText(), u"0123456789"_s);
    EXPECT_EQ(tokenData[u"gender"].toText(), u"Female"_s);
    EXPECT_EQ(tokenData[u"address"].toText(), u"Ward 2"_s);
    ASSERT_TRUE(form->issuedToken());
    EXPECT_EQ(*shown, QList<qint64> {3});
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingDoneTitle"_s)->text(), u"टोकन 3 सेव हो गया"_s);
    EXPECT_EQ(part<QPushButton>(form, u"visitorBookingLeave"_s)->text(),
              u"कतार / डैशबोर्ड पर वापस जाएँ"_s);

    part<QPushButton>(form, u"visitorBookingViewSlip"_s)->click();
    settle();
    // The second opening uses the token the form has kept: the list grows to {3, 3} while the
    // number of requests stays at one.
    EXPECT_EQ(*shown, (QList<qint64> {3, 3}));
    EXPECT_EQ(backEnd.sent().size(), 1);
}

// The signed-in owner and the form's business differ. The fields are all valid, so the refusal can
// only concern the business.
TEST_F(VisitorBookingFormTest, AFormForAnotherBusinessIsRefusedBeforeAnythingIsFrozenOrSent)
{
    VisitorBookingForm *form = open(u"other-office"_s);
    const QString key = form->bookingSubmission().requestId();
    fill(form);
    press(form);
    EXPECT_EQ(form->error(), PoliticianVisitText::notAuthorised);
    EXPECT_FALSE(form->bookingSubmission().pendingPayload());
    // Nothing was sent under this key, so it stays in use; a refusal by the back end, by contrast,
    // replaces it.
    EXPECT_EQ(form->bookingSubmission().requestId(), key);
    EXPECT_FALSE(shows(form, u"visitorBookingPending"_s));
    EXPECT_TRUE(backEnd.sent().isEmpty());
}

TEST_F(VisitorBookingFormTest, ARegistrationIsSentOnceWithTrimmedValuesAndShowsItsSuccess)
{
    VisitorBookingForm *form = open();
    const QString key = form->bookingSubmission().requestId();
    // The visit's id in the answer is what makes the attempt a success; an answer without it
    // counts as unconfirmed in the next test.
    backEnd.setReply({{u"visitId"_s, u"v_1"_s}});
    fill(form);
    press(form);

    ASSERT_EQ(backEnd.sent().size(), 1);
    EXPECT_EQ(backEnd.sent().front().action, kAction);
    const ValueMap payload = payloadOf(backEnd.sent().front());
    EXPECT_EQ(payload[u"businessId"].toText(), ownerUid);
    EXPECT_EQ(payload[u"date"].toText(), u"2026-01-05"_s);
    EXPECT_EQ(payload[u"idempotencyKey"].toText(), key);
    EXPECT_EQ(payload[u"name"].toText(), u"राम कुमार"_s);
    EXPECT_EQ(payload[u"phone"].toText(), u"9876543210"_s);
    // Only the outer blanks go; those inside the address are kept.
    EXPECT_EQ(payload[u"address"].toText(), u"वार्ड 4, सीकर"_s);
    EXPECT_EQ(payload[u"reason"].toText(), u"सड़क की मरम्मत"_s);
    EXPECT_EQ(form->visitId(), u"v_1"_s);
    EXPECT_TRUE(shows(form, u"visitorBookingDone"_s));
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingDoneTitle"_s)->text(), u"विजिटर रजिस्टर हो गया"_s);
    // A registered visit has no token number, so there is no slip to offer.
    EXPECT_FALSE(shows(form, u"visitorBookingViewSlip"_s));
    keepScreenshot(window.get(), u"visitor_booking_form_registered"_s);
    // The registered visit leaves no draft behind.
    runTask(drafts.whenIdle());
    EXPECT_TRUE(draftStorage.entries().empty());

    part<QPushButton>(form, u"visitorBookingLeave"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return navigator->currentPage() == home; }));
    EXPECT_EQ(backEnd.sent().size(), 1);
}

TEST_F(VisitorBookingFormTest, AnUncertainFailureKeepsTheKeyAndTheNextPressRecoversTheSameVisit)
{
    VisitorBookingForm *form = open();
    const QString key = form->bookingSubmission().requestId();
    fill(form);
    // An answer without the visit's id: it may have been registered.
    backEnd.setReply({});
    press(form);
    EXPECT_EQ(form->error(), PoliticianVisitText::unconfirmed);
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingError"_s)->text(),
              PoliticianVisitText::unconfirmed);
    EXPECT_TRUE(shows(form, u"visitorBookingPending"_s));
    // The key must survive an uncertain outcome: a retry under a new one could register the same
    // visitor twice.
    EXPECT_EQ(form->bookingSubmission().requestId(), key);
    EXPECT_FALSE(form->visitId());
    keepScreenshot(window.get(), u"visitor_booking_form_pending"_s);

    // Edited fields do not change what the main button sends now.
    retype(form, u"Name"_s, u"श्याम"_s);
    // "12" would fail the phone check, so the next press can only succeed if it sends the frozen
    // request without checking the fields again.
    retype(form, u"Phone"_s, u"12"_s);
    backEnd.setReply({{u"visitId"_s, u"v_1"_s}});
    press(form);
    ASSERT_EQ(backEnd.sent().size(), 2);
    // Compares the whole payload, so the name changed to श्याम must not appear in the second
    // request.
    EXPECT_EQ(payloadOf(backEnd.sent().at(1)), payloadOf(backEnd.sent().at(0)));
    EXPECT_EQ(payloadOf(backEnd.sent().at(1))[u"idempotencyKey"].toText(), key);
    EXPECT_EQ(form->visitId(), u"v_1"_s);
    EXPECT_TRUE(shows(form, u"visitorBookingDone"_s));
}

TEST_F(VisitorBookingFormTest, ADefiniteRefusalFreesTheFormForANewRequest)
{
    VisitorBookingForm *form = open();
    const QString key = form->bookingSubmission().requestId();
    fill(form);
    // The permission-denied code makes this a definite refusal. The draft test below fails with a
    // message alone, and there the request stays pending.
    backEnd.failWith(std::make_exception_ptr(
        SecureApiException(PoliticianVisitText::notAuthorised, u"permission-denied"_s)));
    press(form);
    EXPECT_EQ(form->error(), PoliticianVisitText::notAuthorised);
    EXPECT_FALSE(shows(form, u"visitorBookingPending"_s));
    EXPECT_FALSE(form->bookingSubmission().pendingPayload());
    const QString next = form->bookingSubmission().requestId();
    // The old key belongs to the refused request, so the corrected one needs its own.
    EXPECT_NE(next, key);

    retype(form, u"Name"_s, u"श्याम"_s);
    // Withdraws the scripted error, so that the reply set next is what the form receives.
    backEnd.failWith(nullptr);
    backEnd.setReply({{u"visitId"_s, u"v_2"_s}});
    press(form);
    ASSERT_EQ(backEnd.sent().size(), 2);
    const ValueMap second = payloadOf(backEnd.sent().at(1));
    EXPECT_EQ(second[u"idempotencyKey"].toText(), next);
    EXPECT_EQ(second[u"name"].toText(), u"श्याम"_s);
    EXPECT_EQ(form->visitId(), u"v_2"_s);
}

TEST_F(VisitorBookingFormTest, APendingRequestComesBackWithTheDraftAndIsRecovered)
{
    VisitorBookingForm *first = open();
    const QString key = first->bookingSubmission().requestId();
    fill(first);
    // Choosing tomorrow gives the draft a day that differs from the default, so its return can be
    // seen in both the draft data and the payload's date.
    part<QPushButton>(first, u"visitorBookingTomorrow"_s)->click();
    backEnd.failWith(std::make_exception_ptr(SecureApiException(u"Timed out"_s)));
    press(first);
    ASSERT_TRUE(first->bookingSubmission().pendingPayload());
    runTask(drafts.whenIdle());
    // The form is closed: the page goes without a word.
    navigator->pop();
    // Popping may leave the page to a deferred delete; running it ensures that the second form has
    // only the stored draft to go by.
    flushDeferredDeletes();
    runTask(drafts.whenIdle());

    VisitorBookingForm *second = open();
    // The draft is only offered at first; nothing is filled in until the restore button is
    // pressed.
    ASSERT_TRUE(second->draftController()->hasRestoreOffer());
    part<QPushButton>(second, u"privateDraftRestoreButton"_s)->click();
    settle();
    EXPECT_EQ(part<QLineEdit>(second, u"visitorBookingName"_s)->text(), u"  राम कुमार "_s);
    EXPECT_EQ(part<QPlainTextEdit>(second, u"visitorBookingReason"_s)->toPlainText(),
              u"  सड़क की मरम्मत  "_s);
    // The day is kept as an offset from today: 0 is today and 1 is tomorrow.
    EXPECT_EQ(second->draftData()[u"day"].toInt(), 1);
    EXPECT_TRUE(shows(second, u"visitorBookingPending"_s));
    EXPECT_EQ(second->bookingSubmission().requestId(), key);

    backEnd.failWith(nullptr);
    backEnd.setReply({{u"visitId"_s, u"v_1"_s}});
    press(second);
    ASSERT_EQ(backEnd.sent().size(), 2);
    // The frozen request itself came back with the draft. Its name is trimmed although the
    // restored field still shows the blanks, and its date is still the 6th.
    EXPECT_EQ(payloadOf(backEnd.sent().at(1)), payloadOf(backEnd.sent().at(0)));
    EXPECT_EQ(payloadOf(backEnd.sent().at(1))[u"date"].toText(), u"2026-01-06"_s);
    EXPECT_EQ(second->visitId(), u"v_1"_s);
}

TEST_F(VisitorBookingFormTest, ATomorrowKeptSinceAnEarlierDayComesBackAsToday)
{
    VisitorBookingForm *first = open();
    fill(first);
    part<QPushButton>(first, u"visitorBookingTomorrow"_s)->click();
    // No request is made here, so the draft depends on the debounce after typing, and the test
    // clock has to be moved past it.
    clock.advance(PrivateDraftController::debounce);
    runTask(drafts.whenIdle());
    navigator->pop();
    flushDeferredDeletes();
    runTask(drafts.whenIdle());

    // Set from kNow rather than advanced, so the debounce above does not add to the 24 hours.
    clock.setNow(kNow + std::chrono::hours(24));
    VisitorBookingForm *second = open();
    ASSERT_TRUE(second->draftController()->hasRestoreOffer());
    part<QPushButton>(second, u"privateDraftRestoreButton"_s)->click();
    settle();
    // The draft was saved with offset 1 on the 5th, meaning the 6th. The clock now stands on the
    // 6th, so the same day has offset 0; a restored 1 would mean the 7th.
    EXPECT_EQ(second->draftData()[u"day"].toInt(), 0);
    EXPECT_EQ(part<QLineEdit>(second, u"visitorBookingPhone"_s)->text(), u"9876543210"_s);
}

TEST_F(VisitorBookingFormTest, BackIsRefusedWhileARequestRuns)
{
    VisitorBookingForm *form = open();
    fill(form);
    backEnd.hold();
    backEnd.setReply({{u"visitId"_s, u"v_1"_s}});
    // Clicked directly, because press() waits for the attempt to end and the back end is holding
    // its answer.
    part<QPushButton>(form, u"visitorBookingSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return backEnd.waiting() == 1; }));
    EXPECT_TRUE(form->busy());
    EXPECT_FALSE(part(form, u"visitorBookingName"_s)->isEnabled());
    EXPECT_FALSE(part<QPushButton>(form, u"visitorBookingSave"_s)->isEnabled());
    // Leaving is tried in two ways, through the navigator and through the form's own back button,
    // and both must leave the page in place.
    EXPECT_FALSE(navigator->requestPop());
    part<QPushButton>(form, u"visitorBookingBack"_s)->click();
    settle();
    EXPECT_EQ(navigator->currentPage(), form);

    backEnd.release();
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    EXPECT_EQ(form->visitId(), u"v_1"_s);
    EXPECT_EQ(backEnd.sent().size(), 1);
    // The hold ends with the request: the same call that was refused above now succeeds.
    EXPECT_TRUE(navigator->requestPop());
}

} // namespace
} // namespace parvelo::visitor_booking_form_test
