/*
 * Tests the pathology bill in two directions: PathologyBill::fromMap must accept or refuse a
 * stored document with the right StateError text, and pathologyAmount must turn typed rupees into
 * paise or throw an ArgumentError. Broken bills come from changes applied to a valid fixture, with
 * helpers that keep the amounts consistent where a row is after a limit and not a wrong sum.
 * Further tests check that the getters hand out copies and that the bill path has its expected
 * form.
 */
#include "models/diagnostics/pathology_bill.h"

#include "platform/errors.h"
#include "support/diagnostic_documents.h"
#include "support/thrown_message.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_test {
namespace {

using test::diagnosticReferralDocument;
using test::diagnosticTest;
using test::kNothingThrown;
using test::pathologyBillDocument;
using test::thrownMessage;
using test::withDiagnosticField;
using test::withDiagnosticTests;

// From here to kReferral the texts belong to fromMap; the last two belong to pathologyAmount.
constexpr const char *kInvalid = "The saved pathology bill is invalid.";
constexpr const char *kMismatch = "The bill does not match its test order.";
constexpr const char *kLabDetails = "The laboratory details are invalid.";
constexpr const char *kLabIdentity = "The laboratory identity is invalid.";
constexpr const char *kPrice = "The saved test price is invalid.";
constexpr const char *kTotal = "The saved bill total does not match its test prices.";
// The referral's own message, which passes through unchanged when the order snapshot in the bill
// is refused.
constexpr const char *kReferral = "The saved test referral is invalid.";
constexpr const char *kFormat = "Enter a valid amount with up to two decimal places.";
constexpr const char *kTooLarge = "The amount is too large.";

using Change = std::function<Value(const Value &)>;

// The returned function keeps its own copies of path and value, so it can run long after this
// call. "lab.phoneE164" reaches phoneE164 inside the lab map.
Change set(const QString &dottedPath, Value value)
{
    return [=](const Value &document) {
        return withDiagnosticField(document, dottedPath.split(u'.'), value);
    };
}

// The empty optional removes the field altogether, so rows can test an absent field apart from one
// of the wrong type.
Change drop(const QString &dottedPath)
{
    return [=](const Value &document) {
        return withDiagnosticField(document, dottedPath.split(u'.'), std::nullopt);
    };
}

/// Item `index` replaced by `item`.
Change item(std::size_t index, Value item)
{
    // Only the item changes; subtotal and total stay as they were. A row that needs a different
    // but valid price must use prices() instead, or the totals would no longer add up.
    return [=](const Value &document) {
        ValueList items = document[u"items"].list();
        items.at(index) = item;
        return withDiagnosticField(document, {u"items"_s}, Value(items));
    };
}

// The price is a Value and not a qint64 so that a row can store a wrong type, such as 0.0.
Value priced(const QString &testName, Value price)
{
    return ValueMap {{u"testName"_s, testName}, {u"pricePaise"_s, std::move(price)}};
}

/// The three prices and the discount, with the subtotal and total that match them.
Change prices(qint64 cbc, qint64 lipid, qint64 thyroid, qint64 discount)
{
    // Keeps the sums right so that only the price or the discount itself can be refused. With
    // prices(25000, 0, 50000, 75000) the subtotal is 75000 and the total 0, which is accepted. A
    // discount of 75001 gives a total of -1, still correct arithmetic, so the refusal comes from
    // the discount exceeding the subtotal.
    return [=](const Value &document) {
        // Each step works on the result of the one before; starting again from document would lose
        // the earlier changes.
        Value changed = item(0, priced(u"CBC"_s, cbc))(document);
        changed = item(1, priced(u"Lipid Profile"_s, lipid))(changed);
        changed = item(2, priced(u"Thyroid Profile"_s, thyroid))(changed);
        changed = set(u"subtotalPaise"_s, cbc + lipid + thyroid)(changed);
        changed = set(u"discountPaise"_s, discount)(changed);
        return set(u"totalPaise"_s, cbc + lipid + thyroid - discount)(changed);
    };
}

/// A bill of an order of eleven tests (none done at the clinic): ten at the highest price and
/// the last at `lastPrice`, no discount.
Value elevenTestBill(qint64 lastPrice)
{
    // Eleven tests are needed because ten at the highest price come to exactly the highest
    // subtotal, and the eleventh decides whether the bill goes over.
    ValueList tests;
    for (int i = 1; i <= 11; ++i)
        tests.push_back(diagnosticTest(u"Test %1"_s.arg(i), false));
    const Value order = withDiagnosticTests(diagnosticReferralDocument(), tests);
    // The bill is made from the new order, so its snapshot holds the same eleven tests that the
    // items below must match.
    Value bill = pathologyBillDocument(u"lab1"_s, order);
    ValueList items;
    qint64 sum = 0;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        // Ten times 100,000,000 is 1,000,000,000 paise, the limit. A last price of 0 stays on it,
        // and a last price of 1 makes 1,000,000,001, which is refused although each price is
        // allowed.
        const qint64 price = i + 1 < tests.size() ? PathologyBillSchema::maxPricePaise : lastPrice;
        // Names are taken from the order in its own sequence, because items are matched to tests
        // by position and exact name.
        items.push_back(priced(tests[i][u"testName"].text(), price));
        sum += price;
    }
    bill = withDiagnosticField(bill, {u"items"_s}, Value(items));
    bill = withDiagnosticField(bill, {u"subtotalPaise"_s}, Value(sum));
    bill = withDiagnosticField(bill, {u"discountPaise"_s}, Value(0));
    return withDiagnosticField(bill, {u"totalPaise"_s}, Value(sum));
}

