/*
 * Checks that saving a business profile's settings merges the given keys into the stored document,
 * rebuilds the two directory search keys, and writes nothing once the signed-in account is no
 * longer the owner. The save runs on a client whose server is wrapped, so a test can act at the
 * moment of the transaction's read. Profiles are set up and inspected outside that wrapper. Both
 * the signed-in account and the read hook are fixture state that a test may change while a save is
 * running.
 */
#include "services/business/profile_settings_save.h"

#include "platform/errors.h"
#include "support/async/store_test_support.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/business_access_world.h"
#include "support/thrown_message.h"

#include <functional>

namespace parvelo::profile_settings_save_test {
namespace {

using namespace test;

/// Runs `onRead` when the transaction reads from the server: the moment between the
/// transaction's read and its commit.
class ReadHookServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // The hook runs before the read is forwarded, so whatever it changes is already in force when
    // the save resumes with the document.
    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        if (onRead)
            onRead();
        return ForwardingDocumentServer::batchGet(std::move(caller), std::move(paths));
    }

    // Left empty, reads pass straight through.
    std::function<void()> onRead;
};

class ProfileSettingsSaveTest : public BusinessAccessWorld
{
public:
    // The base must be set up first because the wrapper takes its server. The base's admin client
    // exists before the wrapper and so does not pass through it.
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        hooked = std::make_shared<ReadHookServer>(server);
        owners = std::make_unique<Firestore>(hooked, CallerIdentity {ownerUid, {}});
    }

    void TearDown() override
    {
        // The client goes first, while the world it was built on is still up.
        owners.reset();
        BusinessAccessWorld::TearDown();
    }

    // Gives the text of the StateError a save throws, for comparison with the texts the service
    // publishes.
    ThrownMessage saveRefusal(const ValueMap &fields)
    {
        return thrownMessage<StateError>([&] { save(fields); });
    }

    // The account is passed as a callback that reads signedIn at each call, so a change made
    // during the save is seen. The uid being saved stays ownerUid throughout.
    void save(const ValueMap &fields)
    {
        runTask(ProfileSettingsSave::save(
            owners.get(), [this] { return signedIn; }, ownerUid, fields));
    }

    Value stored() const { return runTask(admin->doc(path).get()).data(); }

    const QString path = u"users/"_s + ownerUid;
    // An empty optional stands for nobody signed in.
    std::optional<QString> signedIn = ownerUid;
    std::shared_ptr<ReadHookServer> hooked;
    std::unique_ptr<Firestore> owners;
};

// A full profile whose category, state, photo and timings are not touched by the saves below, so
// their loss would show in a whole-document comparison.
ValueMap storedClinic()
{
    return with(activeOwner(),
                {{u"category"_s, u"Clinic"_s},
                 {u"name"_s, u"Old Name"_s},
                 {u"businessName"_s, u"Old Clinic"_s},
                 {u"state"_s, u"मध्य प्रदेश (Madhya Pradesh)"_s},
                 {u"profileImageUrl"_s, u"http://127.0.0.1:1/photo.jpg"_s},
                 {u"timings"_s, fields({{u"open"_s, u"09:00"_s}})},
                 {u"consultationFee"_s, 300},
                 {u"directoryClinicName"_s, u"old clinic"_s},
                 {u"directoryDoctorName"_s, u"old name"_s}});
}

TEST_F(ProfileSettingsSaveTest, ChangesOnlyTheGivenKeysAndBothDirectoryKeys)
{
    write(path, Value(storedClinic()));
    // Names are stored exactly as given, while the directory keys are lower-cased with each run of
    // whitespace made one space: "Dr.  Asha\tVerma" stays so in name and becomes "dr. asha verma"
    // in directoryDoctorName.
    const ValueMap given {{u"name"_s, u"Dr.  Asha\tVerma"_s},
                          {u"businessName"_s, u"Sehat   Clinic"_s},
                          {u"doctorDegree"_s, u"MBBS"_s},
                          {u"consultationFee"_s, 150.5},
                          {u"followUpDays"_s, 7},
                          {u"voiceAnnouncementTemplate"_s, QString()}};
    save(given);

    // Starting from the stored profile makes the comparison cover the untouched keys too.
    ValueMap expected = storedClinic();
    for (const auto &[key, value] : given)
        expected.insert(key, value);
    expected.insert(u"directoryClinicName"_s, u"sehat clinic"_s);
    expected.insert(u"directoryDoctorName"_s, u"dr. asha verma"_s);
    EXPECT_EQ(stored(), Value(expected));
}

TEST_F(ProfileSettingsSaveTest, DirectoryKeysComeFromTheStoredNamesWhenTheSaveLeavesThemOut)
{
    // An old profile with only the legacy shop name, and a save that changes the address.
    ValueMap legacy = activeOwner();
    // With no businessName stored, the clinic key has to come from shopName. The untidy stored
    // name is left as it is; its key alone is cleaned, from "  Ravi   Jain " to "ravi jain".
    legacy.insert(u"category"_s, u"Medical"_s);
    legacy.insert(u"name"_s, u"  Ravi   Jain "_s);
    legacy.insert(u"shopName"_s, u"Jain  Medical Store"_s);
    write(path, Value(legacy));
    save({{u"address"_s, u"Station Road"_s}});

    ValueMap expected = legacy;
    expected.insert(u"address"_s, u"Station Road"_s);
    expected.insert(u"directoryClinicName"_s, u"jain medical store"_s);
    expected.insert(u"directoryDoctorName"_s, u"ravi jain"_s);
    EXPECT_EQ(stored(), Value(expected));
}

TEST_F(ProfileSettingsSaveTest, AProfileDeletedMeanwhileIsUnavailableAndNotCreated)
{
    write(path, Value(storedClinic()));
    remove(path);
    EXPECT_EQ(saveRefusal({{u"name"_s, u"Asha"_s}, {u"businessName"_s, u"Sehat"_s}}),
              ProfileSettingsSave::unavailableText);
    // A merging write could have brought the document back with just the given fields.
    EXPECT_FALSE(runTask(admin->doc(path).get()).exists());
}

TEST_F(ProfileSettingsSaveTest, AnotherAccountSignedInWritesNothing)
{
    const struct
    {
        const char *name;
        // When the other account is signed in: before the save starts, or while the
        // transaction reads the profile.
        bool duringRead;
        // The account found by the next check; an empty optional means signed out.
        std::optional<QString> other;
    } cases[] = {
        {"before the save", false, otherOwnerUid},
        {"signed out before the save", false, std::nullopt},
        {"inside the transaction", true, otherOwnerUid},
        {"signed out inside the transaction", true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(path, Value(storedClinic()));
        // The case before left another account, or none, signed in.
        signedIn = ownerUid;
        int reads = 0;
        // Counts the reads and, for the later pair of cases, switches the account between the
        // transaction's start and its commit.
        hooked->onRead = [&] {
            ++reads;
            if (c.duringRead)
                signedIn = c.other;
        };
        if (!c.duringRead)
            signedIn = c.other;
        EXPECT_EQ(saveRefusal({{u"name"_s, u"Someone Else"_s}, {u"address"_s, u"Elsewhere"_s}}),
                  ProfileSettingsSave::accountChangedText);
        // This read goes through the admin client, so it does not add to reads.
        EXPECT_EQ(stored(), Value(storedClinic()));
        // Refused before the transaction, the profile is not even read.
        EXPECT_EQ(reads, c.duringRead ? 1 : 0);
    }
}

} // namespace
} // namespace parvelo::profile_settings_save_test
