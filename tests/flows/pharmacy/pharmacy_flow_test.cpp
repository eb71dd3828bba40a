// A linked medical store over the real local back end, with two clients of one local cloud:
// the clinic's owner on the program, who links the store through the team hub and writes
// prescriptions on the console, and the store's operator on a client of its own. The operator's
// home follows the doctor's saves live, the operator's medicine list reaches the doctor's
// prescription dialog, and removing the link withdraws the home and the open list at once.

#include "backend/admin/admin_tool.h"
#include "models/accounts/user_schema.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_submission.h"
#include "services/drafts/private_draft_store.h"
#include "services/queue/queue_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/prescription_driver.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/consultation/prescription_dialog.h"
#include "ui/pharmacy/pharmacy_management_screen.h"
#include "ui/pharmacy/pharmacy_medicine_catalog_screen.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/staff/clinic_team_management_screen.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_flow_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Drives two clients of one cloud through a single long test, inside one process and one event
// loop. The fixture's setup hooks register the store's account before the program opens and link
// its number before the queue opens; the test then takes the doctor's and the operator's side in
// turn, pressing widgets found by object name. What one client does reaches the other only through
// the cloud, so those results are polled with waitUntil. Steps share fixture members: operatorUid
// must be filled by the seeding before openOperator signs in, and pharmacy must be set by
// openOperator before shown or rowLines is called.
const QString ownerEmail = u"owner@example.in"_s;
const QString operatorEmail = u"ravi@example.in"_s;
const QString kMobile = u"9812345678"_s;
// The stored form of kMobile. The dialog is given 9812345678 and the link card must carry
// +919812345678, so a change to one of the two constants needs the same change in the other.
const QString kPhone = u"+919812345678"_s;
// Serves as the form picked in the operator's dialog and as the form searched in the doctor's. The
// expected list entry repeats the text in its brackets, so the three must agree.
const QString kTablet = u"Tablet / Capsule"_s;
// Compared exactly with the home's message once its last link is gone.
const QString kNoClinic = u"किसी क्लिनिक से मेडिकल एक्सेस नहीं जुड़ा है। डॉक्टर से अपना मोबाइल नंबर "
                          u"जोड़ने को कहें।"_s;
// Compared exactly with the open medicine list's message. It differs from the home's text, so the
// two checks at the end can't pass on each other's message.
const QString kNoAccess = u"क्लिनिक एक्सेस की पुष्टि नहीं है। वापस जाएँ।"_s;

// Searches the whole application, so it finds dialogs of the owner's side and of the operator's
// alike. Hidden dialogs are passed over, which lets callers poll for null to learn that a dialog
// has closed even if the object still exists.
QDialog *shownDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == name)
            return dialog;
    }
    return nullptr;
}

class PharmacyFlowTest : public ConsoleFixture
{
protected:
    // Takes the operator's client apart from the outside in: open dialogs, then the window with
    // its pages, then the store those pages read from, and last the base fixture, which holds the
    // cloud and the clock that the operator's side uses.
    void TearDown() override
    {
        // A failed assertion can leave a dialog open in the middle of a step; it is closed here
        // while the objects behind it still exist.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        operatorWindow.reset();
        // Objects queued with deleteLater are destroyed now, while the store they may refer to is
        // still alive.
        flushDeferredDeletes();
        // Null when the test stopped before openOperator. Otherwise the shutdown is waited for
        // before the object is freed.
        if (operatorStore)
            runTask(operatorStore->terminate());
        operatorStore.reset();
        ConsoleFixture::TearDown();
    }

