/*
 * Exercises the registerPoliticianVisit call through a full store host, from the request and its
 * bearer token to the reply and the documents left behind. The fixture seeds an office and a
 * customer, listens to the store's change log, and hands over the changed paths on demand, so a
 * test can compare a reply with what was really written. Changes pile up between looks, so setup
 * writes have to be drained before the call under test. The tests cover creation, replay by
 * idempotency key, listing by day and a table of refusals. That table also fixes the order in
 * which the checks run.
 */
#include "backend/actions/back_end_actions.h"
#include "models/business/business_clock.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/politician_visit.h"

#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo::register_politician_visit_test {
namespace {

using namespace Qt::StringLiterals;

// The owner's uid is also the business id: it is sent as businessId and it names the profile under
// users/.
const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
const QString kStaffPhone = u"+919812300000"_s;
const QString kStranger = u"Customer00000000000000001"_s;
// Long enough to count as well formed, unlike "short-key" in the refusal table. Tests share it on
// purpose, because a visit's id comes from office, caller and key together.
const QString kKey = u"0123456789abcdef0123456789abcdef0123456789abcdef"_s;
// The fixture's clock reads 29 May 2026, 01:56 India time (still 28 May in UTC).
const QString kToday = u"2026-05-29"_s;
// The last day that can be booked while the clock stands on kToday; 2026-05-31 is refused.
const QString kTomorrow = u"2026-05-30"_s;

// One text covers each malformed request, so the refusal table tells those cases apart by name and
// payload, not by message.
const QString kInvalid = u"Invalid booking request. Reopen the form."_s;
const QString kInactive = u"इस कार्यालय की सक्रिय पहुँच उपलब्ध नहीं है।"_s;
const QString kNotAuthorised = u"विजिटर रजिस्टर करने के लिए अधिकृत डैशबोर्ड दोबारा खोलें।"_s;
const QString kKeyReused
    = u"This visitor request was already used for other details. Reopen the form."_s;
const QString kDateChanged = u"तारीख बदल गई है। फॉर्म दोबारा खोलकर विजिटर रजिस्टर करें।"_s;

// A profile that passes the office checks. Refusal cases change one entry of it at a time, so a
// refusal can be traced to that entry.
ValueMap officeProfile()
{
    return {{u"role"_s, u"owner"_s},
            {u"status"_s, u"active"_s},
            {u"category"_s, u"Politician"_s},
            {u"businessName"_s, u"Jan Seva Karyalay"_s},
            {u"name"_s, u"Shri Mohan Lal"_s}};
}

// The name has spaces around it and the reason ends in a line break, so the stored visit shows
// that texts are trimmed before saving. Tests that expect success also rely on the other entries
// being valid as they stand.
ValueMap request(const QString &key = kKey, const QString &date = kToday)
{
    return {{u"businessId"_s, kOwner},         {u"date"_s, date},
            {u"idempotencyKey"_s, key},        {u"name"_s, u"  Ramesh Kumar "_s},
            {u"phone"_s, u"+919876543210"_s},  {u"address"_s, u"Ward 4, Sikar"_s},
            {u"reason"_s, u"सड़क की मरम्मत\n"_s}};
}

// Works out where a caller's visit must lie without asking the host. The uid is part of the id, so
// owner and staff get different paths for the same key.
QString visitPath(const QString &uid, const QString &key = kKey)
{
    return PoliticianVisitSchema::visitPath(kOwner, politicianVisitId(kOwner, uid, key));
}

// Holds the running host and the change listener. The helpers are public because the refusal
// table's functions reach them from outside the class.
class RegisterPoliticianVisitTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        // The date constants are fixed texts, so a different fixture clock would make the day
        // checks below meaningless. This stops the test early instead.
        ASSERT_EQ(queueDateKey(businessDate(clock.now())), kToday);
        seed({{u"users/"_s + kOwner, officeProfile()},
              {u"users/"_s + kStranger, {{u"role"_s, u"customer"_s}, {u"status"_s, u"active"_s}}}});
        // The listener keeps this object's address and appends to changed, so it must not outlive
        // the fixture.
        changes = store->listenChanges([this](const std::vector<DocumentChange> &committed) {
            for (const DocumentChange &change : committed)
                changed.push_back(change.path);
        });
        // Drops whatever the seeding above may have reported, so a test starts with an empty list.
        takeChanges();
    }

    // Ends the listening while changed still exists. Members are destroyed in reverse order of
    // declaration, so changed would otherwise go before the subscription that writes to it.
    void TearDown() override { changes = {}; }

    /// The paths the store's change log took since the last look.
    std::vector<QString> takeChanges()
    {
        // The store is asked for news first and the event loop runs after it, so that deliveries
        // queued by the poll reach changed before it is read.
        store->pollChanges();
        QCoreApplication::processEvents();
        // Hands over the list and leaves an empty one, so each look covers just the time since the
        // one before.
        return std::exchange(changed, {});
    }

    // Gives the staff member a profile, an assignment to the office and the owner's grant, then
    // the separate visitor grant on top. With false, all but the last are in place, which singles
    // out the visitor right as the reason for a refusal.
    void addStaff(bool visitorGrant = true)
    {
        seed({{u"users/"_s + kStaff, test::activeStaff(kOwner)},
              {test::staffAssignmentPath(kStaffPhone), {{u"businessId"_s, kOwner}}},
              {test::staffGrantPath(kOwner, kStaffPhone),
               test::staffGrant(kOwner, kStaffPhone, true, false)}});
        // Leaving the grant unwritten would not be enough: the refusal table runs on one store,
        // and an earlier case may have left an enabled grant at this path. Hence the delete.
        if (visitorGrant)
            seed({{grantPath(), grant()}});
        else
            store->commitWrites({{DocumentWrite::Kind::Delete, grantPath(), Value(), {}, false}});
        // These writes are setup, so they are drained before a test counts what the call wrote.
        takeChanges();
    }

    static QString grantPath() { return StaffGrantSchema::visitorGrantPath(kOwner, kStaffPhone); }

    static ValueMap grant()
    {
        // Registering needs only an enabled grant; calling visitors in is another right.
        return StaffGrantSchema::visitorGrantData(kOwner, kStaffPhone, false).map();
    }

    // An empty bearer stands for the owner, so a call without any token cannot be made through
    // this helper.
    Reply registerVisit(const ValueMap &payload, const QByteArray &bearer = {})
    {
        return call(u"registerPoliticianVisit"_s, payload,
                    bearer.isEmpty() ? token(kOwner) : bearer);
    }

    // Carries the phone number because staff documents are found by phone. A token for the same
    // uid without it is refused in the table below.
    QByteArray staffToken() const { return token(kStaff, kStaffPhone); }

    Subscription changes;
    std::vector<QString> changed;
};

