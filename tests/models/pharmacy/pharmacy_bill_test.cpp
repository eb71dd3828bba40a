/*
 * Tests that a pharmacy bill comes out the same whether constructed from Contents or read from its
 * stored document, and that a faulty one is refused with an exact text. kStored and contents()
 * describe one bill, once as stored data and once as constructor arguments, so a change to one
 * needs the same change in the other. The tests alter a copy of either and compare the figures or
 * the thrown FormatError message. Rows with two faults at once fix the order in which the checks
 * run.
 */
#include "models/pharmacy/pharmacy_bill.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_test {
namespace {

using test::feedDocument;
using test::feedEncounterId;
using test::fields;
using test::kNothingThrown;
using test::thrownMessage;
using test::with;
using test::without;

const QString kClinic = u"clinic-1"_s;
const QString kDate = u"2025-03-04"_s;
// Constants at namespace scope are initialised top to bottom within a file, so this must stay
// below kClinic and kDate, and kStored below all three.
const QString kEncounter = feedEncounterId(kClinic, kDate, 7);
// At UTC+5:30 this is 23:59:59 on 4 March, the last second of the day named by kDate.
constexpr Timestamp kIssued = Timestamp::fromMSecs(1741112999000); // 18:29:59 UTC
const QString kAboveSubtotal = u"डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।"_s;

// Holds four medicines, so kStored needs four line tokens and contents() four packing lines; they
// are matched by position.
const Value kPrescription
    = with(feedDocument(kClinic, kDate, 7, test::kStoreMorning),
           {{u"medicines"_s,
             ValueList {Value(u"Paracetamol 500mg"_s), Value(u"Cetirizine 10mg"_s),
                        Value(u"Pantoprazole 40mg ➔ खाने से पहले"_s), Value(u"ORS"_s)}}});

/// The four kinds of line: packed at ₹125, not packed, packed unpriced, not packed at ₹7.
const Value kStored = fields({{u"schemaVersion"_s, qint64(1)},
                              {u"pharmacyUid"_s, test::kStoreUid},
                              {u"businessId"_s, kClinic},
                              {u"encounterId"_s, kEncounter},
                              {u"prescription"_s, kPrescription},
                              {u"lineState"_s, u"12500,-,?,~700"_s},
                              {u"subtotalPaise"_s, qint64(12500)},
                              {u"discountPaise"_s, qint64(500)},
                              {u"totalPaise"_s, qint64(12000)},
                              {u"unpricedCount"_s, qint64(1)},
                              {u"medical"_s,
                               fields({{u"operatorName"_s, u"Ravi"_s},
                                       {u"medicalName"_s, u"Asha Medical"_s},
                                       {u"address"_s, u"Main Road"_s},
                                       {u"phoneE164"_s, test::kStorePhone}})},
                              {u"createdAt"_s, kIssued},
                              {u"correctsBillId"_s, u""_s},
                              {u"correctionReason"_s, u""_s}});

// Changes single entries inside the nested medical map. The inner map is rebuilt from the stored
// one first, so the entries not named in the changes keep their good values.
Value withMedical(std::initializer_list<ValueMap::Entry> changes)
{
    return with(kStored, {{u"medical"_s, with(kStored[u"medical"], changes)}});
}

// Takes any Value, even one that is no map. The bill's own encounterId stays kEncounter, so a test
// that moves the visit has to replace both fields together.
Value withPrescription(const Value &prescription)
{
    return with(kStored, {{u"prescription"_s, prescription}});
}

// Drops all four figures together, which is a form fromData accepts. Dropping just one of them is
// refused as a mismatch, because the remaining ones are still checked against the lines.
Value withoutTotals(const Value &data)
{
    return without(
        without(without(without(data, u"subtotalPaise"), u"discountPaise"), u"totalPaise"),
        u"unpricedCount");
}

PharmacyPrescription prescription()
{
    return PharmacyPrescription::fromData(kEncounter, kPrescription, kClinic, kDate);
}

PharmacyBill::Contents contents()
{
    // Designated initialisers must follow the order in which Contents declares its members, so a
    // new field has to go in at its declared place.
    return PharmacyBill::Contents {
        .billId = u"bill-1"_s,
        .pharmacyUid = test::kStoreUid,
        .businessId = kClinic,
        .encounterId = kEncounter,
        .prescription = prescription(),
        .lines = {PharmacyPackingLine(true, 12500), PharmacyPackingLine::notPacked,
                  PharmacyPackingLine::packedWithoutPrice, PharmacyPackingLine(false, 700)},
        .medicalName = u"Asha Medical"_s,
        .address = u"Main Road"_s,
        .phoneE164 = test::kStorePhone,
        .date = kIssued.toDateTime(),
        .createdAt = kIssued,
        .correctsBillId = QString(),
        .correctionReason = QString(),
        .discountPaise = 500,
    };
}

TEST(PharmacyBillTest, ReadsTheStoredBillAndItsFigures)
{
    const PharmacyBill bill = PharmacyBill::fromData(u"bill-1"_s, kStored);
    // Equality alone would also hold if both routes made the same mistake, so the getters below
    // are compared with literal values too.
    EXPECT_EQ(bill, PharmacyBill(contents()));
    EXPECT_EQ(bill.billId(), u"bill-1"_s);
    EXPECT_EQ(bill.billNumber(), u"MB-bill-1"_s);
    EXPECT_EQ(bill.pharmacyUid(), test::kStoreUid);
    EXPECT_EQ(bill.prescription(), prescription());
    EXPECT_EQ(bill.medicalName(), u"Asha Medical"_s);
    EXPECT_EQ(bill.address(), u"Main Road"_s);
    EXPECT_EQ(bill.phoneE164(), test::kStorePhone);
    EXPECT_EQ(bill.createdAt(), kIssued);
    EXPECT_EQ(bill.date(), QDateTime(QDate(2025, 3, 4), QTime(18, 29, 59), Qt::UTC));
    EXPECT_EQ(bill.discountPaise(), 500);
    // The subtotal of 12500 less the discount of 500. The ₹7 of the fourth line is left out
    // because that line is not packed.
    EXPECT_EQ(bill.totalPaise(), 12000);
    // Counts just the packed line without a price, the "?" token. The "-" line has no price
    // either, but it is not packed.
    EXPECT_EQ(bill.unpricedCount(), 1);
    EXPECT_EQ(bill.packedCount(), 2);
    EXPECT_EQ(bill.items(),
              (QList<PharmacyBillItem> {{u"Paracetamol 500mg"_s, 12500},
                                        {u"Pantoprazole 40mg ➔ खाने से पहले"_s, std::nullopt}}));
    EXPECT_EQ(_pharmacySubtotal(bill.lines()), 12500);

    const PharmacyBillPage page {{bill}, true};
    EXPECT_EQ(page.bills, QList<PharmacyBill> {bill});
    EXPECT_TRUE(page.hasMore);
}

TEST(PharmacyBillTest, ReadsACorrectionWithItsReason)
{
    // A correction is a full bill with its own id, and the bill number follows that id, not the id
    // of the bill it corrects.
    const PharmacyBill bill = PharmacyBill::fromData(
        u"bill-2"_s,
        with(kStored,
             {{u"correctsBillId"_s, u"bill-1"_s}, {u"correctionReason"_s, u"एक दवा वापस"_s}}));
    EXPECT_EQ(bill.correctsBillId(), u"bill-1"_s);
    EXPECT_EQ(bill.correctionReason(), u"एक दवा वापस"_s);
    EXPECT_EQ(bill.billNumber(), u"MB-bill-2"_s);
}

TEST(PharmacyBillTest, DiscountMayTakeTheWholeSubtotalAndNoMore)
{
    // The limit is inclusive: 12500 - 12500 leaves a total of 0, while 12501 is one paisa too
    // much.
    PharmacyBill::Contents whole = contents();
    whole.discountPaise = 12500;
    EXPECT_EQ(PharmacyBill(whole).totalPaise(), 0);
    PharmacyBill::Contents more = contents();
    more.discountPaise = 12501;
    // The braces matter: written as PharmacyBill(more); the statement would declare a new variable
    // named more and not build a bill from the captured one.
    EXPECT_EQ(thrownMessage<FormatError>([&] { PharmacyBill {more}; }), kAboveSubtotal);

    const Value stored
        = with(kStored, {{u"discountPaise"_s, qint64(12500)}, {u"totalPaise"_s, qint64(0)}});
    EXPECT_EQ(PharmacyBill::fromData(u"bill-1"_s, stored).totalPaise(), 0);
    // The stored total is still 0 here, which does not match 12500 - 12501 = -1 either. The
    // expected text shows that the discount limit is checked before the stored totals are
    // compared.
    EXPECT_EQ(thrownMessage<FormatError>([&] {
                  PharmacyBill::fromData(u"bill-1"_s,
                                         with(stored, {{u"discountPaise"_s, qint64(12501)}}));
              }),
              kAboveSubtotal);
}

TEST(PharmacyBillTest, ConstructionRefusesABillThatIsNotOfItsPrescription)
{
    const QString invalid = u"Invalid medicine bill."_s;
    struct Case
    {
        const char *name;
        std::function<void(PharmacyBill::Contents &)> change;
        QString refusal;
    };
    const std::vector<Case> cases {
        {"as made", [](PharmacyBill::Contents &) {}, kNothingThrown},
        {"other clinic", [](PharmacyBill::Contents &c) { c.businessId = u"clinic-2"_s; }, invalid},
        {"other visit", [](PharmacyBill::Contents &c) { c.encounterId = u"other"_s; }, invalid},
        {"a line short", [](PharmacyBill::Contents &c) { c.lines.removeLast(); }, invalid},
        {"a line more",
         [](PharmacyBill::Contents &c) { c.lines.append(PharmacyPackingLine::notPacked); },
         invalid},
        {"nothing packed",
         [](PharmacyBill::Contents &c) {
             // Four lines keep the count right, and the discount goes to 0 because 500 against a
             // subtotal of 0 would be a second fault. What remains is a bill with prices but no
             // packed line.
             c.lines = PharmacyPackingLines(4, PharmacyPackingLine(false, 100));
             c.discountPaise = 0;
         },
         invalid},
        {"lines before the discount",
         [](PharmacyBill::Contents &c) {
             // Two faults at once: a price one above the highest of 999,999,999 and a negative
             // discount. The price text must win, so the lines are checked first.
             c.lines[0] = PharmacyPackingLine(true, 1'000'000'000);
             c.discountPaise = -1;
         },
         u"Invalid medicine price."_s},
        {"negative discount", [](PharmacyBill::Contents &c) { c.discountPaise = -1; },
         u"डिस्काउंट राशि अमान्य है।"_s},
        {"discount above the packed prices",
         [](PharmacyBill::Contents &c) { c.discountPaise = 12501; }, kAboveSubtotal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from fresh contents, so one row's change cannot leak into the next.
        PharmacyBill::Contents changed = contents();
        c.change(changed);
        EXPECT_EQ(thrownMessage<FormatError>([&] { PharmacyBill {changed}; }), c.refusal);
    }
}

TEST(PharmacyBillTest, FromDataRefusesABillItDidNotWrite)
{
    // Refusal for the outline of the document: the schema version as an integer 1, prescription
    // and medical as maps, createdAt as a timestamp. It comes before the refusals of single
    // fields, as the row lacking both createdAt and businessId shows.
    const QString shape = u"Invalid saved bill."_s;
    // Refusal for a field that is missing or of the wrong type. The prescription is read before
    // pharmacyUid, so a bad revision is reported even when the owner is missing too.
    const QString field = u"Invalid saved bill field."_s;
    // Stored totals may be absent, but those present must agree with the lines, as integers.
    // Without subtotal and discount the discount counts as 0, so a total of 12500 with an unpriced
    // count of 1 passes and 12000 fails. A count without a total is refused.
    const QString totals = u"Saved bill totals do not match its lines."_s;
    struct Case
    {
        const char *name;
        Value data;
        QString refusal;
    };
    const std::vector<Case> cases {
        {"as stored", kStored, kNothingThrown},
        {"version 2", with(kStored, {{u"schemaVersion"_s, qint64(2)}}), shape},
        {"version as double", with(kStored, {{u"schemaVersion"_s, 1.0}}), shape},
        {"prescription a text", withPrescription(Value(u"p"_s)), shape},
        {"no medical", without(kStored, u"medical"), shape},
        {"createdAt a text", with(kStored, {{u"createdAt"_s, u"2025-03-04T18:29:59Z"_s}}), shape},
        {"shape before fields", without(without(kStored, u"createdAt"), u"businessId"), shape},
        {"no business", without(kStored, u"businessId"), field},
        {"encounter a number", with(kStored, {{u"encounterId"_s, qint64(7)}}), field},
        {"prescription without date", withPrescription(without(kPrescription, u"date")), field},
        {"prescription of another clinic",
         withPrescription(with(kPrescription, {{u"businessId"_s, u"clinic-2"_s}})),
         u"Invalid shared prescription."_s},
        {"prescription with a bad text",
         withPrescription(with(kPrescription, {{u"patientName"_s, qint64(1)}})),
         u"Invalid prescription text."_s},
        {"prescription before the owner",
         without(withPrescription(with(kPrescription, {{u"revision"_s, qint64(0)}})),
                 u"pharmacyUid"),
         u"Invalid shared prescription."_s},
        {"no owner", without(kStored, u"pharmacyUid"), field},
        {"line state a number", with(kStored, {{u"lineState"_s, qint64(12500)}}), field},
        {"a line short", with(kStored, {{u"lineState"_s, u"12500,-,?"_s}}),
         u"Medicine count changed."_s},
        {"a bad line", with(kStored, {{u"lineState"_s, u"12500,-,?,~"_s}}),
         u"Invalid saved packing state."_s},
        {"no medical name", withMedical({{u"medicalName"_s, Value()}}), field},
        {"operator name a number", withMedical({{u"operatorName"_s, qint64(1)}}), field},
        {"no address", withMedical({{u"address"_s, Value()}}), field},
        {"phone a number", withMedical({{u"phoneE164"_s, qint64(9812345678)}}), field},
        {"no corrected id", without(kStored, u"correctsBillId"), field},
        {"reason null", with(kStored, {{u"correctionReason"_s, Value()}}), field},
        {"discount a text", with(kStored, {{u"discountPaise"_s, u"500"_s}}),
         u"Invalid saved discount."_s},
        {"nothing packed", withoutTotals(with(kStored, {{u"lineState"_s, u"-,-,~5,-"_s}})),
         u"Invalid medicine bill."_s},
        {"without any total", withoutTotals(kStored), kNothingThrown},
        {"subtotal without discount", without(kStored, u"discountPaise"), totals},
        {"discount without subtotal", without(kStored, u"subtotalPaise"), totals},
        {"subtotal off by one", with(kStored, {{u"subtotalPaise"_s, qint64(12501)}}), totals},
        {"subtotal as double", with(kStored, {{u"subtotalPaise"_s, 12500.0}}), totals},
        {"total off by one", with(kStored, {{u"totalPaise"_s, qint64(12001)}}), totals},
        {"no total", without(kStored, u"totalPaise"), totals},
        {"unpriced count off", with(kStored, {{u"unpricedCount"_s, qint64(0)}}), totals},
        {"no unpriced count", without(kStored, u"unpricedCount"), totals},
        {"only the total, wrong",
         with(withoutTotals(kStored),
              {{u"totalPaise"_s, qint64(12000)}, {u"unpricedCount"_s, qint64(1)}}),
         totals},
        {"only the total and count, right",
         with(withoutTotals(kStored),
              {{u"totalPaise"_s, qint64(12500)}, {u"unpricedCount"_s, qint64(1)}}),
         kNothingThrown},
        {"only the count", with(withoutTotals(kStored), {{u"unpricedCount"_s, qint64(1)}}), totals},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { PharmacyBill::fromData(u"bill-1"_s, c.data); }),
                  c.refusal);
    }
}

TEST(PharmacyBillTest, ABillWithoutTotalsIsReadWithoutDiscount)
{
    const PharmacyBill bill = PharmacyBill::fromData(u"bill-1"_s, withoutTotals(kStored));
    EXPECT_EQ(bill.discountPaise(), 0);
    EXPECT_EQ(bill.totalPaise(), 12500);
}

TEST(PharmacyBillTest, StoredPrescriptionIsReadOnItsOwnDate)
{
    // A bill opened from another day's history still reads the visit's own day.
    const QString otherDay = u"2025-02-28"_s;
    // The encounter id and the prescription must name the same day and token, so both are
    // replaced. fromData receives no date, which means the day has to come out of the document
    // itself.
    const QString encounter = feedEncounterId(kClinic, otherDay, 3);
    // Reuses the four medicines so that the four tokens of the stored line state still fit.
    const Value feed = with(feedDocument(kClinic, otherDay, 3, test::kStoreMorning),
                            {{u"medicines"_s, kPrescription[u"medicines"]}});
    const PharmacyBill bill = PharmacyBill::fromData(
        u"bill-9"_s, with(kStored, {{u"encounterId"_s, encounter}, {u"prescription"_s, feed}}));
    EXPECT_EQ(bill.prescription().date(), otherDay);
    EXPECT_EQ(bill.prescription().tokenNumber(), 3);
}

} // namespace
} // namespace parvelo::pharmacy_bill_test
