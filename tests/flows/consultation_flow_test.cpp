// The doctor's side of a token on the live queue console, over the program's own wiring and
// the real local back end: the patient details correction, the prescription opened from the
// current token's card with its patient resolved, saved as one change and printed on A4, and a
// medicine name dictated into its search.

#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/consultation/encounter_rules.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_submission.h"
#include "services/consultation/speech_input_service.h"
#include "services/consultation/speech_input_session.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/queue_service.h"
#include "support/drivers/prescription_driver.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/speech/scripted_speech_recognizer.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/program_fixture.h"
#include "support/fixtures/spoken_calls.h"
#include "support/pdf_tools.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_identity_picker.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/consultation/patient_details_dialog.h"
#include "ui/consultation/prescription_dialog.h"
#include "ui/consultation/speech_input_button.h"
#include "ui/printing/system_print_service.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::consultation_flow_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

const QString ownerEmail = u"doctor@example.in"_s;

// The tests share one order of steps: open the console, issue a token from the other counter, call
// it to the doctor, then press a button on its card. The card shows the called token, so its
// buttons are of no use before callNext() has returned.
class ConsultationFlowTest : public ConsoleFixture
{
protected:
    /// The owner of a clinic, signed in on the console of today's queue; a second store
    /// client plays the reception counter of the same clinic.
    void openConsole()
    {
        ConsoleSetup setup;
        setup.ownerEmail = ownerEmail;
        setup.doctorName = u"Dr. Asha Verma"_s;
        setup.windowSize = QSize(1280, 900);
        // The base class is named because this method hides its openConsole(setup); without the
        // qualifier the call would not compile.
        ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
    }

    QString patientPath(const QString &patientId) const
    {
        // For the patient P-1 this gives patients_history/<owner>/patients/P-1.
        return u"patients_history/"_s + owner + u"/patients/"_s + patientId;
    }

    /// A patient of the clinic as the reception registered them.
    void registerPatient(const QString &patientId, const QString &name, const QString &phone)
    {
        // set() writes the whole document, so calling this again for the same id replaces the
        // record. One test uses that to change a phone after the token was issued.
        ValueMap record = patientRecord(owner, patientId);
        record.insert(u"name"_s, name);
        record.insert(u"phone"_s, phone);
        runTask(otherCounter->doc(patientPath(patientId)).set(Value(record)));
    }

    /// Issues a token at the reception over loopback, linked to `patientId`.
    qint64 issueLinked(const QString &patientId, const QString &name, const QString &phone,
                       std::initializer_list<ValueMap::Entry> fields = {})
    {
        // The record is written before the token that links to it, and both get the same name and
        // phone. A later difference between the two is what makes the prescription refuse to open.
        registerPatient(patientId, name, phone);
        ValueMap tokenData = patientTokenData(patientId);
        tokenData.insert(u"customerName"_s, name);
        tokenData.insert(u"customerPhone"_s, phone);
        // The extra fields go in last, on top of the linked patient's data; the tests use them for
        // vitals such as weight and pulse.
        for (const auto &[key, value] : fields)
            tokenData.insert(key, value);
        // The token is issued through the other counter's store client, so the console has to
        // learn of it from the back end as it would from a real reception desk. The number
        // returned is 1 for the first token of the queue, which the tests rely on when they read
        // token(1).
        QueueService queue(*otherCounter, SecureApi::callFunction());
        return runTask(
            queue.issueToken(today, std::nullopt, newBookingRequestId(), owner, tokenData));
    }

    /// Calls the next token to the doctor and waits until the card shows `name`.
    void callNext(const QString &name)
    {
        // The token came from another client, so the button may take a while to become usable, and
        // a click before that would be lost.
        auto *next = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
        ASSERT_TRUE(waitUntil([&] { return next->isVisible() && next->isEnabled(); }, 20s));
        next->click();
        ASSERT_TRUE(waitUntil([&] { return served() == name; }, 20s)) << served().toStdString();
        // The name can appear on the card while the console is still busy with the call; the
        // card's actions are left until that has ended.
        ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    }