// Gives the whole reply body as text for failure messages, so an unexpected status shows its
// cause.
std::string replyText(const test::StoreHostFixture::Reply &reply)
{
    return encodeJson(reply.body).toStdString();
}

// Both callers send the same key and must each get a visit of their own, stored with trimmed texts
// and their own uid as updatedBy.
TEST_F(RegisterPoliticianVisitTest, OwnerAndStaffEachCreateAWaitingVisit)
{
    for (const QString &uid : {kOwner, kStaff}) {
        SCOPED_TRACE(uid.toStdString());
        if (uid == kStaff)
            addStaff();
        // The owner books today and the staff member tomorrow, which covers both days the call
        // accepts in one loop.
        const Reply reply = registerVisit(request(kKey, uid == kOwner ? kToday : kTomorrow),
                                          uid == kOwner ? token(kOwner) : staffToken());
        ASSERT_EQ(reply.status, 200) << replyText(reply);
        const QString visitId = politicianVisitId(kOwner, uid, kKey);
        // Compares the whole data value, so an extra entry in the reply would fail too.
        EXPECT_EQ(reply.data(), Value(ValueMap {{u"visitId"_s, visitId}}));

        const Value stored = document(visitPath(uid));
        // The request carries no time, so the stored one is read back and used in the expectation.
        // The comparison then demands that updatedAt equals createdAt on a new visit.
        const std::optional<Timestamp> createdAt = stored[u"createdAt"].toTimestamp();
        ASSERT_TRUE(createdAt);
        EXPECT_EQ(stored,
                  Value(ValueMap {{u"businessId"_s, kOwner},
                                  {u"date"_s, uid == kOwner ? kToday : kTomorrow},
                                  {u"name"_s, u"Ramesh Kumar"_s},
                                  {u"phone"_s, u"+919876543210"_s},
                                  {u"address"_s, u"Ward 4, Sikar"_s},
                                  {u"reason"_s, u"सड़क की मरम्मत"_s},
                                  {u"status"_s, u"waiting"_s},
                                  {u"revision"_s, 1},
                                  {u"createdAt"_s, *createdAt},
                                  {u"updatedAt"_s, *createdAt},
                                  {u"updatedBy"_s, uid}}));
        // The visit and the host's record of the key, nothing else.
        const std::vector<QString> written = takeChanges();
        // On the second pass addStaff has already drained its own writes, so the count is again
        // two.
        ASSERT_EQ(written.size(), 2u);
        EXPECT_NE(std::find(written.begin(), written.end(), visitPath(uid)), written.end());
    }
}

