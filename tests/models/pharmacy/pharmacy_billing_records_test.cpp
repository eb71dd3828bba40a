/*
 * Tests the helpers beneath the pharmacy bill: the compact text that stores packing lines, the
 * reading and printing of rupee amounts, the stored discount, the document paths and the billing
 * exception. Amounts are whole paise, 100 to the rupee, so no rounding enters. Stored text is read
 * strictly, accepting just the form the encoder writes, while typed input is more lenient about
 * blanks and leading zeros. Most tests are tables that compare both the result and the exact
 * refusal text.
 */
#include "models/pharmacy/pharmacy_billing_records.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_billing_records_test {
namespace {

using test::fields;
using test::kNothingThrown;
using test::thrownMessage;

// Written as "-" in the stored text, while the packed line without a price below is written as
// "?".
const PharmacyPackingLine kNotPacked = PharmacyPackingLine::notPacked;
const PharmacyPackingLine kUnpriced = PharmacyPackingLine::packedWithoutPrice;

PharmacyPackingLine packed(qint64 paise)
{
    return PharmacyPackingLine(true, paise);
}

// A line can keep its price while it is not packed. It is stored with a leading "~" and stays out
// of the subtotal.
PharmacyPackingLine notPackedAt(qint64 paise)
{
    return PharmacyPackingLine(false, paise);
}

TEST(PharmacyBillingRecordsTest, SharedLinesAreTheTwoWithoutPrice)
{
    // No price is an empty optional, not 0: a price of 0 is valid and has its own token, "0".
    EXPECT_FALSE(kNotPacked.packed());
    EXPECT_EQ(kNotPacked.pricePaise(), std::nullopt);
    EXPECT_TRUE(kUnpriced.packed());
    EXPECT_EQ(kUnpriced.pricePaise(), std::nullopt);
}

TEST(PharmacyBillingRecordsTest, SchemaPathsAreTheOperatorsOwn)
{
    // The operator's id is the segment right after the collection, so the drafts and bills of two
    // operators lie under separate paths.
    EXPECT_EQ(PharmacyBillingSchema::drafts(u"store-1"_s), u"pharmacy_billing/store-1/drafts"_s);
    EXPECT_EQ(PharmacyBillingSchema::draft(u"store-1"_s, u"c_2025-03-04_7"_s),
              u"pharmacy_billing/store-1/drafts/c_2025-03-04_7"_s);
    EXPECT_EQ(PharmacyBillingSchema::bills(u"store-1"_s), u"pharmacy_billing/store-1/bills"_s);
    EXPECT_EQ(PharmacyBillingSchema::bill(u"store-1"_s, u"b1"_s),
              u"pharmacy_billing/store-1/bills/b1"_s);
}

TEST(PharmacyBillingRecordsTest, LinesRoundTripThroughTheirStoredText)
{
    struct Case
    {
        const char *name;
        PharmacyPackingLines lines;
        QString text;
    };
    // An empty list must give an empty text and come back as no lines, although splitting an empty
    // string at commas would normally yield one empty token. The hundred lines and the nine-digit
    // prices are the highest values accepted.
    const std::vector<Case> cases {
        {"the four kinds",
         {packed(12500), kNotPacked, kUnpriced, notPackedAt(700)},
         u"12500,-,?,~700"_s},
        {"no lines", {}, u""_s},
        {"one unpriced", {kUnpriced}, u"?"_s},
        {"zero prices", {packed(0), notPackedAt(0)}, u"0,~0"_s},
        {"highest prices",
         {packed(999'999'999), notPackedAt(999'999'999)},
         u"999999999,~999999999"_s},
        {"a hundred lines", PharmacyPackingLines(100, kNotPacked),
         QStringList(100, u"-"_s).join(u',')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodePharmacyLines(c.lines), c.text);
        EXPECT_EQ(decodePharmacyLines(c.text), c.lines);
        // Giving the expected count must not change the result when it fits; the call above leaves
        // the count unchecked.
        EXPECT_EQ(decodePharmacyLines(c.text, c.lines.size()), c.lines);
    }
}

TEST(PharmacyBillingRecordsTest, EncodingRefusesWhatCannotBeStored)
{
    struct Case
    {
        const char *name;
        PharmacyPackingLines lines;
        QString refusal;
    };
    // Each row lies just past a limit: 101 lines against 100, -1 against 0, or 1,000,000,000
    // against 999,999,999. The limits also cover unpacked lines, whose price is stored as well.
    const std::vector<Case> cases {
        {"101 lines", PharmacyPackingLines(101, kNotPacked), u"Too many medicines."_s},
        {"negative price", {kUnpriced, packed(-1)}, u"Invalid medicine price."_s},
        {"price past nine digits", {packed(1'000'000'000)}, u"Invalid medicine price."_s},
        {"unpacked line's price counts too", {notPackedAt(-5)}, u"Invalid medicine price."_s},
        {"unpacked line past nine digits",
         {notPackedAt(1'000'000'000)},
         u"Invalid medicine price."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { encodePharmacyLines(c.lines); }), c.refusal);
    }
}

TEST(PharmacyBillingRecordsTest, DecodingRefusesAStateItDidNotWrite)
{
    // Refusal for the number of tokens, which is checked before their content: 101 tokens of "x"
    // give this text and not the one below. The limit of 100 holds even when no count is passed.
    const QString changed = u"Medicine count changed."_s;
    // Refusal for a token the encoder would not write. Allowed are "-", "?", or up to nine ASCII
    // digits without a leading zero, optionally after "~". "012" is refused because 12 is written
    // as "12". The text "," holds two empty tokens, so it passes the count of 2 and fails here.
    const QString invalid = u"Invalid saved packing state."_s;
    struct Case
    {
        const char *name;
        QString text;
        std::optional<qsizetype> count;
        QString refusal;
    };
    const std::vector<Case> cases {
        {"fewer tokens than medicines", u"12500,-"_s, 3, changed},
        {"more tokens than medicines", u"12500,-"_s, 1, changed},
        {"empty for one medicine", u""_s, 1, changed},
        {"a token for none", u"-"_s, 0, changed},
        {"101 tokens", QStringList(101, u"-"_s).join(u','), std::nullopt, changed},
        {"count before content", QStringList(101, u"x"_s).join(u','), std::nullopt, changed},
        {"leading zero", u"012"_s, std::nullopt, invalid},
        {"leading zero after ~", u"~012"_s, std::nullopt, invalid},
        {"lone ~", u"~"_s, std::nullopt, invalid},
        {"ten digits", u"1000000000"_s, std::nullopt, invalid},
        {"sign", u"-1"_s, std::nullopt, invalid},
        {"plus", u"+5"_s, std::nullopt, invalid},
        {"blank before", u" 5"_s, std::nullopt, invalid},
        {"blank after", u"5 "_s, std::nullopt, invalid},
        {"empty tokens", u","_s, 2, invalid},
        {"~ before -", u"~-"_s, std::nullopt, invalid},
        {"~ before ?", u"~?"_s, std::nullopt, invalid},
        {"two marks", u"??"_s, std::nullopt, invalid},
        {"decimal", u"12.5"_s, std::nullopt, invalid},
        {"other script's digits", u"१२"_s, std::nullopt, invalid},
        {"one bad among good", u"-,?,5x"_s, 3, invalid},
        {"the four kinds, counted", u"12500,-,?,~700"_s, 4, kNothingThrown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>([&] { decodePharmacyLines(c.text, c.count); }),
                  c.refusal);
    }
}

TEST(PharmacyBillingRecordsTest, SubtotalCountsPackedPricesOnly)
{
    EXPECT_EQ(_pharmacySubtotal({packed(12500), kNotPacked, kUnpriced, notPackedAt(700)}), 12500);
    EXPECT_EQ(_pharmacySubtotal({notPackedAt(700), kUnpriced}), 0);
    EXPECT_EQ(_pharmacySubtotal({}), 0);
    // 100 × 999,999,999 = 99,999,999,900 is the largest subtotal the limits allow. It does not fit
    // in 32 bits, so sums must stay in qint64.
    EXPECT_EQ(_pharmacySubtotal(PharmacyPackingLines(100, packed(999'999'999))), 99'999'999'900);
}

struct PriceCase
{
    const char *name;
    QString input;
    std::optional<qint64> paise; // none: no price, or refused when `refusal` is set
    // The default lets rows that are accepted end after the amount.
    QString refusal = kNothingThrown;
};

TEST(PharmacyBillingRecordsTest, PriceInputIsRupeesWithUpToTwoDecimals)
{
    const QString form = u"कीमत रुपये में लिखें, अधिकतम दो दशमलव तक।"_s;
    // One decimal means tens of paise: "125.5" is 125 × 100 + 50 = 12550, not 12505. Seven rupee
    // digits with two decimals reach 999,999,999 paise, exactly the highest price a line can
    // store. Blank input means no price and is not an error.
    const std::vector<PriceCase> cases {
        {"two decimals", u"125.50"_s, 12550},
        {"one decimal", u"125.5"_s, 12550},
        {"blanks around", u"  125.5\t "_s, 12550},
        {"whole rupees", u"125"_s, 12500},
        {"five paise", u"0.05"_s, 5},
        {"zero", u"0"_s, 0},
        {"leading zeros", u"007"_s, 700},
        {"seven digits and two decimals", u"9999999.99"_s, 999'999'999},
        {"empty", u""_s, std::nullopt},
        {"blank", u"   "_s, std::nullopt},
        {"eight rupee digits", u"12345678"_s, std::nullopt, form},
        {"no rupees", u".5"_s, std::nullopt, form},
        {"no decimals after the point", u"12."_s, std::nullopt, form},
        {"thousands separator", u"1,000"_s, std::nullopt, form},
        {"three decimals", u"12.345"_s, std::nullopt, form},
        {"sign", u"-1"_s, std::nullopt, form},
        {"plus", u"+1"_s, std::nullopt, form},
        {"exponent", u"1e3"_s, std::nullopt, form},
        {"blank inside", u"12 5"_s, std::nullopt, form},
        {"Devanagari digits", u"१२५"_s, std::nullopt, form},
        {"full-width digits", u"１２"_s, std::nullopt, form},
        {"rupee sign", u"₹125"_s, std::nullopt, form},
    };
    for (const PriceCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the parser throws. Blank input also ends up empty, so the refusal text
        // is what tells the two apart.
        std::optional<qint64> read;
        EXPECT_EQ(thrownMessage<FormatError>([&] { read = parsePharmacyPrice(c.input); }),
                  c.refusal);
        EXPECT_EQ(read, c.paise);
    }
}

TEST(PharmacyBillingRecordsTest, DiscountInputIsRupeesUpToNineHundredNinetyNineCrore)
{
    const QString form = u"डिस्काउंट राशि रुपये में लिखें, अधिकतम दो दशमलव तक।"_s;
    const QString tooHigh = u"डिस्काउंट राशि बहुत अधिक है।"_s;
    // Unlike a price, a blank discount reads as 0. The top of 999999999.00 rupees equals the
    // largest possible subtotal. One paisa more is well formed but too high, while a tenth rupee
    // digit already fails the form.
    const std::vector<PriceCase> cases {
        {"empty", u""_s, 0},
        {"blank", u" \t"_s, 0},
        {"whole rupees", u"10"_s, 1000},
        {"blanks around", u" 10.5 "_s, 1050},
        {"highest", u"999999999.00"_s, 99'999'999'900},
        {"highest without decimals", u"999999999"_s, 99'999'999'900},
        {"one paisa more", u"999999999.01"_s, std::nullopt, tooHigh},
        {"nine digits and .99", u"999999999.99"_s, std::nullopt, tooHigh},
        {"ten rupee digits", u"1234567890"_s, std::nullopt, form},
        {"no rupees", u".5"_s, std::nullopt, form},
        {"no decimals after the point", u"12."_s, std::nullopt, form},
        {"thousands separator", u"1,000"_s, std::nullopt, form},
        {"three decimals", u"1.234"_s, std::nullopt, form},
        {"sign", u"-5"_s, std::nullopt, form},
        {"Devanagari digits", u"१०"_s, std::nullopt, form},
    };
    for (const PriceCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<qint64> read;
        EXPECT_EQ(thrownMessage<FormatError>([&] { read = parsePharmacyDiscount(c.input); }),
                  c.refusal);
        EXPECT_EQ(read, c.paise);
    }
}

TEST(PharmacyBillingRecordsTest, MoneyIsRupeesAndTwoPaiseDigits)
{
    // Paise are padded to two digits, so 7 prints as "0.07". For negative amounts the sign needs
    // its own handling: in C++ -7 / 100 is 0 and -7 % 100 is -7.
    const std::vector<std::pair<qint64, QString>> cases {
        {12345, u"123.45"_s},
        {500, u"5.00"_s},
        {7, u"0.07"_s},
        {0, u"0.00"_s},
        {10, u"0.10"_s},
        {100, u"1.00"_s},
        {15550, u"155.50"_s},
        {99'999'999'900, u"999999999.00"_s},
        // Never an amount of the store; a fault still reads as a sign, not as "0.-7".
        {-7, u"-0.07"_s},
    };
    for (const auto &[paise, text] : cases) {
        SCOPED_TRACE(paise);
        EXPECT_EQ(formatPharmacyMoney(paise), text);
    }
}

TEST(PharmacyBillingRecordsTest, StoredDiscountIsAnIntOrAbsent)
{
    struct Case
    {
        const char *name;
        Value data;
        qint64 paise;
        QString refusal = kNothingThrown;
    };
    const QString invalid = u"Invalid saved discount."_s;
    // Only an absent field means no discount. A stored null is refused, and so is a double, even
    // one with a whole value.
    const std::vector<Case> cases {
        {"absent", fields({{u"other"_s, qint64(5)}}), 0},
        {"an int", fields({{u"discountPaise"_s, qint64(500)}}), 500},
        {"stored null", fields({{u"discountPaise"_s, Value()}}), 0, invalid},
        {"a double", fields({{u"discountPaise"_s, 5.0}}), 0, invalid},
        {"a text", fields({{u"discountPaise"_s, u"5"_s}}), 0, invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused read leaves this at 0, which is why the refused rows expect 0 as well.
        qint64 read = 0;
        EXPECT_EQ(thrownMessage<FormatError>([&] { read = _readDiscount(c.data); }), c.refusal);
        EXPECT_EQ(read, c.paise);
    }
}

TEST(PharmacyBillingRecordsTest, BillingExceptionCarriesItsOutcome)
{
    // Without the second argument the outcome counts as certain; a caller has to mark an unknown
    // outcome with true.
    const PharmacyBillingException definite(u"लॉगिन बदल गया है। फिर से लॉगिन करें।"_s);
    EXPECT_EQ(definite.message(), u"लॉगिन बदल गया है। फिर से लॉगिन करें।"_s);
    EXPECT_FALSE(definite.uncertain());
    const PharmacyBillingException unknown(u"सेव बिल की पुष्टि नहीं हो सकी। फिर प्रयास करें।"_s, true);
    EXPECT_TRUE(unknown.uncertain());
    // Compares bytes, so what() must give the message in the encoding of the narrow literal.
    EXPECT_STREQ(unknown.what(), "सेव बिल की पुष्टि नहीं हो सकी। फिर प्रयास करें।");
}

} // namespace
} // namespace parvelo::pharmacy_billing_records_test