    QString served() const
    {
        // isVisibleTo() asks whether the card itself is hidden within the console, whatever the
        // state of the window around it. With no card shown the name is empty, so a wait for a
        // name simply goes on.
        CurrentTokenCard *card = console->currentTokenCard();
        return card->isVisibleTo(console) ? card->findChild<QLabel *>(u"currentTokenName"_s)->text()
                                          : QString();
    }

    QPushButton *cardButton(CurrentTokenCard::Action action) const
    {
        return console->currentTokenCard()->button(action);
    }

    QString snackBarText() const
    {
        // This finds the console's own message; one shown over a dialog is looked up with that
        // dialog instead. No bar gives an empty text, which is how a test checks that nothing was
        // said.
        SnackBar *bar = SnackBar::current(console);
        return bar ? bar->text() : QString();
    }

    template<typename Dialog>
    Dialog *shownDialog() const
    {
        // The search goes through the whole tree below the console. A closed dialog can remain a
        // child until it is deleted, so being found is not enough and visibility decides.
        for (Dialog *dialog : console->findChildren<Dialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    Value token(qint64 number) const
    {
        // Read through the other counter's client and from the server, so a change that exists
        // just in the console's local copy does not pass for a saved one.
        return runTask(otherCounter->doc(TokenSchema::path(queueId, number)).get(Source::Server))
            .data();
    }

    /// The prescription dialog opened from the card's print icon.
    PrescriptionDialog *openPrescription()
    {
        cardButton(CurrentTokenCard::Action::prescription)->click();
        PrescriptionDialog *dialog = nullptr;
        // The single equals sign is meant: the lambda stores the dialog it finds and is true once
        // there is one. EXPECT is used because a function that returns a value cannot use ASSERT,
        // so callers have to check for null.
        EXPECT_TRUE(waitUntil([&] { return (dialog = shownDialog<PrescriptionDialog>()); }, 20s))
            << snackBarText().toStdString();
        if (dialog) {
            // The medicine list loads after the dialog is shown; waiting here lets the tests
            // search it straight away.
            EXPECT_TRUE(waitUntil([&] { return !dialog->loadingMedicines(); }, 20s));
        }
        return dialog;
    }

    /// Dictation in the program's tests that speak: a recogniser the test plays, and the shared
    /// service over it. Both outlive the console's dialogs.
    std::unique_ptr<ScriptedSpeechRecognizer> speech = std::make_unique<ScriptedSpeechRecognizer>();
    // Filled by the dictation test alone and null in the others. It is declared after the
    // recogniser it is built over, so it is destroyed first.
    std::unique_ptr<SpeechInputService> dictation;
};

TEST_F(ConsultationFlowTest, TheDetailsOfALinkedTokenAreCorrectedFromTheCard)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    // The vitals are stored as numbers here on purpose, to see how the dialog shows them and what
    // type it writes back.
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s,
                          {{u"weight"_s, 62.5}, {u"pulse"_s, 72}}),
              1);
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    ASSERT_TRUE(cardButton(CurrentTokenCard::Action::editDetails)->isVisible());
    cardButton(CurrentTokenCard::Action::editDetails)->click();
    PatientDetailsDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog<PatientDetailsDialog>()); }));
    // The name and mobile belong to the patient record; the vitals stored as numbers read as
    // text.
    EXPECT_TRUE(dialog->field(u"customerName"_s)->isReadOnly());
    EXPECT_TRUE(dialog->field(u"customerPhone"_s)->isReadOnly());
    EXPECT_EQ(dialog->field(u"weight"_s)->text(), u"62.5"_s);
    EXPECT_EQ(dialog->field(u"pulse"_s)->text(), u"72"_s);
    keepScreenshot(dialog, u"patient_details_dialog_console"_s);

    dialog->field(u"bp"_s)->setText(u"130/85"_s);
    dialog->field(u"pulse"_s)->setText(u"80"_s);
    dialog->saveButton()->click();
    // The dialog closes itself once the save has gone through; a refused save would leave it open
    // and end this wait with its error text.
    ASSERT_TRUE(waitUntil([&] { return !shownDialog<PatientDetailsDialog>(); }, 20s))
        << (dialog ? dialog->error().value_or(QString()).toStdString() : std::string());
    EXPECT_TRUE(
        waitUntil([&] { return snackBarText() == u"Information updated successfully!"_s; }));
    const Value saved = token(1);
    EXPECT_EQ(saved[u"bp"], Value(u"130/85"_s));
    EXPECT_EQ(saved[u"pulse"], Value(u"80"_s));
    // The weight was not edited, yet it changes from the number 62.5 to the text "62.5": saving
    // writes back the fields as the dialog shows them.
    EXPECT_EQ(saved[u"weight"], Value(u"62.5"_s));
    EXPECT_EQ(saved[u"customerName"], Value(u"Ravi Kumar"_s));
}

