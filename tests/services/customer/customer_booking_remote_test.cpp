// The customer's booking remote over a scripted secure action and a memory secure store: the
// idempotency key's life, identical requests sharing one send, the older request without an
// age, the answers it accepts, and the account checked after every wait.

#include "services/customer/customer_booking_remote.h"

#include "models/queue/counter_token_request.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/thrown_message.h"

#include <QDate>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_remote_test {
namespace {

using test::FakeSecureAction;
using test::runTask;
using test::startTask;
using test::thrownMessage;

// The fixture starts with kUid signed in. Tests assign kOtherUid in the middle of a request to
// play an account switch.
const QString kUid = u"customer-1"_s;
const QString kOtherUid = u"customer-2"_s;
// kBusiness and kDate are the default request, and kNextDate is the day after it. Joined by an
// underscore they form the queue id "owner-1_2026-05-29", which receipts and re-checks must agree
// with.
const QString kBusiness = u"owner-1"_s;
const QString kDate = u"2026-05-29"_s;
const QString kNextDate = u"2026-05-30"_s;
// The messages from here on are compared whole, so rewording one in the remote means changing it
// here too. They also tell the refusals apart: a well-formed answer for another booking gives
// kMismatch, an answer that contradicts itself gives kBadIdentity.
const QString kSessionChanged = u"Your sign-in session changed. Please sign in again."_s;
const QString kMismatch = u"Booking response did not match the request."_s;
const QString kHistoryResponse = u"Invalid booking history response."_s;
const QString kHistoryItem = u"Invalid booking history item."_s;
const QString kBadReceipt = u"Invalid server booking receipt."_s;
const QString kBadIdentity = u"Invalid server booking identity."_s;
const QString kNotThisAccount = u"बुकिंग इस खाते की नहीं है।"_s;
const QString kVerifyMismatch = u"Booking verification response mismatch."_s;
const QString kBadClaimCode = u"6 अंकों का बुकिंग कोड डालें। पुराना पूरा RQ57. कोड भी जोड़ सकते हैं।"_s;

/// What the booking dialog hands over, "age" only when given.
ValueMap bookingFields(std::optional<QString> age = u"34"_s)
{
    // The name mixes Devanagari, Latin letters and double quotes, so text that needs care in
    // encoding and quoting passes through the request key and the payload in nearly all booking
    // tests.
    ValueMap fields {{u"customerName"_s, u"रवि \"Ravi\" Kumar"_s},
                     {u"customerPhone"_s, u"9812345678"_s},
                     {u"gender"_s, u"Male"_s},
                     {u"address"_s, u"Ward 5, Bassi"_s}};
    // Without a value the map has no "age" entry at all, which differs from an entry holding null.
    // The null form is built by hand where a test needs it.
    if (age)
        fields.insert(u"age"_s, *age);
    return fields;
}

/// The payload "book" carries for those fields, without its idempotency key.
ValueMap bookingPayload(const ValueMap &fields, const QString &business = kBusiness,
                        const QString &date = kDate)
{
    // Business and date go in first and the fields follow in their own order. The first booking
    // test compares the sent keys as a list in exactly this order, with the idempotency key last.
    ValueMap payload {{u"businessId"_s, business}, {u"date"_s, date}};
    for (const auto &[key, value] : fields)
        payload.insert(key, value);
    return payload;
}

// Builds a flat answer that agrees with itself: the queue id is made from the same business and
// date as the other entries. With the defaults it answers the default request, so receiptMap(7) is
// an accepted booking with token 7, while another date or business gives a valid receipt for a
// different booking.
ValueMap receiptMap(qint64 tokenNumber, const QString &date = kDate,
                    const QString &business = kBusiness)
{
    return {{u"queueId"_s, QString(business + u'_' + date)},
            {u"businessId"_s, business},
            {u"businessName"_s, u"Sharma Clinic"_s},
            {u"queueDate"_s, date},
            {u"tokenNumber"_s, tokenNumber}};
}

// The payload is taken by value, so the entry is removed from a copy and the recorded request
// stays as it was sent.
ValueMap withoutKey(ValueMap payload, const QString &key)
{
    payload.remove(key);
    return payload;
}

// Lists the keys in the map's iteration order. Comparing two such lists therefore checks the order
// of the entries as well as which ones are there.
QStringList keysOf(const ValueMap &map)
{
    QStringList keys;
    for (const auto &[key, value] : map)
        keys.append(key);
    return keys;
}

/// A memory secure store that lets a test act as each operation starts ("read <key>", "write
/// <key>", "remove <key>"): switch the account there, or fail that one operation.
class SteppedSecureStorage final : public SecureStorage
{
public:
    // Runs before the memory store is touched. If it throws, the operation does not happen and the
    // stored entries stay unchanged; if it only switches the account, the operation still
    // completes.
    std::function<void(const QString &step)> onStep;
    // Holds one line per operation made through this class, in order. Tests compare the whole
    // list, so one extra or missing read shows up as a failure.
    QStringList steps;
    // The store that holds the entries. Tests seed it directly, which neither adds to the steps
    // nor calls onStep, so the recorded steps are those of the remote alone.
    MemorySecureStorage memory;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        step(u"read "_s + key);
        auto reading = memory.read(key);
        std::optional<QString> value = co_await reading;
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        step(u"write "_s + key);
        auto writing = memory.write(key, value);
        co_await writing;
    }
    QCoro::Task<> remove(QString key) override
    {
        step(u"remove "_s + key);
        auto removing = memory.remove(key);
        co_await removing;
    }
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override
    {
        step(u"readAll"_s);
        auto reading = memory.readAll();
        std::vector<SecureStorageEntry> entries = co_await reading;
        co_return entries;
    }

private:
    void step(const QString &name)
    {
        // The name is recorded before onStep runs, so an operation that is made to fail still
        // appears in the list.
        steps.append(name);
        if (onStep)
            onStep(name);
    }
};

