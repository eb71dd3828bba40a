/*
 * Checks how a saved token becomes a printable prescription, and how the clinic profile that fills
 * its gaps is read. Most tests change one thing in fullToken(), run it through prepare() with a
 * Profile that counts its reads, and look at the resulting document. The token's own answers come
 * first, and the profile is read only when the token lacks something. The last fixture tests the
 * real profile loader against a server that can be told to stay silent, with a manual clock
 * driving its time limit.
 */
#include "services/consultation/prescription_print.h"

#include "platform/errors.h"
#include "platform/store/firestore.h"

#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/silent_document_server.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::prescription_print_test {
namespace {

using test::runTask;
using test::ThrownMessage;

const QString kBusiness = u"abc"_s;
// Starts with kBusiness and an underscore; what follows is the date that prints when the token has
// none.
const QString kQueue = u"abc_2025-03-01"_s;

/// A saved visit that carries its whole header, as the consultation save stores it.
ValueMap fullToken()
{
    // The spaces around the registration number are deliberate, since it must print trimmed. The
    // validity sits inside billing here, but at the top level of a profile.
    return ValueMap {
        {u"tokenNumber"_s, 7},
        {u"queueDate"_s, u"2025-03-01"_s},
        {u"businessName"_s, u"Sharma Clinic"_s},
        {u"ownerName"_s, u"Dr. Asha Sharma"_s},
        {u"doctorDegree"_s, u"MBBS"_s},
        {u"doctorRegistrationNumber"_s, u" MCI-1234 "_s},
        {u"billing"_s, ValueMap {{u"kind"_s, u"consultation"_s}, {u"followUpDays"_s, 7}}},
        {u"customerName"_s, u"Ravi Kumar"_s},
        {u"customerPhone"_s, u"9876543210"_s},
        {u"age"_s, u"35"_s},
        {u"gender"_s, u"Male"_s},
        {u"address"_s, u"Gali 4, Rampur"_s},
        {u"weight"_s, u"70"_s},
        {u"bp"_s, u"120/80"_s},
        {u"pulse"_s, u"72"_s},
        {u"spo2"_s, u"98"_s},
        {u"bloodSugar"_s, u"110"_s},
        {u"rbs"_s, u"140"_s},
        {u"prescribedMedicines"_s,
         ValueList {u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1)"_s}},
    };
}

// Takes the token by value, so the caller's map stays as it was. Passing a null Value keeps the
// key with a null in it, which is not the same as without(): a null registration counts as an
// answer, a missing one sends the print to the profile.
ValueMap with(ValueMap token, std::initializer_list<ValueMap::Entry> changes)
{
    for (const auto &[key, value] : changes)
        token.insert(key, value);
    return token;
}

ValueMap without(ValueMap token, std::initializer_list<QStringView> keys)
{
    for (QStringView key : keys)
        token.remove(key);
    return token;
}

/// The clinic's profile as the loader hands it over, counting the reads.
struct Profile
{
    std::optional<Value> data;
    bool fails = false;
    int reads = 0;

    // The loader keeps a pointer to this Profile, so the Profile must outlive the loader and each
    // task it starts.
    PrescriptionProfileLoader loader()
    {
        return [this]() -> QCoro::Task<std::optional<Value>> {
            // Counted before the failure, so a read that throws is counted too.
            ++reads;
            // The co_return below makes this lambda a coroutine, so the error travels in the task
            // and reaches whoever awaits it.
            if (fails)
                throw StateError(u"profile unreadable"_s);
            co_return data;
        };
    }
};

// Each value differs from the one in fullToken(), so the printed text shows which source it came
// from: 5 days means the profile, 7 the token.
const Value kFullProfile = ValueMap {
    {u"businessName"_s, u"Profile Clinic"_s},
    {u"name"_s, u"Dr. Profile"_s},
    {u"doctorDegree"_s, u"MD"_s},
    {u"doctorRegistrationNumber"_s, u"  REG-9  "_s},
    {u"followUpDays"_s, 5},
};

TokenPrintDocument prepare(const ValueMap &token, Profile &profile,
                           const QString &businessId = kBusiness, const QString &queueId = kQueue)
{
    // The temporary loader lives until the end of this statement, which covers the whole run of
    // the task.
    return runTask(preparePrescriptionPrint(profile.loader(),
                                            QueueDay::ofBusiness(queueId, businessId), token));
}

QString footerOf(const TokenPrintDocument &document)
{
    // The validity sentence, when there is one, and the medico-legal sentence share the first
    // footer paragraph, so this one text shows both.
    return document.footerParagraphs(false).front().text();
}

// Says that the prescription is not valid for medico-legal cases. It closes the footer whether or
// not a validity is printed before it.
const QString kMedicoLegal = u"यह पर्चा मेडिको लीगल केस के लिये मान्य नहीं है।"_s;

TEST(PrescriptionPrint, ATokenWithItsWholeHeaderPrintsItWithoutReadingTheProfile)
{
    // One Profile serves both rounds, so a read in either of them would show in the count.
    Profile profile {kFullProfile};
    // A stored null registration still counts as the token's own answer.
    for (const Value &registration : {Value(u" MCI-1234 "_s), Value()}) {
        SCOPED_TRACE(registration.debugString().toStdString());
        const TokenPrintDocument document
            = prepare(with(fullToken(), {{u"doctorRegistrationNumber"_s, registration}}), profile);
        EXPECT_EQ(profile.reads, 0);
        EXPECT_EQ(document.businessName(), u"Sharma Clinic"_s);
        EXPECT_EQ(document.ownerName(), u"Dr. Asha Sharma"_s);
        EXPECT_EQ(document.doctorDegree(), u"MBBS"_s);
        // The null round prints no registration at all, although the profile holds REG-9.
        EXPECT_EQ(document.doctorRegistrationNumber(),
                  registration.isNull() ? std::nullopt : std::optional(u"MCI-1234"_s));
        EXPECT_EQ(document.customerName(), u"Ravi Kumar"_s);
        EXPECT_EQ(document.phone(), u"9876543210"_s);
        EXPECT_EQ(document.age(), u"35"_s);
        EXPECT_EQ(document.gender(), u"Male"_s);
        EXPECT_EQ(document.address(), u"Gali 4, Rampur"_s);
        EXPECT_EQ(document.weight(), u"70"_s);
        EXPECT_EQ(document.bp(), u"120/80"_s);
        EXPECT_EQ(document.pulse(), u"72"_s);
        EXPECT_EQ(document.spo2(), u"98"_s);
        EXPECT_EQ(document.bloodSugar(), u"110"_s);
        EXPECT_EQ(document.rbs(), u"140"_s);
        // The token carries no kind flags, and that makes it a walk-in.
        EXPECT_EQ(document.category(), u"WALK-IN ENTRY"_s);
        EXPECT_EQ(document.date(), u"2025-03-01"_s);
        EXPECT_EQ(document.tokenNumber(), 7);
        EXPECT_TRUE(document.isPrescription());
        EXPECT_FALSE(document.fee() || document.symptoms() || document.totalAmount()
                     || document.paymentSummary());
        EXPECT_TRUE(document.tests().isEmpty());
        EXPECT_EQ(document.medicines(),
                  QStringList {u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1)"_s});
        EXPECT_EQ(footerOf(document), u"यह पर्चा 7 दिनों के लिये मान्य है। "_s + kMedicoLegal);
    }
}

TEST(PrescriptionPrint, OnlyWhatTheTokenLacksComesFromTheProfile)
{
    struct Case
    {
        const char *name;
        ValueMap token;
        std::optional<Value> profile;
        QString businessName;
        QString ownerName;
        std::optional<QString> degree;
        std::optional<QString> registration;
        QString footer;
    };
    const QString sevenDays = u"यह पर्चा 7 दिनों के लिये मान्य है। "_s + kMedicoLegal;
    const QString fiveDays = u"यह पर्चा 5 दिनों के लिये मान्य है। "_s + kMedicoLegal;
    // Each token lacks something, so the profile is needed. A degree of three blanks counts as
    // missing and becomes MD, while MBBS stays even when the profile is read for another field.
    // Names found in neither place become "Clinic" and "Doctor". A billing that is absent, has no
    // followUpDays or is not a map gives the profile's 5 days. A registration of 1234 stored as a
    // number in the profile is dropped, not turned into text.
    const Case cases[] = {
        {"blankDegree", with(fullToken(), {{u"doctorDegree"_s, u"   "_s}}), kFullProfile,
         u"Sharma Clinic"_s, u"Dr. Asha Sharma"_s, u"MD"_s, u"MCI-1234"_s, sevenDays},
        {"noNamesAndAProfileWithoutThem", without(fullToken(), {u"businessName", u"ownerName"}),
         Value(ValueMap {{u"doctorDegree"_s, u"MD"_s}}), u"Clinic"_s, u"Doctor"_s, u"MBBS"_s,
         u"MCI-1234"_s, sevenDays},
        {"noNamesAndNoProfile", without(fullToken(), {u"businessName", u"ownerName"}), std::nullopt,
         u"Clinic"_s, u"Doctor"_s, u"MBBS"_s, u"MCI-1234"_s, sevenDays},
        {"noNamesTakesTheProfiles", without(fullToken(), {u"businessName", u"ownerName"}),
         kFullProfile, u"Profile Clinic"_s, u"Dr. Profile"_s, u"MBBS"_s, u"MCI-1234"_s, sevenDays},
        {"noRegistrationKey", without(fullToken(), {u"doctorRegistrationNumber"}), kFullProfile,
         u"Sharma Clinic"_s, u"Dr. Asha Sharma"_s, u"MBBS"_s, u"REG-9"_s, sevenDays},
        {"aProfileRegistrationThatIsNoText", without(fullToken(), {u"doctorRegistrationNumber"}),
         Value(ValueMap {{u"doctorRegistrationNumber"_s, 1234}}), u"Sharma Clinic"_s,
         u"Dr. Asha Sharma"_s, u"MBBS"_s, std::nullopt, sevenDays},
        {"noBilling", without(fullToken(), {u"billing"}), kFullProfile, u"Sharma Clinic"_s,
         u"Dr. Asha Sharma"_s, u"MBBS"_s, u"MCI-1234"_s, fiveDays},
        {"aBillingWithoutValidity",
         with(fullToken(), {{u"billing"_s, ValueMap {{u"kind"_s, u"consultation"_s}}}}),
         kFullProfile, u"Sharma Clinic"_s, u"Dr. Asha Sharma"_s, u"MBBS"_s, u"MCI-1234"_s,
         fiveDays},
        {"aBillingThatIsNoMap", with(fullToken(), {{u"billing"_s, u"paid"_s}}), kFullProfile,
         u"Sharma Clinic"_s, u"Dr. Asha Sharma"_s, u"MBBS"_s, u"MCI-1234"_s, fiveDays},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile {c.profile};
        const TokenPrintDocument document = prepare(c.token, profile);
        // Exactly one read, even where both names are missing.
        EXPECT_EQ(profile.reads, 1);
        EXPECT_EQ(document.businessName(), c.businessName);
        EXPECT_EQ(document.ownerName(), c.ownerName);
        EXPECT_EQ(document.doctorDegree(), c.degree);
        EXPECT_EQ(document.doctorRegistrationNumber(), c.registration);
        EXPECT_EQ(footerOf(document), c.footer);
    }
}

TEST(PrescriptionPrint, TheValidityPrintsOnlyForWholeDaysAboveZero)
{
    struct Case
    {
        const char *name;
        Value followUpDays;
        QString footer;
    };
    // Text "7" and the double 30.0 count as whole days. Zero, -1, 2.5, 36501 and a word leave out
    // the validity sentence but do not stop the print.
    const Case cases[] = {
        {"text7", u"7"_s, u"यह पर्चा 7 दिनों के लिये मान्य है। "_s + kMedicoLegal},
        {"whole double", 30.0, u"यह पर्चा 30 दिनों के लिये मान्य है। "_s + kMedicoLegal},
        {"zero", 0, kMedicoLegal},
        {"above the limit", 36501, kMedicoLegal},
        {"negative", -1, kMedicoLegal},
        {"a fraction", 2.5, kMedicoLegal},
        {"words", u"seven"_s, kMedicoLegal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A stored validity of any kind is the token's answer: the profile's 5 days never show.
        Profile profile {kFullProfile};
        const TokenPrintDocument document = prepare(
            with(fullToken(), {{u"billing"_s, ValueMap {{u"followUpDays"_s, c.followUpDays}}}}),
            profile);
        // A validity that cannot be printed is still not looked up in the profile; only a missing
        // one is, as the billing cases above show.
        EXPECT_EQ(profile.reads, 0);
        EXPECT_EQ(footerOf(document), c.footer);
    }
}

TEST(PrescriptionPrint, TheEntryTypeFollowsTheTokensKind)
{
    struct Case
    {
        const char *name;
        // The arrays behind these lists live as long as the cases array only because it is an
        // aggregate initialised in place. Moving the cases into a std::vector would leave the
        // lists dangling.
        std::initializer_list<ValueMap::Entry> flags;
        QString entry;
    };
    // Emergency goes before VIP. A booking by the customer turns both into a walk-in, but a
    // follow-up stays a follow-up even when it is also VIP and online. Only real booleans count:
    // the text "true" and the number 1 are ignored.
    const Case cases[] = {
        {"walk-in", {}, u"WALK-IN ENTRY"_s},
        {"emergency and VIP", {{u"isEmergency"_s, true}, {u"isVip"_s, true}}, u"EMERGENCY ENTRY"_s},
        {"VIP", {{u"isVip"_s, true}}, u"VIP ENTRY"_s},
        {"follow-up", {{u"isFollowUp"_s, true}}, u"FREE FOLLOW-UP"_s},
        {"online VIP follow-up",
         {{u"isVip"_s, true}, {u"bookedByCustomer"_s, true}, {u"isFollowUp"_s, true}},
         u"FREE FOLLOW-UP"_s},
        {"online VIP", {{u"isVip"_s, true}, {u"bookedByCustomer"_s, true}}, u"WALK-IN ENTRY"_s},
        {"online emergency",
         {{u"isEmergency"_s, true}, {u"bookedByCustomer"_s, true}},
         u"WALK-IN ENTRY"_s},
        {"flags as texts", {{u"isVip"_s, u"true"_s}, {u"isFollowUp"_s, 1}}, u"WALK-IN ENTRY"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holds no data, which is enough because fullToken() answers everything the header needs.
        Profile profile;
        EXPECT_EQ(prepare(with(fullToken(), c.flags), profile).category(), c.entry);
    }
}

TEST(PrescriptionPrint, TheDateIsTheTokensOrTheRestOfTheQueueId)
{
    Profile profile;
    const ValueMap noDate = without(fullToken(), {u"queueDate"});
    // Taking "abc_" off "abc_2025-03-01" leaves the date. The next check shows that a stored null
    // date is treated like a missing one.
    EXPECT_EQ(prepare(noDate, profile, u"abc"_s, u"abc_2025-03-01"_s).date(), u"2025-03-01"_s);
    EXPECT_EQ(prepare(with(noDate, {{u"queueDate"_s, Value()}}), profile).date(), u"2025-03-01"_s);
    // A reprint from the history sets the visit's own date.
    EXPECT_EQ(
        prepare(with(fullToken(), {{u"queueDate"_s, u"2024-12-31"_s}}), profile, u"abd"_s).date(),
        u"2024-12-31"_s);
    // The queue id begins with "ab" and with the empty text, but neither is followed by the
    // underscore, so a plain prefix match is not enough. The reprint above passes with "abd"
    // because a token with its own date never needs the queue id for it.
    for (const QString &businessId : {u"abd"_s, u"ab"_s, u""_s}) {
        SCOPED_TRACE(businessId.toStdString());
        EXPECT_EQ(test::thrownMessage<StateError>([&] { prepare(noDate, profile, businessId); }),
                  "The queue does not belong to this clinic.");
    }
}

TEST(PrescriptionPrint, ANumberReadAsTextPrintsAsItsDecimalTextOtherKindsAreRefused)
{
    // The number cases: 72.0 loses its fraction and prints as 72, while 62.5 keeps it. The phone
    // number is too large for 32 bits, hence the LL suffix. A null spo2 simply stays empty.
    Profile profile {kFullProfile};
    const TokenPrintDocument document = prepare(with(fullToken(),
                                                     {{u"age"_s, 35},
                                                      {u"weight"_s, 62.5},
                                                      {u"pulse"_s, 72.0},
                                                      {u"customerPhone"_s, 9876543210LL},
                                                      {u"queueDate"_s, Value()},
                                                      {u"spo2"_s, Value()}}),
                                                profile);
    EXPECT_EQ(document.age(), u"35"_s);
    EXPECT_EQ(document.weight(), u"62.5"_s);
    EXPECT_EQ(document.pulse(), u"72"_s);
    EXPECT_EQ(document.phone(), u"9876543210"_s);
    EXPECT_EQ(document.spo2(), std::nullopt);

    // A list holding a single text is refused as well; it is not unwrapped.
    const Value refused[] = {
        Value(ValueMap {{u"years"_s, 35}}),
        Value(ValueList {u"35"_s}),
        Value(true),
        Value(Timestamp::fromMSecs(0)),
    };
    for (const QString &key : {u"age"_s, u"customerName"_s, u"businessName"_s, u"queueDate"_s}) {
        for (const Value &value : refused) {
            SCOPED_TRACE(QString(key + u' ' + value.debugString()).toStdString());
            EXPECT_TRUE(test::thrownBy<FormatError>([&] {
                prepare(with(fullToken(), {{key, value}}), profile);
            }));
        }
    }
    // The profile's own fields are read the same way.
    Profile oddProfile {Value(ValueMap {{u"businessName"_s, 42}, {u"name"_s, ValueList {}}})};
    // Both names are missing from the token, so both must come from the profile, and the list
    // stored under name cannot be read as text.
    EXPECT_TRUE(test::thrownBy<FormatError>([&] {
        prepare(without(fullToken(), {u"businessName", u"ownerName"}), oddProfile);
    }));
}

TEST(PrescriptionPrint, ABadTokenNumberOrMedicineListIsRefused)
{
    // Stricter than the validity days: the text "7" is accepted there but refused as a token
    // number.
    for (const Value &number : {Value(), Value(0), Value(-3), Value(2.5), Value(u"7"_s)}) {
        SCOPED_TRACE(number.debugString().toStdString());
        Profile profile;
        EXPECT_EQ(test::thrownMessage<StateError>([&] {
                      prepare(with(fullToken(), {{u"tokenNumber"_s, number}}), profile);
                  }),
                  "The saved token number is invalid.");
    }
    // Entries must be texts already, so the number 5 is not converted, and a lone text is not
    // taken as a list of one. An empty map is refused too, unlike the null and the empty list in
    // the page test below.
    for (const Value &medicines :
         {Value(ValueList {u"A"_s, 5}), Value(u"Paracetamol"_s), Value(ValueMap {})}) {
        SCOPED_TRACE(medicines.debugString().toStdString());
        Profile profile;
        EXPECT_TRUE(test::thrownBy<FormatError>([&] {
            prepare(with(fullToken(), {{u"prescribedMedicines"_s, medicines}}), profile);
        }));
    }
}

TEST(PrescriptionPrint, AnUnreadableProfileMattersOnlyForTheNames)
{
    // No data, and every read throws.
    Profile failing {std::nullopt, true};
    // Either missing name alone is enough to let the loader's own error through unchanged.
    for (const QStringView name : {u"businessName", u"ownerName"}) {
        SCOPED_TRACE(name.toString().toStdString());
        EXPECT_EQ(test::thrownMessage<StateError>(
                      [&] { prepare(without(fullToken(), {name}), failing); }),
                  "profile unreadable");
    }
    // Degree, registration and validity are all missing here, yet the failed read is swallowed
    // because both names are present. Those three are left out of the print.
    const TokenPrintDocument document
        = prepare(without(with(fullToken(), {{u"doctorDegree"_s, u""_s}}),
                          {u"doctorRegistrationNumber", u"billing"}),
                  failing);
    EXPECT_EQ(document.businessName(), u"Sharma Clinic"_s);
    EXPECT_EQ(document.doctorDegree(), std::nullopt);
    EXPECT_EQ(document.doctorRegistrationNumber(), std::nullopt);
    EXPECT_EQ(footerOf(document), kMedicoLegal);
}

TEST(PrescriptionPrint, TheA4PageCarriesRxTheNumberedLinesAndTheNote)
{
    Profile profile;
    const auto texts = [](const TokenPrintDocument &document) {
        // Collects the text of each paragraph, so the checks below do not depend on layout or on
        // where a line stands.
        QStringList out;
        for (const PrintParagraph &paragraph : document.paragraphs(false))
            out.append(paragraph.text());
        return out;
    };
    const QStringList page = texts(prepare(
        with(fullToken(), {{u"prescribedMedicines"_s, ValueList {u"First"_s, u"Second"_s}}}),
        profile));
    EXPECT_TRUE(page.contains(u"Rx"_s));
    // contains() compares whole entries, so the number and the medicine must make up a paragraph
    // of their own.
    EXPECT_TRUE(page.contains(u"1. First"_s));
    EXPECT_TRUE(page.contains(u"2. Second"_s));
    // Tells the medical store to give medicines only in the quantity the doctor wrote, and no
    // more.
    EXPECT_TRUE(page.contains(u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई "
                              u"मात्रा में ही दें। निर्धारित मात्रा से अधिक न दें।"_s));

    for (const Value &medicines : {Value(), Value(ValueList {})}) {
        SCOPED_TRACE(medicines.debugString().toStdString());
        const TokenPrintDocument empty
            = prepare(with(fullToken(), {{u"prescribedMedicines"_s, medicines}}), profile);
        EXPECT_TRUE(empty.medicines().isEmpty());
        const QStringList emptyPage = texts(empty);
        EXPECT_TRUE(emptyPage.contains(u"Rx"_s));
        // filter() looks for the text anywhere in a paragraph, so this also fails if some other
        // line, such as an address in fullToken(), comes to contain "1. ".
        EXPECT_FALSE(emptyPage.filter(u"1. "_s).size());
    }
    EXPECT_TRUE(
        texts(prepare(without(fullToken(), {u"prescribedMedicines"}), profile)).contains(u"Rx"_s));
}

// Puts a server that can withhold its answers between the store client and SQLite, so one test can
// cover both a normal read and one that gets no reply.
class ClinicProfileLoaderTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp() only ends that function, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        silent = std::make_shared<test::SilentServer>(sqlite);
        // Starts out answering; the test calls hold() when it wants silence.
        silent->release();
        store = std::make_unique<Firestore>(silent, CallerIdentity {u"abc"_s, {}});
    }
    void TearDown() override { runTask(store->terminate()); }

    // The loader measures its limit on this clock, so the test moves time forward and never waits
    // ten real seconds.
    ManualClock clock;
    std::shared_ptr<test::SilentServer> silent;
    std::unique_ptr<Firestore> store;
};

TEST_F(ClinicProfileLoaderTest, ReadsTheServersProfileWithinItsLimit)
{
    put(u"users/abc"_s, ValueMap {{u"businessName"_s, u"Sharma Clinic"_s}});
    EXPECT_EQ(runTask(serverClinicProfileLoader(*store, clock, u"abc"_s)()),
              std::optional(Value(ValueMap {{u"businessName"_s, u"Sharma Clinic"_s}})));
    // A profile that does not exist is an empty answer, not an error.
    EXPECT_EQ(runTask(serverClinicProfileLoader(*store, clock, u"nobody"_s)()), std::nullopt);
    // Neither id names a document directly under users: the empty one leaves the last part of the
    // path blank, and "abc/x" adds a further level.
    for (const QString &odd : {u""_s, u"abc/x"_s}) {
        SCOPED_TRACE(odd.toStdString());
        EXPECT_TRUE(test::thrownBy<StateError>(
            [&] { runTask(serverClinicProfileLoader(*store, clock, odd)()); }));
    }

    // A server that does not answer gives up after ten seconds, not one before.
    silent->hold();
    // The loader is a temporary that ends with this statement while its read goes on, so the read
    // must carry all it needs by itself.
    const auto reading = test::startTask(serverClinicProfileLoader(*store, clock, u"abc"_s)());
    // Gives the read a chance to get under way before the clock moves; otherwise the 9999 ms might
    // pass before its limit starts to count.
    settle();
    clock.advance(std::chrono::milliseconds(9999));
    settle();
    EXPECT_FALSE(reading->done());
    // Brings the total to 9999 + 1 = 10000 ms, exactly the limit.
    clock.advance(std::chrono::milliseconds(1));
    // Fatal on purpose, because result() below needs a finished task.
    ASSERT_TRUE(waitUntil([&] { return reading->done(); }));
    EXPECT_TRUE(test::thrownBy<StateError>([&] { reading->result(); }));
    // Lets the withheld request go before TearDown() shuts the client down.
    silent->release();
}

} // namespace
} // namespace parvelo::prescription_print_test
