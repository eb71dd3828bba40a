/*
 * Exercises the action that issues a queue token at a clinic's counter: numbering, the stored
 * token and its bill, the opening of a day's queue, retries and refusals. The fixture stores an
 * owner and a patient, and request() and issue() build and send a valid request that each test
 * then varies. Successful cases compare whole documents, while refusals compare a snapshot of the
 * touched collections from before and after the call. The idempotency key ties the tests together:
 * the same key with the same details returns the first token again, so a test that wants a second
 * token must send another key. Dates are relative to the fixture's clock, which SetUp checks
 * first.
 */
#include "backend/actions/back_end_actions.h"
#include "models/booking/patient_schema.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <QRegularExpression>

#include <functional>
#include <map>

using namespace std::chrono_literals;

namespace parvelo::issue_counter_token_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;
using test::without;

const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
const QString kStaffPhone = u"+919812300000"_s;
const QString kPatient = u"Patient00000000000001"_s;
// The default key of request(). Two calls that leave it unchanged count as one booking sent twice,
// so kOtherKey or another text is needed for a further token.
const QString kKey = u"0123456789abcdef0123456789abcdef0123456789abcdef"_s;
const QString kOtherKey = u"fedcba9876543210fedcba9876543210fedcba9876543210"_s;
// The fixture's clock reads 29 May 2026, 01:56 India time (still 28 May in UTC).
const QString kToday = u"2026-05-29"_s;
const QString kTomorrow = u"2026-05-30"_s;
const QString kInvalidRequest = u"The booking request is invalid. Reopen the form."_s;

// The fee is a number in rupees, so 200 shows up in bills as 20000 paise. With `followUpDays` at
// 7, a visit within seven days of a charged one is free.
ValueMap ownerProfile()
{
    return with(test::clinicOwnerProfile(),
                {{u"category"_s, u"clinic"_s},
                 {u"doctorDegree"_s, u"MBBS"_s},
                 {u"state"_s, u"Rajasthan"_s},
                 {u"district"_s, u"Jaipur"_s},
                 {u"address"_s, u"Station Road"_s},
                 {u"consultationFee"_s, 200},
                 {u"followUpDays"_s, 7}});
}

ValueMap patientRecord()
{
    return test::patientRecord(kOwner, kPatient);
}

// The details a counter form sends for the stored patient. They have to agree with
// patientRecord(): a token for someone whose recorded age differs, for instance, is refused.
ValueMap patientTokenData()
{
    return with(test::patientTokenData(kPatient),
                {{u"weight"_s, u"61"_s},
                 {u"symptoms"_s, u"fever"_s},
                 {u"isVip"_s, false},
                 {u"isEmergency"_s, false},
                 {u"addedBy"_s, u"Staff"_s}});
}

// The parsed date is dereferenced at once, so pass only a real day written as yyyy-MM-dd.
// Malformed dates such as "2026-5-29" belong in a request's payload and not here.
QString queuePath(const QString &date = kToday)
{
    return QueueSchema::path(QueueSchema::queueId(kOwner, *parseQueueDateKey(date)));
}

QString tokenPath(qint64 number, const QString &date = kToday)
{
    return TokenSchema::path(QueueSchema::queueId(kOwner, *parseQueueDateKey(date)), number);
}

// Computed during static initialisation from kOwner and kPatient, so it must stay below both of
// them.
const QString kPatientPath = PatientSchema::path(kOwner, kPatient);

