// The packing page's steps without the page: what happens between the correction reason's
// question and its answer, and a controller that was closed while it still exists.

#include "ui/pharmacy/billing/pharmacy_packing_controller.h"

#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/shell/test_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_packing_controller_test {
namespace {

using test::kStorePhone;
using test::kStoreToday;
using test::kStoreUid;
using test::runTask;
using test::waitUntil;

// The one clinic of these tests. The store link, the clinic's public record, the feed document and
// the draft written by hand all take this id, so they speak of the same business.
const QString kClinic = u"b1"_s;
// Compared word for word with the controller's message. It tells the operator that the packing has
// changed and must be loaded and checked again.
const QString kChangedMeanwhile = u"पैकिंग बदल गई है। नई जानकारी लोड करके फिर जाँचें।"_s;

/// The reason the test gives once it has changed the world under the open question.
QCoro::Task<std::optional<QString>> reasonWhen(Completion<QString> answer)
{
    // Suspends until the test completes the fixture's `answer`, which is what holds the question
    // open for as long as a test needs. Completing it with nullopt ends the question without a
    // reason.
    std::optional<QString> reason = co_await answer;
    co_return reason;
}

/// One operator's reader and store over a local store, and the controller of token 1's page.
class PharmacyPackingControllerTest : public test::BusinessAccessWorld
{
public:
    // Builds the world in the order it is read: account, link, clinic and feed documents first,
    // then the reader that loads them, then the controller. A test body therefore starts on an
    // open page that can be edited.
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        // The feed document below is built from this same moment and from `kStoreToday`, so the
        // clock and the stored data agree.
        clock.setNow(test::kStoreMorning);
        signIn();
        storeClient = std::make_unique<Firestore>(server, CallerIdentity {kStoreUid, kStorePhone});
        write(u"users/"_s + kStoreUid, test::storeAccount());
        const auto [id, link] = test::storeLink(kClinic);
        write(PharmacyMembershipSchema::collection.toString() + u'/' + id, link);
        write(PharmacyBusinessSchema::path(kClinic), test::clinicPublicRecord());
        write(feedPath(), test::feedDocument(kClinic, kStoreToday, 1, test::kStoreMorning));
        reader = std::make_unique<PharmacyReaderController>(session());
        // The store asks for the reader's session through a function instead of keeping one taken
        // now. The function goes through `reader`, which is why TearDown drops the store before
        // the reader.
        billing = std::make_unique<FirestorePharmacyBillingStore>(
            *storeClient, [this] { return reader->session(); });
        // The reader loads on its own time. Both conditions are needed, as access to the clinic
        // alone does not mean its prescriptions have arrived; on a timeout the reader's own
        // message explains the failure.
        ASSERT_TRUE(waitUntil([&] {
            return reader->hasClinicAccess() && !reader->prescriptions().empty();
        })) << reader->message().toStdString();

        // Reads the feed document back from the server, so the prescription is made from what is
        // stored and not from the value written above.
        const Value data = runTask(admin->doc(feedPath()).get(Source::Server)).data();
        PharmacyPackingController::Page page;
        // Counts each question and gives it the shared `answer`. The count lets a test tell "never
        // asked" from "asked and still open".
        page.askReason = [this] {
            ++asked;
            return reasonWhen(answer);
        };
        controller = std::make_unique<PharmacyPackingController>(
            *reader, *billing, *storeClient,
            PharmacyPrescription::fromData(encounter(), data, kClinic, kStoreToday),
            std::move(page));
        // Opening reads the packing, and edits are possible only after that. Without the wait a
        // test could issue a bill before there is anything to issue it from.
        controller->open();
        ASSERT_TRUE(waitUntil([&] { return controller->editable(); }));
    }

    // Takes things down against the order they were built: the controller works on the reader, the
    // billing store and the client, so it goes first and the client last.
    void TearDown() override
    {
        // A test may leave the reason's question open. This ends it, and settling lets the waiting
        // coroutine finish while the controller still exists.
        answer.complete(std::nullopt);
        settle();
        controller.reset();
        billing.reset();
        reader.reset();
        settle();
        // Termination is awaited while the client object and the server under it are still there;
        // only then is the client released and the base world taken down.
        runTask(storeClient->terminate());
        storeClient.reset();
        BusinessAccessWorld::TearDown();
    }

