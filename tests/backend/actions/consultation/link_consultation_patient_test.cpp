// "linkConsultationPatient" over loopback HTTP against the real document store: only a paid,
// finalised online booking without a patient takes the chosen record, once.

#include "backend/actions/back_end_actions.h"
#include "models/booking/patient_schema.h"
#include "models/queue/token_schema.h"

#include "support/fixtures/consultation_documents.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <functional>

namespace parvelo::link_consultation_patient_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::with;
using test::without;

// The ids of the two owners differ in the last digit alone, so a comparison that looked at less
// than the whole id would mix them up.
const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kOtherOwner = u"Owner0000000000000000000002"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
const QString kPhone = u"+919812345678"_s;
const QString kPatient = u"P-ravi-0001"_s;
// A queue id is the owner's id, an underscore and the date. The cases below replace the owner or
// the date in it to get ids that must be refused.
const QString kQueueId = kOwner + u"_2026-03-12"_s;

enum class Caller { Owner, Staff, OtherOwner };

// The cases share one running host and store. SetUp() seeds the people once, and arrange() resets
// the documents that differ from case to case.
class LinkConsultationPatient : public test::StoreHostFixture
{
protected:
    void SetUp() override
    {
        startHost(backEndActions());
        // The staff member is tied to the clinic twice, by the profile and by an assignment filed
        // under the mobile number. What that person may do comes from the separate grant that
        // arrange() writes.
        seed({{u"users/"_s + kOwner, with(test::clinicOwnerProfile(), {{u"uid"_s, kOwner}})},
              {u"users/"_s + kOtherOwner, with(test::activeOwner(), {{u"uid"_s, kOtherOwner}})},
              {u"users/"_s + kStaff, with(test::activeStaff(kOwner), {{u"uid"_s, kStaff}})},
              {test::staffAssignmentPath(kPhone), {{u"businessId"_s, kOwner}}}});
    }

    /// The world of one case: the staff grant, the booking and the patient record.
    void arrange(bool staffControlsQueue, const Value &booking, const Value &record)
    {
        // The grant is written again for each case, since one that withholds queue control would
        // otherwise carry over into the next.
        seed({{test::staffGrantPath(kOwner, kPhone),
               test::staffGrant(kOwner, kPhone, true, staffControlsQueue)}});
        for (const auto &[path, data] :
             {std::pair {tokenPath(), booking}, std::pair {patientPath(), record}}) {
            // A null value stands for a document that must not exist. It has to be deleted
            // explicitly, because the case before may have left one at the same path.
            if (data.isNull())
                store->commitWrites({{DocumentWrite::Kind::Delete, path, {}, {}, false}});
            else
                seed({{path, data.map()}});
        }
    }

    // The number 4 has to agree with the tokenId "4" in the request and with the number the
    // booking is built with.
    static QString tokenPath() { return TokenSchema::path(kQueueId, 4); }
    static QString patientPath() { return PatientSchema::path(kOwner, kPatient); }

    std::optional<Timestamp> updateTime(const QString &path) const
    {
        const auto found = store->getDocuments({path});
        // A missing document gives nullopt, so two readings of a document that stays absent
        // compare as equal.
        return found.at(0) ? std::optional(found.at(0)->updateTime) : std::nullopt;
    }

    QByteArray bearer(Caller caller) const
    {
        switch (caller) {
        case Caller::Owner:
            return token(kOwner);
        case Caller::OtherOwner:
            return token(kOtherOwner);
        // The staff token alone carries the mobile number, under which both the assignment and the
        // grant are filed.
        case Caller::Staff:
            return token(kStaff, kPhone);
        }
        return {};
    }
};

