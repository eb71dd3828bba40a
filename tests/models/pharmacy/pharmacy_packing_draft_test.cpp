/*
 * Checks the saved state of a packing job: the lines a pharmacy has packed, their prices in paise
 * and the discount. A draft is made either directly through its constructor, which checks the
 * lines and then the discount, or by fromData, which first checks the shape of the stored map.
 * Rules broken in the constructor therefore also surface when a stored draft is read. Both table
 * tests compare the thrown message with an expected text, where a special text stands for no
 * exception.
 */
#include "models/pharmacy/pharmacy_packing_draft.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_packing_draft_test {
namespace {

using test::fields;
using test::kNothingThrown;
using test::thrownMessage;
using test::with;
using test::without;

// Expected for an amount outside its own range, below 0 or above 99,999,999,900 paise, whatever
// the lines add up to.
const QString kAmountInvalid = u"डिस्काउंट राशि अमान्य है।"_s;
// Expected for an amount that is in range but larger than the sum of the packed prices.
const QString kAboveSubtotal = u"डिस्काउंट पैक की गई दवाइयों की कुल कीमत से अधिक नहीं हो सकता।"_s;

// The lineState text holds one entry per medicine: 12500 is packed at that price, - is not packed,
// ? is packed without a price, and ~700 is not packed but keeps its price. Just the first entry
// adds to the subtotal, so 12500 is the largest discount this draft can carry.
const Value kStored = fields({{u"schemaVersion"_s, qint64(1)},
                              {u"businessId"_s, u"clinic-1"_s},
                              {u"encounterId"_s, u"clinic-1_2025-03-04_7"_s},
                              {u"prescriptionRevision"_s, qint64(2)},
                              {u"workRevision"_s, qint64(5)},
                              {u"lineState"_s, u"12500,-,?,~700"_s},
                              {u"discountPaise"_s, qint64(500)},
                              {u"latestBillId"_s, u"bill-1"_s},
                              {u"updatedAt"_s, Timestamp::fromMSecs(1741062600000)}});

// Holds everything but lines and discount at plain values, so that a refusal in the table below
// comes from one of those two.
PharmacyPackingDraft draftWith(PharmacyPackingLines lines, qint64 discountPaise)
{
    return PharmacyPackingDraft(u"clinic-1"_s, u"e"_s, QString(), 1, 1, discountPaise,
                                std::move(lines));
}

TEST(PharmacyPackingDraftTest, ReadsEveryStoredField)
{
    const PharmacyPackingDraft draft = PharmacyPackingDraft::fromData(kStored);
    EXPECT_EQ(draft.businessId(), u"clinic-1"_s);
    EXPECT_EQ(draft.encounterId(), u"clinic-1_2025-03-04_7"_s);
    EXPECT_EQ(draft.latestBillId(), u"bill-1"_s);
    EXPECT_EQ(draft.prescriptionRevision(), 2);
    EXPECT_EQ(draft.workRevision(), 5);
    EXPECT_EQ(draft.discountPaise(), 500);
    EXPECT_EQ(draft.lines(),
              (PharmacyPackingLines {
                  PharmacyPackingLine(true, 12500), PharmacyPackingLine::notPacked,
                  PharmacyPackingLine::packedWithoutPrice, PharmacyPackingLine(false, 700)}));
    // Building the same draft through the constructor shows that both ways of making one compare
    // equal. The lines can be reused because they were checked just above.
    EXPECT_EQ(draft,
              PharmacyPackingDraft(u"clinic-1"_s, u"clinic-1_2025-03-04_7"_s, u"bill-1"_s, 2, 5,
                                   500, draft.lines()));
}

TEST(PharmacyPackingDraftTest, ConstructionChecksLinesThenDiscount)
{
    struct Case
    {
        const char *name;
        PharmacyPackingLines lines;
        qint64 discountPaise;
        QString refusal;
    };
    const PharmacyPackingLine priced(true, 12500);
    // The order of checks shows where a case breaks two rules: 101 lines with a discount of -1 are
    // refused for the lines, and a price of -1 wins over the same discount. At the limit, 100
    // lines of 999,999,999 sum to 99,999,999,900, which is accepted as a discount. One paisa more
    // gets the invalid-amount text and not the subtotal text, so the range is checked before the
    // subtotal.
    const std::vector<Case> cases {
        {"discount equal to the subtotal",
         {priced, PharmacyPackingLine(false, 700)},
         12500,
         kNothingThrown},
        {"no discount, nothing packed", {PharmacyPackingLine::notPacked}, 0, kNothingThrown},
        {"no lines", {}, 0, kNothingThrown},
        {"lines before discount", PharmacyPackingLines(101, priced), -1, u"Too many medicines."_s},
        {"price before discount",
         {PharmacyPackingLine(true, -1)},
         -1,
         u"Invalid medicine price."_s},
        {"negative discount", {priced}, -1, kAmountInvalid},
        {"discount past its maximum",
         PharmacyPackingLines(100, PharmacyPackingLine(true, 999'999'999)), 99'999'999'901,
         kAmountInvalid},
        {"discount at its maximum",
         PharmacyPackingLines(100, PharmacyPackingLine(true, 999'999'999)), 99'999'999'900,
         kNothingThrown},
        {"one paisa above the subtotal", {priced}, 12501, kAboveSubtotal},
        {"an unpacked price counts nowhere", {PharmacyPackingLine(false, 700)}, 1, kAboveSubtotal},
        {"an unpriced line counts 0", {PharmacyPackingLine::packedWithoutPrice}, 1, kAboveSubtotal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lines were already built when the table was filled, even the one priced -1, so the
        // refusal seen here comes from the draft's constructor.
        EXPECT_EQ(thrownMessage<FormatError>([&] { draftWith(c.lines, c.discountPaise); }),
                  c.refusal);
    }
}

TEST(PharmacyPackingDraftTest, FromDataRefusesADraftItDidNotWrite)
{
    // One text covers a wrong shape: a bad version, a missing or mistyped field, a revision below
    // 1, or data that is not a map. The line state and the discount have texts of their own.
    const QString invalid = u"Invalid packing draft."_s;
    struct Case
    {
        const char *name;
        Value data;
        QString refusal;
    };
    // A field may be absent just for updatedAt and discountPaise; latestBillId has to be there,
    // though it may be empty. Whole numbers stored as doubles, such as 5.0, are refused. The last
    // two cases pass the shape checks and are stopped by the discount rules: 12501 is one more
    // than the packed 12500.
    const std::vector<Case> cases {
        {"as stored", kStored, kNothingThrown},
        {"without updatedAt", without(kStored, u"updatedAt"), kNothingThrown},
        {"without discount", without(kStored, u"discountPaise"), kNothingThrown},
        {"empty latest bill, no lines",
         with(kStored,
              {{u"latestBillId"_s, u""_s},
               {u"lineState"_s, u""_s},
               {u"discountPaise"_s, qint64(0)}}),
         kNothingThrown},
        {"version 2", with(kStored, {{u"schemaVersion"_s, qint64(2)}}), invalid},
        {"version as double", with(kStored, {{u"schemaVersion"_s, 1.0}}), invalid},
        {"no version", without(kStored, u"schemaVersion"), invalid},
        {"business a number", with(kStored, {{u"businessId"_s, qint64(1)}}), invalid},
        {"no encounter", without(kStored, u"encounterId"), invalid},
        {"prescription revision 0", with(kStored, {{u"prescriptionRevision"_s, qint64(0)}}),
         invalid},
        {"prescription revision a text", with(kStored, {{u"prescriptionRevision"_s, u"2"_s}}),
         invalid},
        {"work revision 0", with(kStored, {{u"workRevision"_s, qint64(0)}}), invalid},
        {"work revision as double", with(kStored, {{u"workRevision"_s, 5.0}}), invalid},
        {"line state a list", with(kStored, {{u"lineState"_s, ValueList {}}}), invalid},
        {"no latest bill", without(kStored, u"latestBillId"), invalid},
        {"latest bill null", with(kStored, {{u"latestBillId"_s, Value()}}), invalid},
        {"not a map", Value(u"draft"_s), invalid},
        {"bad line state", with(kStored, {{u"lineState"_s, u"012"_s}}),
         u"Invalid saved packing state."_s},
        {"discount a text", with(kStored, {{u"discountPaise"_s, u"500"_s}}),
         u"Invalid saved discount."_s},
        {"discount above the packed prices", with(kStored, {{u"discountPaise"_s, qint64(12501)}}),
         kAboveSubtotal},
        {"negative discount", with(kStored, {{u"discountPaise"_s, qint64(-1)}}), kAmountInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { PharmacyPackingDraft::fromData(c.data); }),
                  c.refusal);
    }
    // The table shows merely that a missing discount is accepted; this pins the value it is read
    // as.
    EXPECT_EQ(PharmacyPackingDraft::fromData(without(kStored, u"discountPaise")).discountPaise(),
              0);
}

} // namespace
} // namespace parvelo::pharmacy_packing_draft_test