    /// The clinic of the owner, a Medical business registered on the operator's number, and
    /// the owner on the console of today's queue after linking that number through the hub.
    void openClinic()
    {
        ConsoleSetup setup;
        setup.ownerEmail = ownerEmail;
        setup.windowSize = QSize(1280, 900);
        // Runs before the program opens. The account comes first because the business seed refers
        // to it by email, and its uid is kept so that openOperator can sign in as the same
        // account.
        setup.beforeOpening = [this] {
            operatorUid = admin().createAccount(operatorEmail, password, kPhone).uid;
            AdminTool::BusinessSeed seed;
            seed.email = operatorEmail;
            seed.category = u"Medical"_s;
            seed.name = u"Ravi"_s;
            seed.businessName = u"Asha Medical"_s;
            seed.feeRupees = u"0"_s;
            admin().seedBusiness(seed);
        };
        setup.beforeQueue = [this] {
            // The degree the owner keeps in the profile, which the clinic's public record shows.
            DocumentWrite degree;
            // A merge touches just doctorDegree; a full write would replace the rest of the
            // owner's profile.
            degree.kind = DocumentWrite::Kind::Merge;
            degree.path = UserSchema::path(owner);
            degree.data = ValueMap {{u"doctorDegree"_s, u"MBBS"_s}};
            commitInCloud({degree});
            ASSERT_NO_FATAL_FAILURE(linkThroughHub());
        };
        // A fatal gtest assertion returns only from the function it stands in. Wrapping each
        // nested step passes the failure on, so the caller stops too instead of going on with null
        // widgets.
        ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    }

