/*
 * Checks the online booking report from the server's reply to the text on a card. A reply is read
 * into a page of records or refused as a whole, later pages are merged into the records already
 * shown, and those records are then summed into totals and worded as titles, statuses and
 * settlement lines. Most checks are parameter tables run by a small TEST_P body, with items made
 * by shared fixtures and altered one field at a time. The last part switches the process's time
 * zone to check how settlement times are displayed.
 */
#include "models/reports/online_booking_report.h"

#include "platform/errors.h"

#include "support/case_name.h"
#include "support/fixtures/reports/online_booking_items.h"
#include "support/thrown_message.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace parvelo::online_booking_report_test {
namespace {

using namespace Qt::StringLiterals;
using test::onlineBookingItem;
using test::onlineBookingPage;
using test::thrownMessage;

// Held as std::string so they compare directly with the message of a caught exception.
const std::string kReplyUnconfirmed = OnlineBookingText::replyUnconfirmed.toStdString();
const std::string kRecordInvalid = OnlineBookingText::recordInvalid.toStdString();
// Spelled out here instead of taken from OnlineBookingText, so a change to this wording in the
// reader shows up as failing amount cases.
const std::string kBadAmount = "भुगतान खाते की राशि सही नहीं है।";

// Reduces records to their ids in order, so one comparison covers which records there are, how
// often and in what place.
std::vector<QString> ids(const std::vector<OnlineBookingRecord> &records)
{
    std::vector<QString> out;
    for (const OnlineBookingRecord &record : records)
        out.push_back(record.intentId);
    return out;
}

// One reply that must be refused, with the exact message the owner would be given for it.
struct ReplyCase
{
    const char *name;
    ValueMap reply;
    std::string error;
};

class OnlineBookingReplyTest : public testing::TestWithParam<ReplyCase>
{ };

// The message tells which check failed, so it also fixes the order of the checks: the page's own
// shape, then an item's identity, then its amounts.
TEST_P(OnlineBookingReplyTest, FailsTheWholePageWithTheCheckThatBrokeFirst)
{
    const ReplyCase &c = GetParam();
    EXPECT_EQ(thrownMessage<FormatError>([&] { readOnlineBookingPage(c.reply); }), c.error);
}

// Takes the map by value and changes that copy, so a fixture can be passed in directly and the
// result used as a new reply or item.
ValueMap withoutKey(ValueMap map, QStringView key)
{
    map.remove(key);
    return map;
}

ValueMap withKey(ValueMap map, const QString &key, Value value)
{
    map.insert(key, std::move(value));
    return map;
}

// Places a good item before the one under test. The reader has accepted a record by the time it
// meets the bad one, and must still fail rather than return the part it has.
ValueMap twoItems(Value second)
{
    return onlineBookingPage({onlineBookingItem(u"a"_s), std::move(second)});
}

// The page flag must be the boolean true; the text "true" is not enough. Amounts must be stored as
// integers from 0 to 999,999,999,999, so even the whole double 150.0 is refused, unlike a token
// number, where a whole double is accepted.
INSTANTIATE_TEST_SUITE_P(
    Checks, OnlineBookingReplyTest,
    testing::Values(
        ReplyCase {"pageOnlyFalse", withKey(onlineBookingPage({}), u"pageOnly"_s, false),
                   kReplyUnconfirmed},
        ReplyCase {"pageOnlyMissing", withoutKey(onlineBookingPage({}), u"pageOnly"),
                   kReplyUnconfirmed},
        ReplyCase {"pageOnlyText", withKey(onlineBookingPage({}), u"pageOnly"_s, u"true"_s),
                   kReplyUnconfirmed},
        ReplyCase {"itemsAMap", withKey(onlineBookingPage({}), u"items"_s, Value(ValueMap {})),
                   kReplyUnconfirmed},
        ReplyCase {"itemsMissing", withoutKey(onlineBookingPage({}), u"items"), kReplyUnconfirmed},
        ReplyCase {"itemNotAMap", twoItems(Value(u"b"_s)), kRecordInvalid},
        ReplyCase {"intentIdMissing",
                   twoItems(Value(withoutKey(onlineBookingItem(u"b"_s).map(), u"intentId"))),
                   kRecordInvalid},
        ReplyCase {"intentIdANumber", twoItems(onlineBookingItem(u"b"_s, {{u"intentId"_s, 12}})),
                   kRecordInvalid},
        ReplyCase {"dueAFraction",
                   twoItems(onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, 12.5}})), kBadAmount},
        ReplyCase {"dueWholeDouble",
                   twoItems(onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, 150.0}})), kBadAmount},
        ReplyCase {"dueNegative", twoItems(onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, -1}})),
                   kBadAmount},
        ReplyCase {
            "dueOverTheBound",
            twoItems(onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, qint64(1'000'000'000'000)}})),
            kBadAmount},
        ReplyCase {"totalMissing",
                   twoItems(Value(withoutKey(onlineBookingItem(u"b"_s).map(), u"totalPaise"))),
                   kBadAmount},
        ReplyCase {"serviceChargeText",
                   twoItems(onlineBookingItem(u"b"_s, {{u"serviceChargePaise"_s, u"0"_s}})),
                   kBadAmount},
        // The identity is checked before the amounts of the same item.
        ReplyCase {
            "identityBeforeAmounts",
            twoItems(onlineBookingItem(u"b"_s, {{u"intentId"_s, Value()}, {u"totalPaise"_s, -1}})),
            kRecordInvalid}),
    test::CaseName());

