// The client names queue days and tokens with QueueDay and TokenAddress; the back end's actions
// read them back through requestedDay() and requestedToken(). These tables hold both sides to
// one format: what a client builds, the back end takes as the same address, and what the back
// end refuses, no client sends.
#include "backend/host/requested_address.h"

#include "backend/host/action_error.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::requested_address_test {
namespace {

// Handed to the parsers and expected back unchanged, which shows that the caller chooses the text
// the user sees.
const QString kRefusal = u"Refused for the test."_s;

// The refusal the back end gives a payload, or none when it takes it.
template<typename Parse>
std::optional<ActionError> refusalOf(Parse parse)
{
    // Only an ActionError counts as a refusal. Any other exception passes through and fails the
    // test, so a crash in parsing cannot be taken for a proper answer.
    try {
        parse();
        return std::nullopt;
    } catch (const ActionError &error) {
        return error;
    }
}

TEST(RequestedTokenTest, TheBackEndTakesExactlyTheTokensAClientAddresses)
{
    const struct
    {
        const char *name;
        QString businessId;
        // The business id, an underscore and the day as yyyy-MM-dd. Since clinic_1_a is valid, the
        // id cannot be cut at the first underscore; and clinic-10 must not pass for clinic-1, so
        // comparing the beginning alone is not enough.
        QString queueId;
        // Has to hold 2^53, the first number refused. The largest one accepted is one less,
        // 9007199254740991.
        qint64 number;
        // One flag for both sides: whether TokenAddress::of() builds an address, and whether
        // requestedToken() accepts the same three values.
        bool sent;
    } cases[] = {
        {"a day in March", u"clinic-1"_s, u"clinic-1_2026-03-12"_s, 7, true},
        {"29 February of a leap year", u"clinic-1"_s, u"clinic-1_2024-02-29"_s, 1, true},
        {"29 February of another year", u"clinic-1"_s, u"clinic-1_2023-02-29"_s, 1, false},
        {"a padded year", u"clinic-1"_s, u"clinic-1_0099-01-05"_s, 3, true},
        {"an unpadded month", u"clinic-1"_s, u"clinic-1_2026-3-12"_s, 7, false},
        {"underscores in the business id", u"clinic_1_a"_s, u"clinic_1_a_2026-03-12"_s, 2, true},
        {"another business's queue", u"clinic-2"_s, u"clinic-1_2026-03-12"_s, 7, false},
        {"a business id that prefixes another", u"clinic-1"_s, u"clinic-10_2026-03-12"_s, 7, false},
        {"the largest JSON integer", u"clinic-1"_s, u"clinic-1_2026-03-12"_s, 9007199254740991,
         true},
        {"2^53", u"clinic-1"_s, u"clinic-1_2026-03-12"_s, 9007199254740992, false},
        {"zero", u"clinic-1"_s, u"clinic-1_2026-03-12"_s, 0, false},
        {"a negative number", u"clinic-1"_s, u"clinic-1_2026-03-12"_s, -4, false},
        {"a path in the queue id", u"clinic-1"_s, u"clinic-1_2026-03-12/tokens/7"_s, 7, false},
        {"a slash in the business id", u"a/b"_s, u"a/b_2026-03-12"_s, 7, false},
        {"a blank business id", u""_s, u"_2026-03-12"_s, 7, false},
        {"a business id with a space around it", u" clinic-1"_s, u" clinic-1_2026-03-12"_s, 7,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The ids as they travel: the client sends only what it can address, in this form.
        const ValueMap wire {{u"businessId"_s, c.businessId},
                             {u"queueId"_s, c.queueId},
                             {u"tokenId"_s, QString::number(c.number)}};
        const std::optional<TokenAddress> built
            = TokenAddress::of(c.businessId, c.queueId, c.number);
        // The client side and the back end are checked against the flag separately, so a failure
        // shows which of them departs from the format.
        EXPECT_EQ(built.has_value(), c.sent);
        const std::optional<ActionError> refused
            = refusalOf([&] { requestedToken(wire, kRefusal); });
        EXPECT_EQ(!refused, c.sent);
        if (refused) {
            EXPECT_EQ(refused->code(), ActionErrorCode::InvalidArgument);
            EXPECT_EQ(refused->message(), kRefusal);
        }
        // Without an address there is nothing to send, and the round trip below would read an
        // empty optional.
        if (!built)
            continue;
        // The payload must equal the hand-written one, so an error made alike in writing and
        // reading cannot cancel itself out.
        EXPECT_EQ(built->toPayload(), wire);
        EXPECT_EQ(requestedToken(built->toPayload(), kRefusal), *built);
        EXPECT_EQ(built->path(),
                  u"daily_queues/"_s + c.queueId + u"/tokens/"_s + QString::number(c.number));
    }
}

TEST(RequestedTokenTest, RefusesWhatNoClientSends)
{
    // A valid payload to start from. The cases change or remove one field of it, apart from the
    // empty payload at the end, so a refusal can be traced to that field.
    const ValueMap sent = TokenAddress(QueueDay(u"clinic-1"_s, QDate(2026, 3, 12)), 7).toPayload();
    // Works on a copy, so that one case does not carry its change into the next.
    const auto with = [&sent](const char16_t *key, Value value) {
        ValueMap payload = sent;
        payload.insert(QString::fromUtf16(key), std::move(value));
        return payload;
    };
    const auto without = [&sent](const char16_t *key) {
        ValueMap payload = sent;
        payload.remove(QStringView(key));
        return payload;
    };
    // The number must be text in its one plain spelling: 007, +7 and 7.0 all mean seven, yet are
    // refused. Seventeen digits make 10000000000000000, which is above 2^53 - 1.
    const struct
    {
        const char *name;
        ValueMap payload;
    } cases[] = {
        {"a padded number", with(u"tokenId", u"007"_s)},
        {"a signed number", with(u"tokenId", u"+7"_s)},
        {"a spaced number", with(u"tokenId", u" 7"_s)},
        {"a decimal point", with(u"tokenId", u"7.0"_s)},
        {"a number that is not text", with(u"tokenId", 7)},
        {"seventeen digits", with(u"tokenId", u"10000000000000000"_s)},
        {"no token", without(u"tokenId")},
        {"no queue", without(u"queueId")},
        {"no business", without(u"businessId")},
        {"a queue id that is not text", with(u"queueId", 20260312)},
        {"a day of no calendar", with(u"queueId", u"clinic-1_2026-02-30"_s)},
        {"a time after the day", with(u"queueId", u"clinic-1_2026-03-12T00"_s)},
        {"nothing", ValueMap {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ActionError> refused
            = refusalOf([&] { requestedToken(c.payload, kRefusal); });
        // Fatal, because the lines after it read the refusal.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), ActionErrorCode::InvalidArgument);
        EXPECT_EQ(refused->message(), kRefusal);
    }
}

// A QueueDay can be built and written out even for values the back end refuses, so here the client
// side always yields a payload and only the back end's verdict varies.
TEST(RequestedDayTest, TheBackEndTakesExactlyTheDaysAClientNames)
{
    const struct
    {
        const char *name;
        QString businessId;
        QDate date;
        // The date as it must appear in the payload, written by hand: the year 99 is padded to
        // 0099, and 10000 keeps its five digits and is then refused.
        const char *key;
        bool taken;
    } cases[] = {
        {"a day in March", u"clinic-1"_s, QDate(2026, 3, 12), "2026-03-12", true},
        {"29 February of a leap year", u"clinic-1"_s, QDate(2024, 2, 29), "2024-02-29", true},
        {"the last day of a year", u"clinic-1"_s, QDate(2025, 12, 31), "2025-12-31", true},
        {"a padded year", u"clinic-1"_s, QDate(99, 1, 5), "0099-01-05", true},
        {"a year of five digits", u"clinic-1"_s, QDate(10000, 1, 1), "10000-01-01", false},
        {"a slash in the business id", u"a/b"_s, QDate(2026, 3, 12), "2026-03-12", false},
        {"a blank business id", u""_s, QDate(2026, 3, 12), "2026-03-12", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QueueDay day(c.businessId, c.date);
        const ValueMap payload = day.toPayload();
        // Compared before parsing, so a wrong spelling by the client shows up even where the back
        // end would accept it.
        EXPECT_EQ(
            payload,
            (ValueMap {{u"businessId"_s, c.businessId}, {u"date"_s, QString::fromUtf8(c.key)}}));
        const std::optional<ActionError> refused = refusalOf(
            [&] { requestedDay(payload, ActionErrorCode::FailedPrecondition, kRefusal); });
        EXPECT_EQ(!refused, c.taken);
        if (refused) {
            EXPECT_EQ(refused->code(), ActionErrorCode::FailedPrecondition);
            EXPECT_EQ(refused->message(), kRefusal);
        } else {
            // An accepted day must come back equal to the one sent, not merely be accepted.
            EXPECT_EQ(requestedDay(payload, ActionErrorCode::FailedPrecondition, kRefusal), day);
        }
    }
}

// Near misses of the date format: a day that 2023 does not have, an unpadded month, a trailing
// space, a sign in place of a digit, a time after the day, a number and a missing value. The sign
// matters because +024-02-29 has the right length and its dashes in the right places.
TEST(RequestedDayTest, RefusesDatesNoClientWrites)
{
    for (const Value &date :
         {Value(u"2023-02-29"_s), Value(u"2024-2-29"_s), Value(u"2024-02-29 "_s),
          Value(u"+024-02-29"_s), Value(u"2024-02-29T00:00"_s), Value(20240229), Value()}) {
        // Names the date in a failure message, since these cases have no name of their own.
        SCOPED_TRACE(date.debugString().toStdString());
        const ValueMap payload {{u"businessId"_s, u"clinic-1"_s}, {u"date"_s, date}};
        const std::optional<ActionError> refused = refusalOf(
            [&] { requestedDay(payload, ActionErrorCode::FailedPrecondition, kRefusal); });
        // Stops at the first date that is wrongly accepted, as there is then no refusal to read
        // below.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), ActionErrorCode::FailedPrecondition);
        EXPECT_EQ(refused->message(), kRefusal);
    }
}

} // namespace
} // namespace parvelo::requested_address_test