// Runs the table against one store: the documents are arranged, the request is built from the
// payload and the case's changes, and the token and the patient record are read before and after
// the call.
TEST_F(LinkConsultationPatient, LinksOnlyAPaidFinalisedBookingToAMatchingRecord)
{
    const Value booking = test::paidOnlineBooking(kOwner, 4, u"2026-03-12"_s);
    const Value record = Value(test::patientRecord(kOwner, kPatient));
    // The token expected after a link. It differs from the booking in the patient's id, name, age
    // and gender, and as the whole token is compared, a change to another field fails the test.
    const Value linked = with(booking,
                              {{u"patientId"_s, kPatient},
                               {u"customerName"_s, "Ravi Kumar"},
                               {u"age"_s, "34"},
                               {u"gender"_s, "Male"}});
    const ValueMap payload {{u"businessId"_s, kOwner},
                            {u"queueId"_s, kQueueId},
                            {u"tokenId"_s, "4"},
                            {u"patientId"_s, kPatient}};
    const QString invalid = u"The patient or visit identifier is invalid."_s;
    // One message covers an unpaid booking, a fee not finalised, a counter token and a cancelled
    // booking, so these cases can be told apart by their names but not by the reply.
    const QString notLinkable = u"This visit cannot be linked to a patient here."_s;
    // Used for a record that does not exist and for one that cannot be read, such as one whose age
    // is the number 34 instead of the text "34".
    const QString gone
        = u"This patient record no longer exists. Search and select the patient again."_s;
    // The same words answer a token that is absent, one that belongs to another clinic, and one
    // whose stored number is 5 although it lies under 4.
    const QString unavailable = u"This token is unavailable. Reopen the queue."_s;

    struct Case
    {
        const char *name;
        Value booking;
        Value record;
        /// Entries that replace the request's; a null value drops the entry.
        ValueMap changes;
        // An empty code marks a case that must succeed.
        QString code;
        // Left empty in the permission cases, where the loop then checks the code alone.
        QString message;
        Caller caller = Caller::Owner;
        bool staffControlsQueue = true;
    };
    // The identifier cases are close to valid ones. The queue of 30 February has the right shape
    // but no such day exists, "04" names the same number as "4" in another spelling, and 4 is a
    // number where a text is required.
    const std::vector<Case> cases = {
        {"paid, finalised booking", booking, record, {}, {}, {}},
        {"staff with queue control", booking, record, {}, {}, {}, Caller::Staff},
        {"a repeat", linked, record, {}, {}, {}},
        {"another patient linked",
         with(booking, {{u"patientId"_s, "P-other"}}),
         record,
         {},
         u"failed-precondition"_s,
         u"This visit is already linked to another patient."_s},
        {"unpaid booking",
         with(booking, {{u"paymentStatus"_s, "unpaid"}}),
         record,
         {},
         u"failed-precondition"_s,
         notLinkable},
        {"fee not finalised",
         with(booking, {{u"consultationFeeFinalized"_s, false}}),
         record,
         {},
         u"failed-precondition"_s,
         notLinkable},
        {"counter token",
         with(booking, {{u"bookedByCustomer"_s, false}}),
         record,
         {},
         u"failed-precondition"_s,
         notLinkable},
        {"cancelled booking",
         with(booking, {{u"status"_s, "cancelled"}}),
         record,
         {},
         u"failed-precondition"_s,
         notLinkable},
        {"another mobile on the record",
         booking,
         with(record, {{u"phone"_s, "9800000000"}}),
         {},
         u"failed-precondition"_s,
         u"The selected patient does not match this visit."_s},
        {"no record", booking, Value(), {}, u"not-found"_s, gone},
        {"unreadable record", booking, with(record, {{u"age"_s, 34}}), {}, u"not-found"_s, gone},
        {"no token", Value(), record, {}, u"not-found"_s, unavailable},
        {"token of another clinic",
         with(booking, {{u"businessId"_s, kOtherOwner}}),
         record,
         {},
         u"not-found"_s,
         unavailable},
        {"token under another number",
         with(booking, {{u"tokenNumber"_s, 5}}),
         record,
         {},
         u"not-found"_s,
         unavailable},
        {"staff without queue control",
         booking,
         record,
         {},
         u"permission-denied"_s,
         {},
         Caller::Staff,
         false},
        {"another clinic's owner",
         booking,
         record,
         {},
         u"permission-denied"_s,
         {},
         Caller::OtherOwner},
        {"queue of another clinic",
         booking,
         record,
         {{u"queueId"_s, QString(kOtherOwner + u"_2026-03-12"_s)}},
         u"invalid-argument"_s,
         invalid},
        {"queue of 30 February",
         booking,
         record,
         {{u"queueId"_s, QString(kOwner + u"_2026-02-30"_s)}},
         u"invalid-argument"_s,
         invalid},
        {"token id 04", booking, record, {{u"tokenId"_s, "04"}}, u"invalid-argument"_s, invalid},
        {"token id as a number",
         booking,
         record,
         {{u"tokenId"_s, 4}},
         u"invalid-argument"_s,
         invalid},
        {"patient id with a path",
         booking,
         record,
         {{u"patientId"_s, "P/../x"}},
         u"invalid-argument"_s,
         invalid},
        {"blank patient id",
         booking,
         record,
         {{u"patientId"_s, "  "}},
         u"invalid-argument"_s,
         invalid},
        {"no patient id",
         booking,
         record,
         {{u"patientId"_s, Value()}},
         u"invalid-argument"_s,
         invalid},
    };
    for (const Case &c : cases) {
        // Adds the case's name to a failure message, which would otherwise show the same line for
        // the whole table. An ASSERT inside the loop ends the test, so later cases do not run
        // after it.
        SCOPED_TRACE(c.name);
        arrange(c.staffControlsQueue, c.booking, c.record);
        // A fresh copy for each case, so that one case's changes do not reach the next.
        ValueMap request = payload;
        for (const auto &[key, value] : c.changes) {
            // A null removes the key, which is how the case without a patient id differs from the
            // one that sends blanks.
            if (value.isNull())
                request.remove(key);
            else
                request.insert(key, value);
        }
        // Read after arrange(), so the seeding does not count as a change made by the call.
        const Value before = document(tokenPath());
        const std::optional<Timestamp> beforeTime = updateTime(tokenPath());
        const std::optional<Timestamp> recordTime = updateTime(patientPath());

        const Reply reply = call(u"linkConsultationPatient"_s, request, bearer(c.caller));

        // Checked for successes and refusals alike: linking reads the patient record but must not
        // write it.
        EXPECT_EQ(updateTime(patientPath()), recordTime);
        if (c.code.isEmpty()) {
            ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
            EXPECT_EQ(reply.data(), fields({{u"patientId"_s, kPatient}}));
            EXPECT_EQ(document(tokenPath()), linked);
            // This holds for the repeat, whose token starts out linked to the same patient. It
            // must succeed with the same reply and leave the token's update time as it was.
            if (before == linked) {
                EXPECT_EQ(updateTime(tokenPath()), beforeTime) << "rewritten";
            }
            continue;
        }
        EXPECT_EQ(reply.errorCode(), Value(c.code));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(reply.errorMessage(), Value(c.message));
        }
        // A refusal must leave the token as it was, and a token that was absent must not have been
        // created.
        EXPECT_EQ(document(tokenPath()), before);
        EXPECT_EQ(updateTime(tokenPath()), beforeTime);
    }
}

} // namespace
} // namespace parvelo::link_consultation_patient_test
