/*
 * Checks how a business registration is validated, sent and judged, with lambdas for the session's
 * uid and login and a scripted secure action in place of the back end. Registration bundles the
 * three, so a test changes a field, calls complete() or refusal(), and looks at what was sent. The
 * rules cover the whole save: session and contact login before sending, the payload keys per
 * category, the session again after the call, and the reply. Tests of the details call
 * toContactFields() directly and need no service.
 */
#include "services/business/business_registration_service.h"

#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::business_registration_service_test {
namespace {

using test::FakeSecureAction;

const QString kUid = u"owner-1"_s;
const QString kSessionChanged = u"Your sign-in session changed. Sign in again before saving."_s;
const QString kNotConfirmed
    = u"The server could not confirm registration. Refresh your profile before retrying."_s;
const QString kState = u"अंडमान और निकोबार द्वीप समूह (Andaman & Nicobar - UT)"_s;
const QString kDistrict = u"दक्षिण अंडमान (South Andaman)"_s;
const QString kTehsil = u"पोर्ट ब्लेयर (Port Blair)"_s;

// The reply that counts as a confirmed registration. Tests spoil one key of it at a time, or pass
// false for newlyRegistered, which is still a confirmation.
ValueMap confirmedReply(Value newlyRegistered = true)
{
    return {{u"role"_s, u"owner"_s},
            {u"status"_s, u"active"_s},
            {u"registered"_s, true},
            {u"newlyRegistered"_s, std::move(newlyRegistered)}};
}

// The blanks around the name, business name and address are there to be trimmed: the payload is
// expected to hold "Dr. Asha Verma" and "Asha Clinic". The line break inside the address has to
// survive.
BusinessRegistrationDetails details(const QString &category)
{
    BusinessRegistrationDetails d;
    d.name = u"  Dr. Asha Verma "_s;
    d.businessName = u" Asha Clinic"_s;
    d.category = category;
    d.state = kState;
    d.district = kDistrict;
    d.tehsil = kTehsil;
    d.address = u" Main Road,\nPort Blair "_s;
    return d;
}

AccountLoginIdentity identity(std::optional<QString> email, std::optional<QString> phone)
{
    AccountLoginIdentity id;
    id.uid = kUid;
    id.email = std::move(email);
    id.phone = std::move(phone);
    return id;
}

/// The service over a session the test moves and a back end it scripts.
struct Registration
{
    Registration() { backEnd.setReply(confirmedReply()); }

    BusinessRegistrationService service() const
    {
        // The lambdas read the fields at the moment they are asked, so a test may change the
        // session even while a call is running. They hold this object by pointer, so the
        // Registration has to outlive the service.
        return BusinessRegistrationService([this] { return uid; }, [this] { return login; },
                                           backEnd.call());
    }

    bool complete(BusinessRegistrationDetails d, const QString &forUid = kUid) const
    {
        // The service is a temporary that lives until the end of this full expression, so it is
        // still there while runTask() drives the task to its end.
        return test::runTask(service().complete(std::move(d), forUid));
    }

    /// The message of the RegistrationException that the save fails with.
    test::ThrownMessage refusal(BusinessRegistrationDetails d, const QString &forUid = kUid) const
    {
        // The lambda moves the details out, so it is good for one run.
        return test::thrownMessage<RegistrationException>([&] { complete(std::move(d), forUid); });
    }

