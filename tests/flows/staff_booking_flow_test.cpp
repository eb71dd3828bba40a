/*
 * Books tokens through the staff booking form and compares what the screen shows with the
 * documents the back end wrote. A test seeds an owner, signs in as staff or owner, opens a token
 * page from the dashboard, fills in a patient and generates; the receipt dialog then gives the
 * token number and, for those allowed, takes the payment and prints. Queue ids are built from the
 * real clock, because the back end dates tokens by it, while the program runs on the fixture's
 * clock, which tests move forward to pass the autofill's pause. Lost replies and restarts are
 * covered by swapping the HTTP client and by reopening the program on the same secure storage.
 */
#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/queue_selection.h"
#include "support/drivers/patient_intake_driver.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fakes/recording_print_service.h"
#include "support/fixtures/program_fixture.h"
#include "support/pdf_tools.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/patient/patient_booking_autofill.h"
#include "ui/booking/patient/patient_identity_picker.h"
#include "ui/booking/staff_booking_form.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/printing/system_print_service.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>

#include <array>

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::staff_booking_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
const QString staffPhone = u"+919800000002"_s;

/// The staff booking form over the program's own wiring and the real local back end.
class StaffBookingFlowTest : public ProgramFixture
{
protected:
    /// The owner's account and registered business of `category`; the owner's uid.
    QString seedOwner(const QString &category, const QString &feeRupees)
    {
        // The account has to exist before the business is seeded for its e-mail.
        admin().createAccount(ownerEmail, password, std::nullopt);
        AdminTool::BusinessSeed seed;
        seed.email = ownerEmail;
        seed.category = category;
        seed.name = u"Dr. Asha"_s;
        seed.businessName = u"Asha Care"_s;
        seed.feeRupees = feeRupees;
        return admin().seedBusiness(seed);
    }

    /// An owner's registered business of `category` and a staff account whose grant lets it
    /// run the queue; the staff member signs in and waits for the queue home.
    QString openAsStaff(const QString &category, const QString &feeRupees = u"300"_s)
    {
        const QString ownerUid = seedOwner(category, feeRupees);
        admin().createAccount(staffEmail, password, staffPhone);
        // Queue control is granted but payments are not, so the receipt of a staff booking shows
        // no payment form until a test widens the grant.
        admin().grantStaff(ownerEmail, staffPhone, true, false);
        // The back end dates tokens by this computer's clock; the program's clock agrees.
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        signIn(staffEmail);
        // The home appears before its queue is ready, so the state is awaited too. EXPECT is used
        // because this function returns a value, which rules out gtest's fatal assertions.
        EXPECT_TRUE(waitUntil(
            [&] {
                auto *home = qobject_cast<BusinessHome *>(shownPage());
                return home && home->pageState() == u"queueHome"_s;
            },
            std::chrono::seconds(20)));
        return ownerUid;
    }

    /// Puts a network between the program and its back end that can lose a reply after the
    /// request has arrived. A restarted program has to be given it again.
    void interruptActions()
    {
        // configure() is handed a plain pointer, so the client lives in a member for as long as
        // the program may send. A second call, after a restart, replaces the client and also
        // passes the auth object of the newly opened cloud.
        network = std::make_unique<InterruptingHttpClient>();
        SecureApi::configure({cloud->cloud().hostUrl(), cloud->auth(), network.get()});
    }

    /// Signs in as `email` on a freshly opened program and waits for the queue home.
    void signInToQueueHome(const QString &email)
    {
        signIn(email);
        EXPECT_TRUE(waitUntil(
            [&] {
                auto *home = qobject_cast<BusinessHome *>(shownPage());
                return home && home->pageState() == u"queueHome"_s;
            },
            std::chrono::seconds(20)))
            << shownName().toStdString() << " "
            << (qobject_cast<BusinessHome *>(shownPage())
                    ? qobject_cast<BusinessHome *>(shownPage())->pageState().toStdString()
                    : std::string());
    }

    /// Opens the walk-in form from the menu and waits until it takes input.
    StaffBookingForm *openWalkIn() { return openTokenPage<WalkInScreen>(u"Walk-in Entry"_s); }

    /// Opens the token page of a menu tile and waits until its form takes input.
    template<typename Page>
    StaffBookingForm *openTokenPage(const QString &tileText)
    {
        // Tiles exist on the business home only. From another page the result is null, which
        // callers check before they type.
        auto *home = qobject_cast<BusinessHome *>(shownPage());
        if (!home)
            return nullptr;
        for (QAbstractButton *tile : home->findChild<DashboardMenuGrid *>()->tiles()) {
            if (tile->text() == tileText)
                tile->click();
        }
        StaffBookingForm *form = nullptr;
        // Ready means that the expected page is shown, its form has reached "ready" and its draft
        // controller has finished loading. Without the last part a test could type, or conclude
        // that no draft exists, before the stored draft had been looked up.
        const bool ready = waitUntil([&] {
            auto *page = qobject_cast<Page *>(shownPage());
            form = page ? page->form() : nullptr;
            return form && form->pageState() == u"ready"_s && form->draftController()
                && !form->draftController()->loading();
        });
        EXPECT_TRUE(ready);
        // After a timeout `form` may point to a form that is not ready, so null is returned
        // instead.
        return ready ? form : nullptr;
    }

    // Null when the form has no line edit of that name.
    static QLineEdit *input(StaffBookingForm *form, const QString &name)
    {
        return form->findChild<QLineEdit *>(name);
    }