// The members are public because the refusal table works from outside the class: its callbacks
// receive the fixture and call put() or use the store, and its payloads call request().
class IssueCounterTokenTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        // The fixed dates in these tests hold only while the fixture's clock stands on this day.
        // If it moved, this line fails first, ahead of a row of puzzling date refusals.
        ASSERT_EQ(queueDateKey(businessDate(clock.now())), kToday);
        put(u"users/"_s + kOwner, ownerProfile());
        put(kPatientPath, patientRecord());
    }

    // Writes the whole document at once and replaces what was there. ChecksRunInTheirOrder relies
    // on that: putting the queue again without a status removes "closed".
    void put(const QString &path, const ValueMap &data)
    {
        store->commitWrites({{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
    }

    // Calling it again with the other value overwrites the permission, which is how a test takes
    // queue control away from someone who had it.
    void addStaff(bool canControlQueue)
    {
        put(u"users/"_s + kStaff,
            {{u"role"_s, u"staff"_s}, {u"status"_s, u"active"_s}, {u"businessId"_s, kOwner}});
        put(u"business_staff/"_s + kStaffPhone, {{u"businessId"_s, kOwner}});
        put(u"tenant_staff/"_s + kOwner + u"__"_s + kStaffPhone,
            {{u"enabled"_s, true},
             {u"businessId"_s, kOwner},
             {u"phoneE164"_s, kStaffPhone},
             {u"canControlQueue"_s, canControlQueue}});
    }

    // Static, so that the refusal table can build payloads without a fixture at hand. The defaults
    // make a request that succeeds against the state SetUp leaves; a caller changes only what its
    // case is about.
    static ValueMap request(const ValueMap &tokenData, const QString &key = kKey,
                            const QString &date = kToday, bool visitorBooking = false)
    {
        return {{u"businessId"_s, kOwner},
                {u"date"_s, date},
                {u"idempotencyKey"_s, key},
                {u"visitorBooking"_s, visitorBooking},
                {u"tokenData"_s, tokenData}};
    }

    // An empty bearer stands for the owner, so only the staff tests pass one.
    Reply issue(const ValueMap &payload, const QByteArray &bearer = {})
    {
        return call(u"issueCounterToken"_s, payload, bearer.isEmpty() ? token(kOwner) : bearer);
    }

    /// Every document the action could touch, by path.
    std::map<QString, Value> world() const
    {
        // Covers both days on which a token can be issued, plus the owner's profile, the patients
        // and the idempotency records. Tokens live in a collection below each queue, so those
        // paths are listed separately from daily_queues.
        std::map<QString, Value> out;
        for (const QString &name :
             QStringList {u"users"_s, u"daily_queues"_s, u"backend_idempotency"_s,
                          u"patients_history/"_s + kOwner + u"/patients"_s,
                          queuePath() + u"/tokens"_s, queuePath(kTomorrow) + u"/tokens"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

TEST_F(IssueCounterTokenTest, NumbersFromOneAndWritesTheTokenItReplies)
{
    ValueMap sent = patientTokenData();
    // Keys outside the allowed list never reach the token, whatever a form adds.
    sent.insert(u"paymentStatus"_s, u"paid"_s);
    // Along with the "paid" above and the number 99 below, this tries to set fields that the
    // action decides itself. The expected token has "unpaid", number 1 and no `totalAmount`.
    sent.insert(u"totalAmount"_s, 0);
    sent.insert(u"tokenNumber"_s, 99);
    const Reply first = issue(request(sent));
    ASSERT_EQ(first.status, 200) << encodeJson(first.body).toStdString();
    EXPECT_EQ(first.data()[u"tokenNumber"], Value(1));
    // Each further token needs a key of its own. With kKey again, the action would hand back token
    // 1.
    EXPECT_EQ(issue(request(sent, u"key-for-token-number-2"_s)).data()[u"tokenNumber"], Value(2));
    EXPECT_EQ(issue(request(sent, u"key-for-token-number-3"_s)).data()[u"tokenNumber"], Value(3));

    const Value stored = document(tokenPath(1));
    // The time is taken from the stored token and used again in the expected one. The equality
    // check then covers the other fields, and the reply is compared with this same time.
    const std::optional<Timestamp> issuedAt = stored[u"timestamp"].toTimestamp();
    ASSERT_TRUE(issuedAt);
    // The bill follows from the profile: 200 rupees become 20000 paise, and without an earlier
    // charged visit nothing is deducted. The token's category is written "Clinic", while the
    // profile and the queue keep "clinic".
    ValueMap expected {{u"tokenNumber"_s, 1},
                       {u"status"_s, u"waiting"_s},
                       {u"businessId"_s, kOwner},
                       {u"queueDate"_s, kToday},
                       {u"timestamp"_s, *issuedAt},
                       {u"billing"_s,
                        ValueMap {{u"version"_s, 1},
                                  {u"currency"_s, u"INR"_s},
                                  {u"kind"_s, u"consultation"_s},
                                  {u"baseConsultationPaise"_s, 20000},
                                  {u"consultationPaise"_s, 20000},
                                  {u"diagnosticPaise"_s, 0},
                                  {u"totalPaise"_s, 20000},
                                  {u"isFollowUp"_s, false},
                                  {u"followUpDays"_s, 7},
                                  {u"tests"_s, ValueList {}}}},
                       {u"isFollowUp"_s, false},
                       {u"category"_s, u"Clinic"_s},
                       {u"paymentStatus"_s, u"unpaid"_s},
                       {u"bookedByCustomer"_s, false}};
    // Takes the clean form data and not `sent`, so the three added keys are not expected in the
    // token.
    for (const auto &[key, value] : patientTokenData())
        expected.insert(key, value);
    expected.insert(u"queueId"_s, QString(kOwner + u'_' + kToday));
    expected.insert(u"businessName"_s, u"Sehat Clinic"_s);
    expected.insert(u"ownerName"_s, u"Dr. Asha Verma"_s);
    expected.insert(u"doctorDegree"_s, u"MBBS"_s);
    EXPECT_EQ(stored, Value(expected));

    // The reply is the document as written, its time as ISO-8601 text with microseconds.
    ValueMap replied = expected;
    // The store keeps a timestamp value, whereas the reply carries it as text. This is the one
    // field in which the two differ.
    replied.insert(u"timestamp"_s, issuedAt->toIso8601());
    EXPECT_EQ(first.data()[u"data"], Value(replied));
    EXPECT_TRUE(first.data()[u"data"][u"timestamp"].text().contains(
        QRegularExpression(u"\\.[0-9]{6}Z$"_s)));

    // The queue was opened as the dashboard opens it, with the counter at the last number.
    EXPECT_EQ(document(queuePath()),
              Value(ValueMap {{u"businessId"_s, kOwner},
                              {u"date"_s, kToday},
                              {u"state"_s, u"Rajasthan"_s},
                              {u"district"_s, u"Jaipur"_s},
                              {u"tehsil"_s, QString()},
                              {u"category"_s, u"clinic"_s},
                              {u"businessName"_s, u"Sehat Clinic"_s},
                              {u"address"_s, u"Station Road"_s},
                              {u"currentToken"_s, 0},
                              {u"totalIssued"_s, 3},
                              {u"completedTokens"_s, 0},
                              {u"status"_s, u"active"_s}}));
}

TEST_F(IssueCounterTokenTest, AnOpenQueueChangesOnlyItsCounter)
{
    // The counter is held as 5.0, a whole number in floating-point form, and is still read, so the
    // next token is 6. The queue is paused, which does not prevent issuing, and it has an outdated
    // name and a stray note to show whether anything else gets rewritten.
    const ValueMap queue {{u"businessId"_s, kOwner},
                          {u"date"_s, kToday},
                          {u"businessName"_s, u"Old name"_s},
                          {u"currentToken"_s, 4},
                          {u"totalIssued"_s, 5.0},
                          {u"completedTokens"_s, 3},
                          {u"transitionRevision"_s, 9},
                          {u"status"_s, u"paused"_s},
                          {u"note"_s, u"kept"_s}};
    put(queuePath(), queue);
    const Reply reply = issue(request(patientTokenData()));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.data()[u"tokenNumber"], Value(6));
    // Compares the complete queue: the old name, the paused status, the revision and the note must
    // all survive, with only the counter going from 5 to 6.
    EXPECT_EQ(document(queuePath()), Value(with(queue, {{u"totalIssued"_s, 6}})));
    EXPECT_TRUE(document(tokenPath(6)).isMap());
}

TEST_F(IssueCounterTokenTest, TomorrowsQueueIsOpenedByItsFirstToken)
{
    const Reply reply = issue(request(patientTokenData(), kKey, kTomorrow));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.data()[u"data"][u"queueDate"], Value(kTomorrow));
    EXPECT_EQ(document(queuePath(kTomorrow))[u"totalIssued"], Value(1));
    // A null value means that no document exists. A token for tomorrow must not open today's queue
    // as a side effect.
    EXPECT_EQ(document(queuePath()), Value());
}

TEST_F(IssueCounterTokenTest, TheSameRequestReplaysWithoutCheckingAgainAndOtherDetailsAreRefused)
{
    const Reply first = issue(request(patientTokenData()));
    ASSERT_EQ(first.status, 200);

    // The patient's age is corrected at another counter and the clock passes midnight: the
    // retry still recovers the token it created, unchanged.
    put(kPatientPath, with(patientRecord(), {{u"age"_s, u"35"_s}}));
    // A full day takes the clock from 01:56 on 29 May to 01:56 on 30 May in India, so the
    // request's date is now yesterday. A new request for that date would be refused, as would one
    // whose patient's age no longer agrees; a replay meets neither check.
    clock.advance(24h);
    ValueMap reordered;
    const ValueMap original = request(patientTokenData());
    // Walks backwards from the end, stepping before reading because end() is not an element. The
    // copy receives the same top-level keys in reverse order, so recognising a retry must not
    // depend on the order in which they were sent.
    for (auto it = original.end(); it != original.begin();) {
        --it;
        reordered.insert(it->first, it->second);
    }
    const Reply retry = issue(reordered);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.data(), first.data());

    // Another counter of the same clinic retrying the request recovers the same token.
    addStaff(true);
    // The key belongs to the clinic's booking and not to the person who sent it. Staff with queue
    // control therefore get the token the owner created.
    EXPECT_EQ(issue(original, token(kStaff, kStaffPhone)).data(), first.data());

    // Taken after addStaff(), which writes to a collection the snapshot covers.
    const auto before = world();
    // Same key, but with "cough" in place of "fever". Returning the first token would hide that
    // these details were never saved, so the request is refused.
    const Reply reused = issue(request(with(patientTokenData(), {{u"symptoms"_s, u"cough"_s}})));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.errorCode(), Value(u"failed-precondition"_s));
    EXPECT_EQ(
        reused.errorMessage(),
        Value(u"This booking request was already used for other details. Reopen the form."_s));
    EXPECT_EQ(world(), before);
    // Four requests were sent with one key, and a single token exists.
    EXPECT_EQ(collection(queuePath() + u"/tokens"_s).size(), 1u);
}

TEST_F(IssueCounterTokenTest, ACallerWhoLostQueueControlRecoversNothing)
{
    addStaff(true);
    const QByteArray staff = token(kStaff, kStaffPhone);
    ASSERT_EQ(issue(request(patientTokenData()), staff).status, 200);
    // Only the permission changes. The request that follows is identical to the one that
    // succeeded, so the refusal shows that permission is checked before an earlier result is
    // handed back.
    addStaff(false);
    const Reply retry = issue(request(patientTokenData()), staff);
    EXPECT_EQ(retry.errorCode(), Value(u"permission-denied"_s));
    EXPECT_EQ(retry.errorMessage(), Value(u"You do not have permission to change this queue."_s));
}

// One visit and the bill it must freeze. Changes are laid over the standard profile and form data,
// and without a `lastChargedVisitAt` the patient record stays as SetUp stored it.
struct BillCase
{
    const char *name;
    ValueMap profileChanges;
    ValueMap tokenChanges;
    std::optional<Timestamp> lastChargedVisitAt;
    bool visitorBooking;
    ValueMap bill;
};

// Subtracts 19800 seconds, which is 5 hours 30 minutes, because a day in India begins that much
// before the same day in UTC. 22 May 2026 thus starts at 18:30 UTC on 21 May.
Timestamp indiaMidnight(const QString &date)
{
    return Timestamp::fromDate(QDate::fromString(date, u"yyyy-MM-dd"_s)) - 19800s;
}

// Builds an expected bill from amounts in paise. The total is the sum of consultation and
// diagnostics without the base fee, so a free follow-up shows a base of 20000 and a total of 0.
// Giving an anchor date is what makes the bill a follow-up.
ValueMap bill(const QString &kind, qint64 base, qint64 consultation, qint64 diagnostic, int days,
              std::optional<QString> anchor = {}, ValueList tests = {})
{
    ValueMap out {{u"version"_s, 1},
                  {u"currency"_s, u"INR"_s},
                  {u"kind"_s, kind},
                  {u"baseConsultationPaise"_s, base},
                  {u"consultationPaise"_s, consultation},
                  {u"diagnosticPaise"_s, diagnostic},
                  {u"totalPaise"_s, consultation + diagnostic},
                  {u"isFollowUp"_s, anchor.has_value()},
                  {u"followUpDays"_s, days}};
    // Without an anchor the key is left out and not stored as empty. Since whole bills are
    // compared, an ordinary consultation that carried the key would fail.
    if (anchor)
        out.insert(u"followUpAnchorDate"_s, *anchor);
    out.insert(u"tests"_s, tests);
    return out;
}

std::vector<BillCase> billCases()
{
    // The spaces around "CBC" are deliberate: the bill must hold the trimmed name, as in
    // `keptLines`. The prices add up to 250 + 99.5 = 349.5 rupees, or 34950 paise.
    const ValueList lines {ValueMap {{u"testName"_s, u" CBC "_s}, {u"price"_s, 250}},
                           ValueMap {{u"testName"_s, u"ESR"_s}, {u"price"_s, 99.5}}};
    const ValueList keptLines {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 250}},
                               ValueMap {{u"testName"_s, u"ESR"_s}, {u"price"_s, 99.5}}};
    // The window includes its last day. With seven days, a charge on 22 May makes 29 May free,
    // while one on 21 May is eight days back and the fee is due again. A window of 0 gives no free
    // visit even on the same day. Bills for tests have neither a base fee nor a follow-up window,
    // whatever the profile says, and an empty test list still counts as a consultation.
    return {
        {"Consultation", {}, {}, {}, false, bill(u"consultation"_s, 20000, 20000, 0, 7)},
        {"FeeInPaise",
         {{u"consultationFee"_s, 150.5}},
         {},
         {},
         false,
         bill(u"consultation"_s, 15050, 15050, 0, 7)},
        {"FreeFollowUpWithinTheWindow",
         {},
         {},
         indiaMidnight(u"2026-05-22"_s),
         false,
         bill(u"consultation"_s, 20000, 0, 0, 7, u"2026-05-22"_s)},
        {"ChargedTheSameDayIsAFollowUp",
         {},
         {},
         indiaMidnight(kToday),
         false,
         bill(u"consultation"_s, 20000, 0, 0, 7, kToday)},
        {"WindowOver",
         {},
         {},
         indiaMidnight(u"2026-05-21"_s),
         false,
         bill(u"consultation"_s, 20000, 20000, 0, 7)},
        {"NoWindow",
         {{u"followUpDays"_s, 0}},
         {},
         indiaMidnight(kToday),
         false,
         bill(u"consultation"_s, 20000, 20000, 0, 0)},
        {"Diagnostic",
         {},
         {{u"tests"_s, lines}},
         indiaMidnight(kToday),
         false,
         bill(u"diagnostic"_s, 0, 0, 34950, 0, {}, keptLines)},
        {"DiagnosticNeedsNoConsultationFee",
         {{u"consultationFee"_s, Value()}},
         {{u"tests"_s, lines}},
         {},
         false,
         bill(u"diagnostic"_s, 0, 0, 34950, 0, {}, keptLines)},
        {"EmptyTestListIsAConsultation",
         {},
         {{u"tests"_s, ValueList {}}},
         {},
         false,
         bill(u"consultation"_s, 20000, 20000, 0, 7)},
        {"Visitor", {{u"category"_s, u"Office"_s}}, {}, {}, true, bill(u"visitor"_s, 0, 0, 0, 0)},
    };
}