// Joins a scripted back end, a stepped store and a changeable account. GoogleTest builds a new
// fixture for each test, so replies, steps and stored keys do not carry over, but they do carry
// over between rounds of a loop inside one test.
class BookingRemoteTest : public testing::Test
{
protected:
    // Each call makes a new remote over the same action, store and account. Two calls of
    // remote().book() thus come from different objects, so the sharing of identical requests
    // cannot depend on state kept in a single remote. The lambda reads signedIn each time it is
    // asked, which lets a test change the account while a request is under way.
    CustomerBookingRemote remote()
    {
        return CustomerBookingRemote({action.call(), [this] { return signedIn; }, storage});
    }

    // Runs the request to its end and gives the token number; a failure comes out as an exception.
    // A held action would leave it nothing to finish on, so tests that use hold() start their
    // tasks with startTask instead.
    qint64 book(const ValueMap &fields = bookingFields(), const QString &business = kBusiness,
                const QString &date = kDate)
    {
        return runTask(remote().book(business, date, fields));
    }
    /// The message `book` fails with, or test::kNothingThrown.
    test::ThrownMessage bookingFailure(const ValueMap &fields = bookingFields())
    {
        // Asks for the common type UserFacingError, so one helper serves failures of the back end,
        // the session, the secure store and the answer. Tests that care about the exact type call
        // thrownMessage with that type themselves.
        return thrownMessage<UserFacingError>([&] { book(fields); });
    }

    // Looks straight into the memory store, so checking what is kept adds no "read" to the steps.
    const std::map<QString, QString> &entries() const { return storage.memory.entries(); }
    QString sentKey(qsizetype index) const
    {
        // The index counts sends from 0 in the order they were made. It must be below the number
        // of sends, as QList::at does not accept an index out of range.
        return action.sent().at(index).payload.value(u"idempotencyKey").text();
    }

    FakeSecureAction action;
    SteppedSecureStorage storage;
    // The account the remote sees at this moment. No value means nobody is signed in, and an empty
    // text must be treated the same way.
    std::optional<QString> signedIn = kUid;
};

// ---- book

TEST_F(BookingRemoteTest, AnAcceptedRequestSendsTheDetailsUnderAKeptKeyAndThenDropsTheKey)
{
    action.setReply(receiptMap(7));
    const QString requestKey = bookingRequestKey(kUid, bookingPayload(bookingFields()));

    EXPECT_EQ(book(), 7);

    // An ASSERT rather than an EXPECT, because the next lines index the list and must not run when
    // nothing was sent.
    ASSERT_EQ(action.sent().size(), 1);
    EXPECT_EQ(action.sent()[0].action, u"book"_s);
    const ValueMap &sent = action.sent()[0].payload;
    EXPECT_EQ(keysOf(sent),
              (QStringList {u"businessId"_s, u"date"_s, u"customerName"_s, u"customerPhone"_s,
                            u"gender"_s, u"address"_s, u"age"_s, u"idempotencyKey"_s}));
    // The key is the only addition: once it is taken out, the payload must equal the one from
    // which the request key was computed.
    EXPECT_EQ(withoutKey(sent, u"idempotencyKey"_s), bookingPayload(bookingFields()));
    const QString key = sentKey(0);
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(isValidIdempotencyKey(key)) << key.toStdString();
    // Nothing kept under the request nor under its form without the age: a key is written
    // before the send and removed once the answer was accepted.
    const QString olderKey = bookingRequestKey(kUid, bookingPayload(bookingFields(std::nullopt)));
    EXPECT_EQ(storage.steps,
              (QStringList {u"read "_s + requestKey, u"read "_s + olderKey,
                            u"write "_s + requestKey, u"remove "_s + requestKey}));
    EXPECT_TRUE(entries().empty());
}

TEST_F(BookingRemoteTest, WithoutAnAgeNoneIsSentAndNoOlderKeyIsLookedFor)
{
    action.setReply(receiptMap(3));
    for (const ValueMap &fields : {bookingFields(std::nullopt), [] {
                                       ValueMap fields = bookingFields(std::nullopt);
                                       // A null age must count as no age. Both rounds expect a
                                       // payload without an "age" entry and the same request key,
                                       // so the two forms are one and the same request.
                                       fields.insert(u"age"_s, Value());
                                       return fields;
                                   }()}) {
        SCOPED_TRACE(keysOf(fields).join(u',').toStdString());
        // The fixture lives through both rounds, so the steps of the first are cleared. The stored
        // entries need no clearing, since an accepted answer has already removed the key.
        storage.steps.clear();
        EXPECT_EQ(book(fields), 3);
        EXPECT_FALSE(action.sent().last().payload.contains(u"age"));
        const QString requestKey
            = bookingRequestKey(kUid, bookingPayload(bookingFields(std::nullopt)));
        // There is a single read here. The request already has the form without an age, so there
        // is no second, older form to look under.
        EXPECT_EQ(storage.steps,
                  (QStringList {u"read "_s + requestKey, u"write "_s + requestKey,
                                u"remove "_s + requestKey}));
    }
}

