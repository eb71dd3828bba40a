/*
 * Drives a booking dialog through its named child widgets, against a scripted booking callback and
 * a clock the tests set by hand. The fixture's open() builds and shows the dialog, fill() enters a
 * form and submit() clicks the button; the callback then records the date and fields it receives
 * and answers, throws or waits as scripted. The script has to be set before submit(), because the
 * callback reads it while it runs. The callback is a coroutine, so tests that expect a request
 * wait for the record or the closed dialog before they check it.
 */
#include "ui/customer/customer_booking_dialog.h"

#include "models/business/business_clock.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/drivers/typing.h"
#include "support/fakes/manual_clock.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_demographics_fields.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace parvelo::customer_booking_dialog_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString kDateChanged
    = u"The business date has changed. Close this dialog and choose your booking date again."_s;
const QString kTimedOut
    = u"The request timed out. Refresh to check the result before trying again."_s;

/// The booking callback, scripted: it records each request and answers, fails or waits.
struct ScriptedBooking
{
    struct Request
    {
        QDate date;
        ValueMap fields;
    };

    std::vector<Request> requests;
    qint64 tokenNumber = 7;
    // Null means success. A failure stays in force for later requests until a test sets it back to
    // null.
    std::exception_ptr failure;
    bool hold = false;
    // A test may complete this and TearDown() completes it again, so a second completion has to be
    // harmless.
    Completion<bool> released;

    CustomerBookingDialog::Book book()
    {
        // The lambda captures the script by pointer, so the script must outlive any dialog that
        // may still call it.
        return [this](QDate date, ValueMap fields) { return answer(this, date, fields); };
    }

    // Static, with the script passed as a parameter: parameters are kept in the coroutine frame,
    // while captures of a coroutine lambda would live in the lambda object and could be gone after
    // the wait.
    static QCoro::Task<qint64> answer(ScriptedBooking *self, QDate date, ValueMap fields)
    {
        // Recorded before the wait and before any failure, so a test can see a request that is
        // still held and can count the ones that failed.
        self->requests.push_back({date, fields});
        if (self->hold) {
            // The coroutine awaits its own copy; completing the member wakes it.
            auto waiting = self->released;
            co_await waiting;
        }
        // Read only after the wait, so a held request fails or succeeds by what the script says
        // when it is released.
        if (self->failure)
            std::rethrow_exception(self->failure);
        const qint64 tokenNumber = self->tokenNumber;
        co_return tokenNumber;
    }
};

class CustomerBookingDialogTest : public testing::Test
{
public:
    void TearDown() override
    {
        // Releases a held request first and lets it run to its end while the script and the dialog
        // both still exist. Deleting the dialog before this could leave the coroutine suspended.
        booking.released.complete(true);
        settle();
        // The pointer is null if the dialog is already gone, and deleting null does nothing.
        delete dialog.data();
        flushDeferredDeletes();
    }

    // Replaces the pointer without deleting an earlier dialog, so a test that opens twice deletes
    // the first one itself. The business name carries markup on purpose, for the plain text check.
    CustomerBookingDialog *open(const QString &category = u"Clinic"_s,
                                const QString &phone = u"9812345678"_s)
    {
        dialog = new CustomerBookingDialog(booking.book(), clock, u"Asha <b>Clinic</b>"_s, phone,
                                           category);
        dialog->show();
        // QApplication::focusWidget() reports a widget of the active window only, so the focus
        // checks depend on this.
        QApplication::setActiveWindow(dialog);
        settle();
        return dialog;
    }

