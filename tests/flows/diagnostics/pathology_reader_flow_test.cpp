// A linked lab over the real local back end, with two clients of one local cloud: the clinic's
// owner on the program with its console, the lab's operator on a client of its own. The owner
// links the operator's number and the lab sees the clinic; a walk-in sent for tests arrives on
// the lab's home live, shows that it went back once the counter returns it, and removing the
// link ends the lab's view of the clinic.

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/queue/queue_schema.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_catalog_service.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/diagnostics/pathology/pathology_screen.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/widgets/navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_reader_flow_test {
namespace {

using namespace test;

// Puts two clients on one cloud and checks how the lab home reacts to changes made on the clinic's
// side. The console fixture runs the owner's program, while openLab builds the lab home by hand
// with its own sign-in, store and drafts. The test goes through linking, an order, its return and
// unlinking, and after each change waits for the lab's labels or cards to follow without pressing
// anything there. Each step relies on what the one before left in the cloud, so their order can't
// be changed.
const QString ownerEmail = u"owner@example.in"_s;
const QString labEmail = u"lab@example.in"_s;
// The owner enters these ten digits, while the operator's account carries the same number with +91
// in front; the link has to bring the two together.
const QString kLabMobile = u"9800000002"_s;
const QString kLabPhone = u"+919800000002"_s;
// Used for both the catalog entry and the ordered test, so the names match to the letter.
const QString cbc = u"CBC (Complete Blood Count)"_s;
// Expected twice: before the link exists and again after it is removed.
const QString kNoLink = u"No active clinic link. Saved bills are available in history."_s;

class PathologyReaderFlowTest : public ConsoleFixture
{
protected:
    void TearDown() override
    {
        // The lab's window goes first because its screen works on labStore by reference. Flushing
        // the deferred deletes then clears objects still queued for deletion before the store is
        // terminated and freed.
        labWindow.reset();
        flushDeferredDeletes();
        // Null when a test stopped before openLab.
        if (labStore)
            runTask(labStore->terminate());
        labStore.reset();
        // Built on the cloud's own store and sign-in, so it goes before the base class takes those
        // down.
        referrals.reset();
        ConsoleFixture::TearDown();
    }

    /// The operator's account, active, with the lab's number; its home on a client of its own.
    void openLab()
    {
        labUid = admin().createAccount(labEmail, password, kLabPhone).uid;
        DocumentWrite account;
        // The profile's path uses the uid the account has just been given, so the account must be
        // created first.
        account.path = UserSchema::path(labUid);
        account.data = ValueMap {{u"role"_s, u"owner"_s},
                                 {u"status"_s, u"active"_s},
                                 {u"category"_s, u"Pathology"_s},
                                 {u"businessName"_s, u"Zeta Labs"_s}};
        commitInCloud({account});

        // The fake sign-in repeats the cloud account's uid, email, password and phone, so the
        // lab's client and the cloud describe the same person.
        FakeAuthClient::Account operatorAccount;
        operatorAccount.uid = labUid;
        operatorAccount.email = labEmail;
        operatorAccount.password = password;
        operatorAccount.phoneNumber = kLabPhone;
        labAuth.addAccount(operatorAccount);
        labAuth.setCurrentUser(labUid);
        // The store calls the server as the operator and not as admin, so the lab's reads are made
        // under its own identity.
        labStore = std::make_unique<Firestore>(cloud->cloud().clientServer(),
                                               CallerIdentity {labUid, {}});
        labWindow = std::make_unique<Navigator>();
        labWindow->resize(700, 800);
        // The account security page is an empty widget and the two bill pages are left unset,
        // because the test never opens any of them.
        lab = new PathologyScreen(
            PathologyScreenDeps {.session = testSession({.auth = labAuth,
                                                         .firestore = *labStore,
                                                         .clock = clock,
                                                         .urls = labUrls,
                                                         .drafts = labDrafts}),
                                 .accountSecurity = [] { return new QWidget; },
                                 .billPage = {},
                                 .savedBillsPage = {}});
        // From here lab is a plain pointer, to be used only while labWindow exists.
        labWindow->push(lab);
        labWindow->show();
    }

    /// Waits for the back end to publish the clinic's public record from the owner's profile,
    /// as it does for every clinic it holds.
    void awaitPublishedClinic()
    {
        // Reads as admin, since this only observes the back end and is neither the owner's nor the
        // lab's view.
        Firestore reader(cloud->cloud().clientServer(), CallerIdentity {u"admin"_s, {}});
        const Value profile
            = runTask(reader.doc(UserSchema::path(owner)).get(Source::Server)).data();
        // The expected record is worked out from the stored profile by the model's own rule; a
        // profile that yields none stops the test here.
        const std::optional<ValueMap> due = PharmacyBusinessSchema::publicRecord(profile);
        ASSERT_TRUE(due);
        const DocumentReference record = reader.doc(PharmacyBusinessSchema::path(owner));
        // The whole record is compared, so an older or partly different one keeps the wait going.
        EXPECT_TRUE(
            waitUntil([&] { return runTask(record.get(Source::Server)).data() == Value(*due); }));
        runTask(reader.terminate());
    }

    // Empty for a missing, hidden or blank label, which lets the waits run before the label first
    // shows.
    QString shownText(const QString &name) const
    {
        auto *label = lab->findChild<QLabel *>(name);
        return label && label->isVisibleTo(lab) ? label->text() : QString();
    }

    /// The lines of the order cards shown, in order.
    QStringList cardLines() const
    {
        QStringList lines;
        // Hidden cards are skipped, so a card that is kept but not shown doesn't count. A line
        // joins token and summary with a space: "1" and "2 tests · Tests requested" give "1 2
        // tests · Tests requested".
        for (QPushButton *card : lab->findChildren<QPushButton *>(u"pathologyOrderCard"_s)) {
            if (card->isVisibleTo(lab))
                lines.append(card->findChild<QLabel *>(u"pathologyOrderToken"_s)->text() + u' '
                             + card->findChild<QLabel *>(u"pathologyOrderLine"_s)->text());
        }
        return lines;
    }

    FakeAuthClient labAuth;
    FakeUrlOpener labUrls;
    MemorySecureStorage labDraftStorage;
    // Built from the storage above, so that member has to stay declared before this one.
    PrivateDraftStore labDrafts {labDraftStorage, clock};
    // Declared before the window, so even without TearDown the window would be destroyed first.
    std::unique_ptr<Firestore> labStore;
    std::unique_ptr<Navigator> labWindow;
    PathologyScreen *lab = nullptr;
    QString labUid;
    std::unique_ptr<DiagnosticReferralService> referrals;
};

TEST_F(PathologyReaderFlowTest, ALinkedLabFollowsTheClinicsOrdersLiveUntilTheLinkIsRemoved)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    // The lab is opened and linked only once the clinic's public record is in place.
    ASSERT_NO_FATAL_FAILURE(awaitPublishedClinic());
    ASSERT_NO_FATAL_FAILURE(openLab());
    // Sets the starting point: without a link the lab sees no clinic, so what shows later comes
    // from the link.
    ASSERT_TRUE(waitUntil([&] { return shownText(u"pathologyMessage"_s) == kNoLink; },
                          std::chrono::seconds(20)))
        << shownText(u"pathologyMessage"_s).toStdString();

    // The owner links the operator's number.
    const PathologyMembershipService links(*cloud->firestore(), *cloud->auth());
    // Saved through the owner's store and sign-in; the lab's client is told nothing and has to
    // notice the link itself.
    runTask(links.save(owner,
                       PathologyLinkEntry {.phone = kLabMobile,
                                           .operatorName = u"Ravi"_s,
                                           .labName = u"Zeta Labs"_s,
                                           .address = u"Station Road"_s,
                                           .details = {}}));
    ASSERT_TRUE(waitUntil([&] { return lab->reader().allowed() && !lab->reader().loading(); },
                          std::chrono::seconds(20)))
        << lab->reader().message().toStdString();
    auto *clinics = lab->findChild<QComboBox *>(u"linkedClinic"_s);
    ASSERT_TRUE(clinics && clinics->isVisibleTo(lab));
    EXPECT_EQ(clinics->currentText(), u"आशा क्लिनिक"_s);
    EXPECT_EQ(shownText(u"pathologyClinicName"_s), u"आशा क्लिनिक"_s);
    EXPECT_EQ(shownText(u"pathologyDoctor"_s), u"Doctor: Dr. Asha"_s);
    // The message has moved on from the one about a missing link, which shows that access works
    // before there is any order.
    EXPECT_EQ(shownText(u"pathologyMessage"_s), u"No tests referred for this date."_s);

    // A walk-in sent for two tests, one at the clinic and one outside, arrives live.
    referrals
        = std::make_unique<DiagnosticReferralService>(*cloud->firestore(), *cloud->auth(), clock);
    // The catalog holds this one test at 15000 paise, or ₹ 150.00. The X-ray ordered below isn't
    // in it, which makes that the outside test.
    ValueMap cbcEntry {{u"testName"_s, cbc}, {u"pricePaise"_s, 15000}};
    const Value catalog(ValueList {Value(cbcEntry)});
    DiagnosticCatalogService catalogs(*cloud->firestore(), *cloud->auth());
    runTask(catalogs.saveCatalog(owner, Value(ValueList {}), catalog));
    ASSERT_EQ(issueFromOtherCounter(u"रमेश कुमार"_s), 1);
    QPushButton *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    // The button may be hidden or disabled until the console has caught up with the new token, and
    // a click on a disabled button does nothing.
    ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }));
    callNext->click();
    ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    Value queue;
    // createOrder needs the queue's transition revision, so the queue is read from the server
    // until token 1 is the current one; a copy from before the call could carry an older revision.
    ASSERT_TRUE(waitUntil([&] {
        queue = runTask(otherCounter->doc(QueueSchema::path(queueId)).get(Source::Server)).data();
        return queue[u"currentToken"].toInt() == 1;
    }));
    const DiagnosticReferral referral = runTask(referrals->createOrder(
        *QueueDay::ofBusiness(queueId, owner), catalog, 1, *queue[u"transitionRevision"].toInt(),
        QString(), QStringList {cbc, u"X-Ray Chest (PA View)"_s}, 1));
    // The card counts both tests, the one in the catalog and the outside one.
    ASSERT_TRUE(
        waitUntil([&] { return cardLines() == QStringList {u"1 2 tests · Tests requested"_s}; },
                  std::chrono::seconds(20)))
        << cardLines().join(u" | "_s).toStdString();
    EXPECT_EQ(shownText(u"pathologyLoadedCount"_s),
              u"1 patients loaded · Open a name to prepare the bill"_s);

    // The counter sends the patient back to the doctor.
    runTask(referrals->returnToQueue(owner, referral.orderId()));
    // The card stays in the list after the return and only its status changes, so the lab can
    // still see the patient.
    ASSERT_TRUE(
        waitUntil([&] { return cardLines() == QStringList {u"1 2 tests · Returned to clinic"_s}; },
                  std::chrono::seconds(20)))
        << cardLines().join(u" | "_s).toStdString();

    // Removing the link ends the lab's view of the clinic.
    runTask(links.revoke(owner, kLabMobile));
    // The revoke uses the ten-digit number, as the save did. The message is waited for first, and
    // the checks below then run without a wait.
    ASSERT_TRUE(waitUntil([&] { return shownText(u"pathologyMessage"_s) == kNoLink; },
                          std::chrono::seconds(20)))
        << shownText(u"pathologyMessage"_s).toStdString();
    EXPECT_TRUE(cardLines().isEmpty());
    // The combo box found earlier is still used here: it is hidden when the link goes, not
    // expected to be deleted.
    EXPECT_FALSE(clinics->isVisibleTo(lab));
    EXPECT_FALSE(lab->findChild<QWidget *>(u"pathologyHeader"_s)->isVisibleTo(lab));
}

} // namespace
} // namespace parvelo::pathology_reader_flow_test