// A key belongs to one caller and one set of details. Repeating both returns the stored reply,
// changing the details is refused, and a caller who has lost access gets neither.
TEST_F(RegisterPoliticianVisitTest, ReplaysByKeyPerCallerAndRefusesOtherDetails)
{
    addStaff();
    const Reply first = registerVisit(request());
    ASSERT_EQ(first.status, 200) << replyText(first);
    takeChanges();
    const Value visit = document(visitPath(kOwner));

    // The same request gives the same reply and writes nothing, even once the day is over.
    clock.advance(24h);
    // The clock now reads 30 May while the request still says 29 May. A new visit for that day
    // would be refused, so a 200 here can only come from the replay.
    const Reply again = registerVisit(request());
    EXPECT_EQ(again.status, 200) << replyText(again);
    EXPECT_EQ(again.data(), first.data());

    ValueMap other = request();
    other.insert(u"reason"_s, u"पानी की समस्या"_s);
    const Reply reused = registerVisit(other);
    EXPECT_EQ(reused.errorCode(), Value(u"failed-precondition"_s));
    EXPECT_EQ(reused.errorMessage(), Value(kKeyReused));
    // Covers both calls since the last look, the replay and the refused reuse.
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(document(visitPath(kOwner)), visit);

    // The same key from someone else is their own request.
    const Reply staff
        = registerVisit(request(kKey, queueDateKey(businessDate(clock.now()))), staffToken());
    // The staff request asks for the clock's present day. This is a new visit, not a replay, so
    // kToday would be refused as past.
    ASSERT_EQ(staff.status, 200) << replyText(staff);
    EXPECT_EQ(staff.data()[u"visitId"], Value(politicianVisitId(kOwner, kStaff, kKey)));
    takeChanges();

    // Withdrawn access recovers nothing, not even a stored reply.
    seed({{grantPath(), {{u"phoneE164"_s, kStaffPhone}, {u"enabled"_s, false}}}});
    takeChanges();
    // Key and details match the staff visit just stored, so a replay would answer 200. The refusal
    // shows that access is checked before a stored reply is given out.
    const Reply withdrawn
        = registerVisit(request(kKey, queueDateKey(businessDate(clock.now()))), staffToken());
    EXPECT_EQ(withdrawn.errorCode(), Value(u"permission-denied"_s));
    EXPECT_EQ(withdrawn.errorMessage(), Value(kNotAuthorised));
    EXPECT_TRUE(takeChanges().empty());
}