TEST(OnlineBookingPageTest, KeepsTheOrderSentAndTheBoundsThemselves)
{
    // The first item carries the largest total allowed and the second the smallest due, so merely
    // reading this page shows that both limits are inclusive. The third repeats the id of the
    // first.
    const OnlineBookingPage page = readOnlineBookingPage(
        onlineBookingPage({onlineBookingItem(u"b"_s, {{u"totalPaise"_s, qint64(999'999'999'999)}}),
                           onlineBookingItem(u"a"_s, {{u"clinicDuePaise"_s, 0}}),
                           onlineBookingItem(u"b"_s, {{u"totalPaise"_s, 1}})},
                          u"cursor-b"_s));
    // An id sent twice is one record, at its first place, with the later item.
    EXPECT_EQ(ids(page.records), (std::vector<QString> {u"b"_s, u"a"_s}));
    // The total is 1 and not 999,999,999,999, which proves that the repeat replaced the item while
    // the record kept its index.
    EXPECT_EQ(page.records[0].item[u"totalPaise"], Value(1));
    EXPECT_EQ(page.nextCursor, Value(u"cursor-b"_s));
}

// Null means there is no further page. Any other value that is not a text is an error, since
// taking it for the end would silently cut the list short.
TEST(OnlineBookingPageTest, CursorIsATextOrNothing)
{
    EXPECT_EQ(readOnlineBookingCursor(Value()), std::nullopt);
    EXPECT_EQ(readOnlineBookingCursor(Value(u"x_1"_s)), u"x_1"_s);
    // False is included because it could easily pass for "no cursor" if the reader tested for
    // emptiness instead of for null.
    for (const Value &bad : {Value(7), Value(false), Value(ValueMap {})}) {
        SCOPED_TRACE(bad.debugString().toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { readOnlineBookingCursor(bad); }),
                  OnlineBookingText::loadFailed.toStdString());
    }
}

// Records can arrive again on a later page with newer contents. Updating them where they stand
// keeps the list from jumping or showing the same booking twice.
TEST(OnlineBookingPageTest, MergingKeepsAShownRecordInItsPlaceWithTheNewItem)
{
    std::vector<OnlineBookingRecord> shown
        = readOnlineBookingPage(
              onlineBookingPage({onlineBookingItem(u"a"_s), onlineBookingItem(u"b"_s)}))
              .records;
    const OnlineBookingPage next = readOnlineBookingPage(onlineBookingPage(
        {onlineBookingItem(u"c"_s), onlineBookingItem(u"a"_s, {{u"status"_s, u"refunded"_s}})}));
    // Merges into the first argument. Here c is new and goes to the end, while a is known and only
    // has its item replaced, so a, b and then c, a become a, b, c.
    mergeOnlineBookingRecords(shown, next.records);
    EXPECT_EQ(ids(shown), (std::vector<QString> {u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(shown[0].item[u"status"], Value(u"refunded"_s));
}

// The same value goes through both wording functions, though a status and a settlement are
// separate fields. A value that only one of them knows must give the other's fallback text.
struct TextCase
{
    const char *name;
    Value value;
    QString status;
    QString settlement;
};

class OnlineBookingTextTest : public testing::TestWithParam<TextCase>
{ };

TEST_P(OnlineBookingTextTest, ReadsAsTheOwnerIsTold)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(onlineBookingStatusText(c.value), c.status);
    EXPECT_EQ(onlineSettlementText(c.value), c.settlement);
}

// The fallbacks say that confirmation is pending, so a value the program doesn't know is never
// shown as paid, refunded or settled.
const QString kStatusUnknown = u"स्थिति की जाँच बाकी"_s;
const QString kSettlementUnknown = u"निपटान की पुष्टि बाकी"_s;

// Only refund_review has its own wording in both functions. Three early payment states share one
// text. Matching is exact, so BOOKED in capitals is unknown, and null or a number gets the
// fallback instead of an exception.
INSTANTIATE_TEST_SUITE_P(
    Values, OnlineBookingTextTest,
    testing::Values(
        TextCase {"booked", Value(u"booked"_s), u"टोकन बन चुका है"_s, kSettlementUnknown},
        TextCase {"refunded", Value(u"refunded"_s), u"भुगतान वापस किया गया"_s, kSettlementUnknown},
        TextCase {"refundReview", Value(u"refund_review"_s), u"आंशिक रिफंड की जाँच जारी"_s,
                  u"रिफंड की जाँच तक राशि रुकी है"_s},
        TextCase {"refundRequired", Value(u"refund_required"_s), u"टोकन नहीं बना • रिफंड आवश्यक"_s,
                  kSettlementUnknown},
        TextCase {"uncertain", Value(u"uncertain"_s), u"पेमेंट ऑर्डर की पुष्टि बाकी"_s,
                  kSettlementUnknown},
        TextCase {"created", Value(u"created"_s), u"भुगतान की पुष्टि बाकी"_s, kSettlementUnknown},
        TextCase {"creating", Value(u"creating"_s), u"भुगतान की पुष्टि बाकी"_s, kSettlementUnknown},
        TextCase {"paymentPending", Value(u"payment_pending"_s), u"भुगतान की पुष्टि बाकी"_s,
                  kSettlementUnknown},
        TextCase {"settled", Value(u"settled"_s), kStatusUnknown, u"Razorpay से निपटान की पुष्टि"_s},
        TextCase {"scheduled", Value(u"scheduled"_s), kStatusUnknown,
                  u"निर्धारित निपटान के लिए भेजा गया"_s},
        TextCase {"onHold", Value(u"on_hold"_s), kStatusUnknown, u"निपटान रुका हुआ है"_s},
        TextCase {"onHoldRefundReview", Value(u"on_hold_refund_review"_s), kStatusUnknown,
                  u"रिफंड की जाँच तक राशि रुकी है"_s},
        TextCase {"holdPendingReview", Value(u"hold_pending_review"_s), kStatusUnknown,
                  u"रिफंड की जाँच • भुगतान रोकने की पुष्टि बाकी"_s},
        TextCase {"settledRefundReview", Value(u"settled_refund_review"_s), kStatusUnknown,
                  u"निपटान के बाद रिफंड की जाँच आवश्यक"_s},
        TextCase {"unknownText", Value(u"BOOKED"_s), kStatusUnknown, kSettlementUnknown},
        TextCase {"none", Value(), kStatusUnknown, kSettlementUnknown},
        TextCase {"aNumber", Value(1), kStatusUnknown, kSettlementUnknown}),
    test::CaseName());

// Expected totals are written as online tokens, consultation fees and clinic due, both amounts in
// paise.
struct TotalsCase
{
    const char *name;
    std::vector<Value> items;
    OnlineBookingTotals totals;
};

class OnlineBookingTotalsTest : public testing::TestWithParam<TotalsCase>
{ };

TEST_P(OnlineBookingTotalsTest, CountsTokensFeesAndWhatIsStillDue)
{
    const TotalsCase &c = GetParam();
    // Records are put together by hand and do not pass through readOnlineBookingPage, so the sums
    // are tested on their own, including on items that lack a settlement status.
    std::vector<OnlineBookingRecord> records;
    for (const Value &one : c.items)
        records.push_back({one[u"intentId"].text(), one});
    const OnlineBookingTotals totals = onlineBookingTotals(records);
    EXPECT_EQ(totals.onlineTokens, c.totals.onlineTokens);
    EXPECT_EQ(totals.consultationPaise, c.totals.consultationPaise);
    EXPECT_EQ(totals.clinicDuePaise, c.totals.clinicDuePaise);
}

// Sets the due to 100 paise, well apart from the fixture's 50000, so a total shows at once whether
// it was summed from the due or from the fee.
Value settlement(const QString &id, const QString &settlementStatus)
{
    return onlineBookingItem(
        id, {{u"settlementStatus"_s, settlementStatus}, {u"clinicDuePaise"_s, 100}});
}

// The three totals follow separate rules. A token counts when the booking is a map, even after a
// refund; the fee counts only while the status is booked; the due also needs money not yet
// settled, and an unknown or missing settlement counts as not settled. In mixedDay, a adds 50000
// to both sums, b only a token, c only its fee, and d its fee and 100 due, which makes 4 tokens,
// 150000 and 50100.
INSTANTIATE_TEST_SUITE_P(
    Records, OnlineBookingTotalsTest,
    testing::Values(
        TotalsCase {"emptyDay", {}, {0, 0, 0}},
        TotalsCase {"bookedScheduled", {onlineBookingItem(u"a"_s)}, {1, 50000, 50000}},
        // Without a booking: no online token, but a booked fee still counts.
        TotalsCase {"withoutBooking",
                    {onlineBookingItem(u"a"_s, {{u"booking"_s, Value()}})},
                    {0, 50000, 50000}},
        TotalsCase {"bookingNotAMap",
                    {onlineBookingItem(u"a"_s, {{u"booking"_s, u"7"_s}})},
                    {0, 50000, 50000}},
        TotalsCase {"settledNotDue",
                    {onlineBookingItem(u"a"_s, {{u"settlementStatus"_s, u"settled"_s}})},
                    {1, 50000, 0}},
        TotalsCase {"refundedInNeither",
                    {onlineBookingItem(u"a"_s, {{u"status"_s, u"refunded"_s}})},
                    {1, 0, 0}},
        TotalsCase {"pendingInNeither",
                    {onlineBookingItem(u"a"_s, {{u"status"_s, u"payment_pending"_s}})},
                    {1, 0, 0}},
        // Settled money with a refund checked afterwards has reached the clinic; money held
        // for a refund check has not.
        TotalsCase {"settledRefundReviewNotDue",
                    {settlement(u"a"_s, u"settled_refund_review"_s)},
                    {1, 50000, 0}},
        TotalsCase {"onHoldRefundReviewDue",
                    {settlement(u"a"_s, u"on_hold_refund_review"_s)},
                    {1, 50000, 100}},
        TotalsCase {"unknownSettlementDue", {settlement(u"a"_s, u"paid_out"_s)}, {1, 50000, 100}},
        TotalsCase {"missingSettlementDue",
                    {Value(withoutKey(onlineBookingItem(u"a"_s).map(), u"settlementStatus"))},
                    {1, 50000, 50000}},
        TotalsCase {"mixedDay",
                    {onlineBookingItem(u"a"_s),
                     onlineBookingItem(u"b"_s, {{u"status"_s, u"refunded"_s}}),
                     settlement(u"c"_s, u"settled"_s), settlement(u"d"_s, u"on_hold"_s)},
                    {4, 150000, 50100}}),
    test::CaseName());

// The booking decides the title. If it is a map, its token number follows the word for token as
// stored, whether number or text, and an empty map leaves just the word and its space. With a null
// booking the title speaks of the payment alone.
TEST(OnlineBookingCardTest, TitleNamesTheTokenOrThePaymentAlone)
{
    EXPECT_EQ(onlineBookingTitle(onlineBookingItem(u"a"_s)), u"टोकन 7"_s);
    EXPECT_EQ(onlineBookingTitle(onlineBookingItem(
                  u"a"_s, {{u"booking"_s, Value(ValueMap {{u"tokenNumber"_s, u"A-3"_s}})}})),
              u"टोकन A-3"_s);
    EXPECT_EQ(onlineBookingTitle(onlineBookingItem(u"a"_s, {{u"booking"_s, Value(ValueMap {})}})),
              u"टोकन "_s);
    EXPECT_EQ(onlineBookingTitle(onlineBookingItem(u"a"_s, {{u"booking"_s, Value()}})),
              u"बुकिंग भुगतान"_s);
}

TEST(OnlineBookingCardTest, DetailsShowOnlyTheLinesTheRecordHas)
{
    // The total of 52050 paise must show as 520.50 rupees, always with two decimals, as the
    // service charge of 20.00 confirms. The fixture has no eligible time, so that line is absent.
    const OnlineBookingDetails booked = onlineBookingDetails(
        onlineBookingItem(u"a"_s, {{u"paymentId"_s, u"pay_1"_s}, {u"totalPaise"_s, 52050}}));
    EXPECT_EQ(booked.total, u"मरीज का कुल भुगतान: ₹ 520.50"_s);
    EXPECT_EQ(booked.serviceCharge, u"सर्विस चार्ज: ₹ 20.00"_s);
    EXPECT_EQ(booked.settlement, u"निर्धारित निपटान के लिए भेजा गया"_s);
    EXPECT_EQ(booked.settlementTime, std::nullopt);
    EXPECT_EQ(booked.paymentReference, u"भुगतान संदर्भ: pay_1"_s);

    // Changes three things that each affect one line: a refunded status drops the settlement, a
    // payment id that is a number drops the reference, and a time that can't be parsed is still
    // shown as it was sent.
    const OnlineBookingDetails refunded
        = onlineBookingDetails(onlineBookingItem(u"a"_s,
                                                 {{u"status"_s, u"refunded"_s},
                                                  {u"paymentId"_s, 5},
                                                  {u"settlementEligibleAt"_s, u"soon"_s}}));
    EXPECT_EQ(refunded.settlement, std::nullopt);
    EXPECT_EQ(refunded.paymentReference, std::nullopt);
    EXPECT_EQ(refunded.settlementTime, u"निपटान के लिए निर्धारित समय: soon"_s);

    // A stored timestamp that arrives as anything but text is not shown.
    EXPECT_EQ(
        onlineBookingDetails(onlineBookingItem(u"a"_s, {{u"settlementEligibleAt"_s, 1709663400}}))
            .settlementTime,
        std::nullopt);
}

/// Runs the computer's clock in `zone` while it lives.
class ComputerZone final
{
public:
    // Reads the old TZ before the body overwrites it. Whether it was set is kept separately,
    // because qgetenv gives an empty array for an unset variable as well as for an empty one. The
    // setting belongs to the whole process, so nothing else should be reading local time
    // meanwhile.
    explicit ComputerZone(const char *zone)
        : _had(qEnvironmentVariableIsSet("TZ"))
        , _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the new TZ; changing the variable alone need not affect
        // conversions that use zone data already loaded.
        tzset();
    }
    // Puts the environment back even if an expectation failed inside the scope. A variable that
    // was not set is removed again, as an empty TZ is not the same as none, and tzset() is
    // repeated so later tests see the former zone.
    ~ComputerZone()
    {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would restore the environment a second time, perhaps after another zone had been set.
    ComputerZone(const ComputerZone &) = delete;
    ComputerZone &operator=(const ComputerZone &) = delete;

private:
    bool _had;
    QByteArray _old;
};

// One input text and what it must look like on a computer in each of the two zones.
struct ZoneCase
{
    const char *name;
    QString text;
    QString inKolkata;
    QString inLondon;
};

class SettlementTimeTest : public testing::TestWithParam<ZoneCase>
{ };

// Each zone lives in its own block, so the first is undone before the second starts and the second
// saves the original setting, not Kolkata.
TEST_P(SettlementTimeTest, ShowsTheInstantOnTheComputersClock)
{
    const ZoneCase &c = GetParam();
    {
        const ComputerZone zone("Asia/Kolkata");
        EXPECT_EQ(settlementTimeText(c.text), c.inKolkata);
    }
    {
        const ComputerZone zone("Europe/London");
        EXPECT_EQ(settlementTimeText(c.text), c.inLondon);
    }
}

// An instant moves with the clock: 13:00 UTC is 18:30 in Kolkata and still 13:00 in London in
// March, while 23:45:10.250 UTC in July falls on the next day in both, at 05:15 and 00:45. An
// offset in the text is honoured, and milliseconds are shown even when zero. Text that is no valid
// time, such as 30 February, comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettlementTimeTest,
    testing::Values(ZoneCase {"utcInstant", u"2024-03-05T13:00:00.000000Z"_s,
                              u"2024-03-05 18:30:00.000"_s, u"2024-03-05 13:00:00.000"_s},
                    // London is on summer time in July.
                    ZoneCase {"utcInSummer", u"2024-07-01T23:45:10.250Z"_s,
                              u"2024-07-02 05:15:10.250"_s, u"2024-07-02 00:45:10.250"_s},
                    ZoneCase {"withOffset", u"2024-03-05T18:30:00+05:30"_s,
                              u"2024-03-05 18:30:00.000"_s, u"2024-03-05 13:00:00.000"_s},
                    ZoneCase {"spaceSeparated", u"2024-03-05 13:00:00Z"_s,
                              u"2024-03-05 18:30:00.000"_s, u"2024-03-05 13:00:00.000"_s},
                    // Without a zone the time is already the computer's own.
                    ZoneCase {"noZone", u"2024-03-05T09:15:00"_s, u"2024-03-05 09:15:00.000"_s,
                              u"2024-03-05 09:15:00.000"_s},
                    ZoneCase {"notATime", u"tomorrow"_s, u"tomorrow"_s, u"tomorrow"_s},
                    ZoneCase {"impossibleDay", u"2024-02-30T10:00:00Z"_s, u"2024-02-30T10:00:00Z"_s,
                              u"2024-02-30T10:00:00Z"_s},
                    ZoneCase {"empty", u""_s, u""_s, u""_s}),
    test::CaseName());

} // namespace
} // namespace parvelo::online_booking_report_test
