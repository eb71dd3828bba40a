// The booking details page over a scripted loader and a scripted phone proof, on the manual
// clock: what each card shows for the clinic's records, the refresh, an answer about another
// booking, the phone proof and its dialog, the 45 s limit and a sign-out while the page waits.

#include "ui/customer/details/customer_booking_details_screen.h"

#include "models/customer/customer_booking_details.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/customer/customer_dashboard_world.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::customer_booking_details_screen_test {
namespace {

using test::CustomerDashboardWorld;
using test::kCustomerUid;
using test::kOtherCustomerUid;
using test::waitUntil;
using Screen = CustomerBookingDetailsScreen;

// The expected texts spell this day out as 2026-03-10 and 10/03/2026, so moving it means changing
// them too.
const QDate kDay = CustomerDashboardWorld::kToday;

/// Loads that wait until the test answers them, one completion per load.
struct ScriptedLoads
{
    // Both lists grow by one per load, so the same index in each belongs to the same load.
    QList<CustomerBookingReceipt> asked;
    QList<Completion<CustomerBookingDetails>> held;
};

// The shared pointer is taken by value and kept in the coroutine's frame, so a waiting load can
// still use its lists after the fixture has switched to new ones.
QCoro::Task<CustomerBookingDetails> loadScripted(std::shared_ptr<ScriptedLoads> loads,
                                                 CustomerBookingReceipt receipt)
{
    loads->asked.append(receipt);
    Completion<CustomerBookingDetails> gate;
    // The test completes the entry in the list while the coroutine awaits the local object; the
    // two refer to one pending result.
    loads->held.append(gate);
    std::optional<CustomerBookingDetails> details = co_await gate;
    // A gate that ends without a value becomes an exception, so the page meets it as a failed load
    // and not as empty details.
    if (!details)
        throw StateError(u"The load was dropped."_s);
    co_return std::move(*details);
}

/// Phone proofs that wait until the test ends them: a receipt, or none for a closed dialog.
struct ScriptedProofs
{
    // The three lists grow together, one entry per proof, so an index picks out the booking, the
    // parent widget and the gate of the same proof.
    QList<CustomerBookingReceipt> asked;
    QList<QWidget *> parents;
    QList<Completion<CustomerBookingReceipt>> held;
};

QCoro::Task<std::optional<CustomerBookingReceipt>>
proveScripted(std::shared_ptr<ScriptedProofs> proofs, QWidget *parent,
              CustomerBookingReceipt receipt)
{
    proofs->asked.append(receipt);
    proofs->parents.append(parent);
    Completion<CustomerBookingReceipt> gate;
    proofs->held.append(gate);
    // Unlike in `loadScripted`, an empty result is a normal outcome here and is handed on as it
    // is: it means the dialog was closed without a proof.
    std::optional<CustomerBookingReceipt> proven = co_await gate;
    co_return proven;
}

QDateTime utc(QDate date, QTime time)
{
    // The zone is given explicitly, so the India times expected below, 5 hours 30 minutes later,
    // don't depend on the machine's own zone.
    return QDateTime(date, time, QTimeZone::utc());
}

std::exception_ptr refusal(const QString &code)
{
    // The code decides how the page reacts: `phone-verification-required` leads to the phone
    // proof, while the other codes used here give the general failure. The message is worded
    // unlike the page's own texts, so a comparison would show it if it got through.
    return std::make_exception_ptr(SecureApiException(u"Refused by the server."_s, code));
}

class CustomerBookingDetailsScreenTest : public CustomerDashboardWorld
{
public:
    // Calls with the same arguments give equal receipts, which is what lets tests compare the
    // page's requests with `booking()`. The default number shows as "Token #7".
    CustomerBookingReceipt booking(qint64 number = 7, const QString &owner = kCustomerUid) const
    {
        return receipt(kDay, number, owner);
    }

    /// A waiting clinic visit with every field given, nothing saved yet.
    CustomerBookingDetails details(const CustomerBookingReceipt &about) const
    {
        // 15'000 paise is Rs. 150. The tests start from this answer and change just the fields
        // they are about, so a new default here alters the expected card texts of many cases.
        CustomerPaymentDetails payment;
        payment.amountPaise = 15'000;
        payment.canCollect = true;
        return CustomerBookingDetails {.receipt = about,
                                       .businessName = u"Asha Clinic"_s,
                                       .ownerName = u"Dr. Asha Rao"_s,
                                       .degree = u"MBBS"_s,
                                       .registrationNumber = u"KMC 1234"_s,
                                       .category = u"Clinic"_s,
                                       .patientName = u"Ravi Kumar"_s,
                                       .patientPhone = u"+919876543210"_s,
                                       .age = u"34"_s,
                                       .gender = u"Male"_s,
                                       .address = u"12 MG Road"_s,
                                       .status = u"waiting"_s,
                                       .diagnosticStatus = {},
                                       .prescriptionState = u"not_saved"_s,
                                       .testsState = u"none"_s,
                                       .prescriptionSavedAt = std::nullopt,
                                       .payment = payment,
                                       .medicines = {},
                                       .bookingTests = {},
                                       .latestOrder = std::nullopt};
    }

