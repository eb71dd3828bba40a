/*
 * Checks the life of a visit to a politician's office, from registration to completion, as
 * functions over value maps. A registration is trimmed and checked into a payload, the payload
 * becomes stored visit data, and a transition is planned from the stored visit together with the
 * day's session. A called visit must be the session's currentVisitId, which is why a plan may
 * return both documents. Errors come in two kinds: FormatError for malformed input or data, and
 * PoliticianVisitConflict for a change that the present state rules out. Exact messages show which
 * check ran first.
 */
#include "models/visitors/politician_visit.h"

#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace parvelo::politician_visit_test {
namespace {

using namespace Qt::StringLiterals;
using test::kNothingThrown;
using test::thrownMessage;
using Status = PoliticianVisitStatus;
using Action = PoliticianVisitAction;
namespace Field = PoliticianVisitSchema::Field;

const QString kBusiness = u"owner-1"_s;
const QString kVisit = u"v_visit-1"_s;
const QString kActor = u"staff-uid"_s;

// A visit that can be read whole, at revision 3, the value transition() expects by default. It has
// no updatedAt, so a test that plans a change can see that field being added.
ValueMap storedVisit(Status status = Status::waiting, qint64 revision = 3)
{
    return {{u"businessId"_s, kBusiness},
            {u"date"_s, u"2026-05-29"_s},
            {u"name"_s, u"Ramesh"_s},
            {u"phone"_s, u"9876543210"_s},
            {u"address"_s, u"Ward 4"_s},
            {u"reason"_s, u"Road repair"_s},
            {u"status"_s, politicianVisitStatusText(status)},
            {u"revision"_s, revision},
            {u"createdAt"_s, Timestamp::fromMSecs(1'780'000'000'000)},
            {u"updatedBy"_s, u"someone"_s}};
}

// The session's revision is its own counter; the default 4 differs from the visit's 3, so a mix-up
// of the two would show in the results.
ValueMap session(const QString &current, qint64 revision = 4)
{
    return {{u"schemaVersion"_s, 1},
            {u"businessId"_s, kBusiness},
            {u"date"_s, u"2026-05-29"_s},
            {u"currentVisitId"_s, current},
            {u"revision"_s, revision}};
}

// expected is the revision the caller last saw; it has to equal the stored one for the change to
// go on.
PoliticianVisitTransition transition(Action action, qint64 expected = 3)
{
    return {action, kActor, expected, kBusiness, kVisit};
}

// Every digest is `sha256sum` of the bytes beside it, NULs included
// (printf 'owner-1\x00uid-9\x00key_0123456789abcdef' | sha256sum).
TEST(PoliticianVisitIdTest, HashesBusinessUidAndKeyJoinedByNuls)
{
    struct Case
    {
        const char *name;
        QString business;
        QString uid;
        QString key;
        // The prefix v_ and the digest as 64 lowercase hex digits, which contains no slash and so
        // stays a single path segment.
        QString expected;
    };
    const std::vector<Case> cases = {
        {"Ascii", u"owner-1"_s, u"uid-9"_s, u"key_0123456789abcdef"_s,
         u"v_9b20d8d5c958d7f3c5162f1d9c88abf2b57a32d07403a2b85ee412ac8f4e2f64"_s},
        // printf 'कार्यालय\x00staff\x00ABCDEFGHIJKLMNOP': the business id as UTF-8.
        {"DevanagariBusiness", u"कार्यालय"_s, u"staff"_s, u"ABCDEFGHIJKLMNOP"_s,
         u"v_8c462b1829c81a01b6805191546cbf8e47ed3c1f99e5ac80e8d5cec1ade9bf01"_s},
        // The same characters cut elsewhere are another request, because the NULs stay put.
        {"BoundaryMoved", u"owner-1"_s, u"uid-9key"_s, u"_0123456789abcdef"_s,
         u"v_5ffb959b9234d212d3e47373d7e081fcaecbed09e0d2e4c8a7b8dfefcd77d022"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The id depends on these three texts only, so a repeated request with the same key names
        // the same visit. In the row BoundaryMoved, uid and key joined without a separator would
        // equal the first row's, uid-9key_0123456789abcdef; the NUL between them keeps the digests
        // apart.
        EXPECT_EQ(politicianVisitId(c.business, c.uid, c.key), c.expected);
    }
}

TEST(PoliticianVisitStatusTest, StoredTextsLabelsAndParsing)
{
    // Stored text on the left, label on the right, listed in enum order because the loop compares
    // the position with the enum value.
    const std::vector<std::pair<QString, QString>> expected = {
        {u"waiting"_s, u"प्रतीक्षा में"_s},    {u"called"_s, u"अंदर बुलाया गया"_s},
        {u"held"_s, u"बाद में बुलाएँ"_s},      {u"declined"_s, u"प्रवेश नहीं देना"_s},
        {u"completed"_s, u"मुलाकात पूरी"_s},
    };
    ASSERT_EQ(politicianVisitStatuses.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Status status = politicianVisitStatuses.at(i).status;
        SCOPED_TRACE(expected[i].first.toStdString());
        EXPECT_EQ(int(status), int(i));
        EXPECT_EQ(politicianVisitStatusText(status), expected[i].first);
        EXPECT_EQ(politicianVisitStatusLabel(status), expected[i].second);
        EXPECT_EQ(parsePoliticianVisitStatus(Value(expected[i].first)), status);
    }
    // Parsing matches exactly: no case folding, no trimming, no unwrapping of a list. All of
    // these, the null value included, give one message.
    for (const Value &bad : {Value(u"Waiting"_s), Value(u" waiting"_s), Value(QString()), Value(),
                             Value(1), Value(ValueList {Value(u"waiting"_s)})}) {
        SCOPED_TRACE(bad.typeName().toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { parsePoliticianVisitStatus(bad); }),
                  "Invalid visit status.");
    }
}

TEST(PoliticianVisitStatusTest, FilterKeepsDistinctStoredTextsAndRefusesAnEmptyChoice)
{
    // The repeated held is dropped and the order of first appearance stays: held, waiting, held
    // gives held, waiting.
    EXPECT_EQ(politicianVisitStatusFilter({Status::held, Status::waiting, Status::held}),
              QStringList({u"held"_s, u"waiting"_s}));
    EXPECT_EQ(thrownMessage<FormatError>([] { politicianVisitStatusFilter({}); }),
              "Choose a visit status.");
}

// Rows are the current status, columns the action in declaration order; none is refused.
TEST(PoliticianVisitStatusTest, NextStatusFollowsTheTable)
{
    using Next = std::optional<Status>;
    // Means refused; in the table below, staying in the same status counts as refused too, as with
    // call on a called visit.
    const Next no;
    const Next table[5][5] = {
        // call         hold           decline            complete            wait
        {Status::called, Status::held, Status::declined, no, no}, // waiting
        {no, Status::held, Status::declined, Status::completed, no}, // called
        {Status::called, no, Status::declined, no, Status::waiting}, // held
        {no, no, no, no, no}, // declined
        {no, no, no, no, no}, // completed
    };
    for (size_t row = 0; row < 5; ++row) {
        for (size_t column = 0; column < 5; ++column) {
            // Row and column numbers are looked up in the declared lists, so reordering the
            // statuses or the actions means reordering the table.
            const Status status = politicianVisitStatuses.at(row).status;
            const Action action = politicianVisitActions.at(column);
            SCOPED_TRACE(politicianVisitStatusText(status).toStdString() + " / action "
                         + std::to_string(column));
            const Next expected = table[row][column];
            if (expected) {
                EXPECT_EQ(politicianVisitNextStatus(status, action), *expected);
            } else {
                // A refusal is thrown as a conflict rather than a format error: status and action
                // are both valid, only their combination is not.
                EXPECT_EQ(thrownMessage<PoliticianVisitConflict>(
                              [&] { politicianVisitNextStatus(status, action); }),
                          "यह बदलाव अब उपलब्ध नहीं है। सूची दोबारा देखें।");
            }
            // Today offers what the table allows; another day only lets the visitor left
            // inside go.
            EXPECT_EQ(politicianVisitChangeOpen(action, status, true), expected.has_value());
            // With the last argument false exactly one of the 25 pairs is open, complete on a
            // called visit; hold and decline, which the table allows there, are closed.
            EXPECT_EQ(politicianVisitChangeOpen(action, status, false),
                      status == Status::called && action == Action::complete);
        }
    }
}

// Letters of another script are accepted, but blanks at the ends, emptiness and a slash are
// refused; a slash would split the id into two path segments.
TEST(PoliticianVisitIdentityTest, AnIdMustNameOneDocument)
{
    for (const QString &good : {u"a"_s, u"v_0a1b"_s, u"ऑफिस"_s})
        EXPECT_EQ(thrownMessage<FormatError>([&] { checkPoliticianVisitId(good); }),
                  kNothingThrown);
    for (const QString &bad : {QString(), u" a"_s, u"a "_s, u"a/b"_s, u" "_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { checkPoliticianVisitId(bad); }),
                  "Invalid visit identity.");
    }
}