    std::optional<QString> uid = kUid;
    // Email and mobile are both set and the uid matches the session, so by default no session or
    // contact rule refuses the save.
    std::optional<AccountLoginIdentity> login = identity(u"asha@example.in"_s, u"+919812345678"_s);
    FakeSecureAction backEnd;
};

std::vector<QString> keysOf(const ValueMap &map)
{
    return map.keys();
}

struct KeySetCase
{
    // Written without spaces, since googletest does not allow them in the name of a parameterized
    // test.
    const char *name;
    QString category;
    QString degree;
    QString designation;
    std::vector<QString> extraKeys; // after the seven that every category sends
    ValueMap extraValues;
};

class RegistrationKeySets : public ::testing::TestWithParam<KeySetCase>
{ };

TEST_P(RegistrationKeySets, SendTheKeysOfTheCategoryInOrder)
{
    const KeySetCase &c = GetParam();
    Registration registration;
    BusinessRegistrationDetails d = details(c.category);
    d.doctorDegree = c.degree;
    d.professionalDesignation = c.designation;
    EXPECT_TRUE(registration.complete(d));

    // Asserted, not just expected: front() on an empty list is undefined behaviour.
    ASSERT_EQ(registration.backEnd.sent().size(), 1);
    const FakeSecureAction::Sent &sent = registration.backEnd.sent().front();
    EXPECT_EQ(sent.action, u"registerBusiness"_s);
    std::vector<QString> expectedKeys
        = {u"name"_s,     u"businessName"_s, u"category"_s, u"state"_s,
           u"district"_s, u"tehsil"_s,       u"address"_s};
    expectedKeys.insert(expectedKeys.end(), c.extraKeys.begin(), c.extraKeys.end());
    // Compared as a sequence, so an extra key, a missing one or a changed order fails. The order
    // is not alphabetical, which means that ValueMap has to hand its keys out as they were
    // inserted.
    EXPECT_EQ(keysOf(sent.payload), expectedKeys);
    EXPECT_EQ(sent.payload[u"name"], Value(u"Dr. Asha Verma"_s));
    EXPECT_EQ(sent.payload[u"businessName"], Value(u"Asha Clinic"_s));
    EXPECT_EQ(sent.payload[u"state"], Value(kState));
    EXPECT_EQ(sent.payload[u"address"], Value(u"Main Road,\nPort Blair"_s));
    for (const auto &[key, value] : c.extraValues) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(sent.payload[key], value);
    }
}

// Rows fill in fields that their category does not use, and the exact key list shows that they are
// dropped: Salon brings a degree and a designation and sends neither. A clinic with a blank degree
// still sends doctorDegree, as an empty text. " hOSPITAL " goes out as "Hospital", so case and
// outer blanks do not matter for the match, and the standard spelling is what gets sent.
INSTANTIATE_TEST_SUITE_P(
    Categories, RegistrationKeySets,
    ::testing::Values(
        KeySetCase {"Salon", u"Salon"_s, u"MBBS"_s, u"Owner"_s, {}, {{u"category"_s, u"Salon"_s}}},
        KeySetCase {"ClinicWithoutDegree",
                    u"Clinic"_s,
                    u"   "_s,
                    u"ignored"_s,
                    {u"doctorDegree"_s},
                    {{u"category"_s, u"Clinic"_s}, {u"doctorDegree"_s, u""_s}}},
        KeySetCase {"HospitalInAnyCase",
                    u" hOSPITAL "_s,
                    u" MBBS, MD "_s,
                    {},
                    {u"doctorDegree"_s},
                    {{u"category"_s, u"Hospital"_s}, {u"doctorDegree"_s, u"MBBS, MD"_s}}},
        KeySetCase {"Office",
                    u"Office"_s,
                    u"MBBS"_s,
                    u" Public Services Officer "_s,
                    {u"professionalDesignation"_s},
                    {{u"category"_s, u"Office"_s},
                     {u"professionalDesignation"_s, u"Public Services Officer"_s}}},
        KeySetCase {"Politician",
                    u"Politician"_s,
                    {},
                    u"विधायक"_s,
                    {u"professionalDesignation"_s},
                    {{u"professionalDesignation"_s, u"विधायक"_s}}},
        KeySetCase {"Other", u"Other"_s, u"MBBS"_s, u"Owner"_s, {}, {}}),
    test::CaseName());

TEST(BusinessRegistrationServiceTest, AnswersWhetherTheBusinessWasRegisteredJustNow)
{
    Registration registration;
    // The return value repeats newlyRegistered. A refusal would be an exception, so false is an
    // ordinary answer.
    registration.backEnd.setReply(confirmedReply(false));
    EXPECT_FALSE(registration.complete(details(u"Salon"_s)))
        << "registered before: still a confirmed registration";
}