    Screen *openScreen(const CustomerBookingReceipt &about)
    {
        // Assigning a new window destroys the one before it together with its page, so pointers
        // taken from an earlier page must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        navigator = new Navigator;
        (new QVBoxLayout(window.get()))->addWidget(navigator);
        // A blank page goes in first, so the details page is pushed on top of another page and
        // isn't the navigator's root.
        navigator->push(new QWidget);
        // The two callbacks capture copies of the shared pointers. The page keeps using the
        // scripts that were current when it was opened, so a test that wants fresh lists must
        // replace them before opening the next page.
        screen = new Screen(
            deps(), about,
            [loads = loads](CustomerBookingReceipt asked) {
                return loadScripted(loads, std::move(asked));
            },
            [proofs = proofs](QWidget *parent, CustomerBookingReceipt asked) {
                return proveScripted(proofs, parent, std::move(asked));
            });
        navigator->push(screen);
        window->show();
        drainEvents();
        return screen;
    }

    /// Opens the page and answers its first load with `answer`.
    Screen *openWith(const CustomerBookingDetails &answer)
    {
        // The page is opened for the receipt inside the answer, so the two match and the answer is
        // accepted. A test of a mismatch has to call `openScreen` and `answerLoad` itself.
        openScreen(answer.receipt);
        answerLoad(answer);
        return screen;
    }

    void answerLoad(const CustomerBookingDetails &answer)
    {
        // The newest load is the one answered; older ones stay in `held` for tests that want a
        // late answer. A failed assertion leaves this helper but not the test that called it.
        ASSERT_FALSE(loads->held.isEmpty());
        loads->held.last().complete(answer);
        // `loading()` turns false for a rejected answer as well, so this wait also works when the
        // page refuses what it was given.
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
        drainEvents();
    }

    void failLoad(std::exception_ptr failure)
    {
        ASSERT_FALSE(loads->held.isEmpty());
        // The failure comes out of the `co_await` in `loadScripted` and passes through it to the
        // page, as an exception from a real load would.
        loads->held.last().fail(std::move(failure));
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
        drainEvents();
    }

    template<typename T = QWidget>
    T *find(const QString &name = {}) const
    {
        // An empty name matches on type alone, which `pageState` relies on.
        return screen->findChild<T *>(name);
    }

    bool shown(const QString &name) const
    {
        QWidget *widget = find(name);
        // Visibility is judged up to the window, so a widget inside a hidden page or card counts
        // as not shown even if it was never hidden itself.
        return widget && widget->isVisibleTo(window.get());
    }

    /// The texts of a card, top to bottom; none when the card is not shown.
    QStringList cardTexts(const QString &card) const
    {
        QFrame *frame = find<QFrame>(card);
        // A missing or hidden card gives this marker, which keeps it apart from a shown card with
        // no text and makes a failed comparison easy to read.
        if (!frame || !frame->isVisibleTo(window.get()))
            return {u"<no card>"_s};
        QStringList texts;
        // The labels come in the order of the object tree, not by their position on screen. Labels
        // that are empty or hidden within the card are left out, so the expected lists hold just
        // what can be read.
        for (QLabel *label : frame->findChildren<QLabel *>()) {
            if (!label->text().isEmpty() && label->isVisibleTo(frame))
                texts.append(label->text());
        }
        return texts;
    }