// After thirty days the key is still honoured, because the visit's own document can answer for it.
TEST_F(RegisterPoliticianVisitTest, PastTheKeysRetentionTheVisitItselfAnswers)
{
    const Reply first = registerVisit(request());
    ASSERT_EQ(first.status, 200) << replyText(first);
    takeChanges();
    const Value visit = document(visitPath(kOwner));

    // Long past the host's memory of the key, and of the day the visit was for.
    clock.advance(24h * 30);
    // Holds the same ten digits as the original phone but without +91. That already counts as
    // other details, so the key is refused.
    ValueMap otherDetails = request();
    otherDetails.insert(u"phone"_s, u"9876543210"_s);
    const Reply reused = registerVisit(otherDetails);
    EXPECT_EQ(reused.errorCode(), Value(u"failed-precondition"_s));
    EXPECT_EQ(reused.errorMessage(), Value(kKeyReused));
    const Reply retried = registerVisit(request());
    ASSERT_EQ(retried.status, 200) << replyText(retried);
    EXPECT_EQ(retried.data(), first.data());

    // The retry may write something else, so the list is not expected to be empty. What matters is
    // that the visit's path is not in it.
    const std::vector<QString> written = takeChanges();
    EXPECT_EQ(std::find(written.begin(), written.end(), visitPath(kOwner)), written.end());
    EXPECT_EQ(document(visitPath(kOwner)), visit);
}

// The reception lists a day by registration time, with or without a status filter; the
// store serves neither without its composite index.
TEST_F(RegisterPoliticianVisitTest, TheDaysVisitsListInRegistrationOrder)
{
    std::vector<QString> registered;
    for (const QString &key :
         {u"key-of-the-first-visit"_s, u"key-of-the-second-visit"_s, u"key-of-the-third-visit"_s}) {
        const Reply reply = registerVisit(request(key));
        ASSERT_EQ(reply.status, 200) << replyText(reply);
        registered.push_back(reply.data()[u"visitId"].text());
        // Moves the clock one second per visit so that createdAt differs and the expected order is
        // definite.
        clock.advance(1s);
    }
    // Must stay out of every list below, which shows that the date filter works and not just the
    // ordering.
    ASSERT_EQ(registerVisit(request(u"key-of-tomorrows-visit"_s, kTomorrow)).status, 200);

    // Builds the reception's query for today and returns visit ids in the order the store gives
    // them. Passing nullopt leaves out the status filter, while a list keeps visits whose status
    // is in it.
    const auto listed = [this](std::optional<ValueList> statuses) {
        QuerySpec query;
        query.collectionPath = PoliticianVisitSchema::visitsPath(kOwner);
        query.filters.push_back({u"date"_s, WhereOp::isEqualTo, Value(kToday)});
        if (statuses)
            query.filters.push_back({u"status"_s, WhereOp::whereIn, Value(*statuses)});
        query.orders.push_back({u"createdAt"_s, false});
        query.limit = PoliticianVisitSchema::kPageSize;
        std::vector<QString> ids;
        // The visit id is the last segment of the document path, which is what the reply returned
        // as visitId.
        for (const StoredDocument &visit : store->query(query))
            ids.push_back(visit.path.section(u'/', -1));
        return ids;
    };
    EXPECT_EQ(listed(std::nullopt), registered);
    EXPECT_EQ(listed(ValueList {Value(u"waiting"_s), Value(u"held"_s)}), registered);
    EXPECT_TRUE(listed(ValueList {Value(u"called"_s)}).empty());
}

// One refused request: what to change in the store first, what to send, who sends it, and the code
// and text that must come back.
struct Refusal
{
    const char *name;
    // May be empty, in which case the standard office and store are used as they are.
    std::function<void(RegisterPoliticianVisitTest &)> arrange;
    ValueMap payload;
    /// The caller: the owner when empty.
    std::function<QByteArray(const RegisterPoliticianVisitTest &)> bearer;
    QString code;
    QString message;
};

// Takes the payload by value, so the caller's map stays unchanged and calls can be nested to alter
// two entries.
ValueMap with(ValueMap payload, const QString &key, const Value &value)
{
    payload.insert(key, value);
    return payload;
}

