// A clinic's owner who registered in the program sets up the day as a new owner would: the fee
// and free days in the profile, the opening hours, the photo; then the day's queue and a
// walk-in follow them. The program's own wiring over the real local back end.
#include "backend/admin/admin_tool.h"
#include "models/accounts/user_schema.h"
#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "support/drivers/registration_form_driver.h"
#include "support/drivers/typing.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/photo_files.h"
#include "support/fixtures/program_fixture.h"
#include "ui/business/home/business_home_header.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/business/profile/timing_screen.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/widgets/snack_bar.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::owner_profile_flow_test {
namespace {

using namespace test;

const QString kOwnerEmail = u"meera@example.in"_s;

// Each pair holds a fragment to search for and the full option label containing it, such as "uttar
// p" for Uttar Pradesh. The fragments are in Latin and Hindi script, so both halves of the
// bilingual labels are used.
const RegistrationEntries kClinic {
    {u"cli"_s, u"Clinic"_s},
    u"Dr. Meera Sharma"_s,
    u"MBBS"_s,
    u"Meera Clinic"_s,
    {u"uttar p"_s, u"उत्तर प्रदेश (Uttar Pradesh)"_s},
    {u"सीता"_s, u"सीतापुर (Sitapur)"_s},
    {u"bis"_s, u"बिसवां (Biswan)"_s},
    u"Station Road, Biswan"_s,
};

// Registration comes first in this fixture, because the other steps start from the queue home it
// leads to. Changes are made through the widgets and then read back from the server, so a check
// does not rest on what the page merely displays.
class OwnerProfileFlowTest : public ProgramFixture
{
protected:
    bool onQueueHome() const { return home() && home()->pageState() == u"queueHome"_s; }

    QDialog *shownDialog(const QString &name) const
    {
        // A hidden dialog counts as absent, so the same call serves to wait for a dialog to open
        // and to wait for it to close.
        QDialog *dialog = window->findChild<QDialog *>(name);
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    QString snackBarText() const
    {
        // Empty when no bar is visible, so polling for a message can begin before the bar appears.
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    /// The owner registers the clinic on the program's registration page and lands on the
    /// queue home.
    void registerInTheProgram()
    {
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        signIn(kOwnerEmail);
        BusinessRegistrationScreen *screen = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The screen is looked up again on each poll and reset to null in any other page
                // state, so a pointer from an earlier state is not kept.
                screen = home() && home()->pageState() == u"registration"_s
                    ? home()->findChild<BusinessRegistrationScreen *>()
                    : nullptr;
                return screen && screen->isVisible();
            },
            std::chrono::seconds(20)));
        // The test clock is set by hand and the wait above can take up to 20 seconds, so it is
        // brought up to the real time again before the form is filled and sent.
        clock.setNow(SystemClock().now());
        // A fatal assertion inside a helper only returns from that helper. This wrapper makes the
        // caller stop as well.
        ASSERT_NO_FATAL_FAILURE(fillRegistration(screen, kClinic));
        screen->findChild<QPushButton *>(u"completeRegistrationButton"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return onQueueHome(); }, std::chrono::seconds(20)))
            << "shown: " << shownName().toStdString();
    }

    /// Sets a time card through its picker dialog.
    void setTime(QWidget *screen, const QString &card, int hour, int minute)
    {
        screen->findChild<QAbstractButton *>(card)->click();
        QDialog *picker = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (picker = shownDialog(u"timePickerDialog"_s)); }));
        // The hours are on the 24-hour scale: 21 and 0 for the closing time are later stored as
        // "21:00".
        picker->findChild<QSpinBox *>(u"timePickerHours"_s)->setValue(hour);
        picker->findChild<QSpinBox *>(u"timePickerMinutes"_s)->setValue(minute);
        picker->findChild<QPushButton *>(u"timePickerOk"_s)->click();
        // All the time cards use a dialog of the same name, so the next call could pick up this
        // one if it were still visible.
        ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"timePickerDialog"_s); }));
    }

    DocumentSnapshot serverDocument(const QString &path) const
    {
        // Reading from the server bypasses the client's cache, so a write that has not arrived
        // there is not mistaken for a saved one.
        return runTask(cloud->firestore()->doc(path).get(Source::Server));
    }
};