TEST(PoliticianVisitReadTest, FromDataKeepsTheScreensFields)
{
    // businessId is checked while reading but is not part of the result, and createdAt and
    // updatedBy are left out as well.
    EXPECT_EQ(PoliticianVisit::fromData(kVisit, Value(storedVisit(Status::held, 7))),
              (PoliticianVisit {kVisit, u"2026-05-29"_s, u"Ramesh"_s, u"9876543210"_s, u"Ward 4"_s,
                                u"Road repair"_s, Status::held, 7}));
}

// Each case damages one field and every field read after it, so the message shows that
// the damaged field is the first one looked at.
TEST(PoliticianVisitReadTest, FromDataRefusesInItsOrder)
{
    const std::vector<QString> order = {u"businessId"_s, u"date"_s,   u"name"_s,   u"phone"_s,
                                        u"address"_s,    u"reason"_s, u"status"_s, u"revision"_s};
    const std::vector<QString> messages = {
        u"Missing visit field businessId."_s, u"Missing visit field date."_s,
        u"Missing visit field name."_s,       u"Missing visit field phone."_s,
        u"Missing visit field address."_s,    u"Missing visit field reason."_s,
        u"Invalid visit status."_s,           u"Missing visit field revision."_s,
    };
    // With first = 6 the status becomes 5 and the revision 1.0, and the status message must come;
    // with first = 0 every listed field is wrong and businessId must be named. Changing the
    // reading order in fromData changes these messages.
    for (size_t first = 0; first < order.size(); ++first) {
        SCOPED_TRACE(order[first].toStdString());
        ValueMap data = storedVisit();
        // The revision is damaged with the double 1.0, not with 5, because an integer 5 would be a
        // valid revision.
        for (size_t i = first; i < order.size(); ++i)
            data.insert(order[i], i == order.size() - 1 ? Value(1.0) : Value(5));
        EXPECT_EQ(
            thrownMessage<FormatError>([&] { PoliticianVisit::fromData(kVisit, Value(data)); }),
            messages[first]);
    }
    // A missing field is refused as one of the wrong type.
    ValueMap missing = storedVisit();
    missing.remove(u"reason");
    EXPECT_EQ(
        thrownMessage<FormatError>([&] { PoliticianVisit::fromData(kVisit, Value(missing)); }),
        "Missing visit field reason.");
}

