/*
 * Checks the value that records one customer's booking, the text and hash key of a booking
 * request, and the decoding of booking codes. Receipts go out through toJson and toServerMap and
 * come back through fromJson and fromServerMap, which take the owner from the caller. The tables
 * start from a sound value, alter it through two copying helpers and run one test body per row;
 * refusals are compared by the message of the thrown FormatError, so a change of wording fails
 * here too. Constants are built in the order they stand and later ones read earlier ones, so their
 * order matters.
 */
#include "models/customer/customer_booking_receipt.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_receipt_test {
namespace {

// kSaved calls receiptOf during start-up and so reads this day, which must stay defined above it.
// The literal 2026-01-05 in the maps and golden texts below has to change along with it.
const QDate kDay(2026, 1, 5);

// The defaults together make a valid receipt. Arguments are positional, so a row that tests the
// token has to spell out the four before it.
CustomerBookingReceipt receiptOf(QString owner = u"uid-1"_s, QString business = u"clinic-1"_s,
                                 QString name = u"Asha Clinic"_s, QDate date = kDay,
                                 qint64 token = 7)
{
    return {std::move(owner), std::move(business), std::move(name), date, token};
}

// The message of the FormatError `call` throws, or "" when it throws nothing.
QString formatErrorOf(const std::function<void()> &call)
{
    try {
        // Only FormatError is caught. Another exception type passes through and fails the running
        // test instead of being taken for a refusal.
        call();
    } catch (const FormatError &error) {
        return error.message();
    }
    return {};
}

// Works on a copy, so shared constants such as kSaved stay unchanged for the next row. Passing
// Value() keeps the key present with a null, which is a different input from a missing key.
Value with(const Value &map, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap copy = map.map();
    for (const auto &[key, value] : changes)
        copy.insert(key, value);
    return copy;
}

// Gives the input where the key is absent altogether, as opposed to present and null.
Value without(const Value &map, QStringView key)
{
    ValueMap copy = map.map();
    copy.remove(key);
    return copy;
}

// The queue id is the business id, an underscore and the ISO day; the key adds a slash and the
// token. With clinic-1, 5 January 2026 and token 7 that is clinic-1_2026-01-05/7. The slash is a
// separator here, and the bounds below refuse a business id that contains one.
TEST(CustomerBookingReceiptTest, NamesItsDayQueueAndItsBooking)
{
    const CustomerBookingReceipt receipt = receiptOf();
    EXPECT_EQ(receipt.dateKey(), u"2026-01-05"_s);
    EXPECT_EQ(receipt.queueId(), u"clinic-1_2026-01-05"_s);
    EXPECT_EQ(receipt.key(), u"clinic-1_2026-01-05/7"_s);
}

// The receipt is built even when its values are out of bounds; valid() reports that instead of the
// construction failing.
struct ValidityCase
{
    const char *name;
    CustomerBookingReceipt receipt;
    bool valid;
};

class CustomerBookingReceiptValidityTest : public testing::TestWithParam<ValidityCase>
{ };

TEST_P(CustomerBookingReceiptValidityTest, HoldsOnlyInsideItsBounds)
{
    EXPECT_EQ(GetParam().receipt.valid(), GetParam().valid);
}

// Each limit is tested on both sides: a business id of 1 to 200 units, a name of 0 to 300, years
// 2020 to 2100 and tokens 1 to 1,000,000,000. An empty name is allowed, while an empty owner or
// business is not. The year limits use 31 December and 1 January, so an error of a single day
// shows.
INSTANTIATE_TEST_SUITE_P(
    Bounds, CustomerBookingReceiptValidityTest,
    testing::Values(
        ValidityCase {"Sound", receiptOf(), true},
        ValidityCase {"EmptyOwner", receiptOf(u""_s), false},
        ValidityCase {"EmptyBusiness", receiptOf(u"uid-1"_s, u""_s), false},
        ValidityCase {"Business200", receiptOf(u"uid-1"_s, QString(200, u'b')), true},
        ValidityCase {"Business201", receiptOf(u"uid-1"_s, QString(201, u'b')), false},
        // Lengths are UTF-16 code units: 100 pairs are 200 units.
        ValidityCase {"BusinessOf100Pairs", receiptOf(u"uid-1"_s, u"😀"_s.repeated(100)), true},
        ValidityCase {"BusinessOf101Pairs", receiptOf(u"uid-1"_s, u"😀"_s.repeated(101)), false},
        ValidityCase {"BusinessWithSlash", receiptOf(u"uid-1"_s, u"clinic/1"_s), false},
        ValidityCase {"EmptyName", receiptOf(u"uid-1"_s, u"clinic-1"_s, u""_s), true},
        ValidityCase {"Name300", receiptOf(u"uid-1"_s, u"clinic-1"_s, QString(300, u'n')), true},
        ValidityCase {"Name301", receiptOf(u"uid-1"_s, u"clinic-1"_s, QString(301, u'n')), false},
        ValidityCase {"Year2019", receiptOf(u"uid-1"_s, u"c"_s, u""_s, QDate(2019, 12, 31)), false},
        ValidityCase {"Year2020", receiptOf(u"uid-1"_s, u"c"_s, u""_s, QDate(2020, 1, 1)), true},
        ValidityCase {"Year2100", receiptOf(u"uid-1"_s, u"c"_s, u""_s, QDate(2100, 12, 31)), true},
        ValidityCase {"Year2101", receiptOf(u"uid-1"_s, u"c"_s, u""_s, QDate(2101, 1, 1)), false},
        ValidityCase {"NoDate", receiptOf(u"uid-1"_s, u"c"_s, u""_s, QDate()), false},
        ValidityCase {"Token0", receiptOf(u"uid-1"_s, u"c"_s, u""_s, kDay, 0), false},
        ValidityCase {"Token1", receiptOf(u"uid-1"_s, u"c"_s, u""_s, kDay, 1), true},
        ValidityCase {"TokenBillion", receiptOf(u"uid-1"_s, u"c"_s, u""_s, kDay, 1'000'000'000),
                      true},
        ValidityCase {"TokenBillionAndOne",
                      receiptOf(u"uid-1"_s, u"c"_s, u""_s, kDay, 1'000'000'001), false},
        ValidityCase {"NegativeToken", receiptOf(u"uid-1"_s, u"c"_s, u""_s, kDay, -7), false}),
    test::CaseName());

// Compares the whole text, so key order and the number type of the token count as well. The owner
// is left out, which is why fromJson has to be told whose receipt it reads.
TEST(CustomerBookingReceiptTest, SavesFourKeysInOrderWithoutTheOwner)
{
    EXPECT_EQ(encodeJson(receiptOf().toJson()),
              R"({"queueId":"clinic-1_2026-01-05","clinicName":"Asha Clinic",)"
              R"("date":"2026-01-05","tokenNumber":7})");
}

TEST(CustomerBookingReceiptTest, ReadsBackWhatItSavedForTheAccountThatReadsIt)
{
    // The saved form has no business id of its own, so it has to be recovered from the queue id by
    // taking off the underscore and date at the end. The id clinic_with_underscores would come
    // back cut short if the text were split at its first underscore.
    for (const CustomerBookingReceipt &saved :
         {receiptOf(), receiptOf(u"uid-1"_s, u"clinic_with_underscores"_s, u""_s),
          receiptOf(u"uid-1"_s, u"c"_s, u"राम क्लिनिक"_s, QDate(2100, 12, 31), 1'000'000'000)}) {
        SCOPED_TRACE(saved.key().toStdString());
        // Reads under uid-2 what was saved from a receipt of uid-1, to show that the owner comes
        // from the argument and not from the saved data.
        const CustomerBookingReceipt read
            = CustomerBookingReceipt::fromJson(u"uid-2"_s, saved.toJson());
        EXPECT_EQ(read.key(), saved.key());
        EXPECT_EQ(read.date(), saved.date());
        EXPECT_EQ(read.businessId(), saved.businessId());
        EXPECT_EQ(read.businessName(), saved.businessName());
        EXPECT_EQ(read.ownerUid(), u"uid-2"_s);
    }
}

struct SavedCase
{
    const char *name;
    Value saved;
    QString message;
};

class CustomerBookingReceiptSavedTest : public testing::TestWithParam<SavedCase>
{ };

TEST_P(CustomerBookingReceiptSavedTest, RefusesWithItsMessage)
{
    // A map that is wrongly accepted fails too, because formatErrorOf then returns an empty text,
    // which differs from either message.
    EXPECT_EQ(
        formatErrorOf([this] { CustomerBookingReceipt::fromJson(u"uid-1"_s, GetParam().saved); }),
        GetParam().message);
}

// Depends on receiptOf and kDay, both defined above. The rows below change copies of this map, so
// each one differs from a sound save just in the keys it names.
const Value kSaved = receiptOf().toJson();
// Covers a wrong shape, a wrong value type and values outside the receipt's bounds. A real,
// well-written date in 2019 therefore gets this message and not the date one.
const QString kInvalid = u"Invalid saved booking."_s;
// Covers date text that is not a real day written exactly as yyyy-MM-dd, and a queue id that does
// not end in an underscore and that same date.
const QString kInvalidDate = u"Invalid saved booking date."_s;

// Rows with a bad date change the queue id to match, so the date itself is at fault and not a
// mismatch between the two. NoBusinessLeft has a matching suffix, but taking _2026-01-05 off
// leaves an empty business id. QueueWithoutUnderscore does end in the date, yet lacks the
// separator. A token of 7.0 is refused although it equals 7, since the stored type counts.
INSTANTIATE_TEST_SUITE_P(
    Saved, CustomerBookingReceiptSavedTest,
    testing::Values(
        SavedCase {"NotAnObject", ValueList {kSaved}, kInvalid},
        SavedCase {"QueueIdMissing", without(kSaved, u"queueId"), kInvalid},
        SavedCase {"ClinicNameMissing", without(kSaved, u"clinicName"), kInvalid},
        SavedCase {"ClinicNameNull", with(kSaved, {{u"clinicName"_s, Value()}}), kInvalid},
        SavedCase {"DateAsNumber", with(kSaved, {{u"date"_s, 20260105}}), kInvalid},
        SavedCase {"TokenAsDouble", with(kSaved, {{u"tokenNumber"_s, 7.0}}), kInvalid},
        SavedCase {"TokenAsText", with(kSaved, {{u"tokenNumber"_s, u"7"_s}}), kInvalid},
        SavedCase {"TokenZero", with(kSaved, {{u"tokenNumber"_s, 0}}), kInvalid},
        SavedCase {"NoBusinessLeft", with(kSaved, {{u"queueId"_s, u"_2026-01-05"_s}}), kInvalid},
        SavedCase {"BusinessWithSlash", with(kSaved, {{u"queueId"_s, u"a/b_2026-01-05"_s}}),
                   kInvalid},
        SavedCase {"Year2019",
                   with(kSaved, {{u"queueId"_s, u"c_2019-12-31"_s}, {u"date"_s, u"2019-12-31"_s}}),
                   kInvalid},
        SavedCase {"DateUnpadded",
                   with(kSaved, {{u"queueId"_s, u"c_2026-1-5"_s}, {u"date"_s, u"2026-1-5"_s}}),
                   kInvalidDate},
        SavedCase {"DateNotReal",
                   with(kSaved, {{u"queueId"_s, u"c_2026-02-30"_s}, {u"date"_s, u"2026-02-30"_s}}),
                   kInvalidDate},
        SavedCase {"DateWithTime",
                   with(kSaved,
                        {{u"queueId"_s, u"c_2026-01-05T00:00:00"_s},
                         {u"date"_s, u"2026-01-05T00:00:00"_s}}),
                   kInvalidDate},
        SavedCase {"QueueOfAnotherDay", with(kSaved, {{u"queueId"_s, u"clinic-1_2026-01-06"_s}}),
                   kInvalidDate},
        SavedCase {"QueueWithoutUnderscore",
                   with(kSaved, {{u"queueId"_s, u"clinic-12026-01-05"_s}}), kInvalidDate}),
    test::CaseName());

// The status key is not part of a receipt; it stands here so that reading this map also shows
// extra keys being ignored.
const Value kServerMap = ValueMap {
    {u"queueId"_s, u"clinic-1_2026-01-05"_s},
    {u"businessId"_s, u"clinic-1"_s},
    {u"businessName"_s, u"Asha Clinic"_s},
    {u"queueDate"_s, u"2026-01-05"_s},
    {u"tokenNumber"_s, 7},
    {u"status"_s, u"waiting"_s},
};

struct ServerDateCase
{
    const char *name;
    Value map;
    QDate day;
};

class CustomerBookingReceiptServerDateTest : public testing::TestWithParam<ServerDateCase>
{ };

TEST_P(CustomerBookingReceiptServerDateTest, TakesTheBusinessDayOfTheAnswer)
{
    // The queue id names 5 January, so rows that yield another day would be refused as a mismatch.
    // A null queue id is accepted and switches that comparison off, leaving the date alone under
    // test.
    const Value map = with(GetParam().map, {{u"queueId"_s, Value()}});
    EXPECT_EQ(CustomerBookingReceipt::fromServerMap(u"uid-1"_s, map).date(), GetParam().day);
}

// queueDate wins over date, which is used when queueDate is null or absent. A time without an
// offset keeps its written day. With an offset the day can move: 01:00 at +05:30 is 19:30 UTC on 4
// January, 22:00 at -0500 is 03:00 UTC on 6 January, and 00:10 at +05:30 on 1 January is 18:40 UTC
// on 31 December 2025. The rows also vary the form: a space for the T, no seconds, and an offset
// without a colon.
INSTANTIATE_TEST_SUITE_P(
    Dates, CustomerBookingReceiptServerDateTest,
    testing::Values(
        ServerDateCase {"QueueDate", kServerMap, kDay},
        ServerDateCase {"QueueDateBeforeDate", with(kServerMap, {{u"date"_s, u"2026-01-06"_s}}),
                        kDay},
        ServerDateCase {"DateWhenQueueDateIsNull",
                        with(kServerMap, {{u"queueDate"_s, Value()}, {u"date"_s, u"2026-01-06"_s}}),
                        QDate(2026, 1, 6)},
        ServerDateCase {"DateWhenQueueDateIsAbsent",
                        with(without(kServerMap, u"queueDate"), {{u"date"_s, u"2026-01-06"_s}}),
                        QDate(2026, 1, 6)},
        ServerDateCase {"LocalTime", with(kServerMap, {{u"queueDate"_s, u"2026-01-05T23:59:59"_s}}),
                        kDay},
        ServerDateCase {"UtcTime",
                        with(kServerMap, {{u"queueDate"_s, u"2026-01-05T18:30:00.123Z"_s}}), kDay},
        // An instant with an offset counts by its day in UTC.
        ServerDateCase {"OffsetBackIntoTheDayBefore",
                        with(kServerMap, {{u"queueDate"_s, u"2026-01-05T01:00:00+05:30"_s}}),
                        QDate(2026, 1, 4)},
        ServerDateCase {"OffsetOnIntoTheDayAfter",
                        with(kServerMap, {{u"queueDate"_s, u"2026-01-05T22:00-0500"_s}}),
                        QDate(2026, 1, 6)},
        ServerDateCase {"OffsetAcrossTheYear",
                        with(kServerMap, {{u"queueDate"_s, u"2026-01-01 00:10:00+05:30"_s}}),
                        QDate(2025, 12, 31)}),
    test::CaseName());

struct ServerRefusalCase
{
    const char *name;
    Value map;
    QString message;
};

class CustomerBookingReceiptServerRefusalTest : public testing::TestWithParam<ServerRefusalCase>
{ };

TEST_P(CustomerBookingReceiptServerRefusalTest, RefusesWithItsMessage)
{
    EXPECT_EQ(formatErrorOf(
                  [this] { CustomerBookingReceipt::fromServerMap(u"uid-1"_s, GetParam().map); }),
              GetParam().message);
}

// For answers that cannot be read: not a map, no usable date, or a token or business id of the
// wrong type.
const QString kBadReceipt = u"Invalid server booking receipt."_s;
// For answers that can be read but do not hold together: values outside the receipt's bounds, or a
// queue id that is not the one made from the business and the day.
const QString kBadIdentity = u"Invalid server booking identity."_s;

// BusinessWithSlash alters the queue id as well, so the slash is the sole cause. A numeric queue
// id counts as a mismatch and gets the identity message, whereas a numeric business id gets the
// receipt one. NoDate works because kServerMap has no date key to fall back on.
INSTANTIATE_TEST_SUITE_P(
    Answers, CustomerBookingReceiptServerRefusalTest,
    testing::Values(
        ServerRefusalCase {"NotAMap", Value(u"clinic-1_2026-01-05"_s), kBadReceipt},
        ServerRefusalCase {"NoDate", without(kServerMap, u"queueDate"), kBadReceipt},
        ServerRefusalCase {"DateAsNumber", with(kServerMap, {{u"queueDate"_s, 20260105}}),
                           kBadReceipt},
        ServerRefusalCase {"DayNotReal", with(kServerMap, {{u"queueDate"_s, u"2026-02-30"_s}}),
                           kBadReceipt},
        ServerRefusalCase {"IndianOrder", with(kServerMap, {{u"queueDate"_s, u"05/01/2026"_s}}),
                           kBadReceipt},
        ServerRefusalCase {"HourBeyondTheDay",
                           with(kServerMap, {{u"queueDate"_s, u"2026-01-05T24:00:00"_s}}),
                           kBadReceipt},
        ServerRefusalCase {"DevanagariDigits",
                           with(kServerMap, {{u"queueDate"_s, u"२०२६-०१-०५"_s}}), kBadReceipt},
        ServerRefusalCase {"TokenAsDouble", with(kServerMap, {{u"tokenNumber"_s, 7.0}}),
                           kBadReceipt},
        ServerRefusalCase {"TokenAsText", with(kServerMap, {{u"tokenNumber"_s, u"7"_s}}),
                           kBadReceipt},
        ServerRefusalCase {"BusinessAsNumber", with(kServerMap, {{u"businessId"_s, 12}}),
                           kBadReceipt},
        ServerRefusalCase {"TokenZero", with(kServerMap, {{u"tokenNumber"_s, 0}}), kBadIdentity},
        ServerRefusalCase {
            "BusinessWithSlash",
            with(kServerMap,
                 {{u"businessId"_s, u"clinic/1"_s}, {u"queueId"_s, u"clinic/1_2026-01-05"_s}}),
            kBadIdentity},
        ServerRefusalCase {"QueueOfAnotherDay",
                           with(kServerMap, {{u"queueId"_s, u"clinic-1_2026-01-06"_s}}),
                           kBadIdentity},
        ServerRefusalCase {"QueueIdAsNumber", with(kServerMap, {{u"queueId"_s, 5}}), kBadIdentity}),
    test::CaseName());

TEST(CustomerBookingReceiptTest, ReadsAnAnswerForTheAskingAccountIgnoringOtherKeys)
{
    const CustomerBookingReceipt read
        = CustomerBookingReceipt::fromServerMap(u"uid-1"_s, kServerMap);
    EXPECT_EQ(read, receiptOf());
    // A missing queue id is no error, as it can be rebuilt from the business and the day; the
    // result equals the one read with it.
    const CustomerBookingReceipt noQueueId
        = CustomerBookingReceipt::fromServerMap(u"uid-1"_s, without(kServerMap, u"queueId"));
    EXPECT_EQ(noQueueId, receiptOf());
    // The name is the one lenient field: null, a number or a list gives an empty name instead of a
    // refusal, and an empty name is valid.
    for (const Value &name : {Value(), Value(42), Value(ValueList {})}) {
        SCOPED_TRACE(name.debugString().toStdString());
        const CustomerBookingReceipt unnamed = CustomerBookingReceipt::fromServerMap(
            u"uid-1"_s, with(kServerMap, {{u"businessName"_s, name}}));
        EXPECT_EQ(unnamed.businessName(), QString());
    }
}

TEST(CustomerBookingReceiptTest, AnswersWithAMapItReadsBack)
{
    const CustomerBookingReceipt receipt = receiptOf(u"uid-1"_s, u"c"_s, u"राम"_s, kDay, 12);
    // Unlike the saved form, this map carries the business id separately and calls the day
    // queueDate. Key order is fixed by the comparison.
    EXPECT_EQ(encodeJson(receipt.toServerMap()),
              QByteArray(R"({"queueId":"c_2026-01-05","businessId":"c","businessName":"राम",)"
                         R"("queueDate":"2026-01-05","tokenNumber":12})"));
    EXPECT_EQ(CustomerBookingReceipt::fromServerMap(u"uid-1"_s, receipt.toServerMap()), receipt);
}

// Holds the characters that are hard to write as JSON: quotes, a backslash, control characters, a
// surrogate pair and two lone surrogates. The x between 0xD800 and 0xDC00 keeps them from joining
// into a valid pair. Each call returns a new map, so a test may change its own.
ValueMap requestPayload()
{
    return ValueMap {
        {u"businessId"_s, u"clinic-1"_s},
        {u"date"_s, u"2026-01-05"_s},
        {u"customerName"_s, QString(u"राम \"R\" \\ 😀 "_s + QChar(0xD800) + u'x' + QChar(0xDC00))},
        {u"customerPhone"_s, u"9876543210"_s},
        {u"gender"_s, u"Male"_s},
        {u"address"_s,
         QString(u"गली 1\nLine2\t"_s + QChar(0x01) + QChar(0x1F) + QChar(0x7F) + u"/\b\f\r"_s)},
        {u"age"_s, u"30"_s},
    };
}

TEST(BookingRequestKeyTest, WritesTheRequestAsGoldenText)
{
    // Hindi and a character outside the basic plane stay as they are; a lone surrogate of
    // either half is escaped, so the text always has a UTF-8 form to hash.
    const QString golden
        = QString::fromUtf8(R"(["uid-1",{"businessId":"clinic-1","date":"2026-01-05",)"
                            R"("customerName":"राम \"R\" \\ 😀 \ud800x\udc00",)"
                            R"("customerPhone":"9876543210","gender":"Male",)"
                            R"("address":"गली 1\nLine2\t\u0001\u001f)"
                            "\x7f"
                            R"(/\b\f\r","age":"30"}])");
    EXPECT_EQ(bookingRequestText(u"uid-1"_s, requestPayload()), golden);
    // The key is a fixed prefix and 64 hex digits computed from the request, so changing the
    // escaping or key order of the text changes the key for the same booking.
    EXPECT_EQ(bookingRequestKey(u"uid-1"_s, requestPayload()),
              u"rq57.booking.request."
              u"2e6de5e104f415ce5b075e2d335cc37f70726430d290952b6975ffa571d0a6e4"_s);
}

TEST(BookingRequestKeyTest, EscapesTheUidAndOtherValuesAsTheyAre)
{
    // The keys are deliberately not in alphabetical order: the text must follow insertion order
    // and keep numbers, booleans and null unquoted.
    const ValueMap payload {{u"n"_s, 7}, {u"b"_s, true}, {u"z"_s, Value()}, {u"d"_s, 1.5}};
    EXPECT_EQ(bookingRequestText(u"u\"1"_s, payload),
              uR"(["u\"1",{"n":7,"b":true,"z":null,"d":1.5}])"_s);
}

TEST(BookingRequestKeyTest, ChangesWithEveryDetailAndTheirOrder)
{
    const QString key = bookingRequestKey(u"uid-1"_s, requestPayload());
    // Equal input must give the same key on a second call, or the inequalities below would prove
    // nothing.
    EXPECT_EQ(bookingRequestKey(u"uid-1"_s, requestPayload()), key);
    EXPECT_NE(bookingRequestKey(u"uid-2"_s, requestPayload()), key);
    ValueMap otherAge = requestPayload();
    otherAge.insert(u"age"_s, u"31"_s);
    EXPECT_NE(bookingRequestKey(u"uid-1"_s, otherAge), key);
    ValueMap withoutAge = requestPayload();
    withoutAge.remove(u"age");
    EXPECT_NE(bookingRequestKey(u"uid-1"_s, withoutAge), key);
    // Removing and inserting businessId moves it to the end with its value unchanged. The
    // comparison is with withoutAge and not with the first key, so order is the sole difference.
    ValueMap reordered = withoutAge;
    reordered.remove(u"businessId");
    reordered.insert(u"businessId"_s, u"clinic-1"_s);
    EXPECT_NE(bookingRequestKey(u"uid-1"_s, reordered), bookingRequestKey(u"uid-1"_s, withoutAge));
}

QString longCode(const Value &claim)
{
    return u"RQ57."_s
        + QString::fromLatin1(encodeJson(claim).toBase64(QByteArray::Base64UrlEncoding
                                                         | QByteArray::OmitTrailingEquals));
}

// Takes raw bytes, for content that encodeJson would not write, such as broken UTF-8 or bytes
// after the JSON.
QString longCodeOfBytes(const QByteArray &bytes)
{
    return u"RQ57."_s
        + QString::fromLatin1(
               bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// This is the shortest length accepted: the SecretOf23 row drops one character and is refused.
const QString kSecret = u"s3cr3t-s3cr3t-s3cr3t-s3c"_s; // 24 characters
const Value kClaim = ValueMap {
    {u"queueId"_s, u"clinic-1_2026-01-05"_s},
    {u"tokenId"_s, u"12"_s},
    {u"claimSecret"_s, kSecret},
};
// Equals the claim itself, since kClaim holds just the three expected keys in the expected order.
const ValueMap kLongPayload = kClaim.map();

// A sound code whose text is `size` characters long: '=' is dropped wherever it stands, so it
// pads without changing what the code says.
QString codeOfLength(qsizetype size)
{
    // The size must not be below the length of the plain code. That is 124 here: 5 for the prefix
    // and 119 for 89 bytes of JSON, so a size of 2000 adds 1876 signs.
    QString code = longCode(kClaim);
    return code + QString(size - code.size(), u'=');
}

struct ClaimCase
{
    const char *name;
    QString code;
    ValueMap payload; // empty: refused
};

class DecodeBookingClaimTest : public testing::TestWithParam<ClaimCase>
{ };

TEST_P(DecodeBookingClaimTest, GivesThePayloadOrTheHindiMessage)
{
    const ClaimCase &c = GetParam();
    if (c.payload.isEmpty()) {
        // One message serves all refusals, so a row shows that a code is refused but not for which
        // reason.
        EXPECT_EQ(formatErrorOf([&c] { decodeBookingClaim(c.code); }),
                  u"6 अंकों का बुकिंग कोड डालें। पुराना पूरा RQ57. कोड भी जोड़ सकते हैं।"_s);
        return;
    }
    const ValueMap payload = decodeBookingClaim(c.code);
    // Comparing the encoded text makes key order and value types count: a token id must come back
    // as text.
    EXPECT_EQ(encodeJson(Value(payload)), encodeJson(Value(c.payload)));
}

// Can run over the whole code, because the prefix contains neither of the replaced characters.
QString standardAlphabet(QString code)
{
    return code.replace(u'-', u'+').replace(u'_', u'/');
}

// A claim whose JSON, read as base64url, needs both '-' and '_' and ends short of padding.
const Value kAwkwardClaim = ValueMap {
    {u"queueId"_s, u"c>>>?_2026-01-05"_s},
    {u"tokenId"_s, u"1234567890"_s},
    {u"claimSecret"_s, u"?>>?>>?>>?>>?>>?>>?>>?>>"_s},
    {u"extra"_s, 5},
};
// The extra key must be gone. The characters > and ? are chosen for their low six bits, 62 and 63:
// as the third byte of a base64 group they give '-' and '_'. The token id has ten digits, the
// longest accepted, and the secret has 24 characters.
const ValueMap kAwkwardPayload {
    {u"queueId"_s, u"c>>>?_2026-01-05"_s},
    {u"tokenId"_s, u"1234567890"_s},
    {u"claimSecret"_s, u"?>>?>>?>>?>>?>>?>>?>>?>>"_s},
};

TEST(DecodeBookingClaimFixtureTest, CodesNeedPaddingAndTheUrlAlphabet)
{
    // Otherwise the cases below would not show that padding may be missing or that the
    // standard alphabet and percent-escapes are read as base64url.
    for (const Value &claim : {kClaim, kAwkwardClaim})
        EXPECT_NE((longCode(claim).size() - 5) % 4, 0);
    EXPECT_TRUE(longCode(kAwkwardClaim).contains(u'-'));
    EXPECT_TRUE(longCode(kAwkwardClaim).contains(u'_'));
}

// Six ASCII digits pass as text, which keeps the leading zero of 012345. TrailingBase64 is sound
// base64: its five As complete the last group and add another, giving the claim followed by four
// zero bytes, so anything after the JSON has to be refused. The same holds for text behind a zero
// byte. TokenIdWithANewLine guards against a pattern ending in $, which also matches before a
// final newline. The limit of 2000 characters counts padding.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecodeBookingClaimTest,
    testing::Values(
        ClaimCase {"SixDigits", u"012345"_s, {{u"bookingCode"_s, u"012345"_s}}},
        ClaimCase {"SixDigitsWithBlanks", u"  012345 \n"_s, {{u"bookingCode"_s, u"012345"_s}}},
        ClaimCase {"FiveDigits", u"12345"_s, {}}, ClaimCase {"SevenDigits", u"1234567"_s, {}},
        ClaimCase {"DigitsWithALetter", u"12345a"_s, {}},
        ClaimCase {"DevanagariDigits", u"१२३४५६"_s, {}}, ClaimCase {"Empty", u"   "_s, {}},
        ClaimCase {"LongCode", longCode(kClaim), kLongPayload},
        ClaimCase {"LongCodeWithBlanks", u" "_s + longCode(kClaim) + u"\t"_s, kLongPayload},
        ClaimCase {"LongCodePadded", longCode(kClaim) + u"=="_s, kLongPayload},
        ClaimCase {"ExtraKeysDroppedAndOrderFixed", longCode(kAwkwardClaim), kAwkwardPayload},
        ClaimCase {"StandardAlphabet", standardAlphabet(longCode(kAwkwardClaim)), kAwkwardPayload},
        ClaimCase {"PercentEscapes",
                   standardAlphabet(longCode(kAwkwardClaim))
                       .replace(u'+', u"%2B"_s)
                       .replace(u'/', u"%2f"_s),
                   kAwkwardPayload},
        ClaimCase {"PercentEscapedPadding", longCode(kClaim) + u"%3D%3D"_s, kLongPayload},
        ClaimCase {"At2000Characters", codeOfLength(2000), kLongPayload},
        ClaimCase {"At2001Characters", codeOfLength(2001), {}},
        ClaimCase {"LowerCasePrefix", longCode(kClaim).replace(u"RQ57."_s, u"rq57."_s), {}},
        ClaimCase {"PrefixOnly", u"RQ57."_s, {}},
        ClaimCase {"NotBase64", longCode(kClaim) + u"*"_s, {}},
        ClaimCase {"TrailingBase64", longCode(kClaim) + u"A"_s.repeated(5), {}},
        ClaimCase {"TrailingBytesAfterANul",
                   longCodeOfBytes(encodeJson(kClaim) + QByteArray(1, '\0') + "garbage"),
                   {}},
        ClaimCase {"NotJson", longCodeOfBytes("{queueId}"), {}},
        ClaimCase {"MalformedUtf8", longCodeOfBytes("{\"queueId\":\"\xC3(\"}"), {}},
        ClaimCase {"ByteOrderMark", longCodeOfBytes("\xEF\xBB\xBF" + encodeJson(kClaim)), {}},
        ClaimCase {"JsonList", longCode(ValueList {kClaim}), {}},
        ClaimCase {"QueueIdMissing", longCode(without(kClaim, u"queueId")), {}},
        ClaimCase {"QueueIdEmpty", longCode(with(kClaim, {{u"queueId"_s, u""_s}})), {}},
        ClaimCase {"QueueIdWithSlash", longCode(with(kClaim, {{u"queueId"_s, u"a/b"_s}})), {}},
        ClaimCase {"TokenIdAsNumber", longCode(with(kClaim, {{u"tokenId"_s, 12}})), {}},
        ClaimCase {
            "TokenIdWithLeadingZero", longCode(with(kClaim, {{u"tokenId"_s, u"012"_s}})), {}},
        ClaimCase {"TokenIdZero", longCode(with(kClaim, {{u"tokenId"_s, u"0"_s}})), {}},
        ClaimCase {"TokenIdOfElevenDigits",
                   longCode(with(kClaim, {{u"tokenId"_s, u"12345678901"_s}})),
                   {}},
        ClaimCase {"TokenIdWithANewLine", longCode(with(kClaim, {{u"tokenId"_s, u"12\n"_s}})), {}},
        ClaimCase {
            "SecretOf23", longCode(with(kClaim, {{u"claimSecret"_s, kSecret.chopped(1)}})), {}},
        ClaimCase {"SecretAsNumber", longCode(with(kClaim, {{u"claimSecret"_s, 1}})), {}}),
    test::CaseName());

} // namespace
} // namespace parvelo::customer_booking_receipt_test