TEST_F(BookingRemoteTest, KeysAreDrawnAnewForEveryAcceptedRequest)
{
    action.setReply(receiptMap(1));
    QStringList keys;
    for (int i = 0; i < 20; ++i) {
        // Each answer is accepted, so the stored key is gone before the next round and a new one
        // has to be drawn for the same details.
        book();
        keys.append(sentKey(i));
    }
    // Removing duplicates shortens the list if any two keys match, so 20 keys remain only when all
    // 20 differ.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 20);
}

enum class Outcome { accepted, failed };

struct SharedCase
{
    const char *name;
    Outcome outcome;
};

class SharedSendTest : public BookingRemoteTest, public testing::WithParamInterface<SharedCase>
{ };

// Sharing must hold for success and for failure alike. The second caller gets the token number or
// the very error of the first, and neither outcome may be kept for requests made later.
TEST_P(SharedSendTest, OverlappingIdenticalRequestsShareOneSendAndItsOutcome)
{
    action.setReply(receiptMap(12));
    if (GetParam().outcome == Outcome::failed)
        action.failWith(std::make_exception_ptr(
            SecureApiException(u"The request timed out."_s, u"deadline-exceeded"_s)));
    // With the action held, no send can end before the other tasks have started. Without this the
    // first request could finish early and the second would rightly be sent on its own.
    action.hold();
    const auto first = startTask(remote().book(kBusiness, kDate, bookingFields()));
    const auto second = startTask(remote().book(kBusiness, kDate, bookingFields()));
    // A different request is not held up by them, nor joins them.
    const auto other = startTask(remote().book(kBusiness, kDate, bookingFields(u"35"_s)));
    // Three callers but two waiting sends: one shared by the first and second, and one for the
    // request with age 35.
    ASSERT_TRUE(test::waitUntil([&] { return action.waiting() == 2; }));
    EXPECT_FALSE(second->done());
    action.release();
    ASSERT_TRUE(test::waitUntil([&] { return first->done() && second->done() && other->done(); }));

    ASSERT_EQ(action.sent().size(), 2);
    if (GetParam().outcome == Outcome::accepted) {
        EXPECT_EQ(first->result(), 12);
        EXPECT_EQ(second->result(), 12);
    } else {
        for (const auto &probe : {first, second}) {
            EXPECT_EQ(thrownMessage<SecureApiException>([&] { probe->result(); }),
                      u"The request timed out."_s);
        }
    }

    // Once the send has ended, the same details go out again.
    action.hold(false);
    // Clearing the failure brings the reply with token 12 back into use, so the repeat succeeds in
    // both cases. The send count then goes from 2 to 3, which shows that the finished send was not
    // reused.
    action.failWith(nullptr);
    EXPECT_EQ(book(), 12);
    EXPECT_EQ(action.sent().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SharedSendTest,
                         testing::Values(SharedCase {"Accepted", Outcome::accepted},
                                         SharedCase {"Failed", Outcome::failed}),
                         test::CaseName());

TEST_F(BookingRemoteTest, ARepeatAfterATimeOutSendsTheSameKeyUntilAnAnswerIsAccepted)
{
    action.failWith(std::make_exception_ptr(
        SecureApiException(u"The request timed out."_s, u"deadline-exceeded"_s)));
    EXPECT_EQ(bookingFailure(), u"The request timed out."_s);
    const QString requestKey = bookingRequestKey(kUid, bookingPayload(bookingFields()));
    // After a time-out the back end may or may not have made the booking. The key stays in the
    // store so that a repeat can be recognised as the same request.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().at(requestKey), sentKey(0));

    action.failWith(nullptr);
    action.setReply(receiptMap(4));
    EXPECT_EQ(book(), 4);
    EXPECT_EQ(sentKey(1), sentKey(0));
    EXPECT_TRUE(entries().empty());

    // A third identical request is a new booking.
    action.setReply(receiptMap(5));
    EXPECT_EQ(book(), 5);
    EXPECT_NE(sentKey(2), sentKey(0));
}

// Covers a key that was stored before the request carried an age. The repeat must match what was
// first sent under that key, so the older payload goes out without the age, although the dialog
// now supplies "34".
TEST_F(BookingRemoteTest, AKeyStoredForTheSameRequestWithoutAnAgeSendsThatRequestAgain)
{
    const ValueMap older = bookingPayload(bookingFields(std::nullopt));
    const QString olderKey = bookingRequestKey(kUid, older);
    const QString requestKey = bookingRequestKey(kUid, bookingPayload(bookingFields()));
    // Seeded directly in the memory store, so the steps checked below start with the remote's own
    // first read.
    runTask(storage.memory.write(olderKey, u"Ab3_kZ9-qWe4rTy6uIo8pAs0dFg2hJk4"_s));
    action.setReply(receiptMap(9));

    EXPECT_EQ(book(), 9);

    ASSERT_EQ(action.sent().size(), 1);
    EXPECT_EQ(action.sent()[0].payload, [&] {
        ValueMap sent = older;
        sent.insert(u"idempotencyKey"_s, u"Ab3_kZ9-qWe4rTy6uIo8pAs0dFg2hJk4"_s);
        return sent;
    }());
    // Nothing is written, since the found key is used as it is. The removal names the older entry,
    // because that is where the key was kept.
    EXPECT_EQ(
        storage.steps,
        (QStringList {u"read "_s + requestKey, u"read "_s + olderKey, u"remove "_s + olderKey}));
    EXPECT_TRUE(entries().empty());
}

// The lookup under the request itself comes first and ends the search. The request then goes out
// in its present form with the age, and only its own entry is removed, so the older one is still
// there afterwards.
TEST_F(BookingRemoteTest, AKeyStoredUnderTheRequestItselfWinsOverAnOlderOne)
{
    const QString olderKey = bookingRequestKey(kUid, bookingPayload(bookingFields(std::nullopt)));
    const QString requestKey = bookingRequestKey(kUid, bookingPayload(bookingFields()));
    runTask(storage.memory.write(olderKey, u"older-key-0000000000000000000000"_s));
    runTask(storage.memory.write(requestKey, u"newer-key-0000000000000000000000"_s));
    action.setReply(receiptMap(9));

    EXPECT_EQ(book(), 9);

    EXPECT_EQ(sentKey(0), u"newer-key-0000000000000000000000"_s);
    EXPECT_TRUE(action.sent()[0].payload.contains(u"age"));
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_TRUE(entries().contains(olderKey));
}

// One detail that differs from the default request. The defaults stand for "unchanged": the "Date"
// case alters only the date, and an empty field name leaves bookingFields() as it is.
struct ChangedDetail
{
    const char *name;
    QString business = kBusiness;
    QString date = kDate;
    /// Replaces the field of bookingFields() with this name.
    QString field = {};
    QString value = {};
};

class ChangedDetailTest : public BookingRemoteTest,
                          public testing::WithParamInterface<ChangedDetail>
{ };

TEST_P(ChangedDetailTest, AnyChangedDetailGivesANewKey)
{
    // The send must fail for this test to mean anything. An accepted answer would drop the first
    // key, and the second request would get a new one even if its details were unchanged.
    action.failWith(std::make_exception_ptr(SecureApiException(u"No connection."_s)));
    EXPECT_EQ(bookingFailure(), u"No connection."_s);

    ValueMap fields = bookingFields();
    if (!GetParam().field.isEmpty())
        fields.insert(GetParam().field, GetParam().value);
    EXPECT_EQ(thrownMessage<SecureApiException>(
                  [&] { book(fields, GetParam().business, GetParam().date); }),
              u"No connection."_s);

    ASSERT_EQ(action.sent().size(), 2);
    EXPECT_NE(sentKey(1), sentKey(0));
    // Both keys are kept side by side, each under its own request. In the "OnlyTheAge" case the
    // two requests share the same form without an age, yet the first key was stored under the full
    // request, so the second does not pick it up.
    EXPECT_EQ(entries().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Details, ChangedDetailTest,
    testing::Values(ChangedDetail {"Business", u"owner-2"_s},
                    ChangedDetail {"Date", kBusiness, kNextDate},
                    ChangedDetail {"Name", kBusiness, kDate, u"customerName"_s, u"Ravi"_s},
                    ChangedDetail {"Phone", kBusiness, kDate, u"customerPhone"_s, u"9812345679"_s},
                    ChangedDetail {"Gender", kBusiness, kDate, u"gender"_s, u"Other"_s},
                    ChangedDetail {"Address", kBusiness, kDate, u"address"_s, u"Ward 6"_s},
                    ChangedDetail {"OnlyTheAge", kBusiness, kDate, u"age"_s, u"35"_s}),
    test::CaseName());

// Either tokenNumber is set and the answer is accepted, or it is empty and failure holds the
// message expected.
struct AnswerCase
{
    const char *name;
    ValueMap answer;
    /// The token number, or none when the answer fails with `failure`.
    std::optional<qint64> tokenNumber;
    QString failure = {};
};

class BookAnswerTest : public BookingRemoteTest, public testing::WithParamInterface<AnswerCase>
{ };

TEST_P(BookAnswerTest, TheAnswerIsReadAndMatchedWithTheRequest)
{
    action.setReply(GetParam().answer);
    if (GetParam().tokenNumber) {
        EXPECT_EQ(book(), *GetParam().tokenNumber);
        EXPECT_TRUE(entries().empty());
        return;
    }
    EXPECT_EQ(bookingFailure(), GetParam().failure);
    // The booking may exist: the same details must send the same key again.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().begin()->second, sentKey(0));
}

// Applies changes to a copy of the map, where a null value removes the entry instead of storing
// null. For example {queueDate: null, date: kDate} drops queueDate and sets date. An answer with
// an explicit null therefore has to be written out by hand, as "NullNextCursor" is.
ValueMap withEntries(ValueMap map, const ValueMap &changes)
{
    for (const auto &[key, value] : changes) {
        if (value.isNull())
            map.remove(key);
        else
            map.insert(key, value);
    }
    return map;
}

// A nested receipt replaces the outer fields completely: in "NestedBesideOtherKeys" the outer
// token 99, date and business are all wrong, yet 6 is read. "TheNextBusinessDay" agrees with
// itself and fails only against the request, while "QueueIdOfAnotherDay" already contradicts its
// own date and so fails as a bad identity.
INSTANTIATE_TEST_SUITE_P(
    Answers, BookAnswerTest,
    testing::Values(
        AnswerCase {"Flat", receiptMap(6), 6},
        AnswerCase {
            "NestedBesideOtherKeys",
            withEntries(receiptMap(99, kNextDate, u"owner-2"_s), {{u"receipt"_s, receiptMap(6)}}),
            6},
        AnswerCase {"ANestedNonObjectIsIgnored",
                    withEntries(receiptMap(6), {{u"receipt"_s, u"yes"_s}}), 6},
        AnswerCase {"QueueDateWinsOverDate",
                    withEntries(receiptMap(6), {{u"date"_s, kNextDate}, {u"queueId"_s, Value()}}),
                    6},
        AnswerCase {"DateWhenQueueDateIsMissing",
                    withEntries(receiptMap(6), {{u"queueDate"_s, Value()}, {u"date"_s, kDate}}), 6},
        AnswerCase {"TheNextBusinessDay", receiptMap(6, kNextDate), std::nullopt, kMismatch},
        AnswerCase {"QueueDateOnTheNextDayBesideTheRequestedDate",
                    withEntries(receiptMap(6, kNextDate), {{u"date"_s, kDate}}), std::nullopt,
                    kMismatch},
        AnswerCase {"AnotherBusiness", receiptMap(6, kDate, u"owner-2"_s), std::nullopt, kMismatch},
        AnswerCase {"TokenNumberAsText", withEntries(receiptMap(6), {{u"tokenNumber"_s, u"6"_s}}),
                    std::nullopt, kBadReceipt},
        AnswerCase {
            "QueueIdOfAnotherDay",
            withEntries(receiptMap(6), {{u"queueId"_s, QString(kBusiness + u"_"_s + kNextDate)}}),
            std::nullopt, kBadIdentity}),
    test::CaseName());

// ---- Failures of the secure store, and the account checked at every step.

enum class Step { readKey, readOlderKey, writeKey, send, removeKey };

/// Makes `act` run when a request with bookingFields() reaches `step`.
void atStep(Step step, FakeSecureAction &action, SteppedSecureStorage &storage,
            const std::function<void()> &act)
{
    // Both keys are computed for kUid, kBusiness, kDate and bookingFields(). For a request with
    // other details the names would not match and act would not run for the store steps.
    const QString requestKey = bookingRequestKey(kUid, bookingPayload(bookingFields()));
    const QString olderKey = bookingRequestKey(kUid, bookingPayload(bookingFields(std::nullopt)));
    QString stepName;
    switch (step) {
    case Step::readKey:
        stepName = u"read "_s + requestKey;
        break;
    case Step::readOlderKey:
        stepName = u"read "_s + olderKey;
        break;
    case Step::writeKey:
        stepName = u"write "_s + requestKey;
        break;
    case Step::removeKey:
        stepName = u"remove "_s + requestKey;
        break;
    // Sending does not go through the secure store, so this case hooks into the action and returns
    // before the store hook is set.
    case Step::send:
        action.onCall(act);
        return;
    }
    // The name and act are captured by value because the hook outlives this function. Steps with
    // other names pass through untouched.
    storage.onStep = [stepName, act](const QString &name) {
        if (name == stepName)
            act();
    };
}

struct SwitchCase
{
    const char *name;
    Step step;
    /// What the request did before it saw the other account.
    int sends;
    // How many entries are left in the store when the request has ended.
    size_t keysKept;
};

class AccountSwitchTest : public BookingRemoteTest, public testing::WithParamInterface<SwitchCase>
{ };

// The switch happens as a step starts, and the step itself still completes. At "WritingTheKey" the
// key is therefore stored, but the check after the write stops the send: 0 sends, 1 key. At
// "RemovingTheKey" the send and the removal are both done, giving 1 send and 0 keys, and the token
// number is still withheld from the new account.
TEST_P(AccountSwitchTest, AnAccountSwitchDuringAnyWaitEndsTheRequest)
{
    action.setReply(receiptMap(2));
    atStep(GetParam().step, action, storage, [this] { signedIn = kOtherUid; });
    EXPECT_EQ(bookingFailure(), kSessionChanged);
    EXPECT_EQ(action.sent().size(), GetParam().sends);
    // A key once written stays until an answer is accepted, so the same account can ask again
    // for the same booking.
    EXPECT_EQ(entries().size(), GetParam().keysKept);
}

INSTANTIATE_TEST_SUITE_P(Steps, AccountSwitchTest,
                         testing::Values(SwitchCase {"ReadingTheKey", Step::readKey, 0, 0},
                                         SwitchCase {"ReadingTheOlderKey", Step::readOlderKey, 0,
                                                     0},
                                         SwitchCase {"WritingTheKey", Step::writeKey, 0, 1},
                                         SwitchCase {"Sending", Step::send, 1, 1},
                                         SwitchCase {"RemovingTheKey", Step::removeKey, 1, 0}),
                         test::CaseName());

struct StoreFailureCase
{
    const char *name;
    Step step;
};

class SecureStoreFailureTest : public BookingRemoteTest,
                               public testing::WithParamInterface<StoreFailureCase>
{ };

TEST_P(SecureStoreFailureTest, ASecureStoreFailureIsPassedOnExceptAtTheRemoval)
{
    action.setReply(receiptMap(2));
    // Thrown before the memory store is reached, so a failed write leaves no entry and a failed
    // removal leaves the key in place.
    atStep(GetParam().step, action, storage, [] {
        throw SecureStorageError(SecureStorageError::Kind::Unavailable, u"Keyring locked."_s);
    });
    if (GetParam().step == Step::removeKey) {
        // By the time of the removal the booking has been accepted, so the caller must get its
        // token number. Reporting a failure here would make a successful booking look lost; the
        // price is one key left in the store.
        EXPECT_EQ(book(), 2);
        EXPECT_EQ(entries().size(), 1u);
        return;
    }
    EXPECT_EQ(bookingFailure(), u"Keyring locked."_s);
    // A key that could not be read or kept is never replaced by a new one in a send.
    EXPECT_TRUE(action.sent().isEmpty());
    EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, SecureStoreFailureTest,
                         testing::Values(StoreFailureCase {"ReadingTheKey", Step::readKey},
                                         StoreFailureCase {"ReadingTheOlderKey",
                                                           Step::readOlderKey},
                                         StoreFailureCase {"WritingTheKey", Step::writeKey},
                                         StoreFailureCase {"RemovingTheKey", Step::removeKey}),
                         test::CaseName());

TEST_F(BookingRemoteTest, AnAccountSwitchWhileWaitingForASharedSendFailsBothCallers)
{
    action.setReply(receiptMap(2));
    action.hold();
    const auto first = startTask(remote().book(kBusiness, kDate, bookingFields()));
    const auto second = startTask(remote().book(kBusiness, kDate, bookingFields()));
    // Two callers and one waiting send show that the requests are already sharing it when the
    // account changes.
    ASSERT_TRUE(test::waitUntil([&] { return action.waiting() == 1; }));
    signedIn = kOtherUid;
    action.release();
    ASSERT_TRUE(test::waitUntil([&] { return first->done() && second->done(); }));
    for (const auto &probe : {first, second})
        EXPECT_EQ(thrownMessage<StateError>([&] { probe->result(); }), kSessionChanged);
    EXPECT_EQ(action.sent().size(), 1);
    // The answer arrived for an account that is no longer signed in, so it was not accepted and
    // the key stays for a repeat by the first account.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(BookingRemoteTest, NobodySignedInSendsNothing)
{
    // Covers both forms of nobody: no user id at all, and an empty one.
    for (const std::optional<QString> &uid : {std::optional<QString>(), std::optional(QString())}) {
        signedIn = uid;
        EXPECT_EQ(bookingFailure(), kSessionChanged);
        EXPECT_EQ(thrownMessage<StateError>([&] { runTask(remote().page(kUid, std::nullopt)); }),
                  kSessionChanged);
        EXPECT_EQ(thrownMessage<StateError>([&] { runTask(remote().claim(kUid, u"123456"_s)); }),
                  kSessionChanged);
    }
    // A page, claim or re-check for another account than the signed-in one.
    signedIn = kOtherUid;
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(remote().page(kUid, std::nullopt)); }),
              kSessionChanged);
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(remote().page(QString(), std::nullopt)); }),
              kSessionChanged);
    EXPECT_TRUE(action.sent().isEmpty());
    // The account is checked before the first wait, so a refused request does not even read the
    // secure store.
    EXPECT_TRUE(storage.steps.isEmpty());
}