    /// The shown cards' names in their order, the closing note included.
    QStringList cardNames() const
    {
        QStringList names;
        QWidget *cards = find(u"bookingDetailsCards"_s);
        if (!cards || !cards->isVisibleTo(window.get()))
            return names;
        // Direct children alone are taken, so widgets nested inside a card add no names. Their own
        // visibility isn't checked: a card that was hidden but kept in the column would still be
        // listed.
        for (QWidget *part : cards->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            names.append(part->objectName());
        return names;
    }

    PageStates::State pageState() const { return find<PageStates>()->state(); }

    void click(const QString &name)
    {
        auto *button = find<QPushButton>(name);
        ASSERT_TRUE(button) << name.toStdString();
        // Clicking a disabled button does nothing and reports nothing, so the state is asserted
        // first. A test that means to click a disabled button calls the button's own `click()`.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
        drainEvents();
    }

    // Tests that count requests in a loop put new objects here after each case, so the next page
    // starts from empty lists.
    std::shared_ptr<ScriptedLoads> loads = std::make_shared<ScriptedLoads>();
    std::shared_ptr<ScriptedProofs> proofs = std::make_shared<ScriptedProofs>();
    // Owned by the widget tree under `window`, so it dangles after `window.reset()` until the next
    // `openScreen`.
    Screen *screen = nullptr;
};

struct CardCase
{
    // Serves as the trace text and as part of the screenshot's name, so it should be unique among
    // the card tests.
    const char *name;
    // Edits the answer from `details()` before the page is opened with it.
    std::function<void(CustomerBookingDetails &)> change;
    QString card;
    // Compared as a whole list, so an extra, missing or reordered label fails the case.
    QStringList texts;
};

class CardTextsTest : public CustomerBookingDetailsScreenTest
{
public:
    // Runs the cases one after another, each in a window of its own. The scripts aren't renewed in
    // between; that works because `answerLoad` picks the newest gate.
    void check(std::initializer_list<CardCase> cases)
    {
        for (const CardCase &c : cases) {
            SCOPED_TRACE(c.name);
            CustomerBookingDetails answer = details(booking());
            c.change(answer);
            openWith(answer);
            EXPECT_EQ(cardTexts(c.card), c.texts);
            test::keepScreenshot(window.get(), u"booking_details_"_s + QString::fromLatin1(c.name));
            // The page is destroyed and its pending events are run before the next case, so
            // nothing queued by one case reaches the next.
            window.reset();
            drainEvents();
        }
    }
};

TEST_F(CardTextsTest, TheVisitCardShowsTheBusinessTheTokenAndThePatient)
{
    const QString visit = u"bookingDetailsVisitCard"_s;
    // Expected between the date and the patient's name, and just in the pending case. The text
    // must match the page's letter for letter.
    const QString pending = u"The clinic must accept this booking request before you join the "
                            u"queue. Show this reference at the counter."_s;
    check({
        {"Waiting",
         [](CustomerBookingDetails &) {},
         visit,
         {u"Asha Clinic"_s, u"Dr. Asha Rao"_s, u"MBBS"_s, u"Reg. No. KMC 1234"_s, u"Token #7"_s,
          u"Waiting"_s, u"2026-03-10"_s, u"Ravi Kumar"_s, u"+919876543210"_s, u"Age: 34 · Male"_s,
          u"12 MG Road"_s}},
        {"PendingApproval",
         [](CustomerBookingDetails &d) { d.status = u"pending_approval"_s; },
         visit,
         {u"Asha Clinic"_s, u"Dr. Asha Rao"_s, u"MBBS"_s, u"Reg. No. KMC 1234"_s, u"Token #7"_s,
          u"Awaiting clinic confirmation"_s, u"2026-03-10"_s, pending, u"Ravi Kumar"_s,
          u"+919876543210"_s, u"Age: 34 · Male"_s, u"12 MG Road"_s}},
        {"AwaitingTests",
         [](CustomerBookingDetails &d) { d.diagnosticStatus = u"awaiting_tests"_s; },
         visit,
         {u"Asha Clinic"_s, u"Dr. Asha Rao"_s, u"MBBS"_s, u"Reg. No. KMC 1234"_s, u"Token #7"_s,
          u"With diagnostics"_s, u"2026-03-10"_s, u"Ravi Kumar"_s, u"+919876543210"_s,
          u"Age: 34 · Male"_s, u"12 MG Road"_s}},
        {"UnknownStatusAndBareClinic",
         [](CustomerBookingDetails &d) {
             // A status the page doesn't know gives a neutral hint rather than the raw word. The
             // cleared fields leave no empty lines: eleven texts shrink to six.
             d.status = u"paused"_s;
             d.businessName.clear();
             d.ownerName.clear();
             d.degree.clear();
             d.registrationNumber.clear();
             d.patientPhone.clear();
             d.address.clear();
         },
         visit,
         // The receipt's business name stands in for an empty one.
         {u"Asha Clinic"_s, u"Token #7"_s, u"Check with the clinic"_s, u"2026-03-10"_s,
          u"Ravi Kumar"_s, u"Age: 34 · Male"_s}},
        {"ClinicWithoutPatientName",
         [](CustomerBookingDetails &d) {
             // Without a name a clinic's visit says "Patient". With the gender gone, the age
             // stands alone as "Age: 34", without the separating dot.
             d.patientName.clear();
             d.gender.clear();
             d.status = u"completed"_s;
         },
         visit,
         {u"Asha Clinic"_s, u"Dr. Asha Rao"_s, u"MBBS"_s, u"Reg. No. KMC 1234"_s, u"Token #7"_s,
          u"Completed"_s, u"2026-03-10"_s, u"Patient"_s, u"+919876543210"_s, u"Age: 34"_s,
          u"12 MG Road"_s}},
        {"OfficeWithoutVisitorName",
         [](CustomerBookingDetails &d) {
             // The category changes the fallback name from "Patient" to "Visitor". With no age,
             // "Male" stands alone. The status `diagnostic_hold` gives the same text that
             // `awaiting_tests` gives through `diagnosticStatus` above.
             d.category = u"Office"_s;
             d.businessName = u"Ward Office"_s;
             d.patientName.clear();
             d.age.clear();
             d.status = u"diagnostic_hold"_s;
         },
         visit,
         {u"Ward Office"_s, u"Dr. Asha Rao"_s, u"MBBS"_s, u"Reg. No. KMC 1234"_s, u"Token #7"_s,
          u"With diagnostics"_s, u"2026-03-10"_s, u"Visitor"_s, u"+919876543210"_s, u"Male"_s,
          u"12 MG Road"_s}},
        {"NeitherAgeNorGender",
         [](CustomerBookingDetails &d) {
             // With both gone the whole line disappears, and the address follows the phone number
             // directly.
             d.age.clear();
             d.gender.clear();
             d.status = u"skipped"_s;
         },
         visit,
         {u"Asha Clinic"_s, u"Dr. Asha Rao"_s, u"MBBS"_s, u"Reg. No. KMC 1234"_s, u"Token #7"_s,
          u"Skipped"_s, u"2026-03-10"_s, u"Ravi Kumar"_s, u"+919876543210"_s, u"12 MG Road"_s}},
    });
}

TEST_F(CardTextsTest, ThePrescriptionCardFollowsItsStateInIndiaTime)
{
    const QString card = u"bookingDetailsPrescriptionCard"_s;
    // The title has a curly apostrophe; a straight one would not compare equal.
    const QString title = u"Doctor’s prescription"_s;
    check({
        {"SavedEmptyInTheMorning",
         [](CustomerBookingDetails &d) {
             d.prescriptionState = u"saved"_s;
             // 08:30 UTC plus 5:30 is 14:00 on the same day. The medicine list stays empty, so a
             // saved prescription must say that it holds no medicine, which is a different text
             // from the one for an unsaved prescription.
             d.prescriptionSavedAt = utc(kDay, QTime(8, 30));
         },
         card,
         {title, u"Saved 10/03/2026 14:00 IST"_s, u"इस पर्चे में कोई दवाई नहीं लिखी गई है।"_s}},
        {"SavedLateAtNightIsTheNextIndianDay",
         [](CustomerBookingDetails &d) {
             d.prescriptionState = u"saved"_s;
             // 20:00 UTC plus 5:30 passes midnight, giving 01:30 on 11 March. A page that
             // converted the time but kept the UTC date would fail here.
             d.prescriptionSavedAt = utc(kDay, QTime(20, 0));
             // The second entry carries tags, which have to appear as typed after the added
             // number.
             d.medicines = {u"Paracetamol 500 mg"_s, u"<b>ORS</b>"_s};
         },
         card,
         {title, u"Saved 11/03/2026 01:30 IST"_s, u"1. Paracetamol 500 mg"_s, u"2. <b>ORS</b>"_s}},
        {"SavedWithoutATime",
         [](CustomerBookingDetails &d) {
             // With no time given, the "Saved" line is left out and the medicines are still
             // listed.
             d.prescriptionState = u"saved"_s;
             d.medicines = {u"Cetirizine"_s};
         },
         card,
         {title, u"1. Cetirizine"_s}},
        {"NotSaved",
         [](CustomerBookingDetails &) {},
         card,
         {title, u"डॉक्टर के पर्चा सेव करने के बाद दवाइयाँ यहाँ दिखेंगी।"_s}},
        {"Unavailable",
         [](CustomerBookingDetails &d) { d.prescriptionState = u"unavailable"_s; },
         card,
         {title, u"पर्चा अभी उपलब्ध नहीं है। क्लिनिक से संपर्क करें।"_s}},
    });
}

TEST_F(CardTextsTest, TheTestsCardShowsBookedTestsAndTheLatestOrder)
{
    const QString card = u"bookingDetailsTestsCard"_s;
    const QString title = u"Tests & diagnostics"_s;
    CustomerPaymentDetails orderPayment;
    // 50'000 paise is Rs. 500. This payment belongs to the test order and is separate from the
    // visit's own payment in `details()`.
    orderPayment.amountPaise = 50'000;
    orderPayment.canCollect = false;
    // One line for each way a price can show: 25'050 paise as Rs. 250.50, a test done elsewhere
    // whose price is replaced by a note, and a test without a price, which shows its name alone.
    const QList<CustomerTestLine> booked {
        {.testName = u"CBC"_s, .pricePaise = 25'050, .availableAtClinic = true},
        {.testName = u"MRI brain"_s, .pricePaise = 900'000, .availableAtClinic = false},
        {.testName = u"Urine routine"_s, .pricePaise = std::nullopt, .availableAtClinic = true},
    };
    // Created at 04:15 UTC, which is 09:45 in India on the same day; returned at 19:45 UTC, which
    // is 01:15 on 11 March. The two lines therefore carry different dates.
    const CustomerDiagnosticDetails order {
        .status = u"returned"_s,
        .instructions = u"Fasting sample"_s,
        .createdAt = utc(kDay, QTime(4, 15)),
        .returnedAt = utc(kDay, QTime(19, 45)),
        .tests
        = {{.testName = u"Lipid profile"_s, .pricePaise = 60'000, .availableAtClinic = true}},
        .billSaved = true,
        .payment = orderPayment,
    };
    // The order's part of the card from top to bottom: heading, status, creation time, tests with
    // prices, instructions, return time. The cases below add to this list or write out a shorter
    // one.
    const QStringList orderTexts {u"Latest test referral"_s,
                                  u"टेस्ट पूरे — वापस कतार में"_s,
                                  u"10/03/2026 09:45 IST"_s,
                                  u"Lipid profile"_s,
                                  u"Rs. 600.00"_s,
                                  u"Fasting sample"_s,
                                  u"वापस कतार में: 11/03/2026 01:15 IST"_s};
    QStringList billed = orderTexts;
    billed.append(u"Test bill"_s);
    // The bill's lines come from the payment object itself, so this test checks that they appear
    // and where, not how they are worded.
    billed += orderPayment.lines();

    check({
        {"Unavailable",
         [](CustomerBookingDetails &d) { d.testsState = u"unavailable"_s; },
         card,
         {title, u"टेस्ट का विवरण अभी उपलब्ध नहीं है। क्लिनिक से संपर्क करें।"_s}},
        {"NoTests",
         [](CustomerBookingDetails &) {},
         card,
         {title, u"इस बुकिंग में अभी कोई टेस्ट दर्ज नहीं है।"_s}},
        {"BookedTestsPricedOutsideAndUnpriced",
         [booked](CustomerBookingDetails &d) {
             d.testsState = u"available"_s;
             // No order is set in this case, so the referral heading must be absent as well.
             d.bookingTests = booked;
         },
         card,
         // A test done elsewhere shows no price even when one is given.
         {title, u"Booked tests"_s, u"CBC"_s, u"Rs. 250.50"_s, u"MRI brain"_s, u"बाहर करवाएँ"_s,
          u"Urine routine"_s}},
        {"ReturnedOrderWithItsSavedBill",
         [order](CustomerBookingDetails &d) {
             d.testsState = u"available"_s;
             d.latestOrder = order;
         },
         card, QStringList {title} + billed},
        {"OrderPaymentWithoutASavedBill",
         [order](CustomerBookingDetails &d) {
             d.testsState = u"available"_s;
             d.latestOrder = order;
             // The payment is still present, so this shows that the saved flag is needed for the
             // bill to appear.
             d.latestOrder->billSaved = false;
         },
         card, QStringList {title} + orderTexts},
        {"CancelledOrderAfterBookedTests",
         [order, booked](CustomerBookingDetails &d) {
             d.testsState = u"available"_s;
             // One booked test and an order together fix the sequence: booked tests come before
             // the referral.
             d.bookingTests = {booked.front()};
             d.latestOrder = order;
             d.latestOrder->status = u"cancelled"_s;
             d.latestOrder->instructions.clear();
             d.latestOrder->createdAt.reset();
             d.latestOrder->returnedAt.reset();
             // The mirror of the case above: `billSaved` is still true, but without a payment
             // there is no bill part. The reset times and the cleared instructions take their
             // lines with them, while the test and its price stay.
             d.latestOrder->payment.reset();
         },
         card,
         {title, u"Booked tests"_s, u"CBC"_s, u"Rs. 250.50"_s, u"Latest test referral"_s,
          u"टेस्ट रेफरल रद्द"_s, u"Lipid profile"_s, u"Rs. 600.00"_s}},
        {"OrderStillAtTheCounter",
         [order](CustomerBookingDetails &d) {
             d.testsState = u"available"_s;
             d.latestOrder = order;
             d.latestOrder->status = u"sent"_s;
             // An order with no tests still shows its status, creation time and instructions. With
             // `returnedAt` reset, the return line is gone.
             d.latestOrder->tests.clear();
             d.latestOrder->returnedAt.reset();
             d.latestOrder->billSaved = false;
         },
         card,
         {title, u"Latest test referral"_s, u"टेस्ट के लिए भेजा गया"_s, u"10/03/2026 09:45 IST"_s,
          u"Fasting sample"_s}},
    });
}

// Two rules meet in this table. A clinic and a lab show the payment card, while a politician and
// an office don't, although the answer holds a payment in each case. A state of `not_applicable`
// removes its card, whereas `unavailable` keeps the card in place.
TEST_F(CustomerBookingDetailsScreenTest, TheCardsFollowTheBusinessAndTheRecordsStates)
{
    struct Case
    {
        const char *name;
        QString category;
        QString prescription;
        QString tests;
        // The exact order from top to bottom, the closing note included.
        QStringList cards;
    };
    const QString visit = u"bookingDetailsVisitCard"_s;
    const QString payment = u"bookingDetailsPaymentCard"_s;
    const QString prescription = u"bookingDetailsPrescriptionCard"_s;
    const QString tests = u"bookingDetailsTestsCard"_s;
    // The closing note follows whatever cards there are.
    const QString note = u"bookingDetailsNote"_s;
    const Case cases[] = {
        {"Clinic", u"Clinic"_s, u"saved"_s, u"none"_s, {visit, payment, prescription, tests, note}},
        {"Politician", u"Politician"_s, u"not_applicable"_s, u"not_applicable"_s, {visit, note}},
        {"OfficeWithRecords",
         u"Office"_s,
         u"not_saved"_s,
         u"unavailable"_s,
         {visit, prescription, tests, note}},
        {"LabWithoutPrescription",
         u"Pathology"_s,
         u"not_applicable"_s,
         u"available"_s,
         {visit, payment, tests, note}},
        {"ClinicWithoutTests",
         u"Clinic"_s,
         u"unavailable"_s,
         u"not_applicable"_s,
         {visit, payment, prescription, note}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CustomerBookingDetails answer = details(booking());
        // The payment from `details()` is left as it is, so the category alone accounts for the
        // payment card coming or going.
        answer.category = c.category;
        answer.prescriptionState = c.prescription;
        answer.testsState = c.tests;
        openWith(answer);
        // Comparing the whole list also catches a card that should not be there.
        EXPECT_EQ(cardNames(), c.cards);
        EXPECT_FALSE(shown(u"bookingDetailsMessageCard"_s));
        window.reset();
        drainEvents();
    }
}

TEST_F(CustomerBookingDetailsScreenTest, ThePaymentCardShowsTheAccountsLinesAndTheNote)
{
    CustomerBookingDetails answer = details(booking());
    // 20'000 paise is Rs. 200, and both fields differ from the defaults of `details()`.
    answer.payment.amountPaise = 20'000;
    answer.payment.canCollect = false;
    openWith(answer);
    const QStringList lines = answer.payment.lines();
    // The expected text is built from these lines, so an empty list would let the comparison pass
    // without checking a single amount.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(cardTexts(u"bookingDetailsPaymentCard"_s),
              QStringList {u"Payment summary"_s} + lines
                  + QStringList {u"क्लिनिक में दर्ज भुगतान का विवरण। किसी सुधार के लिए काउंटर से संपर्क "
                                 u"करें।"_s});
    test::keepScreenshot(window.get(), u"booking_details_loaded"_s);
}

// A `QLabel` left on its default format guesses whether its text is rich text, and would then
// render tags from the answer instead of showing them.
TEST_F(CustomerBookingDetailsScreenTest, TextsOfTheAnswerShowAsPlainText)
{
    CustomerBookingDetails answer = details(booking());
    answer.businessName = u"<b>Asha</b> & Co"_s;
    answer.patientName = u"<i>Ravi</i>"_s;
    answer.prescriptionState = u"saved"_s;
    answer.medicines = {u"<a href=\"x\">Tab</a>"_s};
    openWith(answer);
    // Searches the whole page, so a label added later that shows text of the answer is covered
    // too, as long as the text holds a `<`.
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        if (label->text().contains(u'<')) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // Proves that a label with tags really exists; without it the loop could find nothing to check
    // and still pass. It also shows that the ampersand is displayed unchanged.
    EXPECT_TRUE(cardTexts(u"bookingDetailsVisitCard"_s).contains(u"<b>Asha</b> & Co"_s));
}

TEST_F(CustomerBookingDetailsScreenTest, RefreshClearsTheDetailsAndWaitsForTheNewAnswer)
{
    openWith(details(booking()));
    ASSERT_EQ(pageState(), PageStates::State::page);
    // The button outlives the change of page state, so this one pointer serves for the checks
    // before, during and after the load.
    auto *refresh = find<QPushButton>(u"bookingDetailsRefresh"_s);
    EXPECT_EQ(refresh->toolTip(), u"Refresh booking details"_s);
    ASSERT_TRUE(refresh->isEnabled());

    click(u"bookingDetailsRefresh"_s);
    // One load from opening the page and one from the click.
    EXPECT_EQ(loads->asked.size(), 2);
    EXPECT_TRUE(screen->loading());
    // The old details are gone while the new load is still waiting, so outdated data can't be
    // taken for the result of the refresh.
    EXPECT_FALSE(screen->details());
    EXPECT_EQ(pageState(), PageStates::State::loading);
    EXPECT_TRUE(shown(u"bookingDetailsProgress"_s));
    EXPECT_FALSE(refresh->isEnabled());
    // A second tap while it waits asks nothing more.
    refresh->click();
    drainEvents();
    // The click above goes to the disabled button directly, since the `click` helper would fail on
    // it.
    EXPECT_EQ(loads->asked.size(), 2);

    // A changed status tells the new answer apart from the first one, which showed "Waiting".
    CustomerBookingDetails fresher = details(booking());
    fresher.status = u"completed"_s;
    answerLoad(fresher);
    EXPECT_EQ(pageState(), PageStates::State::page);
    EXPECT_TRUE(cardTexts(u"bookingDetailsVisitCard"_s).contains(u"Completed"_s));
    EXPECT_TRUE(refresh->isEnabled());

    // A refresh that fails leaves nothing of the old details behind.
    click(u"bookingDetailsRefresh"_s);
    failLoad(refusal(u"unavailable"_s));
    // The message card stands alone: neither the earlier cards nor the closing note remain.
    EXPECT_EQ(cardNames(), QStringList {u"bookingDetailsMessageCard"_s});
}

TEST_F(CustomerBookingDetailsScreenTest, FailuresShowDetailsUnavailableWithoutTheirOwnText)
{
    struct Case
    {
        const char *name;
        // A function, so the exception is created when its case runs.
        std::function<std::exception_ptr()> failure;
    };
    // Different exception types, with and without a server code, all lead to the same card. None
    // of them carries the code that asks for a phone proof.
    const Case cases[] = {
        {"ServerRefusal", [] { return refusal(u"not-found"_s); }},
        {"Transport",
         [] { return std::make_exception_ptr(SecureApiException(u"Could not connect."_s)); }},
        {"Reader",
         [] { return std::make_exception_ptr(FormatError(u"Invalid booking details."_s)); }},
        {"SessionCheck",
         [] {
             return std::make_exception_ptr(
                 StateError(u"Your sign-in session changed. Please sign in again."_s));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(booking());
        failLoad(c.failure());
        EXPECT_FALSE(screen->needsPhoneVerification());
        // The page shows its own fixed message, so the text of the exception stays hidden. The
        // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
        EXPECT_EQ(cardTexts(u"bookingDetailsMessageCard"_s),
                  (QStringList {u"Details unavailable"_s, Screen::failureMessage}));
        EXPECT_TRUE(shown(u"bookingDetailsRetry"_s));
        EXPECT_EQ(find<QPushButton>(u"bookingDetailsRetry"_s)->text(), u"Retry details"_s);
        EXPECT_FALSE(shown(u"bookingDetailsVerify"_s));
        EXPECT_FALSE(shown(u"bookingDetailsNote"_s));

        // Retry asks again and shows what comes.
        click(u"bookingDetailsRetry"_s);
        EXPECT_EQ(pageState(), PageStates::State::loading);
        // The retry has added a new gate, and `answerLoad` completes that one; the failed gate
        // before it is already used up.
        answerLoad(details(booking()));
        EXPECT_FALSE(shown(u"bookingDetailsMessageCard"_s));
        EXPECT_TRUE(shown(u"bookingDetailsVisitCard"_s));
        window.reset();
        drainEvents();
    }
}

TEST_F(CustomerBookingDetailsScreenTest, AnAnswerAboutAnotherBookingIsNeverShown)
{
    struct Case
    {
        const char *name;
        CustomerBookingReceipt about;
    };
    // Each entry differs from the requested booking in one part: the token, the day or the
    // account. Together they show that a match on two of the three is not enough.
    const Case cases[] = {
        {"AnotherToken", booking(8)},
        {"AnotherDay", receipt(kDay.addDays(1), 7)},
        {"AnotherAccount", booking(7, kOtherCustomerUid)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(booking());
        CustomerBookingDetails other = details(c.about);
        // A recognisable name, so that a page showing the wrong answer is easy to spot when the
        // case fails.
        other.patientName = u"Someone Else"_s;
        answerLoad(other);
        EXPECT_FALSE(screen->details());
        EXPECT_EQ(cardNames(), QStringList {u"bookingDetailsMessageCard"_s});
        // `value(0)` gives an empty string for an empty list, so a missing card fails the
        // comparison instead of stopping the program.
        EXPECT_EQ(cardTexts(u"bookingDetailsMessageCard"_s).value(0), u"Details unavailable"_s);
        EXPECT_FALSE(shown(u"bookingDetailsVisitCard"_s));
        window.reset();
        drainEvents();
    }
}

TEST_F(CustomerBookingDetailsScreenTest, AProvenPhoneLoadsTheDetailsWithoutAnotherTap)
{
    openScreen(booking());
    // This code turns the failure into a request for a phone proof, with a verify button in place
    // of the retry button.
    failLoad(refusal(u"phone-verification-required"_s));
    EXPECT_TRUE(screen->needsPhoneVerification());
    EXPECT_EQ(cardTexts(u"bookingDetailsMessageCard"_s),
              (QStringList {u"Confirm your booking"_s, Screen::verifyMessage}));
    EXPECT_EQ(find<QPushButton>(u"bookingDetailsVerify"_s)->text(), u"मोबाइल OTP से पुष्टि करें"_s);
    EXPECT_FALSE(shown(u"bookingDetailsRetry"_s));
    test::keepScreenshot(window.get(), u"booking_details_confirm"_s);

    click(u"bookingDetailsVerify"_s);
    ASSERT_EQ(proofs->asked.size(), 1);
    EXPECT_EQ(proofs->asked[0], booking());
    // The page passes itself as the parent, so a real dialog would belong to it.
    EXPECT_EQ(proofs->parents[0], screen);
    EXPECT_TRUE(screen->verifying());
    EXPECT_FALSE(find<QPushButton>(u"bookingDetailsVerify"_s)->isEnabled());
    // Refresh is blocked while the proof runs, so no load can be started beside it.
    EXPECT_FALSE(find<QPushButton>(u"bookingDetailsRefresh"_s)->isEnabled());

    proofs->held[0].complete(booking());
    // No button is pressed between the proof and this check: the second load has to come from the
    // proof itself.
    ASSERT_TRUE(waitUntil([&] { return loads->asked.size() == 2; }));
    EXPECT_EQ(pageState(), PageStates::State::loading);
    answerLoad(details(booking()));
    EXPECT_FALSE(screen->verifying());
    EXPECT_TRUE(shown(u"bookingDetailsVisitCard"_s));
    EXPECT_FALSE(shown(u"bookingDetailsMessageCard"_s));
    EXPECT_TRUE(find<QPushButton>(u"bookingDetailsRefresh"_s)->isEnabled());
}

TEST_F(CustomerBookingDetailsScreenTest, AProofThatGivesNoReceiptOfThisBookingLeavesTheCard)
{
    struct Case
    {
        const char *name;
        std::optional<CustomerBookingReceipt> proven;
    };
    // A closed dialog gives no receipt; the other two give a receipt that differs in the token or
    // in the account. The page must treat them alike.
    const Case cases[] = {
        {"DialogClosed", std::nullopt},
        {"AnotherBooking", booking(9)},
        {"AnotherAccount", booking(7, kOtherCustomerUid)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(booking());
        failLoad(refusal(u"phone-verification-required"_s));
        click(u"bookingDetailsVerify"_s);
        ASSERT_EQ(proofs->held.size(), 1);
        // An empty optional ends the gate without a value, which `proveScripted` passes on as a
        // closed dialog.
        proofs->held[0].complete(c.proven);
        ASSERT_TRUE(waitUntil([&] { return !screen->verifying(); }));
        drainEvents();
        // Still the one load from opening the page, so the proof was not accepted.
        EXPECT_EQ(loads->asked.size(), 1);
        EXPECT_EQ(cardTexts(u"bookingDetailsMessageCard"_s).value(0), u"Confirm your booking"_s);
        // Both buttons work again, so the customer can repeat the proof or refresh.
        EXPECT_TRUE(find<QPushButton>(u"bookingDetailsVerify"_s)->isEnabled());
        EXPECT_TRUE(find<QPushButton>(u"bookingDetailsRefresh"_s)->isEnabled());
        window.reset();
        drainEvents();
        // New lists for the next case, whose checks expect exactly one proof and one load. The old
        // page is already destroyed at this point.
        loads = std::make_shared<ScriptedLoads>();
        proofs = std::make_shared<ScriptedProofs>();
    }
}

TEST_F(CustomerBookingDetailsScreenTest, TheLoadGivesUpAfterFortyFiveSeconds)
{
    openScreen(booking());
    // 44.9 s on the manual clock, just short of the limit, and no real time is spent waiting.
    clock.advance(44'900ms);
    // Nothing is expected to change here, so there is no condition to wait for; pending work is
    // simply given the chance to run.
    settle();
    EXPECT_TRUE(screen->loading());
    EXPECT_EQ(pageState(), PageStates::State::loading);

    // The total is now exactly 45.0 s, so the limit takes effect at 45 s and not after it.
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    drainEvents();
    EXPECT_EQ(cardTexts(u"bookingDetailsMessageCard"_s).value(0), u"Details unavailable"_s);
    test::keepScreenshot(window.get(), u"booking_details_unavailable"_s);

    // The answer that comes after the limit is dropped.
    loads->held[0].complete(details(booking()));
    settle();
    // The load had already failed for the page, so its late value must not replace the message.
    EXPECT_FALSE(screen->details());
    EXPECT_FALSE(shown(u"bookingDetailsVisitCard"_s));
}

TEST_F(CustomerBookingDetailsScreenTest, AnotherAccountOrASignOutEndsThePageForGood)
{
    struct Case
    {
        const char *name;
        // Empty means signed out; otherwise the uid of the account that takes over.
        std::optional<QString> next;
        bool verifying;
    };
    const Case cases[] = {
        {"SignOutWhileLoading", std::nullopt, false},
        {"AnotherAccountWhileLoading", kOtherCustomerUid, false},
        {"SignOutWhileProving", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the owner in place before the page opens, whatever the case before left behind.
        auth.setCurrentUser(kCustomerUid);
        drainEvents();
        openScreen(booking());
        // The page reaches the proof by way of a failed load, so in this case the load is over and
        // the proof is what is still waiting.
        if (c.verifying) {
            failLoad(refusal(u"phone-verification-required"_s));
            click(u"bookingDetailsVerify"_s);
        }
        auth.setCurrentUser(c.next);
        ASSERT_TRUE(waitUntil([&] { return screen->sessionEnded(); }));
        EXPECT_EQ(pageState(), PageStates::State::message);
        // The session text takes the place of the cards, and the refresh button is disabled, so
        // the page offers no way to load again.
        EXPECT_EQ(find<PageStates>()->messageText(), Screen::sessionText);
        EXPECT_FALSE(find<QPushButton>(u"bookingDetailsRefresh"_s)->isEnabled());

        // What the load or the proof gives later is dropped, even once the owner is back.
        auth.setCurrentUser(kCustomerUid);
        drainEvents();
        // Whichever step was waiting now ends with a matching result. It would be accepted in a
        // live session, so it is the ended session that makes the page drop it.
        if (c.verifying)
            proofs->held.last().complete(booking());
        else
            loads->held.last().complete(details(booking()));
        settle();
        EXPECT_FALSE(screen->details());
        EXPECT_EQ(pageState(), PageStates::State::message);
        // No load was started by the owner's return or by the proof that came late.
        EXPECT_EQ(loads->asked.size(), 1);
        window.reset();
        drainEvents();
        loads = std::make_shared<ScriptedLoads>();
        proofs = std::make_shared<ScriptedProofs>();
    }
}

TEST_F(CustomerBookingDetailsScreenTest, AnotherReceiptLoadsAnewAndDropsTheOlderAnswer)
{
    openScreen(booking());
    // An equal receipt, though a different object: the page compares the booking and keeps the
    // load already under way.
    screen->setReceipt(booking());
    drainEvents();
    // The same booking again asks nothing.
    EXPECT_EQ(loads->asked.size(), 1);

    // A different token starts a second load while the first is still waiting, so two gates are
    // now open.
    screen->setReceipt(booking(8));
    drainEvents();
    ASSERT_EQ(loads->asked.size(), 2);
    EXPECT_EQ(loads->asked[1], booking(8));
    // The older load answers first. Its details fit the booking the page was opened with but not
    // the current one, so they are dropped and the page goes on loading.
    loads->held[0].complete(details(booking()));
    settle();
    EXPECT_TRUE(screen->loading());
    // Completes the newest gate, the one for token 8.
    answerLoad(details(booking(8)));
    EXPECT_EQ(screen->details()->receipt, booking(8));
    EXPECT_TRUE(cardTexts(u"bookingDetailsVisitCard"_s).contains(u"Token #8"_s));
}

} // namespace
} // namespace parvelo::customer_booking_details_screen_test