TEST(PoliticianVisitReadTest, SessionNeedsATextVisitAndAnIntegerRevision)
{
    EXPECT_EQ(PoliticianVisitSession::fromData(Value(session(kVisit))).currentVisitId, kVisit);
    // An empty currentVisitId is valid and means nobody is inside; a missing one is refused below.
    EXPECT_EQ(PoliticianVisitSession::fromData(Value(session(QString()))).currentVisitId,
              QString());
    ValueMap noVisit = session(kVisit);
    noVisit.remove(u"currentVisitId");
    EXPECT_EQ(thrownMessage<FormatError>([&] { PoliticianVisitSession::fromData(Value(noVisit)); }),
              "Missing visit field currentVisitId.");
    ValueMap doubleRevision = session(kVisit);
    // 4.0 equals 4 as a number but is stored as a double, and the reader wants the integer type.
    doubleRevision.insert(u"revision"_s, 4.0);
    EXPECT_EQ(thrownMessage<FormatError>(
                  [&] { PoliticianVisitSession::fromData(Value(doubleRevision)); }),
              "Missing visit field revision.");
}

// Valid input with blanks around name, phone, address and reason, and with actorUid left unset so
// that the business id is the one checked first. The key has 16 characters, the shortest length
// accepted, as 15 are refused below.
PoliticianVisitRegistration registration()
{
    PoliticianVisitRegistration r;
    r.businessId = kBusiness;
    r.date = QDate(2026, 5, 30);
    r.idempotencyKey = u"0123456789abcdef"_s;
    r.name = u"  Ramesh  "_s;
    r.phone = u" +919876543210 "_s;
    r.address = u"\tWard 4\n"_s;
    r.reason = u" Road repair "_s;
    return r;
}