TEST_F(BookingRemoteTest, ARemoteMadeForOneCallMayGoBeforeTheCallEnds)
{
    action.setReply(receiptMap(8));
    action.hold();
    std::shared_ptr<TaskProbe<qint64>> probe;
    {
        // The remote is destroyed at the end of this block while its request is still held. The
        // running task must therefore own what it needs and not reach back into the remote, as
        // every caller writing remote().book(...) relies on.
        const CustomerBookingRemote shortLived = remote();
        probe = startTask(shortLived.book(kBusiness, kDate, bookingFields()));
    }
    ASSERT_TRUE(test::waitUntil([&] { return action.waiting() == 1; }));
    action.release();
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result(), 8);
}

// ---- page

TEST_F(BookingRemoteTest, APageAsksForThirtyAfterTheCursorAndReadsTheItemsInOrder)
{
    // The items are deliberately not sorted by date or token, so a page that reordered them would
    // fail. The third has a number as its business name, which is read as an empty name and does
    // not spoil the receipt.
    action.setReply({{u"bookings"_s,
                      ValueList {Value(receiptMap(3, kNextDate)), Value(receiptMap(1)),
                                 Value(withEntries(receiptMap(2, kDate, u"owner-2"_s),
                                                   {{u"businessName"_s, 7}}))}},
                     {u"nextCursor"_s, u"c-2"_s}});
    for (const std::optional<QString> &cursor :
         {std::optional<QString>(), std::optional(u"c-1"_s)}) {
        SCOPED_TRACE(cursor.value_or(u"first page"_s).toStdString());
        const CloudBookingPage page = runTask(remote().page(kUid, cursor));
        const FakeSecureAction::Sent &sent = action.sent().last();
        EXPECT_EQ(sent.action, u"myBookings"_s);
        // The cursor entry is present only when a cursor was given; the first page carries no null
        // in its place.
        ValueMap expected {{u"pageSize"_s, 30}};
        if (cursor)
            expected.insert(u"cursor"_s, *cursor);
        EXPECT_EQ(sent.payload, expected);
        EXPECT_EQ(keysOf(sent.payload), keysOf(expected));

        // The answer names no account, so the uid in each receipt is the one the page was asked
        // for.
        EXPECT_EQ(page.receipts,
                  (QList<CustomerBookingReceipt> {
                      {kUid, kBusiness, u"Sharma Clinic"_s, QDate(2026, 5, 30), 3},
                      {kUid, kBusiness, u"Sharma Clinic"_s, QDate(2026, 5, 29), 1},
                      {kUid, u"owner-2"_s, QString(), QDate(2026, 5, 29), 2}}));
        EXPECT_EQ(page.nextCursor, u"c-2"_s);
    }
}

