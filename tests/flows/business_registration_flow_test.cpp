/*
 * Takes a new business owner's account from sign-in through the registration page and checks both
 * the window and the documents the server then holds. Accounts are made with the admin tool, the
 * shared helpers open the page, and the form is filled from a set of entries before the completing
 * button is pressed. Three outcomes are covered: acceptance, a refusal that a verified email turns
 * into success on retry, and a refusal inside the program before a request is sent. The test clock
 * has to be brought up to the computer's time around the sign-in, because the auth server stamps
 * with real time.
 */
#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "support/drivers/registration_form_driver.h"
#include "support/drivers/typing.h"
#include "support/fixtures/program_fixture.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/business/home/business_home.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/widgets/forms/picker_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::business_registration_flow_test {
namespace {

using namespace test;

// In the pairs, the second text is the row that gets picked, and for the place it is stored word
// for word, Hindi and English together. The other tests copy this set and change what their
// business needs.
const RegistrationEntries clinicEntries {
    {u"cli"_s, u"Clinic"_s},
    u"Dr. Meera Sharma"_s,
    u"MBBS, MD"_s,
    u"Meera Clinic"_s,
    {u"uttar p"_s, u"उत्तर प्रदेश (Uttar Pradesh)"_s},
    {u"सीता"_s, u"सीतापुर (Sitapur)"_s},
    {u"bis"_s, u"बिसवां (Biswan)"_s},
    u"Station Road, Biswan"_s,
};

class BusinessRegistrationFlowTest : public ProgramFixture
{
protected:
    /// Signs in a new account on the business side: the login page prepares it as an owner
    /// whose registration is pending, and the dashboard shows the registration page.
    BusinessRegistrationScreen *signInToRegistration(const QString &email)
    {
        signIn(email);
        // A fatal failure inside signIn() ends that function and not this one, so it has to be
        // asked for here. The null result then stops the test at its own ASSERT_TRUE(screen).
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        return waitForRegistration();
    }

    /// Opens the program on this computer and signs `email` in to its registration page.
    QPointer<BusinessRegistrationScreen> openRegistration(const QString &email)
    {
        // The program starts on the computer's time too; the second setNow() below makes up for
        // the real time that opening and signing in took.
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        const QPointer<BusinessRegistrationScreen> screen = signInToRegistration(email);
        // The auth server stamps the sign-in with the computer's time: the program's clock reads
        // that time after it, so the sign-in is a recent one.
        clock.setNow(SystemClock().now());
        // Returned as a QPointer because the dashboard deletes the page after a successful
        // registration; the pointer then reads as null instead of dangling.
        return screen;
    }

    static void pressComplete(BusinessRegistrationScreen *screen)
    {
        auto *button = screen->findChild<QPushButton *>(u"completeRegistrationButton"_s);
        // click() on a disabled button does nothing, so without this check a form that is not
        // ready would show up later as a long wait that times out.
        ASSERT_TRUE(button && button->isEnabled());
        EXPECT_EQ(button->text(), u"Complete Registration"_s);
        button->click();
    }