TEST(PoliticianVisitRegistrationTest, SendsTheTrimmedTextsInOrder)
{
    const ValueMap payload = registration().toPayload();
    EXPECT_EQ(Value(payload),
              Value(ValueMap {{u"businessId"_s, kBusiness},
                              {u"date"_s, u"2026-05-30"_s},
                              {u"idempotencyKey"_s, u"0123456789abcdef"_s},
                              {u"name"_s, u"Ramesh"_s},
                              {u"phone"_s, u"+919876543210"_s},
                              {u"address"_s, u"Ward 4"_s},
                              {u"reason"_s, u"Road repair"_s}}));
    // The keys are collected by walking the map, since the order in which they are sent is part of
    // what is fixed here.
    QStringList keys;
    for (const auto &[key, value] : payload)
        keys.append(key);
    EXPECT_EQ(keys,
              QStringList({u"businessId"_s, u"date"_s, u"idempotencyKey"_s, u"name"_s, u"phone"_s,
                           u"address"_s, u"reason"_s}));
}

// The order is: actor id, or the business id when there is no actor; name, phone, address and
// reason lengths; the phone's form; the business id; the key. A row with two faults expects the
// message of the earlier one, so moving a check in toPayload makes a row fail.
TEST(PoliticianVisitRegistrationTest, ChecksRunInTheirOrder)
{
    using Change = std::function<void(PoliticianVisitRegistration &)>;
    struct Case
    {
        const char *name;
        Change change;
        QString expected;
    };
    const QString identity = u"Invalid visit identity."_s;
    const QString name = u"नाम भरें (अधिकतम 200 अक्षर)।"_s;
    const QString phoneLength = u"मोबाइल नंबर भरें (अधिकतम 30 अक्षर)।"_s;
    const QString address = u"पता भरें (अधिकतम 500 अक्षर)।"_s;
    const QString reason = u"मिलने का कारण भरें (अधिकतम 2000 अक्षर)।"_s;
    const QString phoneForm = u"सही 10 अंकों का मोबाइल नंबर भरें।"_s;
    const QString key = u"Invalid booking request. Reopen the form."_s;
    const std::vector<Case> cases = {
        {"ActorBeforeName",
         [](auto &r) {
             r.actorUid = u"a/b"_s;
             r.name = QString();
         },
         identity},
        // Without an actor the business id is checked first.
        {"BusinessStandsInForTheActor",
         [](auto &r) {
             r.businessId = u" owner"_s;
             r.name = QString();
         },
         identity},
        // A valid actor leaves the business id to its own later check.
        {"ActorGivenBusinessCheckedAfterPhone",
         [](auto &r) {
             r.actorUid = u"staff"_s;
             r.businessId = u"a/b"_s;
             r.phone = u"12345"_s;
         },
         phoneForm},
        {"ActorGivenBusinessBeforeKey",
         [](auto &r) {
             r.actorUid = u"staff"_s;
             r.businessId = u"a/b"_s;
             r.idempotencyKey = u"short"_s;
         },
         identity},
        {"BlankName", [](auto &r) { r.name = u"   "_s; }, name},
        {"LongName", [](auto &r) { r.name = QString(201, u'न'); }, name},
        {"NameBeforePhone",
         [](auto &r) {
             r.name = QString();
             r.phone = QString();
         },
         name},
        {"BlankPhone", [](auto &r) { r.phone = u" "_s; }, phoneLength},
        {"LongPhoneBeforeAddress",
         [](auto &r) {
             r.phone = QString(31, u'9');
             r.address = QString();
         },
         phoneLength},
        {"BlankAddress", [](auto &r) { r.address = u"\n"_s; }, address},
        {"LongAddress", [](auto &r) { r.address = QString(501, u'a'); }, address},
        {"AddressBeforeReason",
         [](auto &r) {
             r.address = QString();
             r.reason = QString();
         },
         address},
        {"BlankReason", [](auto &r) { r.reason = QString(); }, reason},
        {"LongReason", [](auto &r) { r.reason = QString(2001, u'r'); }, reason},
        // The phone's form is looked at only once every length is right.
        {"ReasonBeforePhoneForm",
         [](auto &r) {
             r.phone = u"12345"_s;
             r.reason = QString();
         },
         reason},
        {"PhoneFormBeforeKey",
         [](auto &r) {
             // Ten digits, so the length passes, but the first digit 5 is outside 6 to 9.
             r.phone = u"5123456789"_s;
             r.idempotencyKey = QString();
         },
         phoneForm},
        {"ShortKey", [](auto &r) { r.idempotencyKey = QString(15, u'a'); }, key},
        {"LongKey", [](auto &r) { r.idempotencyKey = QString(101, u'a'); }, key},
        {"KeyWithADot", [](auto &r) { r.idempotencyKey = u"0123456789abcdef."_s; }, key},
        {"LimitsHold",
         [](auto &r) {
             // Limits count characters, not bytes: 200 of this letter take 600 bytes in UTF-8 and
             // still pass.
             r.name = QString(200, u'न');
             r.address = QString(500, u'a');
             // 2002 characters with the blanks and 2000 without; it passes because the length is
             // taken after trimming.
             r.reason = u" "_s + QString(2000, u'r') + u" "_s;
             r.idempotencyKey = QString(100, u'-');
         },
         kNothingThrown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PoliticianVisitRegistration r = registration();
        c.change(r);
        EXPECT_EQ(thrownMessage<FormatError>([&] { r.toPayload(); }), c.expected);
    }
}

TEST(PoliticianVisitRegistrationTest, MobileNumbersWithOrWithoutTheCountryCode)
{
    const QString phoneForm = u"सही 10 अंकों का मोबाइल नंबर भरें।"_s;
    // The country code is accepted only as +91 directly before ten digits. 919123456789 has the
    // digits but no plus, and +91 9123456789 has a blank inside; both are refused. The rows are
    // all within the limit of 30 characters, so the form check decides.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"6000000000"_s, kNothingThrown}, {u"7123456789"_s, kNothingThrown},
        {u"8123456789"_s, kNothingThrown}, {u"+919123456789"_s, kNothingThrown},
        {u"5123456789"_s, phoneForm},      {u"0123456789"_s, phoneForm},
        {u"912345678"_s, phoneForm},       {u"91234567890"_s, phoneForm},
        {u"+91 9123456789"_s, phoneForm},  {u"919123456789"_s, phoneForm},
        {u"+929123456789"_s, phoneForm},   {u"९१२३४५६७८९"_s, phoneForm},
    };
    for (const auto &[phone, expected] : cases) {
        SCOPED_TRACE(phone.toStdString());
        PoliticianVisitRegistration r = registration();
        r.phone = phone;
        EXPECT_EQ(thrownMessage<FormatError>([&] { r.toPayload(); }), expected);
    }
}

