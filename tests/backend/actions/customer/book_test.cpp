/*
 * Sends "book" calls to a hosted back end and checks the reply, the day's queue, the new token and
 * the customer's own copy of the booking. The fixture seeds a customer, a clinic and an open queue
 * for today, and tests rewrite these before calling. The refusal table compares a picture of the
 * relevant collections before and after. The other tests cover the written fields, repeated sends
 * under one idempotency key, how the business category shapes the token, opening tomorrow's queue,
 * and agreement with the mirrors that later refresh the copy.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/queue_mirrors.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <map>

namespace parvelo::book_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

const QString kCustomer = u"Customer000000000000000001"_s;
const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kKey = u"Ab3_kZ9-qWe4rTy6uIo8pAs0dFg2hJk4"_s;
// The fixture's clock reads 29 May 2026, 01:56 India time (still 28 May in UTC).
const QString kToday = u"2026-05-29"_s;
// The last date that can be booked: a request for the 31st is refused, as is one for the 28th.
const QString kTomorrow = u"2026-05-30"_s;
// The general answer to a request of the wrong shape, such as a field of the wrong type, an
// unknown key or an absent business id. Errors in what the customer typed have texts of their own.
const QString kDetails = u"Please check your booking details."_s;
// The same words answer a blocked, deactivated or unregistered business, a category that takes no
// bookings, an unreadable fee and a queue that is absent or closed. The reply does not say which
// it was.
const QString kUnavailable
    = u"Booking is not available for this business. Please contact the staff."_s;
const QString kDateChanged
    = u"The business date has changed. Close this dialog and choose your booking date again."_s;
const QString kNotACustomer = u"This customer profile is unavailable. Please sign in again."_s;
const QString kKeyReused
    = u"This booking request was already used for other details. Close this dialog and book again."_s;

QString queueIdOf(const QString &date)
{
    // Gives the owner's id, an underscore and the date, for example an id that ends in
    // "_2026-05-29". Queue paths, booking copies and replies are all checked against it.
    return kOwner + u'_' + date;
}

QString queuePath(const QString &date = kToday)
{
    return u"daily_queues/"_s + queueIdOf(date);
}

QString tokenPath(qint64 number, const QString &date = kToday)
{
    return queuePath(date) + u"/tokens/"_s + QString::number(number);
}

QString copyPath(qint64 number, const QString &date = kToday, const QString &uid = kCustomer)
{
    // The copy's id joins the queue id and the token number with two underscores, as in
    // "..._2026-05-29__5". It is therefore different for the same number on another day.
    return u"users/"_s + uid + u"/bookings/"_s + queueIdOf(date) + u"__"_s
        + QString::number(number);
}

// The place and address are set here because a queue that a booking opens takes them over from the
// profile.
ValueMap clinic()
{
    return with(test::clinicOwnerProfile(),
                {{u"doctorDegree"_s, u"MBBS"_s},
                 {u"state"_s, u"Rajasthan"_s},
                 {u"district"_s, u"Jaipur"_s},
                 {u"tehsil"_s, u"Sanganer"_s},
                 {u"address"_s, u"Station Road"_s}});
}

ValueMap customer()
{
    return {{u"role"_s, u"customer"_s}, {u"name"_s, u"Ravi"_s}};
}

ValueMap openQueue(const QString &date = kToday)
{
    // Holds fewer fields than a queue the action opens itself, which also has the clinic's name,
    // category, place and address. Today's queue is seeded in this form, and tomorrow's is left
    // for the action to create.
    return {{u"businessId"_s, kOwner}, {u"date"_s, date},         {u"currentToken"_s, 0},
            {u"totalIssued"_s, 0},     {u"completedTokens"_s, 0}, {u"status"_s, u"active"_s}};
}

/// What the booking dialog sends for a clinic, as it types it.
ValueMap request(const QString &date = kToday)
{
    // The blanks around the name, phone and address have to be gone from the stored token. The age
    // is sent as text, and the same age as a number is refused.
    return {{u"businessId"_s, kOwner},
            {u"date"_s, date},
            {u"customerName"_s, u"  Ravi Kumar "_s},
            {u"customerPhone"_s, u"9812345678 "_s},
            {u"gender"_s, u"Male"_s},
            {u"address"_s, u" Ward 5, Bassi "_s},
            {u"age"_s, u"34"_s},
            {u"idempotencyKey"_s, kKey}};
}

// Seeds what a plain booking for today needs, so a bare request() succeeds and a test changes just
// what it is about.
class BookFixture : public test::StoreHostFixture
{
protected:
    void SetUp() override
    {
        startHost(backEndActions());
        put(u"users/"_s + kCustomer, customer());
        put(u"users/"_s + kOwner, clinic());
        put(queuePath(), openQueue());
    }

    // The callers here pass a complete document built from clinic(), customer() or openQueue(),
    // not merely the fields that change.
    void put(const QString &path, const ValueMap &data)
    {
        store->commitWrites({{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
    }

    void remove(const QString &path)
    {
        store->commitWrites({{DocumentWrite::Kind::Delete, path, {}, {}, false}});
    }

    // Without a phone argument the login token carries no number, and then the booking keeps no
    // verified phone.
    Reply book(const ValueMap &payload, const QString &uid = kCustomer,
               std::optional<QString> phone = std::nullopt)
    {
        return call(u"book"_s, payload, token(uid, std::move(phone)));
    }

    /// Every document the action could touch, by path.
    std::map<QString, Value> world() const
    {
        std::map<QString, Value> out;
        // Tokens and booking copies lie in collections of their own and are named apart from their
        // parents. If the action comes to write to a further collection, it has to be added here,
        // or a refusal that wrote there would pass unnoticed.
        for (const QString &name :
             QStringList {u"users"_s, u"daily_queues"_s, u"backend_idempotency"_s,
                          u"users/"_s + kCustomer + u"/bookings"_s, queuePath() + u"/tokens"_s,
                          queuePath(kTomorrow) + u"/tokens"_s}) {
            // The map is keyed by path, so comparing two pictures catches a document that was
            // added or removed as well as one whose data changed.
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

// ---- Refusals: each leaves every document as it was.

enum class Queue { Open, Missing, Closed };

// One refused booking, described by its departures from the accepted one. The defaults stand for a
// malformed request against an open queue, so a case like "KeyMissing" needs no more than its
// payload change.
struct Refusal
{
    const char *name;
    /// Entries that replace those of request(); a null value drops the entry.
    std::vector<std::pair<QString, Value>> payload;
    /// Entries set on the business's profile, and on the caller's.
    std::vector<std::pair<QString, Value>> business = {};
    std::vector<std::pair<QString, Value>> caller = {};
    Queue queue = Queue::Open;
    QString code = u"invalid-argument"_s;
    QString message = kDetails;
};

void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

// Makes a list of one entry, the shape that the three change lists of Refusal take. Given a null
// Value in a payload list, it means that the key is dropped.
std::vector<std::pair<QString, Value>> field(const QString &key, const Value &value)
{
    return {{key, value}};
}

// The codes follow the cause: the request's own fields give invalid-argument, the date, the
// business and the queue give failed-precondition, and the caller's profile gives
// permission-denied.
std::vector<Refusal> refusals()
{
    const QString precondition = u"failed-precondition"_s;
    const QString denied = u"permission-denied"_s;
    // One above the limit of 100 characters. The letter is one UTF-16 unit but three bytes in
    // UTF-8, so the length has to be counted in characters and not in bytes.
    const Value hundredAndOne(QString(101, u'क'));
    // Several cases sit right beside an accepted value: 131 for an age limit of 130, an address of
    // 301 characters, a key of 15. Others look right but are not accepted as written: "male" for
    // "Male", Devanagari digits for the age, "2026-5-29" without the zero, and a phone number with
    // its country code. The category " medical" shows that blanks and letter case do not get a
    // medical store past the check.
    return {
        {"BlankName",
         field(u"customerName"_s, Value(u"   "_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Enter your name."_s},
        {"NameOf101Characters",
         field(u"customerName"_s, hundredAndOne),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Enter a name of up to 100 characters."_s},
        {"NameNotText", field(u"customerName"_s, Value(7))},
        {"PhoneWithCountryCode",
         field(u"customerPhone"_s, Value(u"+919876543210"_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Enter a valid 10-digit mobile number."_s},
        {"PhoneOfNineDigits",
         field(u"customerPhone"_s, Value(u"981234567"_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Enter a valid 10-digit mobile number."_s},
        {"GenderUnknown",
         field(u"gender"_s, Value(u"male"_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Choose the patient gender."_s},
        {"AddressBlank",
         field(u"address"_s, Value(u" "_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Enter the patient address."_s},
        {"AddressOf301Characters",
         field(u"address"_s, Value(QString(301, u'a'))),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Enter the patient address."_s},
        {"AgeAbove130",
         field(u"age"_s, Value(u"131"_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Patient age must be a whole number from 0 to 130."_s},
        {"AgeInDevanagariDigits",
         field(u"age"_s, Value(u"३४"_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Patient age must be a whole number from 0 to 130."_s},
        {"AgeEmpty",
         field(u"age"_s, Value(u""_s)),
         {},
         {},
         Queue::Open,
         u"invalid-argument"_s,
         u"Patient age must be a whole number from 0 to 130."_s},
        {"AgeAsNumber", field(u"age"_s, Value(34))},
        {"KeyOf15Characters", field(u"idempotencyKey"_s, Value(u"abcdefghijklmno"_s))},
        {"KeyMissing", field(u"idempotencyKey"_s, Value())},
        {"UnknownKey", field(u"status"_s, Value(u"waiting"_s))},
        {"BusinessIdWithAPath", field(u"businessId"_s, Value(kOwner + u"/x"_s))},
        {"BusinessIdMissing", field(u"businessId"_s, Value())},
        {"DayAfterTomorrow",
         field(u"date"_s, Value(u"2026-05-31"_s)),
         {},
         {},
         Queue::Open,
         precondition,
         kDateChanged},
        {"Yesterday",
         field(u"date"_s, Value(u"2026-05-28"_s)),
         {},
         {},
         Queue::Open,
         precondition,
         kDateChanged},
        {"DateNotAKey",
         field(u"date"_s, Value(u"2026-5-29"_s)),
         {},
         {},
         Queue::Open,
         precondition,
         kDateChanged},
        {"PoliticiansOffice",
         {},
         field(u"category"_s, Value(u"Politician"_s)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"MedicalStore",
         {},
         field(u"category"_s, Value(u" medical"_s)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"BusinessBlocked",
         {},
         field(u"adminAccessBlocked"_s, Value(true)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"BusinessDeactivated",
         {},
         field(u"accountDeactivated"_s, Value(true)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"BusinessNotRegistered",
         {},
         field(u"status"_s, Value(u"pending_registration"_s)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"NotAnOwner",
         {},
         field(u"role"_s, Value(u"customer"_s)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"FeeUnreadable",
         {},
         field(u"consultationFee"_s, Value(u"two hundred"_s)),
         {},
         Queue::Open,
         precondition,
         kUnavailable},
        {"TodaysQueueNotOpen", {}, {}, {}, Queue::Missing, precondition, kUnavailable},
        {"QueueClosed", {}, {}, {}, Queue::Closed, precondition, kUnavailable},
        {"CallerIsAnOwner",
         {},
         {},
         field(u"role"_s, Value(u"owner"_s)),
         Queue::Open,
         denied,
         kNotACustomer},
        {"CallerDeactivated",
         {},
         {},
         field(u"accountDeactivated"_s, Value(true)),
         Queue::Open,
         denied,
         kNotACustomer},
        {"CallerBlocked",
         {},
         {},
         field(u"adminAccessBlocked"_s, Value(true)),
         Queue::Open,
         denied,
         kNotACustomer},
    };
}

class BookRefusalTest : public BookFixture, public ::testing::WithParamInterface<Refusal>
{ };

// Builds the request and both profiles from the case, writes them over the fixture's, and then
// sends one booking that must fail without a trace.
TEST_P(BookRefusalTest, RefusesWithTheFormsTextAndWritesNothing)
{
    const Refusal &c = GetParam();
    ValueMap payload = request();
    for (const auto &[key, value] : c.payload) {
        // A null drops the key, so "KeyMissing" sends no idempotency key at all and not an empty
        // one.
        if (value.isNull())
            payload.remove(key);
        else
            payload.insert(key, value);
    }
    ValueMap business = clinic();
    for (const auto &[key, value] : c.business)
        business.insert(key, value);
    // Written even when the case changes nothing here, which keeps the steps the same for the
    // whole table.
    put(u"users/"_s + kOwner, business);
    ValueMap caller = customer();
    for (const auto &[key, value] : c.caller)
        caller.insert(key, value);
    put(u"users/"_s + kCustomer, caller);
    // With today's queue removed the booking must fail. It is for tomorrow alone that the action
    // opens a queue itself.
    if (c.queue == Queue::Missing)
        remove(queuePath());
    if (c.queue == Queue::Closed)
        put(queuePath(), with(openQueue(), {{u"status"_s, u"closed"_s}}));
    // Taken after the last of the case's own writes, since these would otherwise be seen as
    // changes made by the refused call.
    const auto before = world();

    const Reply reply = book(payload);

    EXPECT_EQ(reply.errorCode(), Value(c.code)) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    EXPECT_EQ(world(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BookRefusalTest, ::testing::ValuesIn(refusals()), test::CaseName());

// An id without a profile gets the same code and text as a caller who is blocked, deactivated or
// not a customer.
TEST_F(BookFixture, AStrangerWithoutAProfileIsRefused)
{
    const auto before = world();
    const Reply reply = book(request(), u"Customer000000000000000009"_s);
    EXPECT_EQ(reply.errorCode(), Value(u"permission-denied"_s));
    EXPECT_EQ(reply.errorMessage(), Value(kNotACustomer));
    EXPECT_EQ(world(), before);
}

// ---- What a request writes.

class BookTest : public BookFixture
{ };

TEST_F(BookTest, WritesAPendingTokenAndTheCustomersCopyInOneGo)
{
    // The two counters differ on purpose. The new number comes from totalIssued, so 4 gives token
    // 5, whereas a number taken from currentToken would be 3.
    put(queuePath(), with(openQueue(), {{u"totalIssued"_s, 4}, {u"currentToken"_s, 2}}));
    // The login's number is the booking's ten digits behind +91, which is what makes
    // customerVerifiedPhone appear in the token.
    const Reply reply = book(request(), kCustomer, u"+919812345678"_s);
    ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();

    EXPECT_EQ(reply.data(),
              test::fields({{u"queueId"_s, queueIdOf(kToday)},
                            {u"businessId"_s, kOwner},
                            {u"businessName"_s, "Sehat Clinic"},
                            {u"queueDate"_s, kToday},
                            {u"tokenNumber"_s, 5}}));
    const Value token = document(tokenPath(5));
    // The booking time is read back from the token and put into the expected value, so the test
    // requires that there is a valid time but does not fix which.
    const std::optional<Timestamp> bookedAt = token[u"timestamp"].toTimestamp();
    ASSERT_TRUE(bookedAt);
    // The amounts are in paise, a hundred to the rupee: a fee of 25000 is 250 rupees. With no
    // tests booked the diagnostic part is 0, so the total equals the consultation. The name, phone
    // and address appear without the blanks they were sent with.
    const ValueMap expected {
        {u"tokenNumber"_s, 5},
        {u"status"_s, u"pending_approval"_s},
        {u"businessId"_s, kOwner},
        {u"queueId"_s, queueIdOf(kToday)},
        {u"queueDate"_s, kToday},
        {u"timestamp"_s, *bookedAt},
        {u"billing"_s,
         ValueMap {{u"version"_s, 1},
                   {u"currency"_s, u"INR"_s},
                   {u"kind"_s, u"consultation"_s},
                   {u"baseConsultationPaise"_s, 25000},
                   {u"consultationPaise"_s, 25000},
                   {u"diagnosticPaise"_s, 0},
                   {u"totalPaise"_s, 25000},
                   {u"isFollowUp"_s, false},
                   {u"followUpDays"_s, 5},
                   {u"tests"_s, ValueList {}}}},
        {u"isFollowUp"_s, false},
        {u"category"_s, u"Clinic"_s},
        {u"paymentStatus"_s, u"unpaid"_s},
        {u"bookedByCustomer"_s, true},
        {u"businessName"_s, u"Sehat Clinic"_s},
        {u"ownerName"_s, u"Dr. Asha Verma"_s},
        {u"doctorDegree"_s, u"MBBS"_s},
        {u"bookingAdmissionStatus"_s, u"pending"_s},
        {u"customerUid"_s, kCustomer},
        {u"consultationFeeFinalized"_s, false},
        {u"customerName"_s, u"Ravi Kumar"_s},
        {u"customerPhone"_s, u"9812345678"_s},
        {u"gender"_s, u"Male"_s},
        {u"address"_s, u"Ward 5, Bassi"_s},
        {u"age"_s, u"34"_s},
        {u"customerVerifiedPhone"_s, u"+919812345678"_s},
    };
    EXPECT_EQ(token, Value(expected));
    EXPECT_EQ(document(queuePath())[u"totalIssued"], Value(5));
    // Booking takes a number but does not call one, so the token being served stays at 2 while
    // totalIssued goes from 4 to 5.
    EXPECT_EQ(document(queuePath())[u"currentToken"], Value(2));
    // The copy has five fields and no patient details: an added name, phone or address would fail
    // this comparison.
    EXPECT_EQ(document(copyPath(5)),
              test::fields({{u"businessId"_s, kOwner},
                            {u"queueDate"_s, kToday},
                            {u"tokenNumber"_s, 5},
                            {u"status"_s, "pending_approval"},
                            {u"businessName"_s, "Sehat Clinic"}}));
}

// An unsuitable login number does not stop the booking. The token is written without the verified
// phone.
TEST_F(BookTest, OnlyAVerifiedNumberThatIsTheBookingsOwnIsKept)
{
    struct Case
    {
        const char *name;
        std::optional<QString> verified;
    };
    // The third number ends in the same ten digits as the booking's but has the country code 1, so
    // comparing the last ten digits alone would wrongly accept it.
    const std::vector<Case> cases {{"NoPhoneOnTheAccount", std::nullopt},
                                   {"AnotherNumber", u"+919800000000"_s},
                                   {"TheNumberAbroad", u"+19812345678"_s}};
    qint64 number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases book into the same queue and receive the tokens 1, 2 and 3. Each needs its own
        // key, because the same key would count as a repeated send.
        const QString key = u"key-for-phone-case-"_s + QString::number(++number);
        const Reply reply
            = book(with(request(), {{u"idempotencyKey"_s, key}}), kCustomer, c.verified);
        ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        EXPECT_FALSE(document(tokenPath(number)).map().contains(u"customerVerifiedPhone"_s));
    }
}

// Follows one idempotency key through a repeated send, a send with changed details, another
// customer, and a customer who has lost access.
TEST_F(BookTest, TwoIdenticalSendsGiveOneTokenAndOtherDetailsUnderTheKeyAreRefused)
{
    const Reply first = book(request());
    ASSERT_EQ(first.status, 200) << first.body.debugString().toStdString();
    // The same key with the same details brings back the first reply. The checks below show that
    // no second token was made and that the counter stayed at 1.
    const Reply second = book(request());
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.data(), first.data());
    EXPECT_EQ(collection(queuePath() + u"/tokens"_s).size(), 1u);
    EXPECT_EQ(document(queuePath())[u"totalIssued"], Value(1));

    const auto before = world();
    // One changed field under a used key is enough for a refusal. Had the stored reply been
    // returned instead, the customer would take the new address as booked.
    const Reply reused = book(with(request(), {{u"address"_s, u"Ward 6, Bassi"_s}}));
    EXPECT_EQ(reused.errorCode(), Value(u"failed-precondition"_s));
    EXPECT_EQ(reused.errorMessage(), Value(kKeyReused));
    EXPECT_EQ(world(), before);

    // The same key from another customer is that customer's own request.
    const QString other = u"Customer000000000000000002"_s;
    // The second customer needs a profile first, as a caller without one is refused before the key
    // could matter.
    put(u"users/"_s + other, customer());
    const Reply theirs = book(request(), other);
    ASSERT_EQ(theirs.status, 200);
    // The number 2 shows that a new token was issued. A key shared between customers would have
    // given back number 1 or a refusal.
    EXPECT_EQ(theirs.data()[u"tokenNumber"], Value(2));

    // A customer who may no longer act gets no stored reply either.
    put(u"users/"_s + kCustomer, with(customer(), {{u"accountDeactivated"_s, true}}));
    const auto beforeReplay = world();
    // This is the request that was answered with token 1 above. It is now refused, so the caller's
    // profile has to be checked on a repeat as well, before a stored reply is given out.
    const Reply replay = book(request());
    EXPECT_EQ(replay.errorCode(), Value(u"permission-denied"_s));
    EXPECT_EQ(world(), beforeReplay);
}

// Books the same queue under four categories and checks the token's age, the kind of bill and the
// fee's state for each.
TEST_F(BookTest, TheAgeIsKeptOnlyForClinicalBusinesses)
{
    struct Case
    {
        const char *name;
        QString category;
        /// Whether the request carries "age".
        bool sendsAge;
        /// The token's age afterwards; null: no age at all.
        Value age;
        QString billKind;
    };
    // A clinic's request without an age is accepted and stored as an empty text, whereas an age
    // sent to a salon is left out. An age that is sent but empty is refused for a clinic, as the
    // refusal table shows.
    const std::vector<Case> cases {
        {"ClinicAsTheOlderClientsSendIt", u"Clinic"_s, false, Value(u""_s), u"consultation"_s},
        {"PathologyLab", u"Pathology"_s, true, Value(u"34"_s), u"consultation"_s},
        {"SalonDropsIt", u"Salon"_s, true, Value(), u"consultation"_s},
        {"Office", u"Office"_s, false, Value(), u"visitor"_s},
    };
    qint64 number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The category is changed on the profile alone while the queue stays the same, so the four
        // bookings get the numbers 1 to 4 in turn.
        put(u"users/"_s + kOwner, with(clinic(), {{u"category"_s, c.category}}));
        ValueMap payload = with(
            request(), {{u"idempotencyKey"_s, QString(u"key-for-age-case-"_s + c.category)}});
        if (!c.sendsAge)
            payload.remove(u"age");
        const Reply reply = book(payload);
        ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        const Value token = document(tokenPath(++number));
        // Presence is checked apart from the value: the clinic's empty age has to exist as a key,
        // while for the salon and the office the key must be absent.
        EXPECT_EQ(token.map().contains(u"age"_s), !c.age.isNull());
        EXPECT_EQ(token[u"age"], c.age);
        EXPECT_EQ(token[u"billing"][u"kind"], Value(c.billKind));
        // Only a consultation's fee waits for the counter to confirm it.
        EXPECT_EQ(token[u"consultationFeeFinalized"],
                  c.billKind == u"consultation" ? Value(false) : Value());
    }
}

// The fixture seeds no queue for tomorrow, so this booking has to create it. The same lack of a
// queue for today is a refusal.
TEST_F(BookTest, TomorrowOpensItsQueueAsTheCounterOpensIt)
{
    const Reply reply = book(request(kTomorrow));
    ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.data()[u"queueDate"], Value(kTomorrow));
    EXPECT_EQ(reply.data()[u"tokenNumber"], Value(1));
    // The place, category, name and address come from the business profile. The total is already
    // 1, because the queue and its first token are the result of the same call.
    EXPECT_EQ(document(queuePath(kTomorrow)),
              test::fields({{u"businessId"_s, kOwner},
                            {u"date"_s, kTomorrow},
                            {u"state"_s, "Rajasthan"},
                            {u"district"_s, "Jaipur"},
                            {u"tehsil"_s, "Sanganer"},
                            {u"category"_s, "Clinic"},
                            {u"businessName"_s, "Sehat Clinic"},
                            {u"address"_s, "Station Road"},
                            {u"currentToken"_s, 0},
                            {u"totalIssued"_s, 1},
                            {u"completedTokens"_s, 0},
                            {u"status"_s, "active"}}));
    EXPECT_EQ(document(tokenPath(1, kTomorrow))[u"status"], Value(u"pending_approval"_s));
    EXPECT_TRUE(document(copyPath(1, kTomorrow)).isMap());

    // The counter issues into the same queue after it, from the same counter.
    const Reply next
        = book(with(request(kTomorrow), {{u"idempotencyKey"_s, u"key-of-the-second-booking"_s}}));
    // The second booking has its own key and continues the count in the queue the first one
    // opened, instead of opening it again at 1.
    EXPECT_EQ(next.data()[u"tokenNumber"], Value(2));
}

// The copy has two writers, the booking itself and the mirrors, and they must agree on its fields.
// If one of them gains a field and the other does not, this test fails.
TEST_F(BookTest, TheMirrorsRewriteTheCopyExactlyAsBookWroteIt)
{
    ASSERT_EQ(book(request()).status, 200);
    const Value written = document(copyPath(1));
    ASSERT_TRUE(written.isMap());

    QueueMirrors mirrors(store);
    // The refresh is called directly with the queue id, the token number as text and the
    // customer's id, so the test does not depend on how the mirrors learn of a change.
    mirrors.refreshBooking(queueIdOf(kToday), u"1"_s, kCustomer);
    EXPECT_EQ(document(copyPath(1)), written);

    // A merge changes these two fields and leaves the rest of the token in place, from which the
    // copy is made again.
    store->commitWrites(
        {{DocumentWrite::Kind::Merge,
          tokenPath(1),
          test::fields({{u"status"_s, "skipped"}, {u"diagnosticStatus"_s, "awaiting_tests"}}),
          {},
          false}});
    mirrors.refreshBooking(queueIdOf(kToday), u"1"_s, kCustomer);
    // The new copy follows the changed status and gains diagnosticStatus, which was absent before
    // because a fresh token has none. Its other fields must be the same as after the booking.
    EXPECT_EQ(document(copyPath(1)),
              with(written, {{u"status"_s, "skipped"}, {u"diagnosticStatus"_s, "awaiting_tests"}}));
}

} // namespace
} // namespace parvelo::book_test