TEST_F(ConsultationFlowTest, ARefusedCorrectionKeepsTheDialogAndItsValues)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s), 1);
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    // A token without a patient record: its mobile may be corrected, but only to a real one.
    DocumentWrite unlink;
    unlink.path = TokenSchema::path(queueId, 1);
    // The token is read whole and written back without its patientId, so the other fields stay as
    // they were issued.
    ValueMap data = token(1).map();
    data.remove(u"patientId");
    unlink.data = Value(data);
    commitInCloud({unlink});
    // The button works from what the card holds, so the click has to wait until the change has
    // reached the console. A field that was removed reads as null.
    ASSERT_TRUE(waitUntil([&] {
        return console->currentTokenCard()->values().token.toValue()[u"patientId"].isNull();
    }));

    cardButton(CurrentTokenCard::Action::editDetails)->click();
    PatientDetailsDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog<PatientDetailsDialog>()); }));
    EXPECT_FALSE(dialog->field(u"customerPhone"_s)->isReadOnly());
    // Five digits where ten are needed. The rbs value is a valid edit made beside it, to show that
    // the refusal saves neither and clears neither.
    dialog->field(u"customerPhone"_s)->setText(u"98123"_s);
    dialog->field(u"rbs"_s)->setText(u"140"_s);
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return dialog->error() == u"Enter a name and a valid 10-digit mobile number."_s
                && !dialog->saving();
        },
        20s));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->field(u"customerPhone"_s)->text(), u"98123"_s);
    EXPECT_EQ(dialog->field(u"rbs"_s)->text(), u"140"_s);
    // The server still has the number the token was issued with.
    EXPECT_EQ(token(1)[u"customerPhone"], Value(u"9812345678"_s));
    dialog->reject();
    // Gives a late success message the time to appear before the text is checked.
    settle();
    EXPECT_NE(snackBarText(), u"Information updated successfully!"_s);
}

TEST_F(ConsultationFlowTest, APatientRecordWithAnotherPhoneOpensNothing)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s), 1);
    // The card is on screen with the old phone, 9812345678, before the record changes to
    // 9898989898, so the mismatch has to be found when the button is pressed.
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    // The record's phone was changed at another desk after the token was issued.
    registerPatient(u"P-1"_s, u"Ravi Kumar"_s, u"9898989898"_s);
    cardButton(CurrentTokenCard::Action::prescription)->click();
    EXPECT_TRUE(waitUntil(
        [&] { return snackBarText() == u"Patient details changed. Please contact the clinic."_s; },
        20s))
        << snackBarText().toStdString();
    settle();
    // Hidden dialogs are counted too, which is stricter than shownDialog(): no dialog may even
    // have been created. The settling before it gives a late one time to turn up.
    EXPECT_EQ(console->findChildren<QDialog *>().size(), 0);
}