TEST_F(OwnerProfileFlowTest, ANewClinicSetsItsFeeHoursAndPhotoAndTheDayFollowsThem)
{
    // The account is created without a business, which is why signing in leads to the registration
    // page.
    const QString uid = admin().createAccount(kOwnerEmail, password, u"+919800000011"_s).uid;
    ASSERT_NO_FATAL_FAILURE(registerInTheProgram());
    // Registration leaves the free days unset, so the 7 found later can only come from the profile
    // form.
    EXPECT_FALSE(serverDocument(UserSchema::path(uid))[u"followUpDays"].isNumber());

    // The profile: a new proof of identity, then the fee and the free days.
    home()->findChild<QPushButton *>(u"businessHomeProfileButton"_s)->click();
    QDialog *verify = nullptr;
    // The profile opens only after the owner's password has been entered again, so this dialog
    // comes between the button and the settings.
    ASSERT_TRUE(waitUntil([&] { return (verify = shownDialog(u"reauthenticationDialog"_s)); }));
    typeText(verify->findChild<QLineEdit *>(u"currentPasswordField"_s), password);
    QTest::keyClick(verify->findChild<QLineEdit *>(u"currentPasswordField"_s), Qt::Key_Return);
    QDialog *profile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (profile = shownDialog(u"profileSettingsDialog"_s)); },
                          std::chrono::seconds(20)));
    auto *fee = profile->findChild<QLineEdit *>(u"profileSettings_consultationFee"_s);
    auto *days = profile->findChild<QLineEdit *>(u"profileSettings_followUpDays"_s);
    // Typing replaces a selection. Without it, the new digits would be added to whatever the field
    // already holds.
    fee->selectAll();
    typeText(fee, u"300"_s);
    days->selectAll();
    typeText(days, u"7"_s);
    profile->findChild<QPushButton *>(u"profileSettingsSave"_s)->click();
    // The success message marks the end of the save, and reading the server before it could return
    // the old values.
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"Profile updated successfully!"_s; },
                          std::chrono::seconds(20)));
    const DocumentSnapshot saved = serverDocument(UserSchema::path(uid));
    // The fee and days were typed as text but must be stored as numbers.
    EXPECT_EQ(saved[u"consultationFee"], Value(300));
    EXPECT_EQ(saved[u"followUpDays"], Value(7));
    // The directory keeps the clinic's name in lower case: "Meera Clinic" becomes "meera clinic".
    EXPECT_EQ(saved[u"directoryClinicName"], Value(u"meera clinic"_s));

    // The opening hours: a break from one to two, closing at nine, Sunday off.
    QAbstractButton *timingTile = nullptr;
    // The tile is found by its caption, so renaming the caption breaks this step at the assertion
    // below.
    for (QAbstractButton *tile : home()->findChild<DashboardMenuGrid *>()->tiles()) {
        if (tile->text() == u"Timing"_s)
            timingTile = tile;
    }
    ASSERT_TRUE(timingTile);
    timingTile->click();
    TimingScreen *timing = nullptr;
    // The page can be shown before its save button is, so the wait covers both before any time
    // card is clicked.
    ASSERT_TRUE(waitUntil([&] {
        timing = qobject_cast<TimingScreen *>(shownPage());
        return timing && timing->findChild<QWidget *>(u"save-timings"_s)
            && timing->findChild<QWidget *>(u"save-timings"_s)->isVisible();
    }));
    ASSERT_NO_FATAL_FAILURE(setTime(timing, u"close-time"_s, 21, 0));
    ASSERT_NO_FATAL_FAILURE(setTime(timing, u"break-start"_s, 13, 0));
    ASSERT_NO_FATAL_FAILURE(setTime(timing, u"break-end"_s, 14, 0));
    auto *offDay = timing->findChild<QComboBox *>(u"off-day"_s);
    // The whole bilingual label is needed, because findText matches the full text by default and
    // gives -1 otherwise. The same label is what gets stored as the off day.
    offDay->setCurrentIndex(offDay->findText(u"रविवार (Sunday)"_s));
    timing->findChild<QPushButton *>(u"save-timings"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"समय की सेटिंग्स सेव हो गई हैं।"_s; }));
    // Kept as a whole value, because the day's queue is later compared with it. The page's break
    // times are stored under the lunch names.
    const Value storedTimings = serverDocument(UserSchema::path(uid))[u"timings"];
    EXPECT_EQ(storedTimings[u"closeTime"], Value(u"21:00"_s));
    EXPECT_EQ(storedTimings[u"lunchStart"], Value(u"13:00"_s));
    EXPECT_EQ(storedTimings[u"lunchEnd"], Value(u"14:00"_s));
    EXPECT_EQ(storedTimings[u"offDay"], Value(u"रविवार (Sunday)"_s));
    timing->findChild<QAbstractButton *>(u"timingBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return onQueueHome(); }));

    // The photo, picked from the computer's files, shows in the header.
    QFile photo(folder.filePath(u"clinic.jpg"_s));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(encodedImage(cameraPixels(640, 480), "jpg"));
    // Closing flushes the image to disk before the program opens it by path.
    photo.close();
    // The picker's answer has to be in place before the click that asks for it.
    imagePicker.picked = photo.fileName();
    home()->findChild<QPushButton *>(u"businessHomePhoto"_s)->click();
    // The home is looked up on each poll and may be null in between. The limit is longer here
    // because the picture has to be processed and stored first.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *header = home() ? home()->findChild<BusinessHomeHeader *>() : nullptr;
            return header && header->showsPhoto();
        },
        std::chrono::seconds(30)));

    // The day's queue copies the hours, and a walk-in is billed the new fee.
    ASSERT_NO_FATAL_FAILURE(startTodaysQueue());
    const QDate today = businessDate(clock.now());
    const QString queueId = QueueSchema::queueId(uid, today);
    EXPECT_EQ(serverDocument(QueueSchema::path(queueId))[u"timings"], storedTimings);

    // The patient is written straight to the cloud so that the token below can refer to an
    // existing record with the id P-1.
    runTask(cloud->firestore()
                ->doc(u"patients_history/"_s + uid + u"/patients/P-1"_s)
                .set(Value(patientRecord(uid, u"P-1"_s))));
    QueueService queue(*cloud->firestore(), SecureApi::callFunction());
    // The token is issued through the service instead of the walk-in page. The number it returns
    // is needed to find the token's document.
    const qint64 number = runTask(queue.issueToken(today, std::nullopt, newBookingRequestId(), uid,
                                                   patientTokenData(u"P-1"_s)));
    // The bill is read from the stored token, so the 300 typed into the profile is followed all
    // the way into a patient's billing.
    const BillingSnapshot bill
        = BillingSnapshot::fromMap(serverDocument(TokenSchema::path(queueId, number))[u"billing"]);
    EXPECT_EQ(bill.consultationFee(), Value(300));
}

} // namespace
} // namespace parvelo::owner_profile_flow_test
