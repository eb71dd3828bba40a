/*
 * Runs follow-up completion inside real store transactions and checks when a completed visit moves
 * the patient's follow-up anchor, when it leaves the record alone and when it is refused. Each
 * test starts from a patient whose last charge was on 3 March and completes a token of the 12
 * March queue unless it names another day. The first three tests call prepare and write directly
 * through one helper, which returns the fields written, empty when there are none. The last two go
 * through the queue transition service, to show that the anchor and the queue change stand or fall
 * together.
 */
#include "services/queue/follow_up_completion.h"
#include "services/queue/queue_transition_service.h"
#include "support/fixtures/queue_store_fixture.h"
#include "support/thrown_message.h"

namespace parvelo::follow_up_completion_test {
namespace {

using namespace test;

// The business and patient ids in this path must agree with those in chargedToken() and
// patientRecord(). If they differ, the charged cases end in the mismatch refusal instead of the
// result they are there to check.
const QString kPatientPath = u"patients_history/owner-1/patients/p-1"_s;
// 00:00 India time of 3 and 12 March 2026.
const Timestamp kThirdMarch = Timestamp::fromMicros(1'772'476'200'000'000);
const Timestamp kTwelfthMarch = Timestamp::fromMicros(1'773'253'800'000'000);

// Builds a saved bill with amounts in paise, the total being the sum of the two charges. The base
// fee is separate from the fee charged, so a free follow-up can have a base of 20000 and a
// consultation charge of 0.
Value bill(const char *kind, qint64 base, qint64 consultation, qint64 diagnostic,
           bool followUp = false)
{
    ValueMap out {{u"version"_s, 1},
                  {u"currency"_s, "INR"},
                  {u"kind"_s, kind},
                  {u"baseConsultationPaise"_s, base},
                  {u"consultationPaise"_s, consultation},
                  {u"diagnosticPaise"_s, diagnostic},
                  {u"totalPaise"_s, consultation + diagnostic},
                  {u"isFollowUp"_s, followUp},
                  {u"followUpDays"_s, std::string_view(kind) == "visitor" ? 0 : 7},
                  {u"tests"_s, ValueList {}}};
    // Only a follow-up bill carries the date of the visit it follows, here 3 March, the same day
    // as the anchor in patientRecord().
    if (followUp)
        out.insert(u"followUpAnchorDate"_s, "2026-03-03");
    // A diagnostic charge replaces the empty test list with a single test priced in rupees, so
    // 25000 paise becomes a price of 250 and still agrees with the total.
    if (diagnostic > 0)
        out.insert(u"tests"_s,
                   ValueList {ValueMap {{u"testName"_s, "CBC"}, {u"price"_s, diagnostic / 100}}});
    return Value(out);
}

// A served counter token of a charged consultation.
Value chargedToken(qint64 number = 5)
{
    return fields({{u"tokenNumber"_s, number},
                   {u"status"_s, "waiting"},
                   {u"patientId"_s, "p-1"},
                   {u"customerPhone"_s, "9876543210"},
                   {u"category"_s, "Clinic"},
                   {u"billing"_s, bill("consultation", 20000, 20000, 0)}});
}

// The anchor is a parameter so that a case can store one of the wrong type, as "anchor stored as
// text" does.
Value patientRecord(const Value &lastCharged = Value(kThirdMarch))
{
    return fields({{u"businessId"_s, "owner-1"},
                   {u"patientId"_s, "p-1"},
                   {u"phone"_s, "9876543210"},
                   {u"name"_s, "Asha Devi"},
                   {u"lastChargedVisitAt"_s, lastCharged}});
}

// The coroutine takes its arguments by value, so the queue id and token live in its own frame
// while it is suspended. The store is only pointed to and must outlive the transaction.
QCoro::Task<ValueMap> prepareAndWrite(Transaction transaction, Firestore *firestore, Timestamp now,
                                      QString queueId, Value token)
{
    auto preparing
        = FollowUpCompletion::prepare(*firestore, transaction, now, u"owner-1"_s, queueId, token);
    // Everything prepare has to read is read before write runs, since a Firestore transaction
    // takes its reads before its writes.
    const FollowUpCompletion completion = co_await preparing;
    completion.write(transaction);
    co_return completion.fields();
}

class FollowUpCompletionTest : public QueueStoreTest
{
protected:
    void SetUp() override
    {
        QueueStoreTest::SetUp();
        put(kPatientPath, patientRecord());
    }

    // Completes the token in a transaction of its own and returns the fields written to the
    // patient. An empty map means that the visit moved no anchor.
    ValueMap complete(const Value &token, const QString &queueId = QString::fromUtf16(kQueueId))
    {
        Firestore *firestore = store.get();
        // The time is read once outside the transaction, so a repeated attempt works with the same
        // moment as the first.
        const Timestamp now = clock.now();
        // Copying the captures matters because the work is asynchronous. The lambda is a plain
        // function that passes them on by value, so the coroutine doesn't depend on the lambda
        // staying alive.
        return runTask(firestore->runTransaction<ValueMap>([=](Transaction transaction) {
            return prepareAndWrite(transaction, firestore, now, queueId, token);
        }));
    }
};

TEST_F(FollowUpCompletionTest, AChargedConsultationMovesTheAnchorForward)
{
    const ValueMap written = complete(chargedToken());
    // The anchor is midnight in India of the queue's day, not the moment of completion.
    const Value expected = fields({{u"lastChargedVisitAt"_s, kTwelfthMarch},
                                   {u"lastChargedQueueId"_s, queueId()},
                                   {u"lastChargedTokenNumber"_s, 5}});
    EXPECT_EQ(Value(written), expected);
    // The expected record is the old one with only the three anchor fields laid over it, so the
    // comparison also proves that the name, phone and ids survive the write.
    ValueMap record = patientRecord().map();
    for (const auto &[key, value] : expected.map())
        record.insert(key, value);
    EXPECT_EQ(read(kPatientPath), Value(record));

    // Another token of the same day, and a visit of an earlier day, leave it
    // where it is.
    const auto moved = updateTime(kPatientPath);
    // The anchor is now 12 March. Token 6 has the same day and token 2 comes from 10 March, so
    // neither is later and both return an empty map.
    EXPECT_TRUE(complete(chargedToken(6)).isEmpty());
    EXPECT_TRUE(complete(chargedToken(2), u"owner-1_2026-03-10"_s).isEmpty());
    EXPECT_EQ(updateTime(kPatientPath), moved);
}

TEST_F(FollowUpCompletionTest, VisitsThatOpenNoWindowLeaveThePatientAlone)
{
    const auto before = updateTime(kPatientPath);
    // The zero fee case must stay second, because the check after the loop picks it by index.
    const struct
    {
        const char *name;
        Value token;
    } cases[] = {
        {"follow-up visit",
         with(chargedToken(),
              {{u"billing"_s, bill("consultation", 20000, 0, 0, true)}, {u"isFollowUp"_s, true}})},
        {"zero fee", with(chargedToken(), {{u"billing"_s, bill("consultation", 0, 0, 0)}})},
        {"diagnostic bill",
         with(chargedToken(), {{u"billing"_s, bill("diagnostic", 0, 0, 25000)}})},
        {"visitor bill", with(chargedToken(), {{u"billing"_s, bill("visitor", 0, 0, 0)}})},
        {"no bill", with(chargedToken(), {{u"billing"_s, Value()}})},
        {"no patient", with(chargedToken(), {{u"patientId"_s, Value()}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(complete(c.token).isEmpty());
    }
    // Nothing is checked beyond the bill: a zero fee of a future date does not
    // matter.
    EXPECT_TRUE(complete(cases[1].token, u"owner-1_2026-03-13"_s).isEmpty());
    EXPECT_EQ(updateTime(kPatientPath), before);
}

TEST_F(FollowUpCompletionTest, Refusals)
{
    const QString mismatch = u"The consultation patient does not match this clinic."_s;
    const QString identity = u"The consultation patient identity needs review."_s;
    const QString future = u"A future or invalid visit cannot start a follow-up."_s;
    // Each case spoils one thing in an otherwise valid completion, so the message shows which
    // check refused it. The two malformed dates differ: 30 February has the right form but doesn't
    // exist, while 2026-3-12 lacks the padded month.
    const struct
    {
        const char *name;
        Value token;
        QString queueId;
        Value record; // null: no record
        QString message;
    } cases[] = {
        {"fee not settled",
         with(chargedToken(),
              {{u"bookedByCustomer"_s, true}, {u"consultationFeeFinalized"_s, false}}),
         u"owner-1_2026-03-12"_s, patientRecord(),
         u"पहले भुगतान / बकाया में मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"_s},
        {"unreadable bill", with(chargedToken(), {{u"billing"_s, "200"}}), u"owner-1_2026-03-12"_s,
         patientRecord(), u"The saved bill is unavailable or has an unsupported format."_s},
        {"patient id not text", with(chargedToken(), {{u"patientId"_s, 7}}),
         u"owner-1_2026-03-12"_s, patientRecord(), identity},
        {"queue of another business", chargedToken(), u"owner-2_2026-03-12"_s, patientRecord(),
         identity},
        {"queue of tomorrow", chargedToken(), u"owner-1_2026-03-13"_s, patientRecord(), future},
        {"impossible date", chargedToken(), u"owner-1_2026-02-30"_s, patientRecord(), future},
        {"date not a day key", chargedToken(), u"owner-1_2026-3-12"_s, patientRecord(), future},
        {"no patient record", chargedToken(), u"owner-1_2026-03-12"_s, Value(), mismatch},
        {"another phone", chargedToken(), u"owner-1_2026-03-12"_s,
         with(patientRecord(), {{u"phone"_s, "9000000000"}}), mismatch},
        {"another clinic", chargedToken(), u"owner-1_2026-03-12"_s,
         with(patientRecord(), {{u"businessId"_s, "owner-2"}}), mismatch},
        {"another patient", chargedToken(), u"owner-1_2026-03-12"_s,
         with(patientRecord(), {{u"patientId"_s, "p-2"}}), mismatch},
        {"anchor stored as text", chargedToken(), u"owner-1_2026-03-12"_s,
         patientRecord(Value(u"2026-03-03")), u"The patient follow-up date needs correction."_s},
        {"bad patient id", with(chargedToken(), {{u"patientId"_s, ".."}}), u"owner-1_2026-03-12"_s,
         patientRecord(), u"Patient identity is invalid."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the record first keeps one case's patient from reaching the next, and leaves
        // none at all for the case whose record is null.
        runTask(otherCounter->doc(kPatientPath).remove());
        if (!c.record.isNull())
            put(kPatientPath, c.record);
        EXPECT_EQ(thrownMessage<UserFacingError>([&] { complete(c.token, c.queueId); }), c.message);
        // A refusal must leave the record as it was put. For the case without a record this also
        // shows that none was created.
        EXPECT_EQ(read(kPatientPath), c.record);
    }
}

TEST_F(FollowUpCompletionTest, NextWritesTheAnchorWithTheCompletion)
{
    // The queue is serving token 5. The 5 and 3 passed to apply repeat the first two numbers
    // stored here, as the caller's view of the queue. No other token exists, so this "next"
    // completes token 5 with nobody to follow.
    put(queuePath(), queue(5, 3, 5));
    put(tokenPath(5), chargedToken());
    QueueTransitionService service(*store, clock);
    EXPECT_TRUE(runTask(service.apply(QueueAction::next, u"Owner"_s, 5, 3, queueId())).ok);
    EXPECT_EQ(read(kPatientPath)[u"lastChargedVisitAt"], Value(kTwelfthMarch));
    EXPECT_EQ(read(tokenPath(5))[u"status"], Value(u"completed"));
}

TEST_F(FollowUpCompletionTest, ARefusedAnchorStopsTheWholeAction)
{
    // No token is being served here. The last argument of apply names token 5, which is completed
    // straight from its skipped state.
    put(queuePath(), queue(0, 3, 5));
    put(tokenPath(5), with(chargedToken(), {{u"status"_s, "skipped"}}));
    put(kPatientPath, with(patientRecord(), {{u"phone"_s, "9000000000"}}));
    QueueTransitionService service(*store, clock);
    try {
        runTask(service.apply(QueueAction::complete, u"Owner"_s, 0, 3, queueId(), 5));
        // Reached only if apply returns normally, so a missing refusal can't pass unnoticed.
        ADD_FAILURE() << "the completion went through";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"The consultation patient does not match this clinic."_s);
    }
    // The token and the queue are both unchanged, so the refused anchor kept the rest of the
    // transaction from being stored too.
    EXPECT_EQ(read(tokenPath(5))[u"status"], Value(u"skipped"));
    EXPECT_EQ(read(queuePath()), queue(0, 3, 5));
}

} // namespace
} // namespace parvelo::follow_up_completion_test