class IssueCounterTokenBill : public IssueCounterTokenTest,
                              public ::testing::WithParamInterface<BillCase>
{ };

TEST_P(IssueCounterTokenBill, FreezesTheBillOfTheVisit)
{
    const BillCase &c = GetParam();
    ValueMap profile = ownerProfile();
    // A null in the changes is stored as null and does not remove the key.
    // "DiagnosticNeedsNoConsultationFee" thus has a profile whose fee is null.
    for (const auto &[key, value] : c.profileChanges)
        profile.insert(key, value);
    put(u"users/"_s + kOwner, profile);
    if (c.lastChargedVisitAt)
        put(kPatientPath,
            with(patientRecord(), {{u"lastChargedVisitAt"_s, *c.lastChargedVisitAt}}));
    // Visitors have no patient record, so the id is removed here. The other patient details are
    // still sent, which lets the check on `weight` below show that they are dropped from the
    // token.
    ValueMap data
        = c.visitorBooking ? without(patientTokenData(), u"patientId"_s) : patientTokenData();
    for (const auto &[key, value] : c.tokenChanges)
        data.insert(key, value);

    const Reply reply = issue(request(data, kKey, kToday, c.visitorBooking));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    const Value token = document(tokenPath(1));
    EXPECT_EQ(token[u"billing"], Value(c.bill));
    // The token repeats this flag next to its bill, and the two have to agree.
    EXPECT_EQ(token[u"isFollowUp"], c.bill.value(u"isFollowUp"));
    if (c.visitorBooking) {
        // Only the register's six fields travel with a visitor token.
        EXPECT_FALSE(token.map().contains(u"patientId"_s));
        EXPECT_FALSE(token.map().contains(u"weight"_s));
        // Comes from the changed profile: the form sends no category.
        EXPECT_EQ(token[u"category"], Value(u"Office"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IssueCounterTokenBill, ::testing::ValuesIn(billCases()),
                         test::CaseName());

TEST_F(IssueCounterTokenTest, AnAddressTypedOverTheRecordAsReadUpdatesIt)
{
    // The address differs from the stored one and has spaces at both ends, which the record and
    // the token treat differently below.
    const ValueMap moved = with(patientTokenData(), {{u"address"_s, u"  12 Nehru Nagar "_s}});

    // Without the address as read, the record is left alone.
    ASSERT_EQ(issue(request(moved)).status, 200);
    EXPECT_EQ(document(kPatientPath), Value(patientRecord()));

    // The first call has already used kKey for a request without the expected address. Sending
    // this one under the same key would be refused as different details.
    ValueMap withExpected = request(moved, kOtherKey);
    // The address the form showed when the patient was picked. The record is updated only if it
    // still holds this text; the refusal table has the case where another counter changed it
    // meanwhile.
    withExpected.insert(u"expectedPatientAddress"_s, u"Ward 5, Bassi"_s);
    const Reply reply = issue(withExpected);
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    const Value record = document(kPatientPath);
    // The record gets the trimmed address. `updatedAt` is copied from the record into the expected
    // value, so its correctness rests on the check that follows.
    EXPECT_EQ(
        record,
        Value(with(patientRecord(),
                   {{u"address"_s, u"12 Nehru Nagar"_s}, {u"updatedAt"_s, record[u"updatedAt"]}})));
    // The second request created token 2, and the record's change bears the same time as that
    // token.
    EXPECT_EQ(record[u"updatedAt"], document(tokenPath(2))[u"timestamp"]);
    // The token keeps the address as it was sent.
    EXPECT_EQ(document(tokenPath(2))[u"address"], Value(u"  12 Nehru Nagar "_s));
}

// One refused request. Both steps are functions, so nothing is stored or built until the test
// runs: `arrange` prepares the store through the fixture and `payload` then makes the request.
struct Refusal
{
    const char *name;
    std::function<void(IssueCounterTokenTest &)> arrange;
    std::function<ValueMap()> payload;
    QString code;
    QString message;
};

// Changes only the patient details inside `tokenData`. Rows that alter the key, the date or the
// visitor flag call request() directly.
ValueMap requestWith(std::initializer_list<ValueMap::Entry> tokenChanges)
{
    ValueMap data = patientTokenData();
    for (const auto &[key, value] : tokenChanges)
        data.insert(key, value);
    return IssueCounterTokenTest::request(data);
}

class IssueCounterTokenRefusal : public IssueCounterTokenTest,
                                 public ::testing::WithParamInterface<Refusal>
{ };

std::vector<Refusal> refusals()
{
    const auto nothing = [](IssueCounterTokenTest &) {};
    // Returns a callback that stores the standard profile with some fields changed. The changes
    // are captured by value because the callback runs long after this call has ended.
    const auto profile = [](ValueMap changes) {
        return [changes](IssueCounterTokenTest &t) {
            ValueMap p = ownerProfile();
            for (const auto &[key, value] : changes)
                p.insert(key, value);
            t.put(u"users/"_s + kOwner, p);
        };
    };
    // Returns a callback that replaces one document, holding its own copies of path and data for
    // the same reason.
    const auto at = [](QString path, ValueMap data) {
        return [path, data](IssueCounterTokenTest &t) { t.put(path, data); };
    };
    const auto plain = [] { return requestWith({}); };
    const QString invalid = u"invalid-argument"_s;
    const QString precondition = u"failed-precondition"_s;
    const QString queueFields = u"The queue counter is invalid. Please contact the clinic."_s;
    // Two tokens have been issued, so the next number would be 3. Rows about a damaged queue
    // change one field of this otherwise usable one.
    const ValueMap openQueue {{u"businessId"_s, kOwner},
                              {u"date"_s, kToday},
                              {u"totalIssued"_s, 2},
                              {u"status"_s, u"active"_s}};
    // Rows that pass `nothing` fail on the request alone; the others first bring the store into a
    // state that refuses a good request. "Yesterday" is 28 May, still the current day in UTC at
    // the fixture's time, so accepting it would mean that the wrong time zone was used. An age
    // stored as the number 34 and not as text makes the record unreadable, and it is then reported
    // as if it were gone.
    return {
        {"ShortKey", nothing,
         [] { return IssueCounterTokenTest::request(patientTokenData(), u"abc"_s); }, invalid,
         kInvalidRequest},
        {"KeyWithAFullStop", nothing,
         [] {
             // The full stop is what makes this key invalid. Hyphens are accepted, as the key
             // "key-for-token-number-2" in the numbering test shows.
             return IssueCounterTokenTest::request(patientTokenData(), u"key.0123456789abcdef"_s);
         },
         invalid, kInvalidRequest},
        {"BlankName", nothing,
         [] {
             return requestWith({{u"customerName"_s, u"  "_s}});
         },
         invalid, u"Enter a name and a valid 10-digit mobile number."_s},
        {"PhoneWithCountryCode", nothing,
         [] {
             return requestWith({{u"customerPhone"_s, u"+919812345678"_s}});
         },
         invalid, u"Enter a name and a valid 10-digit mobile number."_s},
        {"GenderInLowerCase", nothing,
         [] {
             return requestWith({{u"gender"_s, u"male"_s}});
         },
         invalid, u"Choose the patient gender."_s},
        {"AddressOf301", nothing,
         [] {
             // One character over the limit of 300.
             return requestWith({{u"address"_s, QString(301, u'a')}});
         },
         invalid, u"Enter the patient address within 300 characters."_s},
        {"NoPatientId", nothing,
         [] { return IssueCounterTokenTest::request(without(patientTokenData(), u"patientId"_s)); },
         invalid, u"Select or create the patient record before booking."_s},
        {"PatientIdLeavingTheRegister", nothing,
         [] {
             // The id becomes part of the record's path, so one with slashes and dots would point
             // outside the clinic's patients.
             return requestWith({{u"patientId"_s, u"../../users/x"_s}});
         },
         invalid, u"Patient identity is invalid."_s},
        {"TestWithoutName", nothing,
         [] {
             // A name of spaces only counts as missing, since test names are trimmed.
             return requestWith(
                 {{u"tests"_s, ValueList {ValueMap {{u"testName"_s, u" "_s}, {u"price"_s, 100}}}}});
         },
         invalid, u"Each diagnostic test needs a name and a valid price."_s},
        {"TestPriceBelowAPaisa", nothing,
         [] {
             // 10.005 rupees would be 1000.5 paise, which has no whole amount. The 99.5 rupees in
             // the bill table pass because they make exactly 9950 paise.
             return requestWith(
                 {{u"tests"_s,
                   ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 10.005}}}}});
         },
         invalid, u"Test price must have at most two decimal places."_s},
        {"TestPriceAsText", nothing,
         [] {
             // Text that looks like a number is not converted.
             return requestWith(
                 {{u"tests"_s,
                   ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, u"100"_s}}}}});
         },
         invalid, u"Test price must be a valid non-negative amount."_s},
        {"VipAsText", nothing,
         [] {
             return requestWith({{u"isVip"_s, u"true"_s}});
         },
         invalid, kInvalidRequest},
        {"AddedByAnother", nothing,
         [] {
             // The standard form data says "Staff", which is accepted; this value is not.
             return requestWith({{u"addedBy"_s, u"Admin"_s}});
         },
         invalid, kInvalidRequest},
        {"VisitorTokenAtAClinic", nothing,
         [] { return IssueCounterTokenTest::request(patientTokenData(), kKey, kToday, true); },
         precondition, kInvalidRequest},
        {"PatientTokenAtAnOffice", profile({{u"category"_s, u"Office"_s}}), plain, precondition,
         kInvalidRequest},
        {"PoliticiansOffice", profile({{u"category"_s, u"Politician"_s}}), plain, precondition,
         u"इस कार्यालय में विजिटर सूची खोलें; मुलाकात के लिए टोकन नहीं बनते।"_s},
        {"BlockedClinic", profile({{u"adminAccessBlocked"_s, true}}), plain, u"permission-denied"_s,
         u"इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।"_s},
        {"Yesterday", nothing,
         [] { return IssueCounterTokenTest::request(patientTokenData(), kKey, u"2026-05-28"_s); },
         precondition, u"The date changed. Reopen today's queue from the dashboard."_s},
        {"DayAfterTomorrow", nothing,
         [] { return IssueCounterTokenTest::request(patientTokenData(), kKey, u"2026-05-31"_s); },
         precondition, u"The date changed. Reopen today's queue from the dashboard."_s},
        {"NotACalendarDate", nothing,
         [] { return IssueCounterTokenTest::request(patientTokenData(), kKey, u"2026-5-29"_s); },
         precondition, u"The date changed. Reopen today's queue from the dashboard."_s},
        {"ClosedQueue", at(queuePath(), with(openQueue, {{u"status"_s, u"closed"_s}})), plain,
         precondition, u"This queue is closed."_s},
        {"PatientGone",
         [](IssueCounterTokenTest &t) {
             // Removes the patient that SetUp stored, so the request names a record that no longer
             // exists.
             t.store->commitWrites({{DocumentWrite::Kind::Delete, kPatientPath, {}, {}, false}});
         },
         plain, u"not-found"_s,
         u"This patient record no longer exists. Search and select the patient again."_s},
        {"PatientRecordUnreadable", at(kPatientPath, with(patientRecord(), {{u"age"_s, 34}})),
         plain, u"not-found"_s,
         u"This patient record no longer exists. Search and select the patient again."_s},
        {"PatientAgeCorrectedElsewhere",
         at(kPatientPath, with(patientRecord(), {{u"age"_s, u"35"_s}})), plain, precondition,
         u"Patient details changed. Search and select the patient again."_s},
        {"AddressChangedAtAnotherCounter",
         at(kPatientPath, with(patientRecord(), {{u"address"_s, u"Gandhi Chowk"_s}})),
         [] {
             // The clerk saw "Ward 5, Bassi" and typed a new address, but the record now says
             // "Gandhi Chowk". Saving would overwrite the other counter's change, so the whole
             // request is refused and no token is issued.
             ValueMap r = requestWith({{u"address"_s, u"12 Nehru Nagar"_s}});
             r.insert(u"expectedPatientAddress"_s, u"Ward 5, Bassi"_s);
             return r;
         },
         precondition,
         u"The patient address changed at another counter. Search again before updating it."_s},
        {"FeeNotConfigured", profile({{u"consultationFee"_s, u"200"_s}}), plain, precondition,
         u"Business fees could not be loaded or are not configured correctly. Check the profile "
         u"and retry before issuing a token."_s},
        {"QueueOfAnotherBusiness",
         at(queuePath(), with(openQueue, {{u"businessId"_s, u"Owner0000000000000000000002"_s}})),
         plain, precondition,
         u"The queue date or business is inconsistent. Please contact the clinic."_s},
        {"CounterAsText", at(queuePath(), with(openQueue, {{u"totalIssued"_s, u"2"_s}})), plain,
         precondition, queueFields},
        {"CounterNegative", at(queuePath(), with(openQueue, {{u"totalIssued"_s, -1}})), plain,
         precondition, queueFields},
        // 2^53 - 1 is read, but the number after it would not be; 2^53 is not read at all.
        {"CounterAtTheLargestNumber",
         at(queuePath(), with(openQueue, {{u"totalIssued"_s, qint64(9007199254740991)}})), plain,
         precondition, queueFields},
        {"CounterPastTheLargestNumber",
         at(queuePath(), with(openQueue, {{u"totalIssued"_s, qint64(9007199254740992)}})), plain,
         precondition, queueFields},
        {"CounterPastTheLargestNumberAsDouble",
         at(queuePath(), with(openQueue, {{u"totalIssued"_s, 9007199254740992.0}})), plain,
         precondition, queueFields},
        {"CounterFractional", at(queuePath(), with(openQueue, {{u"totalIssued"_s, 2.5}})), plain,
         precondition, queueFields},
        {"NextNumberAlreadyTaken",
         [openQueue](IssueCounterTokenTest &t) {
             // The counter says 2 while token 3 already exists. The action must stop here, as
             // writing number 3 would replace another patient's token.
             t.put(queuePath(), openQueue);
             t.put(tokenPath(3), {{u"tokenNumber"_s, 3}, {u"status"_s, u"waiting"_s}});
         },
         plain, precondition, queueFields},
    };
}