TEST(PoliticianVisitRegistrationTest, NewVisitIsWaitingAtRevisionOneAndReadable)
{
    const ValueMap payload = registration().toPayload();
    // The payload gives the visitor's details; status, revision, updatedBy and the two timestamps
    // are added to it, and the idempotency key is left out of the stored data.
    const ValueMap data = newPoliticianVisitData(payload, kActor);
    EXPECT_EQ(data[u"status"], Value(u"waiting"_s));
    EXPECT_EQ(data[u"revision"], Value(1));
    EXPECT_EQ(data[u"updatedBy"], Value(kActor));
    EXPECT_EQ(FieldValue::kindOf(data[u"createdAt"]), FieldValue::Kind::ServerTimestamp);
    EXPECT_EQ(FieldValue::kindOf(data[u"updatedAt"]), FieldValue::Kind::ServerTimestamp);
    EXPECT_FALSE(data.contains(u"idempotencyKey"));
    // createdAt and updatedAt are still markers at this point, yet the map can be read back,
    // because the fields kept for the screen do not include them.
    EXPECT_EQ(PoliticianVisit::fromData(kVisit, Value(data)),
              (PoliticianVisit {kVisit, u"2026-05-30"_s, u"Ramesh"_s, u"+919876543210"_s,
                                u"Ward 4"_s, u"Road repair"_s, Status::waiting, 1}));

    // A retry's untrimmed texts still describe the stored visit; any other detail does not.
    ValueMap retried = payload;
    retried.insert(u"name"_s, u" Ramesh "_s);
    EXPECT_TRUE(recordsPoliticianVisit(Value(data), retried));
    // Each row changes one detail. The phone row drops only +91 and still counts as different, so
    // numbers are compared as written; a null address or a number as reason gives false instead of
    // an error.
    for (const auto &[key, value] :
         std::vector<std::pair<QString, Value>> {{u"businessId"_s, Value(u"owner-2"_s)},
                                                 {u"date"_s, Value(u"2026-05-29"_s)},
                                                 {u"name"_s, Value(u"Suresh"_s)},
                                                 {u"phone"_s, Value(u"9876543210"_s)},
                                                 {u"address"_s, Value()},
                                                 {u"reason"_s, Value(7)}}) {
        SCOPED_TRACE(key.toStdString());
        ValueMap other = payload;
        other.insert(key, value);
        EXPECT_FALSE(recordsPoliticianVisit(Value(data), other));
    }
}