    // Returns null when the dialog is gone or when no child has both this name and this type.
    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        return dialog ? dialog->findChild<Widget *>(name) : nullptr;
    }

    QLineEdit *input(const QString &name) const { return part<QLineEdit>(name); }
    PatientDemographicsFields *demographics() const
    {
        return part<PatientDemographicsFields>(u"customerBookingDemographics"_s);
    }
    // Null for the categories that do not ask for an age.
    PatientAgeField *age() const { return part<PatientAgeField>(u"customerBookingAge"_s); }

    QString shownText(const QString &name) const
    {
        auto *label = part<QLabel>(name);
        // Visibility is judged relative to the dialog, so a hidden error label reads as empty text
        // whatever it still holds.
        return label && label->isVisibleTo(dialog) ? label->text() : QString();
    }

    void fill(const QString &ageText = u"34"_s)
    {
        // The spaces around the name and the address are deliberate: the recorded request must
        // hold both without them.
        input(u"customerBookingName"_s)->setText(u"  Ravi Kumar "_s);
        input(u"customerBookingPhone"_s)->setText(u"9876543210"_s);
        demographics()->setGender(u"Male"_s);
        demographics()->setAddress(u" 4 Station Road "_s);
        if (age())
            age()->setText(ageText);
    }

    // QPushButton::click() does nothing on a disabled button, which the test of a held request
    // relies on.
    void submit() { part<QPushButton>(u"customerBookingSubmit"_s)->click(); }

    bool closedWithResult() const
    {
        // A dialog that has been deleted counts as closed. One that still exists must be both
        // hidden and holding a result, so being merely hidden is not enough.
        return !dialog || (!dialog->isVisible() && dialog->result().has_value());
    }

    // Ten hours into the business day of 12 March 2026, so today is the 12th and tomorrow the 13th
    // unless a test moves the clock.
    ManualClock clock {businessDayStart(QDate(2026, 3, 12)) + std::chrono::hours(10)};
    ScriptedBooking booking;
    QPointer<CustomerBookingDialog> dialog;
};