    /// "Staff / Medical / Pathology" → "Medical" → "Add Medical", then back to the home.
    void linkThroughHub()
    {
        ASSERT_TRUE(
            waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; }, 20s));
        PharmacyManagementScreen *links = nullptr;
        ASSERT_NO_FATAL_FAILURE(openLinks(links));
        links->findChild<QPushButton *>(u"pharmacyAdd"_s)->click();
        QDialog *dialog = nullptr;
        // The lambda stores the pointer while testing it, so dialog is set once the wait succeeds.
        ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyEditDialog"_s)); }));
        typeText(dialog->findChild<QLineEdit *>(u"pharmacyOperator"_s), u"Ravi"_s);
        typeText(dialog->findChild<QLineEdit *>(u"pharmacyMedical"_s), u"Asha Medical"_s);
        typeText(dialog->findChild<QLineEdit *>(u"pharmacyPhone"_s), kMobile);
        dialog->findChild<QPushButton *>(u"pharmacyEditSave"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pharmacyEditDialog"_s); }, 20s));
        QWidget *card = nullptr;
        // The dialog closing and the card appearing are separate events, so each gets its own
        // wait.
        ASSERT_TRUE(waitUntil([&] { return (card = linkCard(links)); }, 20s));
        EXPECT_EQ(card->findChild<QLabel *>(u"pharmacyLinkTitle"_s)->text(), u"Asha Medical"_s);
        // The number was typed as ten digits and must come back with +91 in front.
        EXPECT_EQ(card->findChild<QLabel *>(u"pharmacyLinkLines"_s)->text(),
                  u"Ravi • +919812345678\nView only"_s);
        ASSERT_NO_FATAL_FAILURE(leaveLinks());
    }

    // Hands the page back through a reference because the ASSERT macros need a void function. The
    // caller's pointer is usable only when no fatal failure was raised.
    void openLinks(PharmacyManagementScreen *&links)
    {
        ASSERT_NO_FATAL_FAILURE(clickTile(u"Staff / Medical / Pathology"_s));
        auto *hub = qobject_cast<ClinicTeamManagementScreen *>(shownPage());
        ASSERT_TRUE(hub);
        HomeActionCard *medical = nullptr;
        // Picks the card by its title, so this step doesn't depend on the order of the hub's
        // cards.
        for (HomeActionCard *card : hub->cards())
            if (card->title() == u"Medical"_s)
                medical = card;
        ASSERT_TRUE(medical);
        medical->click();
        links = qobject_cast<PharmacyManagementScreen *>(shownPage());
        ASSERT_TRUE(links);
        EXPECT_EQ(links->businessId(), owner);
    }

    // Goes back one page at a time, from the links to the hub to the home. Each page is checked
    // right after the click without a wait, so going back has to take effect at once.
    void leaveLinks()
    {
        shownPage()->findChild<QAbstractButton *>(u"pharmacyManagementBack"_s)->click();
        ASSERT_TRUE(qobject_cast<ClinicTeamManagementScreen *>(shownPage()));
        shownPage()->findChild<QAbstractButton *>(u"clinicTeamBack"_s)->click();
        ASSERT_TRUE(home());
    }

    // Returns null when no visible card carries the number. The test uses it both ways: to wait
    // for a new link to appear and to wait for a removed one to go.
    static QWidget *linkCard(const QWidget *links)
    {
        for (QWidget *card : links->findChildren<QWidget *>(u"pharmacyLink"_s))
            if (card->isVisibleTo(links) && card->property("phoneE164").toString() == kPhone)
                return card;
        return nullptr;
    }

    /// The operator's home on a client of its own: its own store and auth, signed in with the
    /// number the clinic linked.
    void openOperator()
    {
        FakeAuthClient::Account account;
        account.uid = operatorUid;
        account.email = operatorEmail;
        account.password = password;
        account.phoneNumber = kPhone;
        operatorAuth.addAccount(account);
        operatorAuth.setCurrentUser(operatorUid);
        // The auth client and the store carry the caller's identity separately. Both must name the
        // same uid and phone number, or the signed-in user and the one the cloud sees would
        // differ.
        operatorStore = std::make_unique<Firestore>(cloud->cloud().clientServer(),
                                                    CallerIdentity {operatorUid, kPhone});
        // The clock is shared with the owner's side, so both clients agree on which day is today;
        // the other services are the operator's own.
        const SessionContext session = testSession({.auth = operatorAuth,
                                                    .firestore = *operatorStore,
                                                    .clock = clock,
                                                    .urls = operatorUrls,
                                                    .drafts = operatorDrafts});
        operatorWindow = std::make_unique<Navigator>();
        operatorWindow->resize(700, 800);
        pharmacy = new PharmacyScreen(PharmacyScreenDeps {
            .session = session,
            .accountSecurity = [] { return new QWidget; },
            .medicineCatalog
            = [session](PharmacyReaderController &reader, const QString &businessId) -> QWidget * {
                // Called later, when the button is pressed, so the session is captured by value:
                // the local one is gone by then. The list works on the home's own reader, which
                // ties the two pages to the same clinic link.
                return new PharmacyMedicineCatalogScreen(reader, businessId, session);
            }});
        operatorWindow->push(pharmacy);
        operatorWindow->show();
    }

    // Gives an empty string for a missing or hidden label, so a comparison with real text fails in
    // both cases.
    QString shown(const QString &name) const
    {
        auto *label = pharmacy->findChild<QLabel *>(name);
        return label && label->isVisibleTo(pharmacy) ? label->text() : QString();
    }

    // Leaves out hidden rows, so an empty list means that no prescription is on show.
    QStringList rowLines() const
    {
        QStringList lines;
        for (QPushButton *row : pharmacy->findChildren<QPushButton *>(u"pharmacyPrescriptionRow"_s))
            if (row->isVisibleTo(pharmacy))
                lines << row->findChild<QLabel *>(u"pharmacyRowLine"_s)->text();
        return lines;
    }

    /// Issues token `number` at the reception, linked to a patient, and calls it.
    void callPatient()
    {
        // The patient's record is written before the token that refers to it as P-1.
        ValueMap record = patientRecord(owner, u"P-1"_s);
        record.insert(u"name"_s, u"Ramesh Kumar"_s);
        record.insert(u"phone"_s, u"9876500001"_s);
        runTask(otherCounter->doc(u"patients_history/"_s + owner + u"/patients/P-1"_s)
                    .set(Value(record)));
        ValueMap tokenData = patientTokenData(u"P-1"_s);
        tokenData.insert(u"customerName"_s, u"Ramesh Kumar"_s);
        tokenData.insert(u"customerPhone"_s, u"9876500001"_s);
        QueueService queue(*otherCounter, SecureApi::callFunction());
        // The first token of the day must be number 1; the operator's row is later expected to
        // name that number.
        ASSERT_EQ(
            runTask(queue.issueToken(today, std::nullopt, newBookingRequestId(), owner, tokenData)),
            1);
        auto *next = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
        // Qt ignores a click on a disabled button, so pressing too early would be lost without an
        // error.
        ASSERT_TRUE(waitUntil([&] { return next->isVisible() && next->isEnabled(); }, 20s));
        next->click();
        ASSERT_TRUE(waitUntil(
            [&] {
                CurrentTokenCard *card = console->currentTokenCard();
                return card->isVisibleTo(console)
                    && card->findChild<QLabel *>(u"currentTokenName"_s)->text()
                    == u"Ramesh Kumar"_s;
            },
            20s));
        // The card can show the patient before the console has finished the call, and the next
        // step presses a button on that card.
        ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    }

    /// The doctor's prescription dialog of the called token, its medicine list loaded.
    PrescriptionDialog *openPrescription()
    {
        console->currentTokenCard()->button(CurrentTokenCard::Action::prescription)->click();
        PrescriptionDialog *dialog = nullptr;
        // EXPECT is used because this function returns a value, which ASSERT doesn't allow. The
        // result can therefore be null, and callers have to check it.
        EXPECT_TRUE(waitUntil(
            [&] {
                // A dialog closed earlier may still be a child of the console, so only a visible
                // one counts.
                for (auto *found : console->findChildren<PrescriptionDialog *>())
                    if (found->isVisible())
                        dialog = found;
                return dialog != nullptr;
            },
            20s));
        if (dialog) {
            EXPECT_TRUE(waitUntil([&] { return !dialog->loadingMedicines(); }, 20s));
        }
        return dialog;
    }

    FakeAuthClient operatorAuth;
    FakeUrlOpener operatorUrls;
    MemorySecureStorage operatorDraftStorage;
    // Built from operatorDraftStorage, so it has to be declared after it.
    PrivateDraftStore operatorDrafts {operatorDraftStorage, clock};
    std::unique_ptr<Firestore> operatorStore;
    // Declared after the store, so that even without TearDown the window would be destroyed first.
    std::unique_ptr<Navigator> operatorWindow;
    PharmacyScreen *pharmacy = nullptr;
    QString operatorUid;
};