struct BillCase
{
    const char *name;
    // A function and not a finished Value, so that a row can change the fixture or, like not_a_map
    // and the eleven-test bills, supply a document of its own.
    std::function<Value()> document;
    /// None: the bill is accepted.
    const char *expected;
};

// Wraps a change in a function that builds the fixture when the row runs. The change is captured
// by copy because the row outlives this call.
BillCase changed(const char *name, Change change, const char *expected)
{
    return {name, [change] { return change(pathologyBillDocument()); }, expected};
}

// Each check in turn, and the edges either side of every limit; later checks are never
// reached once one fails, so each row breaks exactly one thing.
TEST(PathologyBillTest, FromMapRefusesEachBrokenFieldWithItsText)
{
    // The fixture prices CBC at 25000, Lipid Profile at 0 and Thyroid Profile at 50000, with a
    // discount of 5000 and a total of 70000. Phone numbers need a plus sign, a first digit other
    // than 0 and 8 to 15 ASCII digits, country code included, so the same number in Devanagari
    // digits is refused. Absent or wrongly typed lab fields give kLabDetails, while blank or
    // malformed ones give kLabIdentity.
    const std::vector<BillCase> rows {
        changed(
            "valid_with_a_free_test", [](const Value &d) { return d; }, nullptr),
        {"not_a_map", [] { return Value(u"bill"_s); }, kInvalid},
        changed("schema_version_2", set(u"schemaVersion"_s, 2), kInvalid),
        changed("schema_version_as_double", set(u"schemaVersion"_s, 1.0), kInvalid),
        changed("order_snapshot_missing", drop(u"orderSnapshot"_s), kInvalid),
        changed("items_not_a_list", set(u"items"_s, ValueMap {}), kInvalid),
        changed("lab_not_a_map", set(u"lab"_s, u"Sunrise"_s), kInvalid),
        changed("created_at_missing", drop(u"createdAt"_s), kInvalid),
        changed("created_at_as_text", set(u"createdAt"_s, u"2025-03-04"_s), kInvalid),
        changed("pathology_uid_empty", set(u"pathologyUid"_s, u""_s), kInvalid),
        changed("pathology_uid_missing", drop(u"pathologyUid"_s), kInvalid),
        changed("snapshot_refused_by_the_order", drop(u"orderSnapshot.queueId"_s), kReferral),
        changed("another_clinic", set(u"businessId"_s, u"b2"_s), kMismatch),
        changed("another_order", set(u"orderId"_s, u"b1_2025-03-04_8_1"_s), kMismatch),
        changed("bill_id_not_the_order", set(u"billId"_s, u"b1_2025-03-04_8_1"_s), kMismatch),
        changed("created_by_another_operator", set(u"createdBy"_s, u"lab2"_s), kMismatch),
        changed(
            "one_item_fewer",
            [](const Value &d) {
                // With one item gone the prices no longer add up either, yet kMismatch is
                // expected: the number of items is compared with the order before the sums.
                ValueList items = d[u"items"].list();
                items.pop_back();
                return withDiagnosticField(d, {u"items"_s}, Value(items));
            },
            kMismatch),
        changed("lab_without_address", drop(u"lab.address"_s), kLabDetails),
        changed("lab_operator_name_a_number", set(u"lab.operatorName"_s, 7), kLabDetails),
        changed("lab_phone_missing", drop(u"lab.phoneE164"_s), kLabDetails),
        changed("lab_name_blank", set(u"lab.labName"_s, u"   "_s), kLabIdentity),
        changed("phone_first_digit_0", set(u"lab.phoneE164"_s, u"+0919812345678"_s), kLabIdentity),
        changed("phone_without_plus", set(u"lab.phoneE164"_s, u"919812345678"_s), kLabIdentity),
        changed("phone_7_digits", set(u"lab.phoneE164"_s, u"+9123456"_s), kLabIdentity),
        changed("phone_8_digits", set(u"lab.phoneE164"_s, u"+91234567"_s), nullptr),
        changed("phone_15_digits", set(u"lab.phoneE164"_s, u"+912345678901234"_s), nullptr),
        changed("phone_16_digits", set(u"lab.phoneE164"_s, u"+9123456789012345"_s), kLabIdentity),
        changed("phone_devanagari_digits", set(u"lab.phoneE164"_s, u"+९१९८१२३४५६७८"_s),
                kLabIdentity),
        changed("item_not_a_map", item(1, u"Lipid Profile"_s), kPrice),
        changed("item_renamed", item(1, priced(u"Lipid profile"_s, 0)), kPrice),
        changed(
            "items_swapped",
            [](const Value &d) {
                ValueList items = d[u"items"].list();
                // The count and the sum stay the same after the swap, so only the comparison by
                // position can refuse the bill.
                std::swap(items[0], items[2]);
                return withDiagnosticField(d, {u"items"_s}, Value(items));
            },
            kPrice),
        changed("price_as_double", item(1, priced(u"Lipid Profile"_s, 0.0)), kPrice),
        changed("price_missing", item(1, ValueMap {{u"testName"_s, u"Lipid Profile"_s}}), kPrice),
        changed("price_below_0", prices(25000, -1, 50000, 0), kPrice),
        changed("price_above_limit", prices(25000, 100'000'001, 50000, 0), kPrice),
        changed("price_at_limit", prices(25000, 100'000'000, 50000, 0), nullptr),
        changed("all_free", prices(0, 0, 0, 0), nullptr),
        changed("discount_equal_to_subtotal", prices(25000, 0, 50000, 75000), nullptr),
        changed("discount_above_subtotal", prices(25000, 0, 50000, 75001), kTotal),
        changed("discount_below_0", prices(25000, 0, 50000, -1), kTotal),
        changed("discount_as_double", set(u"discountPaise"_s, 5000.0), kTotal),
        changed("discount_missing", drop(u"discountPaise"_s), kTotal),
        changed("subtotal_off_by_one", set(u"subtotalPaise"_s, 75001), kTotal),
        changed("total_not_subtotal_minus_discount", set(u"totalPaise"_s, 75000), kTotal),
        changed("total_missing", drop(u"totalPaise"_s), kTotal),
        {"sum_at_limit", [] { return elevenTestBill(0); }, nullptr},
        {"sum_one_paisa_above_limit", [] { return elevenTestBill(1); }, kTotal},
        changed("other_fields_ignored", set(u"note"_s, u"kept"_s), nullptr),
    };
    for (const BillCase &row : rows) {
        SCOPED_TRACE(row.name);
        // Built before the lambda, so an exception while preparing the document is not mistaken
        // for the bill's refusal.
        const Value document = row.document();
        EXPECT_EQ(thrownMessage<StateError>([&] { (void)PathologyBill::fromMap(document); }),
                  row.expected ? QString::fromUtf8(row.expected) : kNothingThrown);
    }
}