TEST_F(CustomerBookingDialogTest, TheCategoryDecidesWordingAgeAndWhatIsSent)
{
    // The table includes a lower-case category and a null one; both must give the clinical form.
    const struct
    {
        QString category;
        bool clinical;
    } cases[] = {
        {u"Clinic"_s, true},     {u"hospital"_s, true}, {u"Pathology"_s, true},
        {u"Sonography"_s, true}, {QString(), true},     {u"Salon"_s, false},
        {u"Office"_s, false},    {u"Other"_s, false},   {u"Politician"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        // Each round counts from zero, so waiting for one request cannot be satisfied by the round
        // before.
        booking.requests.clear();
        delete dialog.data();
        open(c.category);
        EXPECT_EQ(dialog->clinical(), c.clinical);
        EXPECT_EQ(age() != nullptr, c.clinical);
        EXPECT_EQ(demographics()->visitorWording(), !c.clinical);
        const QString nameLabel
            = c.clinical ? u"Patient / Your Name *"_s : u"Visitor / Your Name *"_s;
        bool labelled = false;
        // The heading is looked up by its text among all labels, since it is enough that one of
        // them carries the wording.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            labelled = labelled || label->text() == nameLabel;
        EXPECT_TRUE(labelled);
        EXPECT_EQ(shownText(u"customerBookingNote"_s).startsWith(u"The clinic must accept"_s),
                  c.clinical);

        fill();
        submit();
        ASSERT_TRUE(waitUntil([&] { return booking.requests.size() == 1; }));
        const ValueMap &fields = booking.requests.front().fields;
        EXPECT_EQ(fields[u"customerName"], Value(u"Ravi Kumar"_s));
        EXPECT_EQ(fields[u"customerPhone"], Value(u"9876543210"_s));
        EXPECT_EQ(fields[u"gender"], Value(u"Male"_s));
        EXPECT_EQ(fields[u"address"], Value(u"4 Station Road"_s));
        // Without an age field the key must be missing altogether, not sent with an empty value.
        EXPECT_EQ(fields.contains(u"age"), c.clinical);
        if (c.clinical) {
            EXPECT_EQ(fields[u"age"], Value(u"34"_s));
        }
        ASSERT_TRUE(waitUntil([&] { return closedWithResult(); }));
    }
}

TEST_F(CustomerBookingDialogTest, AnAgeTypedInDevanagariIsSentInAsciiDigits)
{
    open(u"Pathology"_s);
    // Leaves the age empty, so the two digits typed next are the whole value and must arrive as
    // 42.
    fill(QString());
    age()->input()->setFocus();
    test::typeText(age()->input(), u"४२"_s);
    submit();
    ASSERT_TRUE(waitUntil([&] { return booking.requests.size() == 1; }));
    EXPECT_EQ(booking.requests.front().fields[u"age"], Value(u"42"_s));
}

TEST_F(CustomerBookingDialogTest, OpensWithTheNameFocusedAndTheAccountsNumber)
{
    open(u"Clinic"_s, u"9812345678"_s);
    EXPECT_EQ(QApplication::focusWidget(), input(u"customerBookingName"_s));
    EXPECT_EQ(input(u"customerBookingPhone"_s)->text(), u"9812345678"_s);
    EXPECT_EQ(input(u"customerBookingPhone"_s)->maxLength(), 10);
    // The business's own name is text, never markup.
    EXPECT_EQ(part<QLabel>(u"customerBookingBusiness"_s)->textFormat(), Qt::PlainText);

    // Enter moves on rather than booking.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(input(u"customerBookingName"_s), &enter);
    EXPECT_EQ(QApplication::focusWidget(), input(u"customerBookingPhone"_s));
    EXPECT_TRUE(booking.requests.empty());
}

TEST_F(CustomerBookingDialogTest, AnIncompleteFormShowsEachFieldsMessageAndSendsNothing)
{
    // Opens without an account number, so that the phone field fails along with the others.
    open(u"Clinic"_s, QString());
    submit();
    settle();
    EXPECT_EQ(shownText(u"customerBookingNameError"_s), u"Enter your name."_s);
    EXPECT_EQ(shownText(u"customerBookingPhoneError"_s),
              u"Enter a valid 10-digit mobile number."_s);
    EXPECT_EQ(demographics()->genderErrorText(), u"Choose the patient gender."_s);
    EXPECT_EQ(demographics()->addressErrorText(), u"Enter the patient address."_s);
    EXPECT_EQ(age()->errorText(), u"Enter the patient age."_s);
    // With several fields wrong, the focus goes to the first of them.
    EXPECT_EQ(QApplication::focusWidget(), input(u"customerBookingName"_s));

    const struct
    {
        QString phone;
        // The second number has ten characters but only five digits, so it passes on length and
        // must fail on content.
        bool valid;
    } phones[] = {{u"98765"_s, false}, {u"98765abcde"_s, false}, {u"9876543210"_s, true}};
    for (const auto &c : phones) {
        SCOPED_TRACE(c.phone.toStdString());
        // An age of 131 is one above the limit, so the form stays invalid and sends nothing even
        // in the round where the phone number is right.
        fill(u"131"_s);
        input(u"customerBookingPhone"_s)->setText(c.phone);
        submit();
        settle();
        EXPECT_EQ(shownText(u"customerBookingPhoneError"_s).isEmpty(), c.valid);
        EXPECT_EQ(age()->errorText(), u"Patient age must be a whole number from 0 to 130."_s);
    }
    EXPECT_TRUE(booking.requests.empty());
}

TEST_F(CustomerBookingDialogTest, ADialogThatOutlivedItsBusinessDayRefusesAndSendsNothing)
{
    // One minute before the 13th begins, so the dialog opens on the 12th. The later jump of two
    // minutes puts the submit on the next business day.
    clock.setNow(businessDayStart(QDate(2026, 3, 13)) - std::chrono::minutes(1));
    open();
    fill();
    clock.setNow(businessDayStart(QDate(2026, 3, 13)) + std::chrono::minutes(1));
    submit();
    settle();
    EXPECT_EQ(shownText(u"customerBookingError"_s), kDateChanged);
    EXPECT_TRUE(booking.requests.empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->busy());
}

TEST_F(CustomerBookingDialogTest, TomorrowBooksTheNextBusinessDay)
{
    open();
    EXPECT_EQ(part<QPushButton>(u"customerBookingToday"_s)->text(), u"Today\n2026-03-12"_s);
    EXPECT_EQ(part<QPushButton>(u"customerBookingTomorrow"_s)->text(), u"Tomorrow\n2026-03-13"_s);
    fill();
    part<QPushButton>(u"customerBookingTomorrow"_s)->click();
    EXPECT_TRUE(dialog->tomorrow());
    booking.tokenNumber = 3;
    submit();
    ASSERT_TRUE(waitUntil([&] { return closedWithResult(); }));
    ASSERT_EQ(booking.requests.size(), 1u);
    EXPECT_EQ(booking.requests.front().date, QDate(2026, 3, 13));
    // The result joins the token number from the callback with the date that was chosen, not with
    // today's date.
    EXPECT_EQ(dialog->result(), (CustomerBookingResult {3, QDate(2026, 3, 13)}));
}

TEST_F(CustomerBookingDialogTest, AFailedRequestStaysOpenWithItsReasonAndRepeatsUnchanged)
{
    open();
    fill();
    booking.failure = std::make_exception_ptr(SecureApiException(kTimedOut));
    submit();
    // The dialog is also not busy before the request starts, so the count is needed to know that
    // the request was made and has failed.
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy() && booking.requests.size() == 1; }));
    settle();
    EXPECT_EQ(shownText(u"customerBookingError"_s), kTimedOut);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(part<QPushButton>(u"customerBookingSubmit"_s)->isEnabled());

    booking.failure = nullptr;
    submit();
    ASSERT_TRUE(waitUntil([&] { return closedWithResult(); }));
    ASSERT_EQ(booking.requests.size(), 2u);
    // The form is not touched between the two submits, so the retry must send the same fields and
    // date.
    EXPECT_EQ(booking.requests[0].fields, booking.requests[1].fields);
    EXPECT_EQ(booking.requests[0].date, booking.requests[1].date);
}