TEST_F(ConsultationFlowTest, AnUnlinkedTokenAsksForThePatientFirst)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s), 1);
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    // An older token that never had a patient record, on a number nobody registered: the
    // picker offers to find or create the patient.
    DocumentWrite unlink;
    unlink.path = TokenSchema::path(queueId, 1);
    ValueMap data = token(1).map();
    data.remove(u"patientId");
    // The record of P-1 still exists under 9812345678, so the token needs a different number if no
    // patient is to match it.
    data.insert(u"customerPhone"_s, u"9000000001"_s);
    unlink.data = Value(data);
    commitInCloud({unlink});
    ASSERT_TRUE(waitUntil([&] {
        return console->currentTokenCard()->values().token.toValue()[u"patientId"].isNull();
    }));

    cardButton(CurrentTokenCard::Action::prescription)->click();
    PatientIdentityPicker *picker = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The picker is looked for from the console's window and not from the console itself,
            // which is why shownDialog() does not serve here.
            for (auto *found : console->window()->findChildren<PatientIdentityPicker *>()) {
                if (found->isVisible())
                    picker = found;
            }
            return picker != nullptr;
        },
        20s))
        << snackBarText().toStdString();
    // Cancelling the picker ends the action without a word.
    picker->reject();
    // A message that comes after the cancel would be missed without this pause.
    settle();
    EXPECT_EQ(snackBarText(), QString());
}

QString required(const char *name)
{
    // A missing variable is recorded as a failure but the empty text is still returned, since
    // ASSERT cannot be used here; the caller must stop on it.
    const QString value = qEnvironmentVariable(name);
    // Run under scripts/with_test_services.sh: the prescription prints to its test queue.
    EXPECT_FALSE(value.isEmpty()) << name << " is not set: run under with_test_services.sh";
    return value;
}

/// Waits until cups-pdf has written the job `jobName` whole into `output`.
QString landedJob(const QString &output, const QString &jobName)
{
    // The job Token_1 lands as Token_1.pdf. A file left by an earlier run would count as landed at
    // once, so the caller has to remove it before printing.
    const QString path = output + u'/' + jobName + u".pdf"_s;
    // The timer has no slot. It wakes the event loop every 250 ms, because a file written by
    // another process brings no event of its own.
    QTimer tick;
    tick.start(250);
    const bool landed = waitUntil(
        [&] {
            // The file can exist while it is still being written, so the print queue must also be
            // empty and pdfinfo must be able to read it. The cheap check comes first and spares
            // the two tools until there is a file.
            return QFileInfo::exists(path)
                && runTool(u"lpstat"_s, {u"-o"_s}).output.trimmed().isEmpty()
                && runTool(u"pdfinfo"_s, {path}).exitCode == 0;
        },
        120s);
    return landed ? path : QString();
}

