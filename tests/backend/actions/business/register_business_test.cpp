/*
 * Sends "registerBusiness" calls to a hosted back end and checks both the reply and the two
 * documents the action may write, the owner's profile and the public clinic record. One pending
 * profile and one clinic request are the common base, and the case tables state how a case departs
 * from them. A test seeds the profile, sends the request with a login token, and compares whole
 * documents with what it expects. Where nothing may be written, it takes a snapshot, moves the
 * clock and compares update times too, so a rewrite with equal data also fails.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/clinic_public_records.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

namespace parvelo::register_business_test {
namespace {

using namespace Qt::StringLiterals;
using test::text;
using test::with;
using test::without;

// The same id goes into the login token and both document paths, so the caller is the owner of the
// profile it registers. It must stay above the paths, because globals in one file are initialised
// in the order of their definition.
const QString kUid = u"Owner0000000000000000000001"_s;
const QString kPhone = u"+919812345678"_s;
const QString kAccountPath = u"users/"_s + kUid;
const QString kPublicRecordPath = u"pharmacy_businesses/"_s + kUid;

// The three names form one chain, tehsil within district within state, and each carries its Hindi
// and English form. Changing one alone turns the accepted request into one of the place refusals
// below.
const Value kState = text("राजस्थान (Rajasthan)");
const Value kDistrict = text("अजमेर (Ajmer)");
const Value kTehsil = text("किशनगढ़ (Kishangarh)");

/// How the caller's ID token says the account signs in.
enum class Login { Phone, VerifiedEmail, UnverifiedEmail };

/// A pending owner whose profile already holds what other screens and the identity sync
/// wrote; registration must leave all of it alone.
ValueMap pendingOwner()
{
    // Of these keys, status is the one that registeredFields() also sets. The others must come out
    // of a registration as they went in, and the comparison of the whole profile fails if one is
    // lost or altered.
    return {{u"uid"_s, kUid},
            {u"role"_s, u"owner"_s},
            {u"status"_s, u"pending_registration"_s},
            {u"email"_s, u"owner@example.in"_s},
            {u"phone"_s, kPhone},
            {u"consultationFee"_s, 300},
            {u"followUpDays"_s, 7},
            {u"upiId"_s, u"sehat@upi"_s},
            {u"voiceAnnouncementTemplate"_s, u"{patient} please come in"_s},
            {u"profileImageUrl"_s, u"https://files.example/profile.jpg"_s},
            {u"timings"_s, test::fields({{u"open"_s, u"09:00"_s}})}};
}

/// A clinic's request as the registration screen sends it, blanks around the texts included.
ValueMap clinicRequest()
{
    // The blanks inside the names matter as much as those at the ends: the ends are to be trimmed,
    // while the inner runs stay in the stored names and shrink to one blank in the directory
    // fields.
    return {{u"name"_s, u"  Dr.  Asha   Verma "_s},
            {u"businessName"_s, u" Sehat  Clinic "_s},
            {u"category"_s, u"Clinic"_s},
            {u"state"_s, kState},
            {u"district"_s, kDistrict},
            {u"tehsil"_s, kTehsil},
            {u"address"_s, u" Station Road, Kishangarh "_s},
            {u"doctorDegree"_s, u" MBBS, MD "_s}};
}

// Builds a request for another category from the clinic's, with the same names and place. Without
// details it has seven keys: name, businessName, category, state, district, tehsil and address.
ValueMap requestOf(const QString &category, std::initializer_list<ValueMap::Entry> details = {})
{
    ValueMap request = without(clinicRequest(), u"doctorDegree");
    request.insert(u"category"_s, category);
    // Details go in last, so a case can put back the doctorDegree dropped above, as the pathology
    // case does with "MD (Pathology)".
    for (const auto &[key, value] : details)
        request.insert(key, value);
    return request;
}

/// The registered fields every successful case writes for clinicRequest()'s names and place.
ValueMap registeredFields(const QString &category)
{
    // Two forms of a name are expected side by side. From "  Dr.  Asha   Verma " the profile keeps
    // "Dr.  Asha   Verma", trimmed at the ends only, while the directory field holds "dr. asha
    // verma", in lower case with single blanks.
    return {{u"status"_s, u"active"_s},
            {u"name"_s, u"Dr.  Asha   Verma"_s},
            {u"businessName"_s, u"Sehat  Clinic"_s},
            {u"category"_s, category},
            {u"state"_s, kState},
            {u"district"_s, kDistrict},
            {u"tehsil"_s, kTehsil},
            {u"address"_s, u"Station Road, Kishangarh"_s},
            {u"directoryClinicName"_s, u"sehat clinic"_s},
            {u"directoryDoctorName"_s, u"dr. asha verma"_s}};
}

// Where both maps have a key, the one in changes wins. Thus pendingOwner() merged with
// registeredFields() goes from "pending_registration" to "active" and keeps its upiId. The base is
// taken by value, so the caller's map stays as it was.
ValueMap merged(ValueMap base, const ValueMap &changes)
{
    for (const auto &[key, value] : changes)
        base.insert(key, value);
    return base;
}

// The reply to the call that turns a pending owner into an active one.
const Value kRegistered = test::fields({{u"role"_s, u"owner"_s},
                                        {u"status"_s, u"active"_s},
                                        {u"registered"_s, true},
                                        {u"newlyRegistered"_s, true}});
// The reply when the profile was active before the call, which differs in newlyRegistered alone.
// It says nothing about whether details were written: a provider completing its profile gets it as
// well.
const Value kRegisteredBefore = with(kRegistered, {{u"newlyRegistered"_s, false}});

// Starts the host but seeds no account, so each test decides what profile exists, including none.
class RegisterBusinessFixture : public test::StoreHostFixture
{
public:
    void SetUp() override { startHost(backEndActions()); }

    QByteArray tokenFor(Login login) const
    {
        // A phone login carries the number and has no email set here. The two email logins carry
        // no number, which is what the care provider refusal relies on.
        IdTokenClaims c
            = claims(kUid, login == Login::Phone ? std::optional(kPhone) : std::nullopt);
        if (login != Login::Phone) {
            // Both email logins name the same address, so the verified flag is the sole difference
            // between the one that may register and the one that is refused.
            c.email = u"owner@example.in"_s;
            c.emailVerified = login == Login::VerifiedEmail;
        }
        return codec.issue(c);
    }

    Reply registerBusiness(const ValueMap &request, Login login = Login::Phone)
    {
        return call(u"registerBusiness"_s, request, tokenFor(login));
    }

    std::optional<StoredDocument> stored(const QString &path) const
    {
        // One path is asked for, so the answer has one entry, which is empty when no document
        // exists there.
        return store->getDocuments({path}).at(0);
    }

    /// The two documents the action may write, to show that a refusal wrote neither.
    struct Written
    {
        std::optional<StoredDocument> account;
        std::optional<StoredDocument> publicRecord;
    };
    Written written() const { return {stored(kAccountPath), stored(kPublicRecordPath)}; }

    // Compares the present state with an earlier snapshot. The caller should move the clock
    // between the snapshot and the call under test, since otherwise a rewrite with equal data
    // could carry the same update time.
    void expectUnchanged(const Written &before) const
    {
        const Written after = written();
        // This assertion guards the dereferences below: past it, a profile that existed before is
        // known to exist now. On failure it leaves this helper, not the test that called it.
        ASSERT_EQ(after.account.has_value(), before.account.has_value());
        if (before.account) {
            EXPECT_EQ(after.account->data, before.account->data);
            EXPECT_EQ(after.account->updateTime, before.account->updateTime);
        }
        // The public record is compared by presence. The refusal cases seed none, so for them this
        // catches a record that the refused call created.
        EXPECT_EQ(after.publicRecord.has_value(), before.publicRecord.has_value());
    }
};

// One accepted registration: what is sent, how the caller signs in, and what both documents must
// hold afterwards.
struct RegistrationCase
{
    const char *name;
    ValueMap request;
    Login login;
    /// What the profile holds afterwards beyond pendingOwner().
    ValueMap profileChanges;
    /// pharmacy_businesses/{uid} afterwards; null when the business has none.
    Value publicRecord;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const RegistrationCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<RegistrationCase> registrationCases()
{
    // The public record repeats the trimmed names and the degree and holds none of the place or
    // directory fields. In this table a record is expected just where the profile receives a
    // doctorDegree: for Clinic, Hospital and Pathology.
    const Value clinicRecord = test::fields({{u"businessName"_s, u"Sehat  Clinic"_s},
                                             {u"name"_s, u"Dr.  Asha   Verma"_s},
                                             {u"doctorDegree"_s, u"MBBS, MD"_s}});
    // Some cases pin down less obvious rules. The category " hospital " is stored as "Hospital",
    // and a degree of two blanks is stored as an empty text in both documents, not left out.
    // Medical and Pathology also gain providerProfileComplete, while the other categories here
    // must not, because the whole profile is compared.
    return {
        {"ClinicWithDegree", clinicRequest(), Login::Phone,
         merged(registeredFields(u"Clinic"_s), {{u"doctorDegree"_s, u"MBBS, MD"_s}}), clinicRecord},
        {"HospitalCategoryInAnyCaseWithEmptyDegree",
         requestOf(u" hospital "_s, {{u"doctorDegree"_s, u"  "_s}}), Login::VerifiedEmail,
         merged(registeredFields(u"Hospital"_s), {{u"doctorDegree"_s, u""_s}}),
         with(clinicRecord, {{u"doctorDegree"_s, u""_s}})},
        {"OfficeWithDesignation",
         requestOf(u"Office"_s, {{u"professionalDesignation"_s, u" Public Services Officer "_s}}),
         Login::VerifiedEmail,
         merged(registeredFields(u"Office"_s),
                {{u"professionalDesignation"_s, u"Public Services Officer"_s}}),
         Value()},
        {"PoliticianWithHindiDesignation",
         requestOf(u"Politician"_s, {{u"professionalDesignation"_s, text("विधायक")}}), Login::Phone,
         merged(registeredFields(u"Politician"_s),
                {{u"professionalDesignation"_s, text("विधायक")}}),
         Value()},
        {"SalonSendsSevenKeys", requestOf(u"Salon"_s), Login::VerifiedEmail,
         registeredFields(u"Salon"_s), Value()},
        // A degree sent for a category without one is not the category's detail.
        {"OtherIgnoresADegree", requestOf(u"Other"_s, {{u"doctorDegree"_s, u"MBBS"_s}}),
         Login::Phone, registeredFields(u"Other"_s), Value()},
        {"MedicalStoreIsACompleteProvider", requestOf(u"Medical"_s), Login::Phone,
         merged(registeredFields(u"Medical"_s), {{u"providerProfileComplete"_s, true}}), Value()},
        {"PathologyLabIsAClinicalProvider",
         requestOf(u"Pathology"_s, {{u"doctorDegree"_s, u"MD (Pathology)"_s}}), Login::Phone,
         merged(registeredFields(u"Pathology"_s),
                {{u"doctorDegree"_s, u"MD (Pathology)"_s}, {u"providerProfileComplete"_s, true}}),
         with(clinicRecord, {{u"doctorDegree"_s, u"MD (Pathology)"_s}})},
    };
}

// StoreHostFixture already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface. TestWithParam would add a second Test base.
class RegisterBusinessTest : public RegisterBusinessFixture,
                             public ::testing::WithParamInterface<RegistrationCase>
{ };

TEST_P(RegisterBusinessTest, RegistersOnceAndARetryFindsItRegistered)
{
    const RegistrationCase &c = GetParam();
    seed({{kAccountPath, pendingOwner()}});

    const Reply first = registerBusiness(c.request, c.login);
    // The test stops here on a refusal and prints the reply, as the comparisons below would then
    // only repeat the same failure.
    ASSERT_EQ(first.status, 200) << encodeJson(first.body).toStdString();
    EXPECT_EQ(first.data(), kRegistered);
    const Written after = written();
    ASSERT_TRUE(after.account);
    // Equality of the whole document fails on a field too many as well as on one too few, so a key
    // newly written by the action has to be added to the case table.
    EXPECT_EQ(after.account->data, Value(merged(pendingOwner(), c.profileChanges)));
    // An absent record is turned into a null Value, which is how the cases say that the business
    // has none.
    EXPECT_EQ(after.publicRecord ? after.publicRecord->data : Value(), c.publicRecord);

    // With the clock two minutes on, a retry that wrote the same data again would leave a later
    // update time, and expectUnchanged() would report it.
    clock.advance(std::chrono::minutes(2));
    const Reply retry = registerBusiness(c.request, c.login);
    ASSERT_EQ(retry.status, 200) << encodeJson(retry.body).toStdString();
    EXPECT_EQ(retry.data(), kRegisteredBefore);
    expectUnchanged(after);
}

// The back end's trigger keeps the record in step with the profile by the same rule: after a
// registration it must find the record the action wrote and leave it alone.
TEST_P(RegisterBusinessTest, TheRecordsTriggerFindsTheRegisteredRecordInStep)
{
    const RegistrationCase &c = GetParam();
    seed({{kAccountPath, pendingOwner()}});
    // The trigger object is created and flushed while the profile is still pending, so the
    // registration below happens after it has been set up.
    ClinicPublicRecords records(store, &clock);
    records.flush();

    const Reply reply = registerBusiness(c.request, c.login);
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    const Written registered = written();
    // A rewrite would carry this later time.
    clock.advance(std::chrono::minutes(1));
    // The store is polled first and the trigger flushed second. The snapshot is taken after both,
    // so whatever the trigger writes is in it.
    store->pollChanges();
    records.flush();
    const Written after = written();
    // Presence is compared both ways: the trigger may neither remove the record of a clinic nor
    // create one for a salon.
    ASSERT_EQ(after.publicRecord.has_value(), registered.publicRecord.has_value());
    if (registered.publicRecord) {
        EXPECT_EQ(after.publicRecord->data, registered.publicRecord->data);
        // Equal data is not enough, because a rewrite of the same fields would pass the line
        // above. The unchanged time shows that no write took place.
        EXPECT_EQ(after.publicRecord->updateTime, registered.publicRecord->updateTime);
    }
}

// The eight cases run through both parametrised tests above, which makes sixteen tests. A new row
// in the table is therefore checked against the trigger too.
INSTANTIATE_TEST_SUITE_P(Categories, RegisterBusinessTest, ::testing::ValuesIn(registrationCases()),
                         test::CaseName());

// One refused request with the exact code and message expected. The message is compared in full,
// so a change of wording in the action must be repeated here.
struct RefusalCase
{
    const char *name;
    ValueMap account; ///< users/{uid}; empty for none
    ValueMap request;
    Login login;
    const char *code;
    QString message;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<RefusalCase> refusalCases()
{
    // Stands for a common field that is blank, absent or not a text, as in a name of blanks and a
    // tab, no address, or a business name of 42. For the category's own detail, an absent key or a
    // wrong type gives the "not valid" message instead.
    const QString missing = u"Check the required business details before saving."_s;
    // Covers a place that breaks the chain or is not written as listed. "Rajasthan" without its
    // Hindi form is refused although the state itself is right.
    const QString place = u"Choose the state, district and tehsil from the list."_s;
    const QString invalid = u"The request is not valid."_s;
    const ValueMap pending = pendingOwner();
    const ValueMap clinic = clinicRequest();
    // An already registered clinic, used to show that a call for "Salon" is refused and does not
    // change its category.
    const ValueMap activeClinic = merged(pending, registeredFields(u"Clinic"_s));
    // The length cases lie one above the limit of 120. The repeated Hindi syllable is two UTF-16
    // units long, so 121 of them make 242 units but 121 characters as read. The login cases differ
    // by category: a verified email suffices for Salon in the table of accepted cases, yet Medical
    // is refused with it for want of a mobile number.
    return {
        {"BlankName", pending, with(clinic, {{u"name"_s, u" \t "_s}}), Login::Phone,
         "invalid-argument", missing},
        {"AddressMissing", pending, without(clinic, u"address"), Login::Phone, "invalid-argument",
         missing},
        {"BusinessNameNotText", pending, with(clinic, {{u"businessName"_s, 42}}), Login::Phone,
         "invalid-argument", missing},
        {"CategoryOutsideTheNine", pending, with(clinic, {{u"category"_s, u"Dental"_s}}),
         Login::Phone, "invalid-argument", u"Select a supported business category."_s},
        {"DistrictOfAnotherState", pending,
         with(clinic,
              {{u"district"_s, text("दक्षिण अंडमान (South Andaman)")},
               {u"tehsil"_s, text("पोर्ट ब्लेयर (Port Blair)")}}),
         Login::Phone, "invalid-argument", place},
        {"TehsilOfAnotherDistrict", pending, with(clinic, {{u"tehsil"_s, text("अलवर (Alwar)")}}),
         Login::Phone, "invalid-argument", place},
        {"StateWithoutItsHindiName", pending, with(clinic, {{u"state"_s, u"Rajasthan"_s}}),
         Login::Phone, "invalid-argument", place},
        {"DegreeOf121Characters", pending, with(clinic, {{u"doctorDegree"_s, QString(121, u'M')}}),
         Login::Phone, "invalid-argument", u"Doctor degree must be 120 characters or fewer."_s},
        {"DesignationOf121Syllables", pending,
         requestOf(u"Politician"_s, {{u"professionalDesignation"_s, u"कि"_s.repeated(121)}}),
         Login::Phone, "invalid-argument", u"Designation must be 120 characters or fewer."_s},
        {"ClinicWithoutTheDegreeKey", pending, without(clinic, u"doctorDegree"), Login::Phone,
         "invalid-argument", invalid},
        {"DesignationNotText", pending,
         requestOf(u"Office"_s, {{u"professionalDesignation"_s, true}}), Login::Phone,
         "invalid-argument", invalid},
        {"NoVerifiedLogin", pending, clinic, Login::UnverifiedEmail, "failed-precondition",
         u"Link an email or mobile login before completing registration."_s},
        {"CareProviderWithoutMobile", pending, requestOf(u"Medical"_s), Login::VerifiedEmail,
         "failed-precondition",
         u"Add and verify your mobile number in Login & security to connect this business with clinics."_s},
        {"NoAccountDocument",
         {},
         clinic,
         Login::Phone,
         "failed-precondition",
         u"Business profile was not found."_s},
        {"CustomerAccount", with(pending, {{u"role"_s, u"customer"_s}, {u"status"_s, u"active"_s}}),
         clinic, Login::Phone, "permission-denied",
         u"Only a business owner account can register a business."_s},
        {"StaffAccount",
         with(pending,
              {{u"role"_s, u"staff"_s},
               {u"status"_s, u"active"_s},
               {u"businessId"_s, u"Owner0000000000000000000002"_s}}),
         clinic, Login::Phone, "permission-denied",
         u"Only a business owner account can register a business."_s},
        {"BlockedByTheAdministrator", with(pending, {{u"adminAccessBlocked"_s, true}}), clinic,
         Login::Phone, "permission-denied",
         QString::fromUtf8("इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।")},
        {"Deactivated", with(pending, {{u"accountDeactivated"_s, true}}), clinic, Login::Phone,
         "permission-denied",
         QString::fromUtf8("आपकी अकाउंट रिक्वेस्ट स्वीकार हो चुकी है। क्लिनिक खाता निष्क्रिय है। "
                           "सहायता के लिए एडमिन से संपर्क करें।")},
        {"StatusBlocked", with(pending, {{u"status"_s, u"blocked"_s}}), clinic, Login::Phone,
         "permission-denied",
         u"Your account has been blocked. Please contact the administrator."_s},
        {"ActiveClinicAsksForAnotherCategory", activeClinic, requestOf(u"Salon"_s), Login::Phone,
         "failed-precondition",
         u"This business is already registered under another category. Contact the administrator to change it."_s},
    };
}

class RegisterBusinessRefusalTest : public RegisterBusinessFixture,
                                    public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(RegisterBusinessRefusalTest, RefusesWithItsCodeAndWritesNothing)
{
    const RefusalCase &c = GetParam();
    // An empty map means that no profile is seeded at all, which is how the case without an
    // account document is set up.
    if (!c.account.isEmpty())
        seed({{kAccountPath, c.account}});
    // The snapshot comes after the seeding and before the clock moves, so a write by the refused
    // call would show either in the data or in the update time.
    const Written before = written();
    clock.advance(std::chrono::minutes(1));

    const Reply reply = registerBusiness(c.request, c.login);
    EXPECT_EQ(reply.errorCode(), text(c.code)) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    expectUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RegisterBusinessRefusalTest, ::testing::ValuesIn(refusalCases()),
                         test::CaseName());

// Covers the one path on which an active business may still send details: its profile says
// providerProfileComplete is false. The first call fills them in and sets the flag, and after that
// a further call changes nothing.
TEST_F(RegisterBusinessFixture, AnActiveProviderOwingItsDetailsCompletesThemOnce)
{
    const ValueMap incomplete = merged(pendingOwner(),
                                       {{u"status"_s, u"active"_s},
                                        {u"category"_s, u"Sonography"_s},
                                        {u"businessName"_s, u"Old name"_s},
                                        {u"providerProfileComplete"_s, false}});
    seed({{kAccountPath, incomplete}});
    const ValueMap request = requestOf(u"Sonography"_s, {{u"doctorDegree"_s, u"MD"_s}});

    const Reply completed = registerBusiness(request);
    ASSERT_EQ(completed.status, 200) << encodeJson(completed.body).toStdString();
    // The details are written by this call, yet newlyRegistered is false because the status was
    // "active" before it.
    EXPECT_EQ(completed.data(), kRegisteredBefore);
    const Written after = written();
    ASSERT_TRUE(after.account);
    // The inner merge adds the degree and the completed flag to the registered fields, and the
    // outer one lays the result over the seeded profile. "Old name" thus gives way to "Sehat
    // Clinic", and the flag goes from false to true.
    EXPECT_EQ(after.account->data,
              Value(merged(
                  incomplete,
                  merged(registeredFields(u"Sonography"_s),
                         {{u"doctorDegree"_s, u"MD"_s}, {u"providerProfileComplete"_s, true}}))));
    // No public record was seeded, so this one was created by the completing call.
    ASSERT_TRUE(after.publicRecord);
    EXPECT_EQ(after.publicRecord->data[u"businessName"], Value(u"Sehat  Clinic"_s));

    clock.advance(std::chrono::minutes(1));
    // The second request carries a different address on purpose. If the action still accepted
    // details, the profile would change and the comparison below would fail.
    const Reply again = registerBusiness(with(request, {{u"address"_s, u"Elsewhere"_s}}));
    EXPECT_EQ(again.data(), kRegisteredBefore);
    expectUnchanged(after);
}

TEST_F(RegisterBusinessFixture, AnActiveBusinessKeepsItsRegisteredDetails)
{
    // Only an incomplete care provider may send details again; a registered clinic changes
    // its names through the profile settings and its place not at all.
    const ValueMap active = merged(pendingOwner(),
                                   {{u"status"_s, u"active"_s},
                                    {u"category"_s, u"clinic"_s},
                                    {u"businessName"_s, u"Old name"_s}});
    seed({{kAccountPath, active}});
    const Written before = written();
    clock.advance(std::chrono::minutes(1));

    // The profile holds "clinic" and the request says "Clinic". They count as the same category,
    // so the call succeeds instead of getting the refusal for another category, and "Old name"
    // stays in place.
    const Reply reply = registerBusiness(clinicRequest());
    EXPECT_EQ(reply.data(), kRegisteredBefore) << encodeJson(reply.body).toStdString();
    expectUnchanged(before);
}

} // namespace
} // namespace parvelo::register_business_test