ValueMap without(ValueMap payload, QStringView key)
{
    payload.remove(key);
    return payload;
}

// Rewrites the whole profile from the valid one with a single entry changed, so changes from
// earlier cases do not add up.
void setOffice(RegisterPoliticianVisitTest &t, const QString &key, const Value &value)
{
    t.seed({{u"users/"_s + kOwner, with(officeProfile(), key, value)}});
}

// Several cases are wrong in two ways at once, and the expected message shows which check comes
// first. A blocked office with a blank name, for example, must answer with the office's refusal
// and not the name's.
TEST_F(RegisterPoliticianVisitTest, EachStepRefusesAndNothingIsWritten)
{
    const auto staff = [](const RegisterPoliticianVisitTest &t) { return t.staffToken(); };
    const auto stranger = [](const RegisterPoliticianVisitTest &t) { return t.token(kStranger); };
    const auto addStaff = [](RegisterPoliticianVisitTest &t) { t.addStaff(); };
    const QString invalidArgument = u"invalid-argument"_s;
    const QString precondition = u"failed-precondition"_s;
    const QString denied = u"permission-denied"_s;
    // The cases share one store and run in this order. With the clock on 29 May, the accepted days
    // are 29 and 30 May, so the last two entries, 28 and 31 May, fall just outside on either side.
    const std::vector<Refusal> cases = {
        // 1. The business id, before anything is read: even a stranger learns only that.
        {"NoBusiness", {}, without(request(), u"businessId"), stranger, invalidArgument, kInvalid},
        {"BusinessNotText", {}, with(request(), u"businessId"_s, 7), {}, invalidArgument, kInvalid},
        {"BusinessWithSlash",
         {},
         with(request(), u"businessId"_s, u"a/b"_s),
         {},
         invalidArgument,
         kInvalid},
        {"BusinessUntrimmed",
         {},
         with(request(), u"businessId"_s, QString(kOwner + u' ')),
         {},
         invalidArgument,
         kInvalid},
        // 2. The office, then the caller; before the request's own details.
        {"NoOffice",
         [](auto &t) { t.seed({}); },
         with(request(), u"businessId"_s, u"Nobody"_s),
         {},
         precondition,
         kInactive},
        {"AnOfficeThatIsNotAPolitician",
         [](auto &t) { setOffice(t, u"category"_s, Value(u"Office"_s)); },
         request(),
         {},
         precondition,
         kInactive},
        {"PendingOwner",
         [](auto &t) { setOffice(t, u"status"_s, Value(u"pending_registration"_s)); },
         request(),
         {},
         precondition,
         kInactive},
        {"Deactivated",
         [](auto &t) { setOffice(t, u"accountDeactivated"_s, Value(true)); },
         request(),
         {},
         precondition,
         kInactive},
        {"Blocked",
         [](auto &t) { setOffice(t, u"adminAccessBlocked"_s, Value(true)); },
         with(request(), u"name"_s, QString()),
         {},
         precondition,
         kInactive},
        {"Stranger",
         {},
         with(request(), u"name"_s, QString()),
         stranger,
         denied,
         u"This account does not have business access. Sign in again."_s},
        {"StaffWithoutAVerifiedPhone", addStaff, request(),
         [](const auto &t) { return t.token(kStaff); }, denied,
         u"Your staff access was removed or changed. Please contact the owner."_s},
        {"StaffWhoseOwnerGrantIsOff",
         [](auto &t) {
             // The full staff setup comes first, and the owner's grant is then replaced by a
             // disabled one. The visitor grant stays enabled, so it alone is shown not to be
             // enough.
             t.addStaff();
             t.seed({{u"tenant_staff/"_s + kOwner + u"__"_s + kStaffPhone,
                      {{u"enabled"_s, false},
                       {u"businessId"_s, kOwner},
                       {u"phoneE164"_s, kStaffPhone}}}});
         },
         request(), staff, denied,
         u"Your staff access was removed or changed. Please contact the owner."_s},
        {"StaffWithoutVisitorGrant", [](auto &t) { t.addStaff(false); }, request(), staff, denied,
         kNotAuthorised},
        {"StaffWithAGrantOfAnotherNumber",
         [](auto &t) {
             // The grant lies at the right path and is enabled, but the number inside ends in 01
             // instead of 00. The path by itself must not give access.
             t.addStaff();
             t.seed({{RegisterPoliticianVisitTest::grantPath(),
                      with(RegisterPoliticianVisitTest::grant(), u"phoneE164"_s,
                           u"+919812300001"_s)}});
         },
         request(), staff, denied, kNotAuthorised},
        {"StaffOfAnotherOffice",
         [](auto &t) {
             // The second office is a valid one, so the office check passes. The refusal comes
             // from the staff member belonging to kOwner.
             t.addStaff();
             t.seed({{u"users/Other"_s, officeProfile()}});
         },
         with(request(), u"businessId"_s, u"Other"_s), staff, denied, kNotAuthorised},
        // 4. Every entry a text, a real date and a well-formed key, then the registration's
        // rules in their order, then the day.
        {"NameNotText", {}, with(request(), u"name"_s, 5), {}, invalidArgument, kInvalid},
        {"NoReason", {}, without(request(), u"reason"), {}, invalidArgument, kInvalid},
        {"DateNotARealDay",
         {},
         with(request(), u"date"_s, u"2026-02-30"_s),
         {},
         invalidArgument,
         kInvalid},
        {"DateUnpadded",
         {},
         with(request(), u"date"_s, u"2026-5-29"_s),
         {},
         invalidArgument,
         kInvalid},
        {"ShortKey", {}, request(u"short-key"_s), {}, invalidArgument, kInvalid},
        {"KeyNotText",
         {},
         with(request(), u"idempotencyKey"_s, 12345),
         {},
         invalidArgument,
         kInvalid},
        {"KeyBeforeRules",
         {},
         with(request(u"short"_s), u"name"_s, u" "_s),
         {},
         invalidArgument,
         kInvalid},
        {"BlankName",
         {},
         with(request(), u"name"_s, u"  "_s),
         {},
         invalidArgument,
         u"नाम भरें (अधिकतम 200 अक्षर)।"_s},
        {"LongReasonBeforePhoneForm",
         {},
         with(with(request(), u"reason"_s, QString(2001, u'x')), u"phone"_s, u"12345"_s),
         {},
         invalidArgument,
         u"मिलने का कारण भरें (अधिकतम 2000 अक्षर)।"_s},
        {"PhoneForm",
         {},
         with(request(), u"phone"_s, u"5123456789"_s),
         {},
         invalidArgument,
         u"सही 10 अंकों का मोबाइल नंबर भरें।"_s},
        {"RulesBeforeDay",
         {},
         with(request(kKey, u"2026-05-27"_s), u"address"_s, QString()),
         {},
         invalidArgument,
         u"पता भरें (अधिकतम 500 अक्षर)।"_s},
        {"Yesterday", {}, request(kKey, u"2026-05-28"_s), {}, precondition, kDateChanged},
        {"DayAfterTomorrow", {}, request(kKey, u"2026-05-31"_s), {}, precondition, kDateChanged},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before did to the office profile. Staff documents are not reset
        // here, so a case that depends on them sets them itself.
        seed({{u"users/"_s + kOwner, officeProfile()}});
        if (c.arrange)
            c.arrange(*this);
        // Drops the writes made while arranging, so the check at the end sees those of the call
        // alone.
        takeChanges();
        const Reply reply = registerVisit(c.payload, c.bearer ? c.bearer(*this) : token(kOwner));
        EXPECT_EQ(reply.errorCode(), Value(c.code)) << replyText(reply);
        EXPECT_EQ(reply.errorMessage(), Value(c.message));
        EXPECT_TRUE(takeChanges().empty());
    }
}

} // namespace
} // namespace parvelo::register_politician_visit_test