TEST_F(ConsultationFlowTest, ANewDoctorWritesSavesAndPrintsThePrescriptionOfTheCurrentToken)
{
    const QString output = required("PARVELO_TEST_PRINTER_OUTPUT");
    ASSERT_FALSE(required("PARVELO_TEST_PRINTER").isEmpty() || output.isEmpty());
    // This test prints through the system's service. It is declared before the scope object built
    // on it, so it is destroyed after it.
    SystemPrintService printing;
    ScopedPrintService scoped(printing);

    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s,
                          {{u"weight"_s, u"62.5"_s}, {u"bp"_s, u"120/80"_s}}),
              1);
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    // The print icon opens the visit straight away: the token already has its patient.
    PrescriptionDialog *dialog = openPrescription();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(shownDialog<PatientIdentityPicker>());
    EXPECT_EQ(dialog->patient().patientId(), u"P-1"_s);
    // Revision 0 means that nothing has been saved for this visit yet. The single save below takes
    // it to 1 in the dialog, the token and the visit record alike.
    EXPECT_EQ(dialog->savedRevision(), 0);

    ASSERT_NO_FATAL_FAILURE(searchMedicine(dialog, u"Tablet / Capsule"_s, u"Paracetamol 500mg"_s));
    dialog->findChild<QPushButton *>(u"prescriptionAddMedicine"_s)->click();
    MedicineDosageDialog *dosage = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *found : dialog->findChildren<MedicineDosageDialog *>()) {
            if (found->isVisible())
                dosage = found;
        }
        return dosage != nullptr;
    }));
    keepScreenshot(dosage, u"medicine_dosage_dialog"_s);
    // Nothing is changed in the dosage dialog, so the line expected below is made from the values
    // it opens with: one tablet morning and night, after meals, for 3 days.
    QPushButton *add = buttonNamed(dosage, u"Add to Prescription"_s);
    ASSERT_TRUE(add);
    add->click();
    const QString line = u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1) Morning, "
                         u"Night | After Meal (PC) | 3 Days"_s;
    ASSERT_TRUE(waitUntil([&] { return dialog->prescribedMedicines() == QStringList {line}; }))
        << dialog->prescribedMedicines().join(u'\n').toStdString();
    keepScreenshot(dialog, u"prescription_dialog_from_console"_s);

    // Save & print: the visit, its record and the pharmacy's feed in one change, then A4.
    QFile::remove(output + u"/Token_1.pdf"_s);
    auto *savePrint = dialog->findChild<QPushButton *>(u"prescriptionSavePrint"_s);
    ASSERT_TRUE(savePrint);
    savePrint->click();
    QPrintDialog *printDialog = nullptr;
    QStringList messages;
    // The wait also collects each new message shown over the dialog. Messages come and go during
    // the save, and one that explains a failure could be gone by the time the wait gives up.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (SnackBar *bar = SnackBar::current(dialog);
                bar && (messages.isEmpty() || messages.last() != bar->text()))
                messages << bar->text();
            // The print dialog is looked for among the application's top-level windows, so it is
            // found whichever widget opened it.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QPrintDialog *>(widget); found && found->isVisible())
                    printDialog = found;
            }
            return printDialog != nullptr;
        },
        60s))
        << "console: " << snackBarText().toStdString() << " dialog: "
        << (SnackBar::current(dialog) ? SnackBar::current(dialog)->text().toStdString() : "")
        << messages.join(u" / "_s).toStdString() << " saved revision " << dialog->savedRevision()
        << " saving " << dialog->saving() << " printing " << dialog->printing() << " draft loading "
        << (dialog->draftController() && dialog->draftController()->loading()) << " enabled "
        << savePrint->isEnabled();
    printDialog->accept();
    // The wait covers the whole way through the print system, since accepting the dialog does not
    // mean that the file is there.
    const QString landed = landedJob(output, u"Token_1"_s);
    ASSERT_FALSE(landed.isEmpty()) << "no Token_1.pdf in " << output.toStdString();
    EXPECT_EQ(dialog->savedRevision(), 1);

    const Value saved = token(1);
    EXPECT_EQ(saved[u"encounterRevision"], Value(1));
    EXPECT_EQ(saved[u"prescribedMedicines"], Value(ValueList {line}));
    // The visit's id is the queue's id and the token number, here <queue>_1. The same id names the
    // visit record and the pharmacy's copy of the prescription.
    const QString encounter = queueId + u"_1"_s;
    const Value visit
        = runTask(otherCounter->doc(VisitRecordSchema::path(owner, u"P-1"_s, encounter))
                      .get(Source::Server))
              .data();
    EXPECT_EQ(visit[u"revision"], Value(1));
    EXPECT_EQ(visit[u"tokenNumber"], Value(1));
    const Value feed
        = runTask(otherCounter->doc(u"pharmacy_feeds/"_s + owner + u"/prescriptions/"_s + encounter)
                      .get(Source::Server))
              .data();
    // Just the presence of the feed's document is checked here, not its fields.
    EXPECT_TRUE(feed.isMap()) << feed.debugString().toStdString();

    // What the printer produced, for a person to look at (the page is printed as images, so
    // its words cannot be read back as text): the Hindi note shaped, "Rx", the numbered line.
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    // The picture goes to the screenshot folder when one is set, and otherwise to a look folder
    // for this test.
    const QString look = shots.isEmpty() ? lookFolder(u"consultation_prescription"_s) : shots;
    QDir().mkpath(look);
    // The first page alone is drawn, at 80 dots per inch. With -singlefile the tool adds no page
    // number, so the picture has exactly the name that is loaded below.
    const ToolRun rendered
        = runTool(u"pdftoppm"_s,
                  {u"-r"_s, u"80"_s, u"-png"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-singlefile"_s,
                   landed, look + u"/prescription_a4_printed"_s});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errors.toStdString();
    const QImage page(look + u"/prescription_a4_printed.png"_s);
    ASSERT_FALSE(page.isNull());
    // A4 upright, and inked: a blank page or a roll slip would pass the print queue too.
    EXPECT_NEAR(double(page.height()) / page.width(), 297.0 / 210.0, 0.02);
    int inked = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            inked += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    }
    // More than one pixel in 200 must be darker than middle grey: for about 618,000 pixels that is
    // some 3,090.
    EXPECT_GT(inked, page.width() * page.height() / 200);
    dialog->reject();
}