struct PageAnswer
{
    const char *name;
    ValueMap answer;
    /// Empty when the page is read.
    QString failure = {};
};

class PageAnswerTest : public BookingRemoteTest, public testing::WithParamInterface<PageAnswer>
{ };

TEST_P(PageAnswerTest, OnlyAListOfReceiptsAndATextOrNoCursorIsAPage)
{
    action.setReply(GetParam().answer);
    if (GetParam().failure.isEmpty()) {
        const CloudBookingPage page = runTask(remote().page(kUid, u"c-1"_s));
        // A missing cursor and a null cursor both mean that there is no further page.
        EXPECT_EQ(page.nextCursor, std::nullopt);
        return;
    }
    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(remote().page(kUid, u"c-1"_s)); }),
              GetParam().failure);
}

const ValueList kOneBooking {Value(receiptMap(1))};

// One unreadable item fails the whole page instead of being skipped. The messages separate the
// levels: a wrong page shape gives kHistoryResponse, an item that is no object kHistoryItem, an
// unreadable date such as "29/05" kBadReceipt, and token number 0 kBadIdentity.
INSTANTIATE_TEST_SUITE_P(
    Answers, PageAnswerTest,
    testing::Values(
        PageAnswer {"NoNextCursor", {{u"bookings"_s, kOneBooking}}},
        PageAnswer {"NullNextCursor", {{u"bookings"_s, kOneBooking}, {u"nextCursor"_s, Value()}}},
        PageAnswer {"EmptyLastPage", {{u"bookings"_s, ValueList {}}}},
        PageAnswer {"NumberNextCursor",
                    {{u"bookings"_s, kOneBooking}, {u"nextCursor"_s, 5}},
                    kHistoryResponse},
        PageAnswer {"NoBookings", {{u"nextCursor"_s, u"c-2"_s}}, kHistoryResponse},
        PageAnswer {"BookingsAsAnObject", {{u"bookings"_s, receiptMap(1)}}, kHistoryResponse},
        PageAnswer {"AnItemThatIsNoObject",
                    {{u"bookings"_s, ValueList {Value(receiptMap(1)), Value(u"x"_s)}}},
                    kHistoryItem},
        PageAnswer {
            "OneBadReceiptFailsThePage",
            {{u"bookings"_s,
              ValueList {Value(receiptMap(1)),
                         Value(withEntries(receiptMap(2), {{u"queueDate"_s, u"29/05"_s}}))}}},
            kBadReceipt},
        PageAnswer {"AReceiptOfAnInvalidIdentity",
                    {{u"bookings"_s, ValueList {Value(receiptMap(0))}}},
                    kBadIdentity}),
    test::CaseName());