TEST(PathologyBillTest, GettersReadTheStoredBillAndHandOutCopies)
{
    const Value document = pathologyBillDocument();
    const PathologyBill bill = PathologyBill::fromMap(document);

    EXPECT_EQ(bill.billId(), u"b1_2025-03-04_7_1"_s);
    EXPECT_EQ(bill.pathologyUid(), u"lab1"_s);
    EXPECT_EQ(bill.subtotalPaise(), 75000);
    EXPECT_EQ(bill.discountPaise(), 5000);
    EXPECT_EQ(bill.totalPaise(), 70000);
    EXPECT_EQ(bill.createdAt(), test::diagnosticCreatedAt() + std::chrono::hours(2));
    EXPECT_EQ(bill.order().orderId(), u"b1_2025-03-04_7_1"_s);
    EXPECT_EQ(bill.order().tests().size(), 3u);
    EXPECT_EQ(bill.lab()[u"labName"], Value(u"Sunrise Pathology"_s));
    // The whole document comes back unchanged, including its order snapshot.
    EXPECT_EQ(bill.data(), document);

    // The list and the map are altered after they are handed out. The getters are then read again,
    // and data() is compared with the original document, to show that neither change reached the
    // bill.
    ValueList items = bill.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], priced(u"Thyroid Profile"_s, 50000));
    items[2] = priced(u"Thyroid Profile"_s, 1);
    ValueMap lab = bill.lab();
    lab.insert(u"labName"_s, u"Other Lab"_s);

    EXPECT_EQ(bill.items()[2], priced(u"Thyroid Profile"_s, 50000));
    EXPECT_EQ(bill.lab()[u"labName"], Value(u"Sunrise Pathology"_s));
    EXPECT_EQ(bill.data(), document);
}