TEST_F(ConsultationFlowTest, ClosingMidEditAndReopeningOffersTheDraft)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s), 1);
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    PrescriptionDialog *dialog = openPrescription();
    ASSERT_TRUE(dialog);
    // The draft controller may not exist at first and then loads what was stored. The typing waits
    // for that, so it counts as a new edit.
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->draftController() && !dialog->draftController()->loading(); }));
    ASSERT_NO_FATAL_FAILURE(searchMedicine(dialog, u"Syrup / Liquid"_s, u"Amoxi"_s));
    // Closed before the draft's quiet time has passed: closing keeps it anyway.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog<PrescriptionDialog>(); }));
    // The draft is written in the background; without this wait the second dialog could open
    // before there is a draft to find.
    runTask(drafts->whenIdle());

    dialog = openPrescription();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->draftController() && !dialog->draftController()->loading(); }));
    // The stored draft is offered and not applied on its own; the fields come back once the
    // restore button is pressed.
    EXPECT_TRUE(dialog->draftController()->hasRestoreOffer());
    keepScreenshot(dialog, u"prescription_dialog_draft_offer"_s);
    dialog->findChild<QPushButton *>(u"privateDraftRestoreButton"_s)->click();
    // Both parts of the edit have to return, the chosen form as well as the letters typed into the
    // search.
    EXPECT_TRUE(waitUntil([&] { return dialog->category() == u"Syrup / Liquid"_s; }));
    EXPECT_EQ(dialog->findChild<QLineEdit *>(u"prescriptionMedicineSearch"_s)->text(), u"Amoxi"_s);
    dialog->reject();
}

