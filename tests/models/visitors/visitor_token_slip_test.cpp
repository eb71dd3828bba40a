/*
 * Checks the printed token slip from reading to layout: fromToken turns a stored token into
 * trimmed texts, and paragraphs() lays them out with Hindi or English labels or throws when the
 * slip is incomplete or too long. consoleCopy comes before these two: it fills a token with the
 * profile's business fields and a queue date, and its result can be passed to fromToken. Most
 * tests start from fullToken() and change one thing, so a difference in the result comes from that
 * change.
 */
#include "models/visitors/visitor_token_slip.h"

#include "models/printing/print_result.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace parvelo::visitor_token_slip_test {
namespace {

using namespace Qt::StringLiterals;
using test::kNothingThrown;
using test::thrownMessage;

/// What a test compares of a paragraph.
struct Line
{
    QString text;
    double size = 0;
    bool bold = false;

    // Sizes are compared as exact doubles, which holds because the expected sizes are whole
    // numbers.
    friend bool operator==(const Line &, const Line &) = default;
    // GoogleTest finds this by argument-dependent lookup, so a failed comparison shows text, size
    // and weight instead of raw bytes.
    friend void PrintTo(const Line &line, std::ostream *os)
    {
        *os << '"' << line.text.toStdString() << "\" " << line.size << (line.bold ? " bold" : "");
    }
};

// Alignment and row layout are checked here for each paragraph, since Line does not carry them.
// The checks are non-fatal, so the full list is still returned and compared.
std::vector<Line> linesOf(const std::vector<PrintParagraph> &paragraphs)
{
    std::vector<Line> lines;
    for (const PrintParagraph &paragraph : paragraphs) {
        EXPECT_EQ(paragraph.align(), PrintAlign::left) << paragraph.text().toStdString();
        EXPECT_FALSE(paragraph.isRow());
        lines.push_back({paragraph.text(), paragraph.size(), paragraph.bold()});
    }
    return lines;
}

// The gender is stored but has no line in the slips expected below. A new field here may change
// the paragraphs that several tests compare.
ValueMap fullToken()
{
    return {
        {u"tokenNumber"_s, 7},
        {u"businessName"_s, u"जन सेवा कार्यालय"_s},
        {u"ownerName"_s, u"Ravi Verma"_s},
        {u"professionalDesignation"_s, u"विधायक"_s},
        {u"queueDate"_s, u"2026-12-18"_s},
        {u"customerName"_s, u"सुनीता देवी"_s},
        {u"customerPhone"_s, u"9876543210"_s},
        {u"gender"_s, u"Female"_s},
        {u"address"_s, u"Ward 4, Rampur"_s},
    };
}

TEST(VisitorTokenSlipTest, ValuesAreTrimmedTextsAndMissingOnesEmpty)
{
    struct Case
    {
        const char *name;
        Value value;
        QString expected;
    };
    // 9876543210 does not fit in 32 bits, so the two number cases also show that a phone number
    // stored as a number keeps its digits, with no exponent and no trailing ".0".
    const std::vector<Case> cases = {
        {"Text", u"Asha"_s, u"Asha"_s},
        {"TrimmedText", u"  Asha \n"_s, u"Asha"_s},
        {"Integer", qint64(9876543210), u"9876543210"_s},
        {"WholeDouble", 9876543210.0, u"9876543210"_s},
        {"Double", 12.5, u"12.5"_s},
        {"Bool", true, u"true"_s},
        {"Null", Value(), u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VisitorTokenSlip slip
            = VisitorTokenSlip::fromToken(3, Value(ValueMap {{u"customerPhone"_s, c.value}}));
        EXPECT_EQ(slip.customerPhone, c.expected);
    }

    const VisitorTokenSlip missing = VisitorTokenSlip::fromToken(3, Value(ValueMap {}));
    // Going through pointers lets one loop check the text members; a failure here does not say
    // which field it was.
    for (const QString *field :
         {&missing.businessName, &missing.ownerName, &missing.professionalDesignation,
          &missing.queueDate, &missing.customerName, &missing.customerPhone, &missing.address})
        EXPECT_EQ(*field, u""_s);
    // A token that is not a map reads like an empty one and does not throw.
    EXPECT_EQ(VisitorTokenSlip::fromToken(3, Value(u"not a map"_s)).businessName, u""_s);

    const VisitorTokenSlip full = VisitorTokenSlip::fromToken(7, Value(fullToken()));
    EXPECT_EQ(full.tokenNumber, 7);
    EXPECT_EQ(full.businessName, u"जन सेवा कार्यालय"_s);
    EXPECT_EQ(full.ownerName, u"Ravi Verma"_s);
    EXPECT_EQ(full.professionalDesignation, u"विधायक"_s);
    EXPECT_EQ(full.queueDate, u"2026-12-18"_s);
    EXPECT_EQ(full.customerName, u"सुनीता देवी"_s);
    EXPECT_EQ(full.address, u"Ward 4, Rampur"_s);
}

TEST(VisitorTokenSlipTest, AFullSlipInBothLabelSets)
{
    const VisitorTokenSlip slip = VisitorTokenSlip::fromToken(7, Value(fullToken()));
    EXPECT_EQ(linesOf(slip.paragraphs()),
              (std::vector<Line> {
                  {u"जन सेवा कार्यालय"_s, 16, true},
                  {u"Ravi Verma"_s, 12, true},
                  {u"विधायक"_s, 11, false},
                  {u"विजिटर टोकन / VISITOR TOKEN"_s, 12, true},
                  {u"तारीख: 2026-12-18"_s, 11, false},
                  {u"टोकन नंबर: 7"_s, 18, true},
                  {u"नाम: सुनीता देवी"_s, 12, true},
                  {u"मोबाइल: 9876543210"_s, 11, false},
                  {u"पता: Ward 4, Rampur"_s, 11, false},
                  {u"कृपया अपने टोकन की घोषणा का इंतजार करें।"_s, 10, false},
              }));
    // The flag changes the labels, the heading and the closing sentence. Values from the token,
    // such as the Hindi name, stay as stored, and sizes and weights are the same in both sets.
    EXPECT_EQ(linesOf(slip.paragraphs(true)),
              (std::vector<Line> {
                  {u"जन सेवा कार्यालय"_s, 16, true},
                  {u"Ravi Verma"_s, 12, true},
                  {u"विधायक"_s, 11, false},
                  {u"VISITOR TOKEN"_s, 12, true},
                  {u"Date: 2026-12-18"_s, 11, false},
                  {u"Token No.: 7"_s, 18, true},
                  {u"Name: सुनीता देवी"_s, 12, true},
                  {u"Mobile: 9876543210"_s, 11, false},
                  {u"Address: Ward 4, Rampur"_s, 11, false},
                  {u"Please wait for your token announcement."_s, 10, false},
              }));
}

// The five are business name, heading, token number, visitor name and closing sentence. The date
// is absent from the token, so its line goes too, label included.
TEST(VisitorTokenSlipTest, ABareTokenGivesFiveParagraphs)
{
    // Blank optional values are left out as missing ones are.
    const VisitorTokenSlip slip
        = VisitorTokenSlip::fromToken(12,
                                      Value(ValueMap {{u"businessName"_s, u"Office"_s},
                                                      {u"customerName"_s, u"Asha"_s},
                                                      {u"ownerName"_s, u"  "_s},
                                                      {u"customerPhone"_s, Value()},
                                                      {u"address"_s, u""_s}}));
    EXPECT_EQ(linesOf(slip.paragraphs(true)),
              (std::vector<Line> {
                  {u"Office"_s, 16, true},
                  {u"VISITOR TOKEN"_s, 12, true},
                  {u"Token No.: 12"_s, 18, true},
                  {u"Name: Asha"_s, 12, true},
                  {u"Please wait for your token announcement."_s, 10, false},
              }));
    EXPECT_EQ(slip.paragraphs().size(), 5u);
}

// Counts UTF-16 code units, as QString::size() does, and nothing for the breaks between
// paragraphs. The limit tests below rely on paragraphs() counting the same way.
qsizetype textLength(const std::vector<PrintParagraph> &paragraphs)
{
    qsizetype length = 0;
    for (const PrintParagraph &paragraph : paragraphs)
        length += paragraph.text().size();
    return length;
}

/// The full token with an address that makes the `english` slip exactly `length` long.
VisitorTokenSlip slipOfLength(qsizetype length, bool english)
{
    VisitorTokenSlip slip = VisitorTokenSlip::fromToken(7, Value(fullToken()));
    // What remains is the fixed part: all other paragraphs plus the address label. The label is
    // included because the full token's address is not empty. It differs between the two
    // languages, so the length has to be measured with the same flag that the test later uses.
    const qsizetype others = textLength(slip.paragraphs(english)) - slip.address.size();
    // One code unit per character makes the sum exact: if the fixed part were 150 long, a length
    // of 1000 would need an address of 850.
    slip.address = QString(length - others, u'क');
    return slip;
}

TEST(VisitorTokenSlipTest, IncompleteAndTooLongSlipsAreRefusedInThatOrder)
{
    // Changes the slip after fromToken has read it, so a case can set a state directly, such as a
    // cleared name, without going through the trimming.
    const auto with = [](const std::function<void(VisitorTokenSlip &)> &change) {
        VisitorTokenSlip slip = VisitorTokenSlip::fromToken(7, Value(fullToken()));
        change(slip);
        return slip;
    };
    struct Case
    {
        const char *name;
        VisitorTokenSlip slip;
        bool english;
        // Empty when the slip must be accepted.
        QString refusal;
    };
    const QString incomplete = VisitorTokenSlipText::incomplete;
    const QString tooLong = VisitorTokenSlipText::tooLong;
    // The limit is tried on both sides in both languages: kMaxTextLength itself passes and one
    // more is refused. A token number must be above zero, so 0 and -3 both count as incomplete.
    const std::vector<Case> cases = {
        {"TokenNumberZero", with([](auto &s) { s.tokenNumber = 0; }), false, incomplete},
        {"NegativeTokenNumber", with([](auto &s) { s.tokenNumber = -3; }), true, incomplete},
        {"NoVisitorName", with([](auto &s) { s.customerName.clear(); }), false, incomplete},
        {"BlankVisitorNameRead",
         VisitorTokenSlip::fromToken(
             7, Value(ValueMap {{u"businessName"_s, u"Office"_s}, {u"customerName"_s, u" \t"_s}})),
         false, incomplete},
        {"NoBusinessName", with([](auto &s) { s.businessName.clear(); }), true, incomplete},
        {"IncompleteBeforeTooLong", with([](auto &s) {
             s.customerName.clear();
             // Too long by itself, as the 25,000 characters of the next case already are, so the
             // answer "incomplete" proves which check comes first.
             s.address = QString(30'000, u'a');
         }),
         false, incomplete},
        {"AddressOf25000Characters", with([](auto &s) { s.address = QString(25'000, u'a'); }),
         false, tooLong},
        {"HindiAtTheLimit", slipOfLength(VisitorTokenSlip::kMaxTextLength, false), false, {}},
        {"HindiOneOver", slipOfLength(VisitorTokenSlip::kMaxTextLength + 1, false), false, tooLong},
        {"EnglishAtTheLimit", slipOfLength(VisitorTokenSlip::kMaxTextLength, true), true, {}},
        {"EnglishOneOver", slipOfLength(VisitorTokenSlip::kMaxTextLength + 1, true), true, tooLong},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The paragraphs are thrown away; what counts is whether the call throws a
        // PrintDocumentException and with which message.
        const test::ThrownMessage thrown
            = thrownMessage<PrintDocumentException>([&] { c.slip.paragraphs(c.english); });
        if (c.refusal.isEmpty())
            EXPECT_EQ(thrown, kNothingThrown);
        else
            EXPECT_EQ(thrown, c.refusal);
    }
}

TEST(VisitorTokenSlipTest, TheConsolesCopyTakesTheBusinessFromTheProfile)
{
    // The profile's "name" becomes the token's "ownerName", while "category" must not turn up in
    // the copy.
    const Value profile(ValueMap {{u"businessName"_s, u"जन सेवा कार्यालय"_s},
                                  {u"name"_s, u"Ravi Verma"_s},
                                  {u"professionalDesignation"_s, u"विधायक"_s},
                                  {u"category"_s, u"Office"_s}});
    // The owner part has an underscore of its own, so the date must be what follows the last one;
    // cutting at the first would give "1_2026-12-18".
    const QString queueId = u"owner_1_2026-12-18"_s;
    // The number is a double here. It comes back as the integer 4 in tokenNumber, while the copied
    // map keeps 4.0. The old business name is there to be overwritten, and the status to be
    // carried over unchanged.
    const ValueMap token {{u"tokenNumber"_s, 4.0},
                          {u"customerName"_s, u"Asha"_s},
                          {u"businessName"_s, u"Old name"_s},
                          {u"status"_s, u"waiting"_s}};

    const std::optional<VisitorTokenCopy> copy
        = VisitorTokenSlip::consoleCopy(Value(token), profile, queueId);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->tokenNumber, 4);
    EXPECT_EQ(copy->token,
              (ValueMap {{u"tokenNumber"_s, 4.0},
                         {u"customerName"_s, u"Asha"_s},
                         {u"businessName"_s, u"जन सेवा कार्यालय"_s},
                         {u"status"_s, u"waiting"_s},
                         {u"ownerName"_s, u"Ravi Verma"_s},
                         {u"professionalDesignation"_s, u"विधायक"_s},
                         {u"queueDate"_s, u"2026-12-18"_s}}));

    struct DateCase
    {
        const char *name;
        // No value leaves the key out of the token; a null Value stores the key with null. Both
        // must fall back to the date in the queue id.
        std::optional<Value> tokenDate;
        QString queueId;
        Value expected;
    };
    // A date in the token wins over the queue id. Without an underscore the whole id is taken as
    // the date, and an empty id gives an empty text, so the key is present in the copy even then.
    const std::vector<DateCase> dates = {
        {"TokensOwnDate", Value(u"2026-12-19"_s), queueId, Value(u"2026-12-19"_s)},
        {"MissingDate", std::nullopt, queueId, Value(u"2026-12-18"_s)},
        {"NullDate", Value(), queueId, Value(u"2026-12-18"_s)},
        {"BlankDate", Value(u" "_s), queueId, Value(u"2026-12-18"_s)},
        {"QueueIdWithoutUnderscore", std::nullopt, u"2026-12-18"_s, Value(u"2026-12-18"_s)},
        {"NoQueueId", std::nullopt, u""_s, Value(u""_s)},
    };
    for (const DateCase &c : dates) {
        SCOPED_TRACE(c.name);
        ValueMap dated = token;
        if (c.tokenDate)
            dated.insert(u"queueDate"_s, *c.tokenDate);
        const std::optional<VisitorTokenCopy> made
            = VisitorTokenSlip::consoleCopy(Value(dated), profile, c.queueId);
        // Stops the test if no copy was made, because the next line dereferences it.
        ASSERT_TRUE(made);
        EXPECT_EQ(made->token[u"queueDate"], c.expected);
    }

    // A profile without the business fields gives empty texts, never the token's old ones.
    const std::optional<VisitorTokenCopy> bare = VisitorTokenSlip::consoleCopy(
        Value(token), Value(ValueMap {{u"name"_s, Value()}}), queueId);
    ASSERT_TRUE(bare);
    // The old business name in the token must not survive: a slip printed with it would name the
    // wrong office.
    for (const char *key : {"businessName", "ownerName", "professionalDesignation"})
        EXPECT_EQ(bare->token[QString::fromLatin1(key)], Value(u""_s)) << key;
    // The copy is made even so. The refusal comes later, when the slip is laid out and its
    // business name turns out empty.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                  VisitorTokenSlip::fromToken(bare->tokenNumber, Value(bare->token)).paragraphs();
              }),
              VisitorTokenSlipText::incomplete);
}

TEST(VisitorTokenSlipTest, TheConsoleMakesNoCopyOfATokenWithoutANumber)
{
    // Neither the text "4" nor the fraction 4.5 is converted or rounded into a number, though the
    // whole double 4.0 was accepted above.
    for (const Value &number : {Value(), Value(0), Value(-2), Value(u"4"_s), Value(4.5)}) {
        SCOPED_TRACE(number.debugString().toStdString());
        ValueMap token {{u"customerName"_s, u"Asha"_s}};
        // The null entry stands for a token with no such key at all, so nothing is inserted for
        // it.
        if (!number.isNull())
            token.insert(u"tokenNumber"_s, number);
        EXPECT_FALSE(
            VisitorTokenSlip::consoleCopy(Value(token), Value(ValueMap {}), u"b_2026-12-18"_s));
    }
}

} // namespace
} // namespace parvelo::visitor_token_slip_test