    // Hands out the fixture's own parts and dereferences `storeClient`, so it may be called only
    // after SetUp has made the client.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *storeClient,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }
    // Uses the same uid and phone as the client's CallerIdentity, so the signed-in user and the
    // caller the store sees are one person. The closed-controller test calls it again to sign back
    // in.
    void signIn()
    {
        AuthUser user;
        user.uid = kStoreUid;
        user.phoneNumber = kStorePhone;
        auth.setUser(user);
    }

    // Derived from the same clinic, day and token number as the feed document in SetUp; if one
    // changes, the other must follow or the paths miss the document.
    static QString encounter() { return test::feedEncounterId(kClinic, kStoreToday, 1); }
    static QString feedPath() { return PharmacyFeedSchema::path(kClinic, encounter()); }
    static QString draftPath() { return PharmacyBillingSchema::draft(kStoreUid, encounter()); }

    /// Both medicines packed at ₹10 and `second`.
    static PharmacyPackingController::Typed packed(const QString &second)
    {
        return {.lines = {{.packed = true, .price = u"10"_s}, {.packed = true, .price = second}},
                .discount = {}};
    }
    // Starts issuing and returns without waiting for the end, so a test can act while the reason's
    // question is open.
    void issue(const PharmacyPackingController::Typed &typed)
    {
        auto issuing = controller->issueBill(typed);
        detach(std::move(issuing));
    }
    // Reads through `admin` from the server, so an expectation sees what was really stored and not
    // what the controller believes.
    Value stored(const QString &path)
    {
        return runTask(admin->doc(path).get(Source::Server)).data();
    }
    int billCount()
    {
        return int(
            runTask(admin->collection(PharmacyBillingSchema::bills(kStoreUid)).get(Source::Server))
                .docs()
                .size());
    }

    test::FakeAuthClient auth;
    std::unique_ptr<Firestore> storeClient;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from `draftStorage`, so it must stay declared after it.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<PharmacyReaderController> reader;
    std::unique_ptr<FirestorePharmacyBillingStore> billing;
    Completion<QString> answer;
    int asked = 0;
    std::unique_ptr<PharmacyPackingController> controller;
};

/// Something that happens while the operator types the reason of a corrected bill.
struct Meanwhile
{
    // Becomes part of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there.
    const char *name;
    // Runs with the question open, and must return only once the controller has noticed the
    // change.
    std::function<void(PharmacyPackingControllerTest &)> happen;
    /// What the page then says; none when it only stops, being no longer current.
    std::optional<QString> message;

    friend void PrintTo(const Meanwhile &meanwhile, std::ostream *out) { *out << meanwhile.name; }
};

class PharmacyPackingReasonTest : public PharmacyPackingControllerTest,
                                  public testing::WithParamInterface<Meanwhile>
{ };

