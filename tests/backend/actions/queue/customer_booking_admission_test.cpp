/*
 * Runs the actions that admit or reject a customer's online booking against a hosted store, and
 * checks who may decide, which bookings can still be decided and what is written. Each table row
 * gives a caller, the token stored beforehand, changes to the console's payload and the expected
 * outcome. The fixture seeds the accounts, the parameterised test stores token 4, makes the call,
 * then compares both the token and its update time, so that a needless rewrite is caught as well.
 * A last test runs the queue mirrors next to the action and waits for the customer's copy and the
 * public queue to follow the decision.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/queue_mirrors.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

namespace parvelo::customer_booking_admission_test {
namespace {

using test::fields;

using namespace Qt::StringLiterals;

const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kOtherOwner = u"Owner0000000000000000000002"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
// The phone number links the staff member's records: it is part of two document paths and of the
// signed-in token. All of them must use the same value for the staff rows to work.
const QString kPhone = u"+919812345678"_s;
const QString kQueueId = kOwner + u"_2026-03-12"_s;
const QString kAlreadyReviewed = u"यह बुकिंग अनुरोध पहले ही देखा जा चुका है। सूची दोबारा देखें।"_s;
const QString kGone = u"This booking request no longer exists."_s;

// The queue is fixed to kQueueId, even in rows whose payload names another one. Those rows then
// check that the token of the proper queue was left alone.
QString tokenPath(const QString &tokenId)
{
    return u"daily_queues/"_s + kQueueId + u"/tokens/"_s + tokenId;
}

/// An online booking as the back end stores it, with the review fields given.
Value booking(std::initializer_list<ValueMap::Entry> review)
{
    ValueMap token {{u"tokenNumber"_s, 4},
                    {u"businessId"_s, kOwner},
                    {u"queueDate"_s, "2026-03-12"},
                    {u"bookedByCustomer"_s, true},
                    {u"customerUid"_s, "customer-7"},
                    {u"customerName"_s, "Ravi"}};
    for (const auto &[key, value] : review)
        token.insert(key, value);
    return Value(token);
}

// A booking waits for a decision only when both fields say so. Admitting sets the status to
// "waiting" and drops `bookingAdmissionStatus` altogether; rejecting keeps that field with the
// value "rejected".
const Value kPending
    = booking({{u"status"_s, "pending_approval"}, {u"bookingAdmissionStatus"_s, "pending"}});
const Value kAdmitted = booking({{u"status"_s, "waiting"}});
const Value kRejected
    = booking({{u"status"_s, "cancelled"}, {u"bookingAdmissionStatus"_s, "rejected"}});

// Both staff values sign in as the same person with the same token. They differ only in the
// permission that SetUp stores for that person.
enum class Caller { Owner, StaffWithQueueControl, StaffWithoutQueueControl, OtherOwner };

// One call and its expected outcome. `code` decides which half applies: when it is empty, `status`
// and `after` are checked, otherwise the token must be unchanged and those two are ignored.
struct AdmissionCase
{
    const char *name;
    Caller caller;
    QString action;
    /// The stored token before; null: none.
    Value before;
    /// Entries that replace the console's payload {businessId, queueId, tokenId "4"}; a null
    /// value drops the entry.
    std::vector<std::pair<QString, Value>> payload;
    /// Refusal code, or empty for success.
    QString code;
    // An empty message on a refusal is not compared; the permission rows leave it out and check
    // the code alone.
    QString message;
    /// Success only: the reply's status and the token afterwards.
    QString status = {};
    Value after = {};
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failures, in place of a dump of the struct's bytes.
void PrintTo(const AdmissionCase &c, std::ostream *os)
{
    *os << c.name;
}

// Rows are filled by position in the order of AdmissionCase, and refusals stop after the message.
// Payload changes are written as key and value, so {tokenId, "04"} replaces the console's "4", and
// a null businessId removes that key.
std::vector<AdmissionCase> cases()
{
    const QString admit = u"admitCustomerBooking"_s;
    const QString reject = u"rejectCustomerBooking"_s;
    const Value admitted = booking({{u"status"_s, "waiting"}});
    // A booking that was admitted and has since been served. Admitting it again succeeds and
    // reports "completed" without moving the token back to "waiting"; rejecting it is refused.
    const Value completed = booking({{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}});
    // The two fields contradict each other here. The status alone would look like an earlier
    // admission, so the row shows that the leftover "pending" mark is enough to refuse.
    const Value odd = booking({{u"status"_s, "waiting"}, {u"bookingAdmissionStatus"_s, "pending"}});
    // It has the right number and even the status "pending_approval", but no `bookedByCustomer`.
    // It is answered as if no such booking existed.
    const Value counterToken = fields({{u"tokenNumber"_s, 4}, {u"status"_s, "pending_approval"}});
    const QString invalid = u"invalid-argument"_s;
    // The malformed ids share this one text. Among them are a day that does not exist, 30
    // February, ids containing a slash, "04" for token 4, and the number 4 where text is needed.
    const QString notValid = u"The request is not valid."_s;
    return {
        {"AdmitPending", Caller::Owner, admit, kPending, {}, {}, {}, u"waiting"_s, admitted},
        {"RejectPending", Caller::Owner, reject, kPending, {}, {}, {}, u"cancelled"_s, kRejected},
        {"StaffWithQueueControlAdmits",
         Caller::StaffWithQueueControl,
         admit,
         kPending,
         {},
         {},
         {},
         u"waiting"_s,
         admitted},
        {"AdmitAgain", Caller::Owner, admit, kAdmitted, {}, {}, {}, u"waiting"_s, kAdmitted},
        {"AdmitAgainOnceServed",
         Caller::Owner,
         admit,
         completed,
         {},
         {},
         {},
         u"completed"_s,
         completed},
        {"RejectAgain", Caller::Owner, reject, kRejected, {}, {}, {}, u"cancelled"_s, kRejected},
        {"RejectAdmitted",
         Caller::Owner,
         reject,
         kAdmitted,
         {},
         u"failed-precondition"_s,
         kAlreadyReviewed},
        {"RejectServed",
         Caller::Owner,
         reject,
         completed,
         {},
         u"failed-precondition"_s,
         kAlreadyReviewed},
        {"AdmitRejected",
         Caller::Owner,
         admit,
         kRejected,
         {},
         u"failed-precondition"_s,
         kAlreadyReviewed},
        {"WaitingButStillMarkedPending",
         Caller::Owner,
         admit,
         odd,
         {},
         u"failed-precondition"_s,
         kAlreadyReviewed},
        {"TokenMissing", Caller::Owner, admit, Value(), {}, u"not-found"_s, kGone},
        {"CounterTokenIsNoBooking", Caller::Owner, reject, counterToken, {}, u"not-found"_s, kGone},
        {"StaffWithoutQueueControl",
         Caller::StaffWithoutQueueControl,
         admit,
         kPending,
         {},
         u"permission-denied"_s,
         {}},
        {"OwnerOfAnotherBusiness",
         Caller::OtherOwner,
         admit,
         kPending,
         {},
         u"permission-denied"_s,
         {}},
        {"QueueOfAnotherBusiness",
         Caller::Owner,
         admit,
         kPending,
         {{u"queueId"_s, Value(kOtherOwner + u"_2026-03-12"_s)}},
         invalid,
         notValid},
        {"QueueOfNoRealDay",
         Caller::Owner,
         admit,
         kPending,
         {{u"queueId"_s, Value(kOwner + u"_2026-02-30"_s)}},
         invalid,
         notValid},
        {"QueueIdWithAPath",
         Caller::Owner,
         admit,
         kPending,
         {{u"queueId"_s, Value(kOwner + u"_2026-03-12/tokens/4"_s)}},
         invalid,
         notValid},
        {"TokenIdWithLeadingZero",
         Caller::Owner,
         admit,
         kPending,
         {{u"tokenId"_s, Value(u"04"_s)}},
         invalid,
         notValid},
        {"TokenIdAsNumber",
         Caller::Owner,
         admit,
         kPending,
         {{u"tokenId"_s, Value(4)}},
         invalid,
         notValid},
        {"TokenIdWithAPath",
         Caller::Owner,
         admit,
         kPending,
         {{u"tokenId"_s, Value(u"4/x"_s)}},
         invalid,
         notValid},
        {"BusinessIdMissing",
         Caller::Owner,
         admit,
         kPending,
         {{u"businessId"_s, Value()}},
         invalid,
         notValid},
    };
}

/// The owner, a second owner and one member of staff of the owner's business.
class AdmissionFixture : public test::StoreHostFixture
{
protected:
    // The flag ends up as `canControlQueue` in the staff member's tenant record. Everything else
    // about that person stays active and enabled, so a refusal can be put down to the flag.
    void seedAccounts(bool staffControlsQueue)
    {
        startHost(backEndActions());
        const auto owner = [](const QString &uid) {
            return fields({{u"uid"_s, uid},
                           {u"role"_s, "owner"},
                           {u"status"_s, "active"},
                           {u"businessName"_s, "Sehat Clinic"}});
        };
        // The staff member needs all three records, under users, business_staff and tenant_staff,
        // each naming the same business. The second owner has a complete, active account too, so
        // that caller is refused for not belonging to the business and not for lacking a profile.
        store->commitWrites({
            put(u"users/"_s + kOwner, owner(kOwner)),
            put(u"users/"_s + kOtherOwner, owner(kOtherOwner)),
            put(u"users/"_s + kStaff,
                fields({{u"uid"_s, kStaff},
                        {u"role"_s, "staff"},
                        {u"status"_s, "active"},
                        {u"businessId"_s, kOwner},
                        {u"phone"_s, kPhone}})),
            put(u"business_staff/"_s + kPhone, fields({{u"businessId"_s, kOwner}})),
            put(u"tenant_staff/"_s + kOwner + u"__"_s + kPhone,
                fields({{u"enabled"_s, true},
                        {u"businessId"_s, kOwner},
                        {u"phoneE164"_s, kPhone},
                        {u"canControlQueue"_s, staffControlsQueue}})),
        });
    }

    // Only builds the write. The caller commits it, which lets several documents go into one
    // commit.
    static DocumentWrite put(const QString &path, Value data)
    {
        return DocumentWrite {DocumentWrite::Kind::Set, path, std::move(data), {}, false};
    }

    // The staff token carries the phone number besides the uid, because the staff records are
    // filed under that number. Owners are identified by uid alone.
    QByteArray bearer(Caller caller) const
    {
        switch (caller) {
        case Caller::Owner:
            return token(kOwner);
        case Caller::OtherOwner:
            return token(kOtherOwner);
        case Caller::StaffWithQueueControl:
        case Caller::StaffWithoutQueueControl:
            return token(kStaff, kPhone);
        }
        // Each enumerator returns above, so this is reached only by a value outside the enum.
        return {};
    }

    // The token id is text, as in the document path. "TokenIdAsNumber" replaces it with the number
    // 4 and expects a refusal.
    static ValueMap consolePayload()
    {
        return {{u"businessId"_s, kOwner}, {u"queueId"_s, kQueueId}, {u"tokenId"_s, "4"}};
    }

    // Gives nullopt for a document that does not exist. Comparing the value before and after a
    // call therefore also covers a token that was missing and must stay missing.
    std::optional<Timestamp> updateTime(const QString &path) const
    {
        const auto found = store->getDocuments({path});
        return found.at(0) ? std::optional(found.at(0)->updateTime) : std::nullopt;
    }
};

class CustomerBookingAdmissionTest : public AdmissionFixture,
                                     public ::testing::WithParamInterface<AdmissionCase>
{
protected:
    void SetUp() override
    {
        // The permission is granted for each caller except the one staff value that is meant to
        // lack it. For the owners' rows the flag makes no difference.
        seedAccounts(GetParam().caller != Caller::StaffWithoutQueueControl);
        // A null `before` stands for no stored token, so nothing is written for that row.
        if (!GetParam().before.isNull())
            store->commitWrites({put(tokenPath(u"4"_s), GetParam().before)});
    }
};

TEST_P(CustomerBookingAdmissionTest, DecidesOnlyAPendingBookingOfTheCallersQueue)
{
    const AdmissionCase &c = GetParam();
    ValueMap payload = consolePayload();
    // Applied on top of a complete payload, so a row needs to list only what it changes.
    for (const auto &[key, value] : c.payload) {
        if (value.isNull())
            payload.remove(key);
        else
            payload.insert(key, value);
    }
    // Read after the token was seeded, so the seeding itself does not count as a rewrite.
    const std::optional<Timestamp> versionBefore = updateTime(tokenPath(u"4"_s));

    const Reply reply = call(c.action, payload, bearer(c.caller));

    if (c.code.isEmpty()) {
        ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        EXPECT_EQ(reply.data(), fields({{u"tokenId"_s, "4"}, {u"status"_s, Value(c.status)}}));
        EXPECT_EQ(document(tokenPath(u"4"_s)), c.after);
        // Comparing the content cannot reveal a write of identical data, but the update time can.
        // "AdmitAgain", for example, must succeed without touching the token.
        if (c.before == c.after) {
            EXPECT_EQ(updateTime(tokenPath(u"4"_s)), versionBefore) << "rewritten";
        }
        return;
    }
    EXPECT_EQ(reply.errorCode(), Value(c.code));
    if (!c.message.isEmpty()) {
        EXPECT_EQ(reply.errorMessage(), Value(c.message));
    }
    // For "TokenMissing" both sides are null, which also shows that the call did not create a
    // token.
    EXPECT_EQ(document(tokenPath(u"4"_s)), c.before);
    EXPECT_EQ(updateTime(tokenPath(u"4"_s)), versionBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, CustomerBookingAdmissionTest, ::testing::ValuesIn(cases()),
                         test::CaseName());

class AdmissionMirrorTest : public AdmissionFixture
{ };

// The test itself never writes the customer's booking copy or the public queue. It stores the
// queue and the token, then expects both copies to appear and to change.
TEST_F(AdmissionMirrorTest, TheCustomerAndTheFinderSeeTheDecision)
{
    seedAccounts(true);
    QueueMirrors mirrors(store);
    // The path is made from the token's own data: its `customerUid`, "customer-7", then the queue
    // id and the token number joined by two underscores.
    const QString bookingPath = u"users/customer-7/bookings/"_s + kQueueId + u"__4"_s;
    const QString publicPath = u"public_queues/"_s + kQueueId;
    store->commitWrites({put(u"daily_queues/"_s + kQueueId,
                             fields({{u"businessId"_s, kOwner},
                                     {u"date"_s, "2026-03-12"},
                                     {u"currentToken"_s, 0},
                                     {u"totalIssued"_s, 4},
                                     {u"status"_s, "active"}})),
                         put(tokenPath(u"4"_s), kPending)});
    // Reads the document anew on each call, so that the polling below sees later writes.
    const auto bookingStatus = [&] { return document(bookingPath)[u"status"]; };
    ASSERT_TRUE(waitUntil([&] { return bookingStatus() == Value(u"pending_approval"_s); }));
    // The count is 0 although four tokens were issued, as a booking awaiting approval is not
    // counted as waiting. Settling on 0 first means that the 1 expected later comes from the
    // admission.
    ASSERT_TRUE(waitUntil([&] { return document(publicPath)[u"waitingCount"] == Value(0); }));

    // The copies may lag behind the action's reply, so what follows is waited for and not read
    // once.
    ASSERT_EQ(call(u"admitCustomerBooking"_s, consolePayload(), bearer(Caller::Owner)).status, 200);
    EXPECT_TRUE(waitUntil([&] { return bookingStatus() == Value(u"waiting"_s); }))
        << document(bookingPath).debugString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return document(publicPath)[u"waitingCount"] == Value(1); }))
        << document(publicPath).debugString().toStdString();
}

} // namespace
} // namespace parvelo::customer_booking_admission_test