// One road, in order: each step starts from the state the one before it left.
TEST_F(PharmacyFlowTest, ALinkedStoreReadsTheDoctorsPrescriptionsAndKeepsTheMedicineList)
{
    ASSERT_NO_FATAL_FAILURE(openClinic());

    // The doctor saves two medicines for token 1.
    ASSERT_NO_FATAL_FAILURE(callPatient());
    // A QPointer turns null if the dialog is deleted after closing; the waits below accept either
    // a hidden dialog or a deleted one.
    QPointer<PrescriptionDialog> dialog = openPrescription();
    ASSERT_TRUE(dialog);
    // Before the store's list has it, the built-in names lead for the same search.
    const QString added = u"Paracetamol 500mg [Tablet / Capsule]"_s;
    ASSERT_NO_FATAL_FAILURE(searchMedicine(dialog, kTablet, u"Para"_s));
    ASSERT_TRUE(waitUntil([&] { return !dialog->suggestions().isEmpty(); }));
    // This makes the later check meaningful: the name offered then can only have come from the
    // operator's addition.
    EXPECT_FALSE(dialog->suggestions().contains(added))
        << dialog->suggestions().join(u" | "_s).toStdString();
    ASSERT_NO_FATAL_FAILURE(prescribeMedicine(dialog, kTablet, u"Azithromycin 500mg"_s));
    ASSERT_NO_FATAL_FAILURE(prescribeMedicine(dialog, kTablet, u"Cetirizine 10mg"_s));
    ASSERT_NO_FATAL_FAILURE(saveVisit(dialog, 1));

    // The operator's home: the clinic, its doctor and degree, today and the token's line.
    ASSERT_NO_FATAL_FAILURE(openOperator());
    // The home opens after the first save, so this row comes from its first load. The row after
    // the second save must arrive on a page that is already open.
    ASSERT_TRUE(waitUntil([&] { return rowLines() == QStringList {u"टोकन 1 • 2 दवाइयाँ"_s}; }, 20s))
        << rowLines().join(u" | "_s).toStdString() << " / "
        << pharmacy->reader().message().toStdString();
    EXPECT_EQ(shown(u"pharmacyClinicName"_s), u"आशा क्लिनिक"_s);
    EXPECT_EQ(shown(u"pharmacyDoctor"_s), u"Dr. Asha"_s);
    EXPECT_EQ(shown(u"pharmacyDegree"_s), u"MBBS"_s);
    EXPECT_EQ(pharmacy->findChild<QPushButton *>(u"pharmacyDate"_s)->text(),
              today.toString(u"dd/MM/yyyy"_s));

    // The doctor saves again; the row follows without a refresh.
    ASSERT_NO_FATAL_FAILURE(saveVisit(dialog, 2));
    // The count stays at 2, so the added words संशोधित पर्चा are what show that the second save
    // arrived.
    EXPECT_TRUE(waitUntil(
        [&] { return rowLines() == QStringList {u"टोकन 1 • 2 दवाइयाँ • संशोधित पर्चा"_s}; }, 20s))
        << rowLines().join(u" | "_s).toStdString();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));

    // The operator adds a medicine to the clinic's list.
    auto *catalogButton = pharmacy->findChild<QPushButton *>(u"pharmacy-medicine-catalog"_s);
    ASSERT_TRUE(waitUntil([&] { return catalogButton->isEnabled(); }));
    catalogButton->click();
    QPointer<PharmacyMedicineCatalogScreen> catalog
        = qobject_cast<PharmacyMedicineCatalogScreen *>(operatorWindow->currentPage());
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(waitUntil([&] { return !catalog->loading(); }, 20s))
        << catalog->error().value_or(QString()).toStdString();
    catalog->findChild<QPushButton *>(u"catalog-add"_s)->click();
    QDialog *add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = shownDialog(u"catalogAddDialog"_s)); }));
    auto *forms = add->findChild<QComboBox *>(u"catalog-medicine-form"_s);
    // findText gives -1 for a form that isn't offered, which would leave the box without a choice.
    forms->setCurrentIndex(forms->findText(kTablet));
    typeText(add->findChild<QLineEdit *>(u"catalog-medicine-name"_s), u"Paracetamol 500mg"_s);
    add->findChild<QPushButton *>(u"catalogAddSave"_s)->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The entry is the name followed by its form in brackets: Paracetamol 500mg becomes
            // Paracetamol 500mg [Tablet / Capsule].
            return !catalog->saving() && !catalog->listed().isEmpty()
                && catalog->listed().front() == added;
        },
        20s))
        << catalog->listed().join(u" | "_s).toStdString() << " / "
        << catalog->error().value_or(QString()).toStdString();

    // The doctor's dialog offers it first for the form and the start of its name.
    dialog = openPrescription();
    ASSERT_TRUE(dialog);
    // This is a newly opened dialog whose medicine list has finished loading, so the search runs
    // over a list read after the operator's save.
    ASSERT_NO_FATAL_FAILURE(searchMedicine(dialog, kTablet, u"Para"_s));
    ASSERT_TRUE(waitUntil([&] { return !dialog->suggestions().isEmpty(); }));
    EXPECT_EQ(dialog->suggestions().front(), added)
        << dialog->suggestions().join(u" | "_s).toStdString();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));

    // The owner removes the link: the home and the open medicine list let go of the clinic.
    console->findChild<QAbstractButton *>(u"liveQueueBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; }, 20s));
    PharmacyManagementScreen *links = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLinks(links));
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = linkCard(links)); }, 20s));
    card->findChild<QPushButton *>(u"pharmacyLinkRemove"_s)->click();
    QDialog *question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = shownDialog(u"pharmacyRemoveDialog"_s)); }));
    question->findChild<QPushButton *>(u"pharmacyRemoveConfirm"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !linkCard(links); }, 20s));

    // Both at once: the list over the home and the home beneath it.
    ASSERT_TRUE(catalog);
    // The page must stay open and show the message. The pointer is tested again on each poll
    // because the page could be deleted during the wait.
    EXPECT_TRUE(waitUntil(
        [&] { return catalog && catalog->findChild<PageStates *>()->messageText() == kNoAccess; },
        20s));
    EXPECT_TRUE(waitUntil([&] { return pharmacy->reader().message() == kNoClinic; }, 20s))
        << pharmacy->reader().message().toStdString();
    // The home lies beneath the list, so its reader is checked first and its label once the list
    // is off.
    operatorWindow->pop();
    EXPECT_TRUE(waitUntil([&] { return shown(u"pharmacyMessage"_s) == kNoClinic; }))
        << shown(u"pharmacyMessage"_s).toStdString();
    // Prescriptions read earlier must not stay on show after access has ended.
    EXPECT_TRUE(rowLines().isEmpty());
}

} // namespace
} // namespace parvelo::pharmacy_flow_test