TEST_P(IssueCounterTokenRefusal, RefusesWithTheClientsTextAndWritesNothing)
{
    const Refusal &c = GetParam();
    // Runs before the snapshot, so that what the case prepares is not counted as a change made by
    // the action.
    c.arrange(*this);
    const auto before = world();
    const Reply reply = issue(c.payload());
    EXPECT_EQ(reply.errorCode(), Value(c.code)) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    // Covers the counter, the patient and the idempotency records too, so a refusal must come
    // before any of them is written.
    EXPECT_EQ(world(), before);
}

INSTANTIATE_TEST_SUITE_P(Requests, IssueCounterTokenRefusal, ::testing::ValuesIn(refusals()),
                         test::CaseName());

TEST_F(IssueCounterTokenTest, IssuesUpToTheLargestNumberEveryReaderKeeps)
{
    // The counter stands two below 2^53, so the next number is 2^53 - 1, the last one allowed. The
    // refusal table starts one higher and expects an error. This queue has no status, which does
    // not count as closed.
    put(queuePath(),
        {{u"businessId"_s, kOwner},
         {u"date"_s, kToday},
         {u"totalIssued"_s, qint64(9007199254740990)}});
    EXPECT_EQ(issue(request(patientTokenData())).data()[u"tokenNumber"],
              Value(qint64(9007199254740991)));
    EXPECT_EQ(document(queuePath())[u"totalIssued"], Value(qint64(9007199254740991)));
}