// ---- claim and verifyOwned

TEST_F(BookingRemoteTest, AClaimSendsTheDecodedCodeAndReadsTheReceiptItGets)
{
    // The long form of a code is the prefix followed by a JSON object in URL-safe Base64 without
    // padding. The object also holds an entry named "extra" beside the three that identify the
    // claim.
    const QString longCode
        = u"RQ57."_s
        + QString::fromLatin1(
              QByteArray(R"({"queueId":"owner-1_2026-05-29","tokenId":"14","claimSecret":)"
                         R"("abcdefghijklmnopqrstuvwx","extra":1})")
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The outer token number 99 is there to be ignored; the nested receipt with 14 is the one to
    // read.
    action.setReply({{u"receipt"_s, receiptMap(14)}, {u"tokenNumber"_s, 99}});
    for (const QString &code : {u" 123456 "_s, longCode}) {
        SCOPED_TRACE(code.toStdString());
        const CustomerBookingReceipt claimed = runTask(remote().claim(kUid, code));
        EXPECT_EQ(
            claimed,
            CustomerBookingReceipt(kUid, kBusiness, u"Sharma Clinic"_s, QDate(2026, 5, 29), 14));
        EXPECT_EQ(action.sent().last().action, u"claimBooking"_s);
        // The expected payload comes from decodeBookingClaim itself, so this checks that the
        // decoded code is what gets sent, not how the decoding works.
        EXPECT_EQ(action.sent().last().payload, decodeBookingClaim(code));
    }

    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(remote().claim(kUid, u"12345"_s)); }),
              kBadClaimCode);
    // The count is still 2 from the loop: a code of five digits is refused before anything is
    // sent.
    EXPECT_EQ(action.sent().size(), 2);
}