    /// The document as the server holds it now.
    DocumentSnapshot serverDocument(const QString &path) const
    {
        return runTask(cloud->firestore()->doc(path).get(Source::Server));
    }
};

TEST_F(BusinessRegistrationFlowTest, ANewOwnerRegistersAndStartsTodaysQueueInTheChosenPlace)
{
    const QString email = u"meera@example.in"_s;
    // This account has a mobile number from the start; the other two tests pass std::nullopt, and
    // their refusals depend on that.
    const QString uid = admin().createAccount(email, password, u"+919800000011"_s).uid;
    const QPointer<BusinessRegistrationScreen> screen = openRegistration(email);
    ASSERT_TRUE(screen);
    EXPECT_EQ(serverDocument(u"users/"_s + uid)[u"status"], Value(u"pending_registration"_s));

    ASSERT_NO_FATAL_FAILURE(fillRegistration(screen, clinicEntries));
    ASSERT_NO_FATAL_FAILURE(pressComplete(screen));
    // The registration page has no way out of its own: the dashboard replaces it once the
    // back end's change reaches the business session.
    bool askedToVerify = false;
    // The wait also ends when the program asks the owner to sign in again, so that outcome is
    // reported at once and not after the full 20 seconds.
    ASSERT_TRUE(waitUntil(
        [&] {
            askedToVerify = window->findChild<ReauthenticationDialog *>() != nullptr;
            auto *home = qobject_cast<BusinessHome *>(shownPage());
            return askedToVerify || (home && home->pageState() == u"queueHome"_s);
        },
        std::chrono::seconds(20)))
        << "shown: " << shownName().toStdString()
        << (screen ? ", error: " + screen->errorText().toStdString() : std::string());
    ASSERT_FALSE(askedToVerify) << "the sign-in was recent";
    // The page may be deleted a little after the dashboard has changed, hence a wait and not a
    // plain check.
    EXPECT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_EQ(served(u"registerBusiness"_s), 1);

    const DocumentSnapshot profile = serverDocument(u"users/"_s + uid);
    // The two directory fields are expected in lower case, so "Meera Clinic" is stored there as
    // "meera clinic", while businessName keeps its capitals.
    const struct
    {
        const char16_t *field;
        QString value;
    } stored[] = {
        {u"role", u"owner"_s},
        {u"status", u"active"_s},
        {u"category", u"Clinic"_s},
        {u"name", clinicEntries.name},
        {u"doctorDegree", clinicEntries.degree},
        {u"businessName", clinicEntries.businessName},
        {u"state", clinicEntries.state.row},
        {u"district", clinicEntries.district.row},
        {u"tehsil", clinicEntries.tehsil.row},
        {u"address", clinicEntries.address},
        {u"directoryClinicName", u"meera clinic"_s},
        {u"directoryDoctorName", u"dr. meera sharma"_s},
    };
    // EXPECT lets the loop go on after a mismatch, and the trace names the field that differs.
    for (const auto &field : stored) {
        SCOPED_TRACE(QString::fromUtf16(field.field).toStdString());
        EXPECT_EQ(profile[field.field], Value(field.value));
    }
    const DocumentSnapshot clinicRecord = serverDocument(u"pharmacy_businesses/"_s + uid);
    ASSERT_TRUE(clinicRecord.exists());
    EXPECT_EQ(clinicRecord[u"businessName"], Value(clinicEntries.businessName));

    ASSERT_NO_FATAL_FAILURE(startTodaysQueue());
    // The queue's id is the owner's uid, an underscore and the date key of the business day, taken
    // from the program's clock so that it matches the day the queue was started on.
    const DocumentSnapshot queue = serverDocument(u"daily_queues/"_s + uid + u"_"_s
                                                  + queueDateKey(businessDate(clock.now())));
    ASSERT_TRUE(queue.exists());
    EXPECT_EQ(queue[u"state"], Value(clinicEntries.state.row));
    EXPECT_EQ(queue[u"district"], Value(clinicEntries.district.row));
    EXPECT_EQ(queue[u"tehsil"], Value(clinicEntries.tehsil.row));
    EXPECT_EQ(queue[u"businessName"], Value(clinicEntries.businessName));
    EXPECT_EQ(queue[u"category"], Value(u"Clinic"_s));
}

TEST_F(BusinessRegistrationFlowTest, AnEmailVerifiedWhileThePageIsOpenCountsOnTheRetry)
{
    const QString email = u"ravi@example.in"_s;
    const QString uid = admin().createAccount(email, password, std::nullopt).uid;
    const QPointer<BusinessRegistrationScreen> screen = openRegistration(email);
    ASSERT_TRUE(screen);

    RegistrationEntries salon = clinicEntries;
    salon.category = {u"sal"_s, u"Salon"_s};
    salon.degree.clear();
    salon.businessName = u"Ravi Hair Studio"_s;
    ASSERT_NO_FATAL_FAILURE(fillRegistration(screen, salon));
    ASSERT_NO_FATAL_FAILURE(pressComplete(screen));
    // isSaving() is also false before a save begins, so the error text is needed to tell that the
    // attempt has ended.
    ASSERT_TRUE(waitUntil([&] { return !screen->isSaving() && !screen->errorText().isEmpty(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(screen->errorText(),
              u"Registration could not be confirmed. Your entries are kept. Check your "
              u"connection and retry safely."_s);
    // The refused attempt is counted as well, which is why the retry below has to bring the count
    // to 2.
    EXPECT_EQ(served(u"registerBusiness"_s), 1);

    // The owner follows the verification mail's link while the page stays open.
    runTask(cloud->auth()->sendEmailVerification());
    AdminTool tool = admin();
    const std::vector<OutboxMail> mails = tool.mails();
    ASSERT_FALSE(mails.empty());
    // Getting this owner's address back shows that the last mail in the outbox was the one for
    // this account.
    EXPECT_EQ(tool.verifyEmail(AdminTool::linkOf(mails.back())), email);

    clock.setNow(SystemClock().now());
    // The form is not filled again: the name and address checked at the end come from the entries
    // kept since the first attempt.
    ASSERT_NO_FATAL_FAILURE(pressComplete(screen));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *home = qobject_cast<BusinessHome *>(shownPage());
            return home && home->pageState() == u"queueHome"_s;
        },
        std::chrono::seconds(20)))
        << "shown: " << shownName().toStdString()
        << (screen ? ", error: " + screen->errorText().toStdString() : std::string());
    EXPECT_EQ(served(u"registerBusiness"_s), 2);
    const DocumentSnapshot profile = serverDocument(u"users/"_s + uid);
    EXPECT_EQ(profile[u"status"], Value(u"active"_s));
    EXPECT_EQ(profile[u"businessName"], Value(salon.businessName));
    EXPECT_EQ(profile[u"address"], Value(salon.address));
}

TEST_F(BusinessRegistrationFlowTest, APathologyOwnerWithoutAMobileIsStoppedBeforeAnythingIsSent)
{
    const QString email = u"lab@example.in"_s;
    const QString uid = admin().createAccount(email, password, std::nullopt).uid;
    const QPointer<BusinessRegistrationScreen> screen = openRegistration(email);
    ASSERT_TRUE(screen);

    RegistrationEntries lab = clinicEntries;
    lab.category = {u"path"_s, u"Pathology"_s};
    lab.businessName = u"Meera Path Lab"_s;
    ASSERT_NO_FATAL_FAILURE(fillRegistration(screen, lab));
    // Requests still running from opening and filling the page must end first, or they would be
    // taken for something the button sent.
    settleRequests();
    const Value before = serverDocument(u"users/"_s + uid).data();
    const qsizetype sentBefore = sent->size();

    ASSERT_NO_FATAL_FAILURE(pressComplete(screen));
    ASSERT_TRUE(waitUntil([&] { return !screen->isSaving() && !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(),
              u"Add and verify your mobile number in Login & security to connect this business "
              u"with clinics."_s);
    EXPECT_TRUE(screen->findChild<QLabel *>(u"registrationError"_s)->isVisible());
    settleRequests();
    // mid() leaves out what was sent earlier: with 3 entries before the click, it lists those from
    // index 3 on, and none are expected.
    EXPECT_EQ(sent->mid(sentBefore), QStringList()) << "no secure action left the program";
    EXPECT_EQ(served(u"registerBusiness"_s), 0);
    EXPECT_EQ(serverDocument(u"users/"_s + uid).data(), before);
    EXPECT_FALSE(serverDocument(u"pharmacy_businesses/"_s + uid).exists());
    // The owner stays on the form with the entries kept.
    EXPECT_EQ(shownName(), u"businessHome"_s);
    // The dashboard is also the host of the registration page, so its name alone does not show
    // that the form is still filled in; the chosen tehsil does.
    EXPECT_EQ(screen->selectedTehsil(), lab.tehsil.row);
}

} // namespace
} // namespace parvelo::business_registration_flow_test