// In an accepted row paise holds the amount and error is null; in a refused row paise is empty and
// error holds the text.
struct AmountCase
{
    const char *name;
    QString text;
    qint64 maximum;
    bool optional;
    std::optional<qint64> paise;
    const char *error;
};

// One rupee is 100 paise, and a single decimal counts as tens: "12.5" is 1250 and "12.05" is 1205.
// Blanks around the number are ignored, but those inside it are refused, as are signs, commas,
// exponents and digits outside ASCII.
TEST(PathologyBillTest, AmountReadsRupeesWithUpToTwoDecimals)
{
    constexpr qint64 kMaxPrice = PathologyBillSchema::maxPricePaise;
    constexpr qint64 kMaxSubtotal = PathologyBillSchema::maxSubtotalPaise;
    // Takes the maximum out of play, so that "100000000" can fail only by its nine digits and
    // expects kFormat, not kTooLarge.
    constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
    // Blank text is 0 when the amount is optional and a format error when it is required. The
    // format allows eight digits before the point, and the maximum is a separate check:
    // "99999999.99" is well formed but makes 9,999,999,999 paise, above the subtotal limit of
    // 1,000,000,000.
    const std::vector<AmountCase> rows {
        {"empty_optional", u""_s, kMaxPrice, true, 0, nullptr},
        {"blank_optional", u"   "_s, kMaxPrice, true, 0, nullptr},
        {"empty_required", u""_s, kMaxPrice, false, std::nullopt, kFormat},
        {"spaces_around", u" 12.5 "_s, kMaxPrice, false, 1250, nullptr},
        {"two_decimals", u"12.05"_s, kMaxPrice, false, 1205, nullptr},
        {"whole", u"250"_s, kMaxPrice, false, 25000, nullptr},
        {"zero", u"0"_s, kMaxPrice, false, 0, nullptr},
        {"at_maximum", u"1000000"_s, kMaxPrice, false, kMaxPrice, nullptr},
        {"one_paisa_above_maximum", u"1000000.01"_s, kMaxPrice, false, std::nullopt, kTooLarge},
        {"eight_digits", u"99999999"_s, kNoLimit, false, 9'999'999'900, nullptr},
        {"nine_digits", u"100000000"_s, kNoLimit, false, std::nullopt, kFormat},
        {"eight_digits_over_subtotal", u"99999999.99"_s, kMaxSubtotal, false, std::nullopt,
         kTooLarge},
        {"subtotal_at_maximum", u"10000000"_s, kMaxSubtotal, false, kMaxSubtotal, nullptr},
        {"trailing_point", u"12."_s, kMaxPrice, false, std::nullopt, kFormat},
        {"leading_point", u".5"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"three_decimals", u"1.005"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"two_points", u"1.0.0"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"comma", u"1,200"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"minus", u"-1"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"plus", u"+1"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"inner_space", u"1 200"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"devanagari_digits", u"१२"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"arabic_indic_decimals", u"12.٥"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"fullwidth_digits", u"１２"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"rupee_sign", u"₹12"_s, kMaxPrice, false, std::nullopt, kFormat},
        {"exponent", u"1e3"_s, kMaxPrice, false, std::nullopt, kFormat},
    };
    for (const AmountCase &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts empty and is assigned only if pathologyAmount returns, so after a throw it still
        // equals the empty value in the row.
        std::optional<qint64> paise;
        const auto message = thrownMessage<ArgumentError>(
            [&] { paise = pathologyAmount(row.text, row.maximum, row.optional); });
        EXPECT_EQ(message, row.error ? QString::fromUtf8(row.error) : kNothingThrown);
        // Checked as well as the message, since a call that throws nothing could still give the
        // wrong amount.
        EXPECT_EQ(paise, row.paise);
    }
}

TEST(PathologyBillTest, BillPathNamesTheOperatorAndTheOrder)
{
    // The operator's id comes first and the order's id second. Both are plain strings, so swapping
    // them would compile and yield a different path.
    EXPECT_EQ(PathologyBillSchema::bill(u"lab1"_s, u"b1_2025-03-04_7_1"_s),
              u"pathology_billing/lab1/bills/b1_2025-03-04_7_1"_s);
}

} // namespace
} // namespace parvelo::pathology_bill_test