TEST_F(BookingRemoteTest, ARecheckAsksForTheHeldBookingAndTakesTheBackEndsName)
{
    const CustomerBookingReceipt held(kUid, kBusiness, u"Old name"_s, QDate(2026, 5, 29), 14);
    action.setReply(receiptMap(14));

    const CustomerBookingReceipt fresh = runTask(remote().verifyOwned(kUid, held));

    EXPECT_EQ(fresh.businessName(), u"Sharma Clinic"_s);
    // The receipt's key does not depend on the business name, so a renamed business still counts
    // as the same booking.
    EXPECT_EQ(fresh.key(), held.key());
    ASSERT_EQ(action.sent().size(), 1);
    EXPECT_EQ(action.sent()[0].action, u"claimBooking"_s);
    // The queue id is rebuilt from the receipt's business and date, and the token goes out as the
    // text "14" although receipts carry it as a number. No claim secret is sent.
    const ValueMap expected {{u"queueId"_s, u"owner-1_2026-05-29"_s}, {u"tokenId"_s, u"14"_s}};
    EXPECT_EQ(action.sent()[0].payload, expected);
    EXPECT_EQ(keysOf(action.sent()[0].payload), keysOf(expected));
}

TEST_F(BookingRemoteTest, ARecheckRefusesForeignReceiptsAndAnswersForAnotherBooking)
{
    // Three receipts that must be refused without a send: one of another account, one with token
    // number 0 and one dated 2019.
    for (const CustomerBookingReceipt &notHeld :
         {CustomerBookingReceipt(kOtherUid, kBusiness, {}, QDate(2026, 5, 29), 14),
          CustomerBookingReceipt(kUid, kBusiness, {}, QDate(2026, 5, 29), 0),
          CustomerBookingReceipt(kUid, kBusiness, {}, QDate(2019, 5, 29), 14)}) {
        SCOPED_TRACE(notHeld.key().toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(remote().verifyOwned(kUid, notHeld)); }),
                  kNotThisAccount);
    }
    EXPECT_TRUE(action.sent().isEmpty());

    const CustomerBookingReceipt held(kUid, kBusiness, {}, QDate(2026, 5, 29), 14);
    // Each answer is a valid receipt that differs from the held one in a single part: token 15
    // instead of 14, the next day, or another business. Any one of them is enough to refuse it.
    for (const ValueMap &answer :
         {receiptMap(15), receiptMap(14, kNextDate), receiptMap(14, kDate, u"owner-2"_s)}) {
        action.setReply(answer);
        EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(remote().verifyOwned(kUid, held)); }),
                  kVerifyMismatch);
    }
}