    /// Types the mobile number and lets the autofill's pause pass.
    void typePhone(StaffBookingForm *form, const QString &phone)
    {
        // The number is typed first, since the pause is measured from the typing. Moving the
        // fixture's clock on by lookupDelay makes the lookup due without any real waiting.
        typeText(input(form, u"staffBookingPhone"_s), phone);
        clock.advance(PatientBookingAutofill::lookupDelay);
    }

    // A patient to type in. Name and phone have no preset; the restart test relies on the presets
    // 52 and Female when it checks the restored form.
    struct NewPatient
    {
        QString name;
        QString phone;
        QString age = u"52"_s;
        QString gender = u"Female"_s;
        QString address = u"Mill Road"_s;
    };

    /// Types a patient the register does not know yet, once the form has said so.
    void fillNewPatient(StaffBookingForm *form, const NewPatient &patient)
    {
        typeText(input(form, u"staffBookingName"_s), patient.name);
        typePhone(form, patient.phone);
        // The lookup's answer is awaited before the remaining fields are typed, so it cannot
        // arrive in the middle of them. A number that is already saved gives another status and
        // fails here.
        ASSERT_TRUE(waitUntil([&] {
            return autofillStatus(form) == u"New patient. Details will be saved with the token."_s;
        }));
        typeText(input(form, u"patient-age"_s), patient.age);
        chooseGender(form, patient.gender);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), patient.address);
    }

    // Types one test and adds it to the bill. The price is typed as text, such as "50.5", and is
    // expected in the token as a number.
    void addTest(StaffBookingForm *form, const QString &name, const QString &price)
    {
        typeText(input(form, u"staffBookingTestName"_s), name);
        typeText(input(form, u"staffBookingTestPrice"_s), price);
        form->findChild<QPushButton *>(u"staffBookingAddTest"_s)->click();
    }

    /// Leaves the form by its back arrow and waits for the home.
    void goBack(StaffBookingForm *form)
    {
        form->findChild<QAbstractButton *>(u"staffBookingBack"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return qobject_cast<BusinessHome *>(shownPage()); }));
    }

    // False both for a missing and for a hidden widget. isVisibleTo() asks about visibility within
    // the form, so it does not matter whether the window itself is on screen.
    static bool shows(StaffBookingForm *form, const QString &name)
    {
        auto *widget = form->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(form);
    }

    /// Presses the main button while the network loses the reply, and waits for the form to
    /// say that the outcome is unknown.
    void generateAndLoseTheReply(StaffBookingForm *form)
    {
        // The counter runs through the whole test, so the check compares it with its value before
        // the click.
        const int before = served(u"issueCounterToken"_s);
        // Set before the click, because the request that follows is the one whose reply is to be
        // lost.
        network->next = InterruptingHttpClient::Next::LoseReply;
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        EXPECT_TRUE(waitUntil([&] {
            return shows(form, u"staffBookingPendingNotice"_s) && !snackBarText().isEmpty();
        }));
        // One more run on the server shows that the request did arrive: the token exists although
        // the form reports an unknown outcome.
        EXPECT_EQ(served(u"issueCounterToken"_s), before + 1);
    }

    // Counts the tokens in today's queue. The day is taken from the real clock, as the back end
    // does it, and the answer comes from the server, so it includes a token that the program has
    // not heard of.
    qsizetype tokenCount(const QString &businessId) const
    {
        const QString queueId = QueueSchema::queueId(businessId, businessDate(SystemClock().now()));
        return runTask(cloud->firestore()
                           ->collection(TokenSchema::collectionPath(queueId))
                           .get(Source::Server))
            .docs()
            .size();
    }

    // Empty when there is no message or when it is no longer visible.
    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    /// Presses the main button, closes the receipt dialog of the issued token and waits until
    /// the page has closed after it.
    bool generate(StaffBookingForm *form, qint64 tokenNumber)
    {
        // tokenNumber is the number the receipt is expected to show, not a number that is sent.
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        return closeReceipt(tokenNumber);
    }

    // Waits for the receipt, compares its number, closes it and waits for the home. If no receipt
    // opens, the failure message carries the shown page and the snack bar's text, which is where
    // the form's own complaint would be.
    bool closeReceipt(qint64 tokenNumber)
    {
        StaffBookingReceiptDialog *receipt = nullptr;
        const bool opened = waitUntil(
            [&] {
                receipt = window->findChild<StaffBookingReceiptDialog *>();
                return receipt && receipt->isVisible();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(opened) << "shown: " << shownName().toStdString()
                            << " message: " << snackBarText().toStdString();
        // EXPECT does not stop the function, so it returns before using a receipt that never
        // appeared.
        if (!opened)
            return false;
        // For the first token the label has to read "टोकन 1".
        EXPECT_EQ(receipt->findChild<QLabel *>(u"receiptTokenNumber"_s)->text(),
                  u"टोकन "_s + QString::number(tokenNumber));
        receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
        // Closing the receipt has to close the booking page under it as well, so the next booking
        // starts from the home.
        const bool closed
            = waitUntil([&] { return qobject_cast<BusinessHome *>(shownPage()) != nullptr; },
                        std::chrono::seconds(20));
        EXPECT_TRUE(closed) << "shown: " << shownName().toStdString();
        return closed;
    }

    // Reads a token of today's queue from the server. A token booked for another day has to be
    // read through that day's queue id.
    ValueMap token(const QString &businessId, qint64 number) const
    {
        const QString queueId = QueueSchema::queueId(businessId, businessDate(SystemClock().now()));
        return runTask(
                   cloud->firestore()->doc(TokenSchema::path(queueId, number)).get(Source::Server))
            .data()
            .map();
    }

    // The patient records of one business, read from the server, so that the record count cannot
    // come from a stale cache.
    QList<Value> patients(const QString &businessId) const
    {
        QList<Value> records;
        const QuerySnapshot snapshot
            = runTask(cloud->firestore()
                          ->collection(u"patients_history/"_s + businessId + u"/patients"_s)
                          .get(Source::Server));
        for (const DocumentSnapshot &document : snapshot.docs())
            records.append(document.data());
        return records;
    }

    /// The system's printing with the test queue, recording what each job was given; none
    /// (and a failure) outside scripts/with_test_services.sh.
    std::unique_ptr<RecordingPrintService> testPrinter()
    {
        const QString queue = qEnvironmentVariable("PARVELO_TEST_PRINTER");
        const QString output = qEnvironmentVariable("PARVELO_TEST_PRINTER_OUTPUT");
        // scripts/test.sh runs the flows under with_test_services.sh: a missing queue fails.
        EXPECT_FALSE(queue.isEmpty() || output.isEmpty()) << "run under with_test_services.sh";
        // The expectation above only records the failure; without a queue or an output folder
        // there is nothing to print to, so callers get null.
        if (queue.isEmpty() || output.isEmpty())
            return nullptr;
        // The recorder wraps this service by reference. The service is a fixture member, so it
        // outlives the recorder, which belongs to the test body.
        systemPrinting = std::make_unique<SystemPrintService>();
        return std::make_unique<RecordingPrintService>(*systemPrinting);
    }

    /// The owner's registered business of `category`; the owner signs in and waits for the
    /// queue home.
    QString openAsOwner(const QString &category, const QString &feeRupees)
    {
        const QString ownerUid = seedOwner(category, feeRupees);
        // Set before the program opens, for the same reason as in openAsStaff().
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        signInToQueueHome(ownerEmail);
        return ownerUid;
    }

    /// Books a new walk-in patient through the form and waits for the token's receipt dialog.
    StaffBookingReceiptDialog *issueWalkIn(const QString &name, const QString &phone)
    {
        // Unlike generate(), this leaves the receipt dialog open, because its callers go on to
        // work in it.
        StaffBookingForm *form = openWalkIn();
        if (!form)
            return nullptr;
        fillNewPatient(form, {name, phone, u"34"_s, u"Male"_s, u"Mandi Road"_s});
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        StaffBookingReceiptDialog *receipt = nullptr;
        const bool opened = waitUntil(
            [&] {
                receipt = window->findChild<StaffBookingReceiptDialog *>();
                return receipt && receipt->isVisible();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(opened) << "message: " << snackBarText().toStdString();
        return opened ? receipt : nullptr;
    }

    static QString receiptText(StaffBookingReceiptDialog *receipt, const QString &name)
    {
        return receipt->findChild<QLabel *>(name)->text();
    }

    /// The counter's part after the token is issued: tick the fee, Cash, and one entry in the
    /// ledger; then the one slip, through the print dialog to the test queue, carrying the
    /// token and the verified payment.
    void takeTheFeeInCashAndPrint(StaffBookingReceiptDialog *receipt, const QString &ownerUid,
                                  qint64 tokenNumber, const RecordingPrintService &printing)
    {
        // The payment form is not there from the start, so both its existence and its visibility
        // are awaited.
        ASSERT_TRUE(
            waitUntil([&] { return receipt->paymentForm() && receipt->paymentForm()->isVisible(); },
                      std::chrono::seconds(20)));
        EXPECT_EQ(receiptText(receipt, u"receiptPaymentNote"_s),
                  u"भुगतान लेकर दर्ज करें, फिर यही एक रसीद मरीज को दें।"_s);
        keepScreenshot(receipt, u"receipt_dialog_before_payment"_s);

        PaymentEntryDialog *fee = receipt->paymentForm();
        // The tick comes before the method. No further button is pressed: choosing Cash is what
        // records the payment.
        fee->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
        fee->findChild<QPushButton *>(u"paymentCashChip"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return receipt->inlineReceipt().has_value(); },
                              std::chrono::seconds(20)));
        // The amount comes from the fee the business was seeded with, so callers must seed "150".
        EXPECT_EQ(receiptText(receipt, u"receiptPaymentLines"_s),
                  u"CONSULTATION FEE: Rs. 150.00 RECEIVED\nMETHOD: CASH"_s);
        keepScreenshot(receipt, u"receipt_dialog_after_payment"_s);
        // This is a total for the whole test, so it holds only if no payment was recorded before
        // this helper ran.
        EXPECT_EQ(served(u"recordPayment"_s), 1);

        // One entry, written by the back end, and the token that agrees with it.
        const QString entries = u"payment_ledgers/"_s + ownerUid + u"/entries"_s;
        const QuerySnapshot written
            = runTask(cloud->firestore()->collection(entries).get(Source::Server));
        // Fatal, because the next line takes the first document of the result.
        ASSERT_EQ(written.size(), 1);
        const Value entry = written.docs().front().data();
        // Rs. 150.00 times 100 paise is 15000.
        EXPECT_EQ(entry[u"amountPaise"], Value(15000));
        EXPECT_EQ(entry[u"method"], Value(u"cash"_s));
        EXPECT_EQ(token(ownerUid, tokenNumber)[u"paymentStatus"], Value(u"paid"_s));

        const QString output = qEnvironmentVariable("PARVELO_TEST_PRINTER_OUTPUT");
        const QString jobName = u"Token_"_s + QString::number(tokenNumber);
        const QString landed = output + u'/' + jobName + u".pdf"_s;
        // A file of the same name from an earlier run would satisfy the wait below before this job
        // had printed anything.
        QFile::remove(landed);
        // The slip is later found as the newest job, so the number of jobs before the click is
        // kept for comparison.
        const std::size_t jobsBefore = printing.jobs().size();
        receipt->findChild<QPushButton *>(u"receiptPrintThermal"_s)->click();
        QPrintDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The print dialog is a window of its own and is looked for among the
                // application's top-level widgets, not under the receipt.
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    // The assignment keeps the dialog that ends the wait; one that exists but is
                    // not yet visible does not count.
                    if ((dialog = qobject_cast<QPrintDialog *>(widget)) && dialog->isVisible())
                        return true;
                }
                return false;
            },
            std::chrono::seconds(30)));
        // The test chooses no printer in the dialog, so the test queue must already be selected.
        EXPECT_EQ(dialog->printer()->printerName(), qEnvironmentVariable("PARVELO_TEST_PRINTER"));
        dialog->accept();
        // The program's part ends first and the queue writes its file on its own schedule, so the
        // two are awaited one after the other.
        ASSERT_TRUE(waitUntil([&] { return !receipt->printing(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(landed); }, std::chrono::seconds(60)))
            << "no " << jobName.toStdString() << ".pdf in " << output.toStdString() << ": "
            << QDir(output).entryList().join(u' ').toStdString() << "; the dialog said "
            << (SnackBar::current(receipt) ? SnackBar::current(receipt)->text().toStdString() : "");
        // The file can exist before it is complete. A page count of 1 shows both that it can be
        // read and that the slip takes a single page.
        ASSERT_TRUE(waitUntil([&] { return test::pdfInfoField(landed, u"Pages"_s) == u"1"_s; },
                              std::chrono::seconds(60)));

        // The queue keeps the printed page as an image: the slip's text is read from what the
        // program gave that job.
        ASSERT_EQ(printing.jobs().size(), jobsBefore + 1);
        const RecordingPrintService::Job &job = printing.jobs().back();
        EXPECT_EQ(job.name, jobName);
        // The bytes the program handed over are saved to a file, because the text is read from a
        // PDF on disk.
        const QString slip = test::savedFile(test::lookFolder(u"staff_booking_flow_slip"_s),
                                             jobName + u".pdf"_s, job.pdf);
        const QStringList lines = test::pdfTextLines(slip);
        // 58 mm wraps the line after the amount.
        const qsizetype feeLine = lines.indexOf(u"CONSULTATION FEE: Rs. 150.00"_s);
        // indexOf() gives -1 when the line is missing; the check stops here, before the following
        // line is looked up.
        ASSERT_GE(feeLine, 0) << lines.join(u'\n').toStdString();
        // value() gives an empty string past the end, so a missing line fails the comparison and
        // does not crash.
        EXPECT_EQ(lines.value(feeLine + 1), u"RECEIVED"_s);
        EXPECT_TRUE(lines.contains(u"METHOD: CASH"_s)) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(u"TOKEN NO: "_s + QString::number(tokenNumber)))
            << lines.join(u'\n').toStdString();

        // The receipt was kept open for payment and printing; closing it now has to lead back to
        // the home.
        receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
        EXPECT_TRUE(
            waitUntil([&] { return qobject_cast<BusinessHome *>(shownPage()) != nullptr; }));
    }

    // The real print service behind the recorder, held here so that it outlasts the test body.
    std::unique_ptr<SystemPrintService> systemPrinting;
    // The client that SecureApi points to after interruptActions(); null in tests that leave the
    // network alone.
    std::unique_ptr<InterruptingHttpClient> network;

    /// The page as it looks on a common laptop screen, for a person to look at.
    void saveScreen(const QString &name)
    {
        // The layout needs the event loop after a resize, so the window settles before it is
        // grabbed.
        window->resize(1366, 768);
        settle();
        // QPixmap::save() does not create folders.
        QDir().mkpath(QStringLiteral(PARVELO_BINARY_DIR "/screens"));
        window->grab().save(QStringLiteral(PARVELO_BINARY_DIR "/screens/") + name + u".png"_s);
    }
};