TEST_F(ConsultationFlowTest, ADoctorDictatesAMedicineNameIntoTheSearch)
{
    // The recogniser answers every call at once; the test speaks for it.
    ScriptedSpeechRecognizer &recognizer = *speech;
    recognizer.answerAtOnce(true);
    dictation = std::make_unique<SpeechInputService>(recognizer, clock);
    // The shared service is set before the console opens, so the dialogs made later find it. It
    // gets a plain pointer, and the fixture remains the owner.
    SpeechInputService::configure(dictation.get());

    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issueLinked(u"P-1"_s, u"Ravi Kumar"_s, u"9812345678"_s), 1);
    ASSERT_NO_FATAL_FAILURE(callNext(u"Ravi Kumar"_s));
    PrescriptionDialog *dialog = openPrescription();
    ASSERT_TRUE(dialog);
    // The field is deleted together with the dialog, and the end of this test looks at it after
    // closing; the QPointer tells whether it is still there.
    QPointer<QLineEdit> search = dialog->findChild<QLineEdit *>(u"prescriptionMedicineSearch"_s);
    ASSERT_TRUE(search);
    auto *microphone = search->findChild<SpeechInputButton *>();
    ASSERT_TRUE(microphone);
    // Dictation stays off until a medicine form is chosen; the click on the chip below turns it
    // on.
    EXPECT_FALSE(microphone->isEnabled());
    keepScreenshot(dialog, u"prescription_dictation_no_form"_s);

    QPushButton *chip = buttonNamed(dialog, u"Tablet / Capsule"_s);
    ASSERT_TRUE(chip);
    chip->click();
    ASSERT_TRUE(waitUntil([&] { return microphone->isEnabled(); }));
    keepScreenshot(dialog, u"prescription_dictation_idle"_s);
    microphone->microphone()->click();
    ASSERT_TRUE(waitUntil([&] {
        return !recognizer.calls().empty()
            && recognizer.calls().back().operation == ScriptedSpeechRecognizer::Operation::listen;
    }));
    // The click alone does not put the session into listening: the recogniser has to report it
    // first.
    recognizer.sendStatus(u"listening"_s);
    ASSERT_TRUE(
        waitUntil([&] { return microphone->session().state() == SpeechInputState::listening; }));
    EXPECT_EQ(microphone->toolTip(), u"Listening… Tap to stop"_s);
    keepScreenshot(dialog, u"prescription_dictation_listening"_s);

    recognizer.sendWords(u"Panto"_s);
    EXPECT_EQ(search->text(), u"Panto"_s);
    // The final words replace the partial ones, so the field reads "Pantoprazole" and not
    // "PantoPantoprazole".
    recognizer.sendWords(u"Pantoprazole"_s, true);
    recognizer.sendStatus(u"done"_s);
    EXPECT_EQ(search->text(), u"Pantoprazole"_s);
    ASSERT_TRUE(waitUntil([&] { return microphone->session().state() == SpeechInputState::idle; }));
    // Dictated text has to start the search just as typed text does, and it goes into the draft
    // data too.
    EXPECT_TRUE(dialog->suggestions().contains(u"Pantoprazole 40mg Tablet"_s))
        << dialog->suggestions().join(u" | "_s).toStdString();
    EXPECT_EQ(dialog->draftData().value(u"search"_s), Value(u"Pantoprazole"_s));

    // A second dictation, cut short by closing the dialog: the recogniser is cancelled and
    // nothing it still sends reaches the closed dialog's field.
    microphone->microphone()->click();
    // Four operations by now: initialize, listen and cancel from the first dictation, then the new
    // listen.
    ASSERT_TRUE(waitUntil([&] { return recognizer.operations().size() == 4; }));
    recognizer.sendStatus(u"listening"_s);
    ASSERT_TRUE(
        waitUntil([&] { return microphone->session().state() == SpeechInputState::listening; }));
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] {
        return recognizer.operations().back() == ScriptedSpeechRecognizer::Operation::cancel;
    }));
    recognizer.sendWords(u"Paracetamol"_s, true);
    recognizer.sendStatus(u"done"_s);
    // At this point the field may or may not have been deleted. If it still exists, the late words
    // must not have changed it.
    if (search) {
        EXPECT_EQ(search->text(), u"Pantoprazole"_s);
    }
    ASSERT_TRUE(waitUntil([&] { return !shownDialog<PrescriptionDialog>() && !search; }));
    using Op = ScriptedSpeechRecognizer::Operation;
    // One initialize serves both dictations, and each listen is followed by a cancel, including
    // the one that ended normally.
    EXPECT_EQ(recognizer.operations(),
              (std::vector<Op> {Op::initialize, Op::listen, Op::cancel, Op::listen, Op::cancel}));
    EXPECT_EQ(recognizer.overlaps(), 0);

    // The dictated name was kept in the visit's draft, as typing would have.
    runTask(drafts->whenIdle());
    dialog = openPrescription();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->draftController() && !dialog->draftController()->loading(); }));
    // The kept draft is read from the controller without restoring it, so the check does not
    // depend on the restore button.
    ASSERT_TRUE(dialog->draftController()->pending());
    EXPECT_EQ(dialog->draftController()->pending()->data().value(u"search"_s),
              Value(u"Pantoprazole"_s));
    dialog->reject();
}

} // namespace
} // namespace parvelo::consultation_flow_test