TEST(PoliticianVisitAccessTest, OfficeAndGrantRules)
{
    // The blanks around the category are ignored in matching; role and status have to be owner and
    // active.
    const ValueMap office {
        {u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}, {u"category"_s, u" politician "_s}};
    EXPECT_TRUE(isActivePoliticianOffice(Value(office)));
    // Each entry spoils one field of a passing profile. The last two flags are absent from the
    // passing profile, so a missing flag counts as not set.
    const std::vector<std::pair<const char *, std::pair<QString, Value>>> breaks = {
        {"Staff", {u"role"_s, Value(u"staff"_s)}},
        {"Pending", {u"status"_s, Value(u"pending_registration"_s)}},
        {"OtherCategory", {u"category"_s, Value(u"Office"_s)}},
        {"NoCategory", {u"category"_s, Value()}},
        {"Deactivated", {u"accountDeactivated"_s, Value(true)}},
        {"Blocked", {u"adminAccessBlocked"_s, Value(true)}},
    };
    for (const auto &[name, change] : breaks) {
        SCOPED_TRACE(name);
        ValueMap profile = office;
        profile.insert(change.first, change.second);
        EXPECT_FALSE(isActivePoliticianOffice(Value(profile)));
    }
    EXPECT_FALSE(isActivePoliticianOffice(std::nullopt));

    const QString phone = u"+919812300000"_s;
    const ValueMap grant {
        {u"phoneE164"_s, phone}, {u"enabled"_s, true}, {u"canControlVisits"_s, true}};
    EXPECT_TRUE(visitorGrantControlsVisits(Value(grant), phone));
    ValueMap noControl = grant;
    // Two questions are kept apart: the grant stays enabled, but the right to control visits needs
    // the boolean true and the text does not count.
    noControl.insert(u"canControlVisits"_s, u"true"_s);
    EXPECT_TRUE(isEnabledVisitorGrant(Value(noControl), phone));
    EXPECT_FALSE(visitorGrantControlsVisits(Value(noControl), phone));
    ValueMap disabled = grant;
    disabled.insert(u"enabled"_s, 1);
    EXPECT_FALSE(isEnabledVisitorGrant(Value(disabled), phone));
    EXPECT_FALSE(isEnabledVisitorGrant(Value(grant), u"+919812300001"_s));
    EXPECT_FALSE(isEnabledVisitorGrant(std::nullopt, phone));
}