// Covers both sides of the patient register: an unknown number creates a record with the token,
// and the same number then fills the form and adds no second record.
TEST_F(StaffBookingFlowTest, ANewNumberMakesOneRecordAndTheSameNumberFillsTheNextToken)
{
    const QString ownerUid = openAsStaff(u"Clinic"_s);
    StaffBookingForm *form = openWalkIn();
    ASSERT_TRUE(form);
    // The counter starts typing at once: the name has the focus.
    EXPECT_EQ(window->focusWidget(), input(form, u"staffBookingName"_s))
        << (window->focusWidget() ? window->focusWidget()->objectName().toStdString() : "none");

    fillNewPatient(
        form, {u"Ravi Kumar"_s, u"9876543210"_s, u"34"_s, u"Male"_s, u"Station Road, Biswan"_s});
    saveScreen(u"staff_booking_filled"_s);
    ASSERT_TRUE(generate(form, 1));

    const QList<Value> records = patients(ownerUid);
    // Fatal, since front() needs an entry.
    ASSERT_EQ(records.size(), 1);
    const Value &record = records.front();
    EXPECT_EQ(record[u"name"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(record[u"age"], Value(u"34"_s));
    EXPECT_EQ(record[u"gender"], Value(u"Male"_s));
    EXPECT_EQ(record[u"address"], Value(u"Station Road, Biswan"_s));
    const ValueMap first = token(ownerUid, 1);
    // The token refers to the patient by id, so the second token can be compared with the same
    // record.
    EXPECT_EQ(first[u"patientId"], record[u"patientId"]);
    EXPECT_EQ(first[u"customerName"], Value(u"Ravi Kumar"_s));

    // The same number again: the saved person fills the form and the token refers to them.
    form = openWalkIn();
    ASSERT_TRUE(form);
    typePhone(form, u"9876543210"_s);
    // The status changes once the lookup has answered; the fields are read only after that.
    ASSERT_TRUE(
        waitUntil([&] { return autofillStatus(form) == u"Saved patient details loaded."_s; }));
    EXPECT_EQ(input(form, u"staffBookingName"_s)->text(), u"Ravi Kumar"_s);
    EXPECT_EQ(input(form, u"patient-age"_s)->text(), u"34"_s);
    EXPECT_EQ(form->findChild<QPlainTextEdit *>(u"patient-address"_s)->toPlainText(),
              u"Station Road, Biswan"_s);
    EXPECT_EQ(form->gender(), u"Male"_s);
    // Nothing but the number was typed this time: the loaded details have to be enough for a
    // booking.
    ASSERT_TRUE(generate(form, 2));

    EXPECT_EQ(patients(ownerUid).size(), 1);
    // The same id as in the first token, so the saved person was reused and not copied.
    EXPECT_EQ(token(ownerUid, 2)[u"patientId"], record[u"patientId"]);
    EXPECT_EQ(served(u"issueCounterToken"_s), 2);
    // An issued booking leaves no draft behind.
    runTask(drafts->whenIdle());
    // The storage may hold other entries, such as the routing mark, so only keys with the draft
    // prefix are refused.
    for (const auto &[key, value] : thisComputer.entries())
        EXPECT_FALSE(key.startsWith(kPrivateDraftKeyPrefix)) << key.toStdString();
}

// Tokens are numbered in booking order, walk-in 1, VIP 2 and emergency 3, while the selection has
// to take 3 and then 2. The numbers therefore run against the expected order, and a selection by
// number alone would fail.
TEST_F(StaffBookingFlowTest, EmergencyThenVipTokensAreCalledBeforeEarlierWalkIns)
{
    const QString ownerUid = openAsStaff(u"Clinic"_s);
    const struct
    {
        const char *tile;
        QString name;
        QString phone;
    } bookings[] = {
        {"Walk-in Entry", u"Ravi Kumar"_s, u"9876543210"_s},
        {"VIP Token", u"Meena Devi"_s, u"9876543211"_s},
        {"Emergency", u"Suresh Pal"_s, u"9876543212"_s},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &booking = bookings[i];
        SCOPED_TRACE(booking.tile);
        const QString tile = QString::fromUtf8(booking.tile);
        // The page type is a template argument and has to be known at compile time, so the index
        // chooses among three separate calls.
        StaffBookingForm *form = i == 0 ? openTokenPage<WalkInScreen>(tile)
            : i == 1                    ? openTokenPage<VipTokenScreen>(tile)
                                        : openTokenPage<EmergencyScreen>(tile);
        ASSERT_TRUE(form);
        fillNewPatient(form,
                       {booking.name, booking.phone, u"40"_s, u"Female"_s, u"Station Road"_s});
        // Walk-in, VIP and emergency tokens share one sequence in the day's queue, so the third
        // booking is token 3.
        ASSERT_TRUE(generate(form, i + 1));
    }
    EXPECT_EQ(token(ownerUid, 2)[u"isVip"], Value(true));
    EXPECT_EQ(token(ownerUid, 3)[u"isEmergency"], Value(true));

    // The queue's own selection, as "call next" makes it: the emergency first, then the VIP.
    const QString queueId = QueueSchema::queueId(ownerUid, businessDate(SystemClock().now()));
    const DocumentReference queue = cloud->firestore()->doc(QueueSchema::path(queueId));
    // The selection only reads; no token changes its status between the two calls.
    const auto first = runTask(nextWaitingCandidate(queue, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), u"3"_s);
    // Token 3 is still waiting, so passing 3 is what makes the selection go past it and on to the
    // VIP token 2.
    const auto second = runTask(nextWaitingCandidate(queue, 3));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id(), u"2"_s);
}

// Three saved people share one number, so the form cannot fill itself and asks when booking. The
// first booking picks a saved person and the second asks for a separate record.
TEST_F(StaffBookingFlowTest, ANumberOfSeveralPeopleAsksWhichOneAndCanMakeASeparatePatient)
{
    const QString ownerUid = openAsStaff(u"Clinic"_s);
    const QString phone = u"9812345678"_s;
    // Stored in an order that differs from the alphabetical one, so that the list's own sorting
    // shows.
    const struct
    {
        QString id;
        QString name;
    } family[] = {{u"p1"_s, u"ravi kumar"_s}, {u"p2"_s, u"Bhola"_s}, {u"p3"_s, u"Asha Devi"_s}};
    for (const auto &person : family) {
        // The records are written straight to the store under fixed ids, which lets the test tell
        // whom a token refers to.
        runTask(cloud->firestore()
                    ->doc(u"patients_history/"_s + ownerUid + u"/patients/"_s + person.id)
                    .set(Value(ValueMap {{u"schemaVersion"_s, 1},
                                         {u"businessId"_s, ownerUid},
                                         {u"patientId"_s, person.id},
                                         {u"name"_s, person.name},
                                         {u"phone"_s, phone},
                                         {u"age"_s, u"34"_s},
                                         {u"gender"_s, u"Male"_s},
                                         {u"address"_s, u"Ward 5"_s}})));
    }
    // Makes one booking up to the picker, lets `choose` decide there and then closes the receipt
    // with the expected number.
    const auto book = [&](const std::function<void(PatientIdentityPicker *)> &choose,
                          qint64 tokenNumber) {
        StaffBookingForm *form = openWalkIn();
        ASSERT_TRUE(form);
        // None of the saved people has this name, so the token's customerName shows whether the
        // typed or the saved person was booked.
        typeText(input(form, u"staffBookingName"_s), u"Sunita"_s);
        typePhone(form, phone);
        ASSERT_TRUE(waitUntil([&] {
            return autofillStatus(form)
                == u"This number has saved patient details. Choose the person when booking."_s;
        }));
        typeText(input(form, u"patient-age"_s), u"30"_s);
        chooseGender(form, u"Female"_s);
        typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Ward 9"_s);
        form->findChild<QPushButton *>(u"staffBookingGenerate"_s)->click();
        PatientIdentityPicker *picker = nullptr;
        // The picker can be visible while it is still loading, when its list is not yet complete.
        ASSERT_TRUE(waitUntil([&] {
            picker = window->findChild<PatientIdentityPicker *>();
            return picker && picker->isVisible() && !picker->isLoading();
        }));
        auto *list = picker->findChild<QListWidget *>(u"patientMatches"_s);
        ASSERT_TRUE(list);
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->text();
        // Written as ravi kumar, Bhola, Asha Devi, and shown sorted by name.
        EXPECT_EQ(names, (QStringList {u"Asha Devi"_s, u"Bhola"_s, u"ravi kumar"_s}));
        choose(picker);
        closeReceipt(tokenNumber);
    };

    // Down twice takes the second person by name; Enter books for them.
    book(
        [](PatientIdentityPicker *picker) {
            auto *list = picker->findChild<QListWidget *>(u"patientMatches"_s);
            // No row is current when the picker opens: the first Down goes to Asha Devi and the
            // second to Bhola, who is p2.
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        },
        1);
    EXPECT_EQ(token(ownerUid, 1)[u"patientId"], Value(u"p2"_s));
    // The saved name takes the place of the typed "Sunita".
    EXPECT_EQ(token(ownerUid, 1)[u"customerName"], Value(u"Bhola"_s));

    book(
        [](PatientIdentityPicker *picker) {
            // The other way out of the picker: the typed details become a new person under the
            // same number.
            picker->findChild<QPushButton *>(u"createSeparatePatient"_s)->click();
        },
        2);
    const ValueMap second = token(ownerUid, 2);
    EXPECT_EQ(second[u"customerName"], Value(u"Sunita"_s));
    const QString newId = second[u"patientId"].text();
    EXPECT_FALSE(newId.isEmpty());
    // The new record must get an id of its own; reusing one would overwrite a member of the
    // family.
    EXPECT_TRUE(newId != u"p1"_s && newId != u"p2"_s && newId != u"p3"_s) << newId.toStdString();
    const QList<Value> records = patients(ownerUid);
    // Three saved people and the separate one make 4, so the first booking, for Bhola, added no
    // record.
    EXPECT_EQ(records.size(), 4);
}

// Each day has its own queue and its own numbering, so a booking for tomorrow gets number 1
// although today's queue already has a token 1.
TEST_F(StaffBookingFlowTest, AWalkInForTomorrowIsNumberedFromOneInTomorrowsQueue)
{
    const QString ownerUid = openAsStaff(u"Clinic"_s);
    const auto book
        = [&](const QString &name, const QString &phone, bool tomorrow, qint64 tokenNumber) {
              StaffBookingForm *form = openWalkIn();
              ASSERT_TRUE(form);
              // The day is chosen before the patient is typed in, so filling the form must not
              // reset it.
              if (tomorrow)
                  form->findChild<QPushButton *>(u"staffBookingTomorrow"_s)->click();
              fillNewPatient(form, {name, phone, u"52"_s, u"Male"_s, u"Mandi Road"_s});
              ASSERT_TRUE(generate(form, tokenNumber));
          };
    book(u"Ravi Kumar"_s, u"9876543210"_s, false, 1);
    // Number 2 here would mean that the booking had gone into today's queue or shared its counter.
    book(u"Gopal Das"_s, u"9876543219"_s, true, 1);

    // The second argument of businessDate() is an offset in days, here 1 for tomorrow; token()
    // reads today's queue and cannot be used.
    const QString tomorrowQueue
        = QueueSchema::queueId(ownerUid, businessDate(SystemClock().now(), 1));
    const ValueMap first
        = runTask(cloud->firestore()->doc(TokenSchema::path(tomorrowQueue, 1)).get(Source::Server))
              .data()
              .map();
    EXPECT_EQ(first[u"customerName"], Value(u"Gopal Das"_s));
    // Today's token 1 still belongs to the first patient, so the second booking did not overwrite
    // it.
    EXPECT_EQ(token(ownerUid, 1)[u"customerName"], Value(u"Ravi Kumar"_s));
}

// A diagnostic business books tests with prices instead of symptoms. The total on the form and the
// list in the token are both checked.
TEST_F(StaffBookingFlowTest, ADiagnosticBusinessAddsTestsAndSendsThemWithTheToken)
{
    const QString ownerUid = openAsStaff(u"Pathology"_s);
    StaffBookingForm *form = openWalkIn();
    ASSERT_TRUE(form);
    // The symptoms field exists in this form too, but has to stay hidden.
    EXPECT_FALSE(form->findChild<QWidget *>(u"staffBookingSymptoms"_s)->isVisibleTo(form));

    typeText(input(form, u"staffBookingName"_s), u"Sita Devi"_s);
    typePhone(form, u"9876500000"_s);
    typeText(input(form, u"patient-age"_s), u"52"_s);
    chooseGender(form, u"Female"_s);
    typeText(form->findChild<QPlainTextEdit *>(u"patient-address"_s), u"Mill Road"_s);
    for (const auto &[name, price] :
         {std::pair {u"CBC (Complete Blood Count)"_s, u"100"_s}, {u"Lipid Profile"_s, u"50.5"_s}}) {
        typeText(input(form, u"staffBookingTestName"_s), name);
        typeText(input(form, u"staffBookingTestPrice"_s), price);
        form->findChild<QPushButton *>(u"staffBookingAddTest"_s)->click();
    }
    // 100 + 50.5 = 150.5, shown with two decimals.
    EXPECT_EQ(form->findChild<QLabel *>(u"staffBookingTestTotal"_s)->text(),
              u"Total Bill: ₹ 150.50"_s);
    // Resized before scrolling: when saveScreen() sets the same size again nothing moves, and the
    // total stays in view for the picture.
    window->resize(1366, 768);
    settle();
    form->findChild<QScrollArea *>()->ensureWidgetVisible(
        form->findChild<QLabel *>(u"staffBookingTestTotal"_s));
    saveScreen(u"staff_booking_diagnostic"_s);
    ASSERT_TRUE(generate(form, 1));

    const Value tests = token(ownerUid, 1)[u"tests"];
    ASSERT_TRUE(tests.isList());
    ASSERT_EQ(tests.list().size(), 2u);
    // The second test added, with its price stored as the number 50.5 and not as the text that was
    // typed.
    EXPECT_EQ(tests.list()[1][u"price"], Value(50.5));
}

// The reply to the first request is lost after the back end has issued the token. Pressing the
// button again must repeat that request, not make a new one, or the patient would end up with two
// tokens.
TEST_F(StaffBookingFlowTest, ALostReplyIsRetriedWithItsFirstKeyAndMakesOneTokenAndOneRecord)
{
    const QString ownerUid = openAsStaff(u"Clinic"_s);
    // Called after the program is open, because it uses the cloud's address and auth client.
    interruptActions();
    StaffBookingForm *form = openWalkIn();
    ASSERT_TRUE(form);
    fillNewPatient(form, {u"Ravi Kumar"_s, u"9876543210"_s});

    generateAndLoseTheReply(form);
    // The back end issued the token; the counter does not know it yet.
    EXPECT_EQ(tokenCount(ownerUid), 1);
    saveScreen(u"staff_booking_pending"_s);

    // What is typed now is not what was sent: the retry sends the frozen request.
    typeText(input(form, u"staffBookingName"_s), u" Sharma"_s);
    // Still number 1: the retry gets the token that was already issued.
    ASSERT_TRUE(generate(form, 1));
    // Sent twice under one key; the back end ran the action once and answered the retry
    // from what it remembered.
    EXPECT_EQ(sent->count(u"issueCounterToken"_s), 2);
    // `sent` counts the requests that left the program and `served` the runs of the action, so 2
    // against 1 shows that the retry was answered without a second run.
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);
    EXPECT_EQ(tokenCount(ownerUid), 1);
    // The name from the first request, without the text typed after it.
    EXPECT_EQ(token(ownerUid, 1)[u"customerName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(patients(ownerUid).size(), 1);
}

// The same lost reply, but the program is closed before the retry. The draft has to survive on the
// computer, be offered only to the staff member and form it came from, and still carry the key
// that leads to the issued token.
TEST_F(StaffBookingFlowTest, AfterARestartTheDraftComesBackOnlyToItsFormAndUserAndRecoversTheToken)
{
    const QString ownerUid = openAsStaff(u"Pathology"_s);
    interruptActions();
    StaffBookingForm *form = openWalkIn();
    ASSERT_TRUE(form);
    fillNewPatient(form, {u"Sita Devi"_s, u"9876500000"_s});
    addTest(form, u"CBC (Complete Blood Count)"_s, u"100"_s);
    addTest(form, u"Lipid Profile"_s, u"50.5"_s);
    generateAndLoseTheReply(form);
    EXPECT_EQ(tokenCount(ownerUid), 1);

    // Everything goes: the pages, the store client, the cloud, the drafts' chain. The
    // computer's secure store and the data folder stay.
    closeProgram();
    // The colleague works for the same business with the same rights, so only the user differs
    // from the one who left the draft.
    const QString colleagueEmail = u"colleague@example.in"_s;
    admin().createAccount(colleagueEmail, password, u"+919800000003"_s);
    admin().grantStaff(ownerEmail, u"+919800000003"_s, true, false);
    openProgram(thisComputer);

    // Another user of this computer is offered nothing.
    signInToQueueHome(colleagueEmail);
    form = openWalkIn();
    ASSERT_TRUE(form);
    // Several signs are checked: no pending request, no restore button and an empty name field.
    EXPECT_FALSE(form->draftController()->pending());
    EXPECT_FALSE(shows(form, u"privateDraftRestoreButton"_s));
    EXPECT_EQ(input(form, u"staffBookingName"_s)->text(), QString());
    goBack(form);
    signOut("businessHomeLogout");

    signInToQueueHome(staffEmail);
    // The client from before the restart was configured with the auth object of the closed
    // program, so a new one is put in place.
    interruptActions();
    // Nor is the VIP form of the same user.
    form = openTokenPage<VipTokenScreen>(u"VIP Token"_s);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->draftController()->pending());
    EXPECT_FALSE(shows(form, u"privateDraftRestoreButton"_s));
    goBack(form);

    form = openWalkIn();
    ASSERT_TRUE(form);
    auto *restore = form->findChild<QPushButton *>(u"privateDraftRestoreButton"_s);
    // Waited for, because the offer may appear slightly later than the form; it is pressed only
    // once it can be seen.
    ASSERT_TRUE(waitUntil([&] { return shows(form, u"privateDraftRestoreButton"_s); }));
    restore->click();
    EXPECT_EQ(input(form, u"staffBookingName"_s)->text(), u"Sita Devi"_s);
    EXPECT_EQ(input(form, u"staffBookingPhone"_s)->text(), u"9876500000"_s);
    EXPECT_EQ(input(form, u"patient-age"_s)->text(), u"52"_s);
    EXPECT_EQ(form->gender(), u"Female"_s);
    // The list of tests came back as well: 100 + 50.5 again gives 150.50.
    EXPECT_EQ(form->findChild<QLabel *>(u"staffBookingTestTotal"_s)->text(),
              u"Total Bill: ₹ 150.50"_s);
    // The restored form knows that its request was sent with an unknown outcome, not just what had
    // been typed.
    EXPECT_TRUE(shows(form, u"staffBookingPendingNotice"_s));

    ASSERT_TRUE(generate(form, 1));
    // Still the single run from before the restart, so the key was kept with the draft.
    EXPECT_EQ(served(u"issueCounterToken"_s), 1);
    EXPECT_EQ(tokenCount(ownerUid), 1);
    const Value tests = token(ownerUid, 1)[u"tests"];
    ASSERT_TRUE(tests.isList());
    EXPECT_EQ(tests.list().size(), 2u);
    // The repeated request added no second patient record.
    EXPECT_EQ(patients(ownerUid).size(), 1);
    // Drafts are removed in the background, so their work must be done before the storage is
    // inspected.
    runTask(drafts->whenIdle());
    for (const auto &[key, value] : thisComputer.entries())
        EXPECT_FALSE(key.startsWith(kPrivateDraftKeyPrefix)) << key.toStdString();
}

// An owner may take payments without any grant, so the payment form opens with the first token's
// receipt.
TEST_F(StaffBookingFlowTest, TheOwnerTakesTheFeeInTheReceiptDialogAndPrintsTheOneSlip)
{
    const std::unique_ptr<RecordingPrintService> printing = testPrinter();
    ASSERT_TRUE(printing);
    // Declared after the recorder and therefore destroyed before it, so the recorder outlives its
    // use as the print service. It is in place before the program opens.
    const ScopedPrintService scopedPrinting(*printing);

    // The fee of 150 is the amount that takeTheFeeInCashAndPrint() expects in the ledger and on
    // the slip.
    const QString ownerUid = openAsOwner(u"Clinic"_s, u"150"_s);
    StaffBookingReceiptDialog *receipt = issueWalkIn(u"Gopal Das"_s, u"9876543219"_s);
    ASSERT_TRUE(receipt);
    takeTheFeeInCashAndPrint(receipt, ownerUid, 1, *printing);
}

// The same counter work by a staff member, first without and then with the payments right. The
// grant is widened while they are signed in, so the open program has to pick it up.
TEST_F(StaffBookingFlowTest, StaffTakeTheFeeInTheReceiptDialogOnceGrantedAndPrintTheOneSlip)
{
    const std::unique_ptr<RecordingPrintService> printing = testPrinter();
    ASSERT_TRUE(printing);
    const ScopedPrintService scopedPrinting(*printing);

    const QString ownerUid = openAsStaff(u"Clinic"_s, u"150"_s);
    // Without the payments grant: the token's own bill and the way to the counter.
    StaffBookingReceiptDialog *receipt = issueWalkIn(u"Ravi Kumar"_s, u"9876543210"_s);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receiptText(receipt, u"receiptPaymentNote"_s),
              u"भुगतान का विवरण अधिकृत काउंटर से जाँचें।"_s);
    // Without the right the receipt states what was billed but never claims that it was received.
    EXPECT_EQ(receiptText(receipt, u"receiptPaymentLines"_s),
              u"BILLED: Rs. 150.00\nPAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"_s);
    // The payment form is not created at all, as opposed to being hidden or disabled.
    EXPECT_EQ(receipt->paymentForm(), nullptr);
    receipt->findChild<QPushButton *>(u"receiptClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<BusinessHome *>(shownPage()) != nullptr; }));

    // With the grant the next token's fee is taken in place. The new right changes the
    // business access, which starts the business pages afresh.
    const QPointer<QWidget> before = shownPage();
    // The same grant written again, now with the payments flag set.
    admin().grantStaff(ownerEmail, staffPhone, true, true);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *home = qobject_cast<BusinessHome *>(shownPage());
            return !before && home && home->pageState() == u"queueHome"_s;
        },
        std::chrono::seconds(20)));
    // The earlier receipt was closed with its page, so the pointer is reused for the new dialog.
    receipt = issueWalkIn(u"Gopal Das"_s, u"9876543219"_s);
    ASSERT_TRUE(receipt);
    // The first booking took number 1, so this one is 2. Its payment is still the first of the
    // test, as the helper requires.
    takeTheFeeInCashAndPrint(receipt, ownerUid, 2, *printing);
}

} // namespace
} // namespace parvelo::staff_booking_flow_test