TEST_F(BookingRemoteTest, AnErrorOfTheBackEndIsPassedOnUnchanged)
{
    action.failWith(std::make_exception_ptr(SecureApiException(
        u"Verify the booking's mobile number."_s, u"phone-verification-required"_s)));
    const CustomerBookingReceipt held(kUid, kBusiness, {}, QDate(2026, 5, 29), 14);
    for (const auto &run :
         std::vector<std::function<void()>> {[&] { runTask(remote().claim(kUid, u"123456"_s)); },
                                             [&] { runTask(remote().verifyOwned(kUid, held)); },
                                             [&] { runTask(remote().page(kUid, std::nullopt)); }}) {
        // The exception itself is fetched rather than its message, because the code is what must
        // survive the way through the remote.
        const std::optional<SecureApiException> error = test::thrownBy<SecureApiException>(run);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), u"phone-verification-required"_s);
    }
}

TEST_F(BookingRemoteTest, AnAccountSwitchDuringAPageClaimOrRecheckEndsIt)
{
    // One reply serves all three calls: the page reads "bookings", while the claim and the
    // re-check read "receipt". The answer is good in each case, so only the account can be the
    // reason for the failure.
    action.setReply({{u"bookings"_s, ValueList {}}, {u"receipt"_s, receiptMap(14)}});
    action.onCall([this] { signedIn = kOtherUid; });
    const CustomerBookingReceipt held(kUid, kBusiness, {}, QDate(2026, 5, 29), 14);
    for (const auto &run :
         std::vector<std::function<void()>> {[&] { runTask(remote().claim(kUid, u"123456"_s)); },
                                             [&] { runTask(remote().verifyOwned(kUid, held)); },
                                             [&] { runTask(remote().page(kUid, std::nullopt)); }}) {
        // The previous round left the other account signed in. Without this reset the later calls
        // would be refused before sending, with the same message, and the final count would be 1
        // instead of 3.
        signedIn = kUid;
        EXPECT_EQ(thrownMessage<StateError>(run), kSessionChanged);
    }
    EXPECT_EQ(action.sent().size(), 3);
}

} // namespace
} // namespace parvelo::customer_booking_remote_test