TEST(BusinessRegistrationServiceTest, RefusesASessionThatIsNotTheOneTheSaveStartedIn)
{
    const struct
    {
        const char *name;
        // Changes the session that was set up for owner-1, while uid below is the one the save
        // claims to be for. In "another user" the claim stays owner-1 and the session says
        // other-2.
        std::function<void(Registration &)> arrange;
        QString uid;
        QString message;
    } cases[] = {
        {"empty uid", [](Registration &) {}, u""_s, kSessionChanged},
        {"uid with a slash", [](Registration &r) { r.uid = u"owner/1"_s; }, u"owner/1"_s,
         kSessionChanged},
        {"signed out", [](Registration &r) { r.uid.reset(); }, kUid, kSessionChanged},
        {"another user", [](Registration &r) { r.uid = u"other-2"_s; }, kUid, kSessionChanged},
        {"no identity", [](Registration &r) { r.login.reset(); }, kUid, kSessionChanged},
        {"identity of another user", [](Registration &r) { r.login->uid = u"other-2"_s; }, kUid,
         kSessionChanged},
        {"no login to contact", [](Registration &r) { r.login = identity(u"  "_s, std::nullopt); },
         kUid, u"Link an email or mobile login before completing registration."_s},
        {"care provider with only an email",
         [](Registration &r) { r.login = identity(u"lab@example.in"_s, u" "_s); }, kUid,
         u"Add and verify your mobile number in Login & security to connect this business "
         u"with clinics."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Registration registration;
        c.arrange(registration);
        // Pathology is a care provider, which also needs a mobile login. The row with neither
        // contact gets the general text about linking a login, so that rule goes ahead of the
        // mobile one. Blank texts count as missing: the email "  " as well as the phone " ".
        EXPECT_EQ(registration.refusal(details(u"Pathology"_s), c.uid), c.message);
        EXPECT_TRUE(registration.backEnd.sent().isEmpty()) << "nothing is sent";
    }
}

TEST(BusinessRegistrationServiceTest, ACareProviderWithAMobileLoginIsSent)
{
    for (const QString &category : {u"Medical"_s, u"Pathology"_s, u"Sonography"_s}) {
        SCOPED_TRACE(category.toStdString());
        Registration registration;
        // No email at all: the mobile alone satisfies both contact rules.
        registration.login = identity(std::nullopt, u"+919812345678"_s);
        EXPECT_TRUE(registration.complete(details(category)));
        EXPECT_EQ(registration.backEnd.sent().size(), 1);
    }
}

TEST(BusinessRegistrationServiceTest, ASignInChangedDuringTheCallIsRefusedAfterIt)
{
    Registration registration;
    // The owner changes while the request is under way, after the first session check has passed.
    // The back end has received the action by then, so this refusal does not mean that nothing was
    // sent.
    registration.backEnd.onCall([&registration] { registration.uid = u"other-2"_s; });
    EXPECT_EQ(registration.refusal(details(u"Salon"_s)), kSessionChanged);
    EXPECT_EQ(registration.backEnd.sent().size(), 1);
}

TEST(BusinessRegistrationServiceTest, OnlyAConfirmedActiveOwnerCountsAsRegistered)
{
    const struct
    {
        const char *name;
        QString key;
        Value value; // null: the key is left out
    } cases[] = {
        {"newlyRegistered as a number", u"newlyRegistered"_s, 1},
        {"newlyRegistered as a text", u"newlyRegistered"_s, u"true"_s},
        {"newlyRegistered missing", u"newlyRegistered"_s, Value()},
        {"registered as a number", u"registered"_s, 1},
        {"registered false", u"registered"_s, false},
        {"a staff role", u"role"_s, u"staff"_s},
        {"still pending", u"status"_s, u"pending_registration"_s},
        {"status missing", u"status"_s, Value()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from a good reply and spoils one key, so the refusal can be laid to
        // that key. The number 1 and the text "true" are refused too: the flags have to be real
        // booleans and are not converted.
        ValueMap reply = confirmedReply();
        if (c.value.isNull())
            reply.remove(c.key);
        else
            reply.insert(c.key, c.value);
        Registration registration;
        registration.backEnd.setReply(reply);
        EXPECT_EQ(registration.refusal(details(u"Salon"_s)), kNotConfirmed);
    }
}

TEST(BusinessRegistrationServiceTest, TheSecureActionsOwnFailurePassesThrough)
{
    Registration registration;
    registration.backEnd.failWith(std::make_exception_ptr(
        SecureApiException(u"The request timed out. Refresh to check the result before trying "
                           u"again."_s)));
    // The type is part of the check: the failure must arrive as a SecureApiException, not
    // rewrapped as a RegistrationException.
    EXPECT_EQ(test::thrownMessage<SecureApiException>(
                  [&] { registration.complete(details(u"Salon"_s)); }),
              u"The request timed out. Refresh to check the result before trying again."_s);
}

TEST(BusinessRegistrationDetailsTest, RefusesDetailsTheBackEndWouldNotAccept)
{
    const QString required = u"Check the required business details before saving."_s;
    const struct
    {
        const char *name;
        std::function<void(BusinessRegistrationDetails &)> change;
        QString message;
    } cases[] = {
        {"blank name", [](auto &d) { d.name = u" \t"_s; }, required},
        {"blank business name", [](auto &d) { d.businessName = u""_s; }, required},
        {"no category", [](auto &d) { d.category = u""_s; }, required},
        {"no state", [](auto &d) { d.state = u""_s; }, required},
        {"no district", [](auto &d) { d.district = u""_s; }, required},
        {"no tehsil", [](auto &d) { d.tehsil = u""_s; }, required},
        {"blank address", [](auto &d) { d.address = u"\n "_s; }, required},
        {"unknown category", [](auto &d) { d.category = u"Dental"_s; },
         u"Select a supported business category."_s},
        {"long degree of a clinic",
         [](auto &d) {
             d.category = u"Clinic"_s;
             // 121 is the first length beyond the limit.
             d.doctorDegree = QString(121, u'M');
         },
         u"Doctor degree must be 120 characters or fewer."_s},
        {"long designation of an office",
         [](auto &d) {
             d.category = u"Office"_s;
             // Two UTF-16 units repeated 61 times; 60 repeats would make 120 and still fit.
             d.professionalDesignation = u"पद"_s.repeated(61); // 122 characters
         },
         u"Designation must be 120 characters or fewer."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BusinessRegistrationDetails d = details(u"Salon"_s);
        // The base is a valid salon, so this change is the one thing wrong with it. The rows about
        // long texts switch the category first, since a salon's degree or designation is not
        // looked at.
        c.change(d);
        EXPECT_EQ(test::thrownMessage<RegistrationException>([&] { d.toContactFields(); }),
                  c.message);
    }
}

TEST(BusinessRegistrationDetailsTest, AFieldTheCategoryDoesNotShowIsNeitherCheckedNorSent)
{
    BusinessRegistrationDetails d = details(u"Clinic"_s);
    // Far above the limit of 120, so toContactFields() would throw here if it checked the
    // designation of a clinic.
    d.professionalDesignation = QString(500, u'x');
    const ValueMap clinic = d.toContactFields();
    EXPECT_FALSE(clinic.contains(u"professionalDesignation"));

    d = details(u"Office"_s);
    d.doctorDegree = QString(500, u'x');
    const ValueMap office = d.toContactFields();
    EXPECT_FALSE(office.contains(u"doctorDegree"));
    // details() leaves the designation unset, yet the key is sent with an empty text because the
    // office category has this field.
    EXPECT_EQ(office[u"professionalDesignation"], Value(u""_s));
}

} // namespace
} // namespace parvelo::business_registration_service_test
