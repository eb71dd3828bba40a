/*
 * Checks the two ways a stored history record is taken in. verifyPatientHistoryRecord returns the
 * record unchanged or throws one fixed message, whatever the reason, while
 * PatientHistoryRecord::fromMap reads field by field and turns damage into missing or empty
 * values. The cases start from goodRecord and kGoodId, which agree with each other, and break one
 * thing at a time.
 */
#include "models/consultation/patient_history_record.h"

#include "platform/errors.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::patient_history_record_test {
namespace {

using test::thrownMessage;

const QString kBusiness = u"owner1"_s;
const QString kPatient = u"p1"_s;

// The fields depend on each other: queueId is businessId, an underscore and date. A case that
// changes the date must change queueId and the document id as well, unless the mismatch is what it
// tests.
ValueMap goodRecord()
{
    return {
        {u"businessId"_s, kBusiness},
        {u"patientId"_s, kPatient},
        {u"queueId"_s, u"owner1_2026-02-28"_s},
        {u"tokenNumber"_s, 7},
        {u"revision"_s, 2},
        {u"date"_s, u"2026-02-28"_s},
        {u"patientName"_s, u"Asha"_s},
        {u"medicines"_s, u""_s},
        {u"timestamp"_s, Timestamp::fromMSecs(1'772'000'000'000)},
    };
}

// The queue id followed by the token number, without padding: "owner1_2026-02-28" and 7.
const QString kGoodId = u"owner1_2026-02-28_7"_s;

TEST(PatientHistoryRecordTest, AcceptsARecordOfThisBusinessAndPatient)
{
    const Value record(goodRecord());
    EXPECT_EQ(verifyPatientHistoryRecord(kBusiness, kPatient, kGoodId, record), record);
    // 2028 is a leap year, so 29 February exists; date, queueId and document id all move together.
    ValueMap leap = goodRecord();
    leap.insert(u"date"_s, u"2028-02-29"_s);
    leap.insert(u"queueId"_s, u"owner1_2028-02-29"_s);
    EXPECT_NO_THROW(
        verifyPatientHistoryRecord(kBusiness, kPatient, u"owner1_2028-02-29_7"_s, Value(leap)));
}

TEST(PatientHistoryRecordTest, RefusesEveryRecordThatCannotProveWhereItBelongs)
{
    const struct
    {
        const char *name;
        // Works on a fresh record for each case. Some cases change the type alone: a token number
        // of "7" or 7.0 is refused although it reads as 7.
        std::function<void(ValueMap &)> change;
        // Follows the changed record where the id would otherwise be a second reason to refuse.
        // With token number 0 the id ends in "_0", so only the number itself is at fault.
        QString documentId;
    } cases[] = {
        {"another business", [](ValueMap &r) { r.insert(u"businessId"_s, u"owner2"_s); }, kGoodId},
        {"another patient", [](ValueMap &r) { r.insert(u"patientId"_s, u"p2"_s); }, kGoodId},
        {"queue of another business",
         [](ValueMap &r) { r.insert(u"queueId"_s, u"owner2_2026-02-28"_s); }, kGoodId},
        {"queue of another day",
         [](ValueMap &r) { r.insert(u"queueId"_s, u"owner1_2026-02-27"_s); }, kGoodId},
        {"30th of February",
         [](ValueMap &r) {
             // Date, queue and document id agree on 2026-02-30, so only a calendar check can
             // refuse this record.
             r.insert(u"date"_s, u"2026-02-30"_s);
             r.insert(u"queueId"_s, u"owner1_2026-02-30"_s);
         },
         u"owner1_2026-02-30_7"_s},
        {"unpadded date",
         [](ValueMap &r) {
             // Again all three agree, which leaves the missing zero in the month as the only
             // fault.
             r.insert(u"date"_s, u"2026-2-28"_s);
             r.insert(u"queueId"_s, u"owner1_2026-2-28"_s);
         },
         u"owner1_2026-2-28_7"_s},
        {"date with a time", [](ValueMap &r) { r.insert(u"date"_s, u"2026-02-28T00:00"_s); },
         kGoodId},
        {"id of another token", [](ValueMap &) {}, u"owner1_2026-02-28_8"_s},
        {"id with a zero-padded token", [](ValueMap &) {}, u"owner1_2026-02-28_07"_s},
        {"token number as text", [](ValueMap &r) { r.insert(u"tokenNumber"_s, u"7"_s); }, kGoodId},
        {"token number as a double", [](ValueMap &r) { r.insert(u"tokenNumber"_s, 7.0); }, kGoodId},
        {"token number 0", [](ValueMap &r) { r.insert(u"tokenNumber"_s, 0); },
         u"owner1_2026-02-28_0"_s},
        {"revision 0", [](ValueMap &r) { r.insert(u"revision"_s, 0); }, kGoodId},
        {"revision missing", [](ValueMap &r) { r.remove(u"revision"); }, kGoodId},
        {"name missing", [](ValueMap &r) { r.remove(u"patientName"); }, kGoodId},
        {"medicines as a list",
         [](ValueMap &r) { r.insert(u"medicines"_s, ValueList {Value(u"Dolo"_s)}); }, kGoodId},
        {"timestamp as text",
         [](ValueMap &r) { r.insert(u"timestamp"_s, u"2026-02-28T10:00:00Z"_s); }, kGoodId},
        {"timestamp missing", [](ValueMap &r) { r.remove(u"timestamp"); }, kGoodId},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap record = goodRecord();
        c.change(record);
        EXPECT_EQ(thrownMessage<StateError>([&] {
                      verifyPatientHistoryRecord(kBusiness, kPatient, c.documentId, Value(record));
                  }),
                  kPatientHistoryUnverifiedMessage.toString());
    }
    // A value that is not a map at all gets the same message as a record with a wrong field.
    EXPECT_EQ(thrownMessage<StateError>([&] {
                  verifyPatientHistoryRecord(kBusiness, kPatient, kGoodId, Value(u"text"_s));
              }),
              kPatientHistoryUnverifiedMessage.toString());
}

TEST(PatientHistoryRecordTest, ReadsFieldsAndTakesAnythingDamagedAsNone)
{
    const PatientHistoryRecord good = PatientHistoryRecord::fromMap(Value(goodRecord()));
    EXPECT_EQ(good.queueId, u"owner1_2026-02-28"_s);
    EXPECT_EQ(good.tokenNumber, 7);
    EXPECT_EQ(good.date, u"2026-02-28"_s);
    EXPECT_EQ(good.patientName, u"Asha"_s);
    EXPECT_EQ(good.medicines, u""_s);

    // Each field is damaged in its own way: wrong type, missing key, null or a list in place of
    // text.
    ValueMap damaged = goodRecord();
    damaged.insert(u"queueId"_s, 5);
    damaged.insert(u"tokenNumber"_s, u"7"_s);
    damaged.remove(u"date");
    damaged.insert(u"patientName"_s, Value());
    damaged.insert(u"medicines"_s, ValueList {u"Paracetamol"_s});
    const PatientHistoryRecord read = PatientHistoryRecord::fromMap(Value(damaged));
    // The queue id, token number and date become nullopt, so a caller can tell that they are
    // unknown; the patient name and medicines fall back to empty text.
    EXPECT_EQ(read.queueId, std::nullopt);
    EXPECT_EQ(read.tokenNumber, std::nullopt);
    EXPECT_EQ(read.date, std::nullopt);
    EXPECT_EQ(read.patientName, u""_s);
    EXPECT_EQ(read.medicines, u""_s);
    // A value that is not a map reads like a record without fields and does not throw.
    EXPECT_EQ(PatientHistoryRecord::fromMap(Value(u"text"_s)).queueId, std::nullopt);
}

} // namespace
} // namespace parvelo::patient_history_record_test