// The reason is asked for after the packing was read; whatever moved while the operator typed
// it must stop the corrected bill rather than issue it over a packing nobody checked.
TEST_P(PharmacyPackingReasonTest, AChangeWhileTheReasonIsAskedIssuesNothing)
{
    issue(packed(u"20"_s));
    // The second issue counts as a correction only if the first bill is finished and known to the
    // controller, so all three conditions are awaited.
    ASSERT_TRUE(waitUntil([&] {
        return !controller->busy() && !controller->latestBillId().isEmpty()
            && controller->editable();
    }));
    const QString first = controller->latestBillId();
    ASSERT_EQ(billCount(), 1);
    EXPECT_EQ(asked, 0) << "a first bill corrects nothing";

    controller->edited();
    // The second price goes from 20 to 25, which makes this a correction of the first bill. The
    // question is expected to be open as soon as `issue` returns.
    issue(packed(u"25"_s));
    ASSERT_EQ(asked, 1);
    GetParam().happen(*this);
    // A real reason is given, so a bill that is not issued was stopped by the change and not by a
    // missing answer.
    answer.complete(u"एक दवा वापस"_s);
    settle();

    EXPECT_EQ(billCount(), 1);
    EXPECT_FALSE(controller->pendingBillId());
    EXPECT_FALSE(controller->busy());
    // The draft must still name the first bill; a half-done correction would show here even if the
    // count stayed at one.
    EXPECT_EQ(stored(draftPath())[u"latestBillId"], Value(first));
    EXPECT_EQ(controller->message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PharmacyPackingReasonTest,
    testing::Values(
        Meanwhile {"AnotherDeviceSaves",
                   [](PharmacyPackingControllerTest &world) {
                       // Takes the draft the first bill left and raises only its work revision, so
                       // a draft at 3 becomes 4 with every other field kept. A revision that
                       // cannot be read counts as 0.
                       ValueMap draft
                           = world.stored(PharmacyPackingControllerTest::draftPath()).map();
                       draft.insert(u"workRevision"_s,
                                    Value(draft[u"workRevision"].toInt().value_or(0) + 1));
                       world.write(PharmacyPackingControllerTest::draftPath(), Value(draft));
                       // The answer must come after the controller has heard of the write. An
                       // ASSERT here leaves only this lambda, not the test that called it.
                       ASSERT_TRUE(waitUntil([&] { return world.controller->conflict(); }));
                   },
                   kChangedMeanwhile},
        Meanwhile {"ThePackingIsReadAgain",
                   [](PharmacyPackingControllerTest &world) {
                       // Nothing stored changes in this case: reading the packing again is by
                       // itself enough to stop the bill.
                       world.controller->reload();
                       ASSERT_TRUE(waitUntil([&] { return world.controller->ready(); }));
                   },
                   kChangedMeanwhile},
        Meanwhile {"TheDoctorRevisesThePrescription",
                   [](PharmacyPackingControllerTest &world) {
                       ValueMap rx = world.stored(PharmacyPackingControllerTest::feedPath()).map();
                       // Revision 2 follows the revision 1 that the page was opened on, stamped
                       // one minute (60,000 ms) after the store's morning.
                       rx.insert(u"revision"_s, Value(qint64(2)));
                       rx.insert(u"updatedAt"_s,
                                 Value(Timestamp::fromMSecs(test::kStoreMorning.msecs() + 60'000)));
                       world.write(PharmacyPackingControllerTest::feedPath(), Value(rx));
                       ASSERT_TRUE(waitUntil([&] {
                           return world.controller->prescription()
                               && world.controller->prescription()->revision() == 2;
                       }));
                   },
                   std::nullopt}),
    [](const testing::TestParamInfo<Meanwhile> &instance) {
        return std::string(instance.param.name);
    });

// The page closes its controller before the controller itself goes: a reader change or a
// packing snapshot in between must reach nothing.
TEST_F(PharmacyPackingControllerTest, AClosedControllerHearsNothingMore)
{
    // Connected only after SetUp, so the signals of opening the page are not counted.
    int changed = 0;
    int reset = 0;
    QObject::connect(controller.get(), &PharmacyPackingController::changed, controller.get(),
                     [&changed] { ++changed; });
    QObject::connect(controller.get(), &PharmacyPackingController::typedWorkReset, controller.get(),
                     [&reset] { ++reset; });
    controller->close();

    // This draft carries the page's own clinic and encounter, so only the close can keep it from
    // the controller.
    write(draftPath(),
          test::fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, kClinic},
                        {u"encounterId"_s, encounter()},
                        {u"prescriptionRevision"_s, qint64(1)},
                        {u"workRevision"_s, qint64(1)},
                        {u"lineState"_s, u"-,-"_s},
                        {u"latestBillId"_s, QString()}}));
    // Signing out and in again are settled apart, so the reader goes through two separate changes.
    auth.setUser(std::nullopt);
    settle();
    signIn();
    settle();

    EXPECT_EQ(changed, 0);
    EXPECT_EQ(reset, 0);
    EXPECT_FALSE(controller->current());
    EXPECT_FALSE(controller->editable());
}

} // namespace
} // namespace parvelo::pharmacy_packing_controller_test