// A plan writes the session when a visit enters or leaves called, and leaves it alone otherwise.
// Entering sets currentVisitId to the visit; leaving empties it. The session revision rises by one
// from the stored value, or starts at 1 when there is no session or no revision in it, so 6
// becomes 7 and an empty map gives 1.
TEST(PoliticianVisitChangeTest, WritesTheWholeVisitAndTheSessionOnlyAroundCalled)
{
    struct Case
    {
        const char *name;
        Status from;
        Action action;
        std::optional<ValueMap> session;
        /// The session's `currentVisitId` and `revision` written; none when untouched.
        std::optional<std::pair<QString, qint64>> written;
    };
    const std::vector<Case> cases = {
        {"CallWithoutASession", Status::waiting, Action::call, std::nullopt, {{kVisit, 1}}},
        {"CallAfterSomeoneLeft", Status::held, Action::call, session(QString(), 6), {{kVisit, 7}}},
        {"CallOnASessionWithoutFields", Status::waiting, Action::call, ValueMap {}, {{kVisit, 1}}},
        {"CompleteClears", Status::called, Action::complete, session(kVisit, 2), {{QString(), 3}}},
        {"HoldClears", Status::called, Action::hold, session(kVisit), {{QString(), 5}}},
        {"DeclineClears", Status::called, Action::decline, session(kVisit), {{QString(), 5}}},
        {"HoldWaitingLeavesSession", Status::waiting, Action::hold, session(u"v_other"_s),
         std::nullopt},
        {"DeclineWaitingLeavesSession", Status::waiting, Action::decline, std::nullopt,
         std::nullopt},
        {"BackToWaitingLeavesSession", Status::held, Action::wait, session(u"v_other"_s),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Value> sessionData
            = c.session ? std::optional<Value>(Value(*c.session)) : std::nullopt;
        const PoliticianVisitChange change = planPoliticianVisitChange(
            transition(c.action), Value(storedVisit(c.from)), sessionData);
        const Status next = politicianVisitNextStatus(c.from, c.action);

        // The visit is expected whole, with fields the change does not touch such as name and
        // createdAt, at revision 3 + 1 = 4.
        ValueMap expected = storedVisit(next, 4);
        expected.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
        expected.insert(u"updatedBy"_s, kActor);
        EXPECT_EQ(Value(change.visit), Value(expected));
        EXPECT_EQ(change.result.status, next);
        EXPECT_EQ(change.result.revision, 4);
        ASSERT_EQ(change.session.has_value(), c.written.has_value());
        if (c.written) {
            // The date comes from the visit: the transition has none, and one of the stored
            // sessions is an empty map.
            EXPECT_EQ(Value(*change.session),
                      Value(ValueMap {{u"schemaVersion"_s, 1},
                                      {u"businessId"_s, kBusiness},
                                      {u"date"_s, u"2026-05-29"_s},
                                      {u"currentVisitId"_s, c.written->first},
                                      {u"revision"_s, c.written->second},
                                      {u"updatedAt"_s, FieldValue::serverTimestamp()},
                                      {u"updatedBy"_s, kActor}}));
        }
    }
}

// The checks run from the visit to the session: the visit exists and belongs to the business, the
// revision matches, the status allows the action, and last the session agrees. A row that fails
// two checks shows which comes first.
TEST(PoliticianVisitChangeTest, RefusalsInTheirOrder)
{
    const QString changed = u"इस विजिटर की स्थिति बदल गई है। सूची दोबारा देखें।"_s;
    const QString inside = u"पहले अंदर बुलाए गए विजिटर की मुलाकात पूरी करें या उन्हें बाद में बुलाने के लिए रखें।"_s;
    const QString notAvailable = u"यह बदलाव अब उपलब्ध नहीं है। सूची दोबारा देखें।"_s;
    ValueMap otherBusiness = storedVisit();
    otherBusiness.insert(u"businessId"_s, u"owner-2"_s);
    struct Case
    {
        const char *name;
        PoliticianVisitTransition transition;
        std::optional<Value> visit;
        std::optional<Value> session;
        QString expected;
    };
    // In the row CalledAgainWhileInside the session names the very visit being called, and the
    // call is still refused: a filled currentVisitId blocks it whoever it names. A called visit
    // that the session does not name is refused as changed.
    const std::vector<Case> cases = {
        {"Missing", transition(Action::call), std::nullopt, std::nullopt, changed},
        {"OtherBusiness", transition(Action::call), Value(otherBusiness), std::nullopt, changed},
        // A stale view is refused even where the status would allow the change.
        {"StaleRevision", transition(Action::call, 2), Value(storedVisit()), std::nullopt, changed},
        {"StaleBeforeStatus", transition(Action::complete, 2), Value(storedVisit()), std::nullopt,
         changed},
        {"StatusRefusesBeforeSession", transition(Action::complete), Value(storedVisit()),
         Value(session(u"v_other"_s)), notAvailable},
        {"FinalStatus", transition(Action::call), Value(storedVisit(Status::completed)),
         std::nullopt, notAvailable},
        {"SomeoneInside", transition(Action::call), Value(storedVisit()),
         Value(session(u"v_other"_s)), inside},
        {"CalledAgainWhileInside", transition(Action::call), Value(storedVisit(Status::held)),
         Value(session(kVisit)), inside},
        {"CalledButNotCurrent", transition(Action::complete), Value(storedVisit(Status::called)),
         Value(session(u"v_other"_s)), changed},
        {"CalledWithoutSession", transition(Action::hold), Value(storedVisit(Status::called)),
         std::nullopt, changed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<PoliticianVisitConflict>(
                      [&] { planPoliticianVisitChange(c.transition, c.visit, c.session); }),
                  c.expected);
    }
    // A damaged session cannot be read into a decision.
    ValueMap damaged = session(kVisit);
    // An integer where text is expected gives a FormatError, not a conflict: the plan stops rather
    // than treating the session as empty and calling a second visitor in.
    damaged.insert(u"currentVisitId"_s, 3);
    EXPECT_EQ(thrownMessage<FormatError>([&] {
                  planPoliticianVisitChange(transition(Action::call), Value(storedVisit()),
                                            Value(damaged));
              }),
              "Missing visit field currentVisitId.");
}

// checkIds looks at the transition alone and takes no document, so a bad visit, actor or business
// id is caught before one has to be fetched.
TEST(PoliticianVisitChangeTest, IdsAreCheckedBeforeAnythingIsRead)
{
    const std::vector<std::pair<const char *, std::function<void(PoliticianVisitTransition &)>>>
        cases = {
            {"Visit", [](auto &t) { t.visitId = u"a/b"_s; }},
            {"Actor", [](auto &t) { t.actorUid = QString(); }},
            {"Business", [](auto &t) { t.businessId = u"owner "_s; }},
        };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        PoliticianVisitTransition t = transition(Action::call);
        change(t);
        EXPECT_EQ(thrownMessage<FormatError>([&] { t.checkIds(); }), "Invalid visit identity.");
    }
    // The unchanged transition passes, so the refusals above come from the one id each row
    // changes.
    EXPECT_EQ(thrownMessage<FormatError>([] { transition(Action::call).checkIds(); }),
              kNothingThrown);
}

TEST(PoliticianVisitSchemaTest, PathsUnderTheWorkspace)
{
    EXPECT_EQ(PoliticianVisitSchema::visitPath(kBusiness, kVisit),
              u"visitor_workspaces/owner-1/visits/v_visit-1"_s);
    // The date is the document name, so an office has one session for each day, shared by that
    // day's visits.
    EXPECT_EQ(PoliticianVisitSchema::sessionPath(kBusiness, u"2026-05-29"_s),
              u"visitor_workspaces/owner-1/sessions/2026-05-29"_s);
}

} // namespace
} // namespace parvelo::politician_visit_test