TEST_F(IssueCounterTokenTest, ChecksRunInTheirOrder)
{
    // Each pair fails two checks; the earlier one speaks.
    put(queuePath(), {{u"businessId"_s, kOwner}, {u"date"_s, kToday}, {u"status"_s, u"closed"_s}});
    // The gender is wrong and the date is long past. The gender's message shows that the form's
    // fields are checked before the date.
    EXPECT_EQ(issue(IssueCounterTokenTest::request(
                        with(patientTokenData(), {{u"gender"_s, u"x"_s}}), kKey, u"2020-01-01"_s))
                  .errorMessage(),
              Value(u"Choose the patient gender."_s));
    // From here on the patient's age disagrees with the form, which would be refused by itself;
    // the next two requests each fail an earlier check first.
    put(kPatientPath, with(patientRecord(), {{u"age"_s, u"35"_s}}));
    // A past date is reported ahead of the changed patient.
    EXPECT_EQ(issue(request(patientTokenData(), kKey, u"2020-01-01"_s)).errorMessage(),
              Value(u"The date changed. Reopen today's queue from the dashboard."_s));
    // With today's date the closed queue speaks, still ahead of the changed patient.
    EXPECT_EQ(issue(request(patientTokenData())).errorMessage(), Value(u"This queue is closed."_s));
    // A refusal leaves no gap: the next good request takes number 1.
    put(queuePath(), {{u"businessId"_s, kOwner}, {u"date"_s, kToday}});
    put(kPatientPath, patientRecord());
    // The queue now has no counter at all, which is read as none issued, so the first number is 1.
    // The key is the one the refused requests used, which shows that a refusal does not tie it to
    // the rejected details.
    EXPECT_EQ(issue(request(patientTokenData())).data()[u"tokenNumber"], Value(1));
}

} // namespace
} // namespace parvelo::issue_counter_token_test