TEST_F(CustomerBookingDialogTest, EachKindOfFailureHasItsText)
{
    // Used for errors whose own text is not meant for the customer, such as the format error about
    // a receipt below.
    const QString fallback = u"Unable to book your token. Please try again."_s;
    const struct
    {
        const char *name;
        // An exception_ptr lets one table hold unrelated exception types and pass them on without
        // throwing here.
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {"secure action", std::make_exception_ptr(SecureApiException(kTimedOut)), kTimedOut},
        {"secure action with a code",
         std::make_exception_ptr(
             SecureApiException(u"Booking is closed."_s, u"failed-precondition"_s)),
         u"Booking is closed."_s},
        {"state",
         std::make_exception_ptr(
             StateError(u"Your sign-in session changed. Please sign in again."_s)),
         u"Your sign-in session changed. Please sign in again."_s},
        {"argument", std::make_exception_ptr(ArgumentError(u"Enter the patient address."_s)),
         u"Enter the patient address."_s},
        {"argument without text", std::make_exception_ptr(ArgumentError(QString())),
         u"Please check your booking details."_s},
        {"store refused", std::make_exception_ptr(StoreException(u"permission-denied"_s, u"x"_s)),
         u"Booking is not available for this business. Please contact the staff."_s},
        {"store unreachable", std::make_exception_ptr(StoreException(u"unavailable"_s, u"x"_s)),
         u"Unable to connect. Check your internet connection and try again."_s},
        {"store other", std::make_exception_ptr(StoreException(u"internal"_s, u"x"_s)), fallback},
        {"format", std::make_exception_ptr(FormatError(u"Invalid server booking receipt."_s)),
         fallback},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomerBookingDialog::errorText(c.error), c.text);
    }
}

TEST_F(CustomerBookingDialogTest, WhileTheRequestIsOutNothingChangesAndNothingCloses)
{
    open();
    fill();
    booking.hold = true;
    submit();
    ASSERT_TRUE(waitUntil([&] { return booking.requests.size() == 1; }));
    ASSERT_TRUE(dialog->busy());

    for (const char *name :
         {"customerBookingCancel", "customerBookingToday", "customerBookingTomorrow",
          "customerBookingName", "customerBookingPhone", "customerBookingSubmit"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(part(QString::fromLatin1(name))->isEnabled());
    }
    EXPECT_FALSE(demographics()->isEnabled());
    EXPECT_FALSE(age()->isEnabled());

    // These try each way out in turn: the disabled buttons, Escape, closing the window and a
    // direct reject(). None may change the date or hide the dialog.
    part<QPushButton>(u"customerBookingTomorrow"_s)->click();
    part<QPushButton>(u"customerBookingCancel"_s)->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    dialog->close();
    dialog->reject();
    settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->tomorrow());
    submit();
    settle();
    EXPECT_EQ(booking.requests.size(), 1u);

    booking.released.complete(true);
    ASSERT_TRUE(waitUntil([&] { return closedWithResult(); }));
    // The date is still the 12th, so the click on Tomorrow during the wait left no trace in the
    // result.
    EXPECT_EQ(dialog->result(), (CustomerBookingResult {7, QDate(2026, 3, 12)}));
}

} // namespace
} // namespace parvelo::customer_booking_dialog_test
