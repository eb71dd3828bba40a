/*
 * Pages through a customer's bookings with the myBookings action and checks order, cursors,
 * separation of customers, unreadable records and refused requests. Tests seed booking copies
 * under users/<uid>/bookings, ask for a page and feed nextCursor into the next request until it
 * comes back null. Expected replies are built from the same Booking values that seeded the copies.
 * A copy's document id repeats its business, day and number, and a copy whose fields disagree with
 * its id is left out. The refusal table at the end sends malformed page sizes and cursors, and
 * callers who have no customer profile.
 */
#include "backend/actions/back_end_actions.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <QDate>

#include <algorithm>
#include <tuple>

namespace parvelo::my_bookings_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;
using test::with;

const QString kCustomer = u"Customer000000000000000001"_s;
const QString kOtherCustomer = u"Customer000000000000000002"_s;
const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kOtherOwner = u"Owner0000000000000000000002"_s;
// The fixture's clock reads 29 May 2026 in India.
const QString kToday = u"2026-05-29"_s;
const QString kBadPage = u"The booking history page is invalid. Refresh My tokens."_s;

/// One booking as a receipt: the business, its day and the number.
struct Booking
{
    QString businessId;
    QString date;
    qint64 number;

    QString queueId() const { return businessId + u'_' + date; }
    // One underscore joins business and day and two set off the number, as in
    // "<business>_2026-05-20__3". The action holds the copy's own fields against these parts, as
    // the tests of unreadable copies show.
    QString copyId() const { return queueId() + u"__"_s + QString::number(number); }
    // Builds the item expected in a reply. Tests on copies seeded through copyOf pass an empty
    // name, since those copies hold none.
    Value receipt(const QString &businessName) const
    {
        return fields({{u"queueId"_s, queueId()},
                       {u"businessId"_s, businessId},
                       {u"businessName"_s, businessName},
                       {u"queueDate"_s, date},
                       {u"tokenNumber"_s, number}});
    }
};

QString copyPath(const QString &uid, const QString &copyId)
{
    return u"users/"_s + uid + u"/bookings/"_s + copyId;
}

/// The copy the back end keeps, without a business name, as the mirrors wrote it before they
/// copied one.
Value copyOf(const Booking &booking)
{
    // The status is part of the stored copy but not of the receipt, so a reply compared with
    // receipt() must have left it out.
    return fields({{u"businessId"_s, booking.businessId},
                   {u"queueDate"_s, booking.date},
                   {u"tokenNumber"_s, booking.number},
                   {u"status"_s, "completed"}});
}

class MyBookingsTest : public test::StoreHostFixture
{
protected:
    void SetUp() override
    {
        startHost(backEndActions());
        // The action refuses a caller without a customer profile, so both customers need one
        // before any page can be read.
        for (const QString &uid : {kCustomer, kOtherCustomer})
            put(u"users/"_s + uid, {{u"role"_s, u"customer"_s}});
    }

    void put(const QString &path, const ValueMap &data)
    {
        store->commitWrites({{DocumentWrite::Kind::Set, path, Value(data), {}, false}});
    }

    void seedCopies(const QString &uid, const std::vector<Booking> &bookings)
    {
        // The copies go in as one commit, in the order given, so a test can hand them over
        // unsorted and show that the action does the sorting.
        std::vector<DocumentWrite> writes;
        for (const Booking &booking : bookings)
            writes.push_back({DocumentWrite::Kind::Set,
                              copyPath(uid, booking.copyId()),
                              copyOf(booking),
                              {},
                              false});
        store->commitWrites(writes);
    }

    Reply page(const ValueMap &payload, const QString &uid = kCustomer)
    {
        return call(u"myBookings"_s, payload, token(uid));
    }

    static ValueMap pageAfter(const Value &cursor)
    {
        ValueMap payload {{u"pageSize"_s, 30}};
        // The key is left out for the first page, because a cursor that is present but null is
        // refused, as the CursorNull case shows.
        if (!cursor.isNull())
            payload.insert(u"cursor"_s, cursor);
        return payload;
    }
};

/// 75 bookings over 25 days before today, two businesses, numbers that sort differently as
/// text than as numbers, written in no particular order.
std::vector<Booking> history()
{
    std::vector<Booking> bookings;
    const QDate first(2026, 5, 1);
    for (int i = 0; i < 75; ++i) {
        // Since 7 and 25 share no factor, the 75 steps land on each of the 25 days exactly three
        // times, scattered over 1 to 25 May.
        const int day = (i * 7) % 25;
        // The three bookings of a day fall into the three branches. On 1 May they are i = 0, 25
        // and 50, with numbers 2, 10 + 25 = 35 and 100 + 50 + 50 = 200. As text they would sort 2,
        // 200, 35, so an order taken from the document id would fail.
        const qint64 number = i % 3 == 0 ? 2 : i % 3 == 1 ? 10 : 100 + i;
        bookings.push_back({i % 2 ? kOwner : kOtherOwner,
                            first.addDays(day).toString(u"yyyy-MM-dd"_s), number + i});
    }
    return bookings;
}

std::vector<Booking> newestFirst(std::vector<Booking> bookings)
{
    // The day is text in yyyy-MM-dd form, which sorts like a date; the number is compared as an
    // integer, and the copy id settles a tie between two businesses on one day. Comparing with >
    // puts the newest first.
    std::sort(bookings.begin(), bookings.end(), [](const Booking &a, const Booking &b) {
        return std::tuple(a.date, a.number, a.copyId()) > std::tuple(b.date, b.number, b.copyId());
    });
    return bookings;
}

TEST_F(MyBookingsTest, PagesThroughEveryBookingNewestFirstAndANewRequestLeadsPageOne)
{
    const std::vector<Booking> bookings = history();
    seedCopies(kCustomer, bookings);
    const std::vector<Booking> expected = newestFirst(bookings);

    std::vector<Value> received;
    std::vector<size_t> sizes;
    Value cursor;
    // 75 bookings at 30 a page need three requests. The fourth round is there so that a cursor
    // that does not end shows up as a wrong list of sizes instead of an endless loop.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const Reply reply = page(pageAfter(cursor));
        ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        const ValueList &items = reply.data()[u"bookings"].list();
        sizes.push_back(items.size());
        received.insert(received.end(), items.begin(), items.end());
        cursor = reply.data()[u"nextCursor"];
        // The last page is marked by a null nextCursor, so the key has to be in the reply even
        // then.
        ASSERT_TRUE(reply.data().map().contains(u"nextCursor"_s));
        if (cursor.isNull())
            break;
        ASSERT_TRUE(cursor.isText());
        EXPECT_LE(cursor.text().size(), 200);

        if (n == 1) {
            // A request made while the customer reads: it shows on page 1, and the pages
            // already begun go on without it and without losing one.
            put(u"users/"_s + kOwner,
                with(test::clinicOwnerProfile(), {{u"businessName"_s, u"Sehat Clinic"_s}}));
            put(u"daily_queues/"_s + kOwner + u'_' + kToday,
                {{u"businessId"_s, kOwner},
                 {u"date"_s, kToday},
                 {u"status"_s, u"active"_s},
                 {u"totalIssued"_s, 0}});
            // Today, 29 May, is later than all the seeded days, so this booking sorts ahead of the
            // cursor already handed out and must not shift the pages that follow it.
            const Reply booked = call(u"book"_s,
                                      {{u"businessId"_s, kOwner},
                                       {u"date"_s, kToday},
                                       {u"customerName"_s, u"Ravi"_s},
                                       {u"customerPhone"_s, u"9812345678"_s},
                                       {u"gender"_s, u"Male"_s},
                                       {u"address"_s, u"Ward 5"_s},
                                       {u"age"_s, u"34"_s},
                                       {u"idempotencyKey"_s, u"key-of-a-new-request"_s}},
                                      token(kCustomer));
            ASSERT_EQ(booked.status, 200) << booked.body.debugString().toStdString();
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t> {30, 30, 15}));
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Comparing position by position catches a wrong order, a repeated booking and a lost one
        // alike.
        EXPECT_EQ(received[i], expected[i].receipt(QString()));
    }

    const Reply fresh = page(pageAfter(Value()));
    ASSERT_EQ(fresh.status, 200);
    // The queue had issued nothing, so the new booking is number 1. Its copy came from the book
    // action and carries the business name, unlike the seeded ones.
    EXPECT_EQ(fresh.data()[u"bookings"].list().at(0),
              (Booking {kOwner, kToday, 1}).receipt(u"Sehat Clinic"_s));
    EXPECT_EQ(fresh.data()[u"bookings"].list().at(1), expected.at(0).receipt(QString()));
}

TEST_F(MyBookingsTest, AnotherCustomerNeverSeesABooking)
{
    // Both customers hold bookings with the same business on the same day, so the customer's own
    // path is what has to keep them apart.
    seedCopies(kCustomer, {{kOwner, u"2026-05-20"_s, 3}, {kOwner, u"2026-05-21"_s, 1}});
    seedCopies(kOtherCustomer, {{kOwner, u"2026-05-20"_s, 4}});

    const Reply mine = page(pageAfter(Value()));
    const Reply theirs = page(pageAfter(Value()), kOtherCustomer);
    ASSERT_EQ(mine.status, 200);
    ASSERT_EQ(theirs.status, 200);
    EXPECT_EQ(mine.data()[u"bookings"],
              Value(ValueList {(Booking {kOwner, u"2026-05-21"_s, 1}).receipt(QString()),
                               (Booking {kOwner, u"2026-05-20"_s, 3}).receipt(QString())}));
    EXPECT_EQ(theirs.data()[u"bookings"],
              Value(ValueList {(Booking {kOwner, u"2026-05-20"_s, 4}).receipt(QString())}));
    EXPECT_TRUE(theirs.data()[u"nextCursor"].isNull());

    // A customer with no bookings at all gets an empty last page.
    const QString third = u"Customer000000000000000003"_s;
    put(u"users/"_s + third, {{u"role"_s, u"customer"_s}});
    const Reply none = page(pageAfter(Value()), third);
    EXPECT_EQ(none.data(), fields({{u"bookings"_s, ValueList {}}, {u"nextCursor"_s, Value()}}));
}

TEST_F(MyBookingsTest, ACopyThatDoesNotReadBackIsLeftOutAndThePageGoesOn)
{
    const Booking good1 {kOwner, u"2026-05-22"_s, 1};
    const Booking good2 {kOwner, u"2026-05-20"_s, 5};
    seedCopies(kCustomer, {good1, good2});
    struct Bad
    {
        const char *name;
        QString copyId;
        Value data;
    };
    const Booking base {kOwner, u"2026-05-21"_s, 7};
    // The good copies are of 22 and 20 May and the base is of 21 May, so paging has to get past
    // unreadable copies to reach good2. Each row has its own document id, so none overwrites
    // another. NumberAsDouble shows that 8.0 does not pass for the integer 8, and
    // NumberWithLeadingZero that "012" does not pass for 12.
    const std::vector<Bad> bad {
        {"NumberDisagrees", base.copyId(), with(copyOf(base), {{u"tokenNumber"_s, 8}})},
        {"NumberAsDouble", base.queueId() + u"__8"_s,
         with(copyOf(base), {{u"tokenNumber"_s, 8.0}})},
        {"BusinessDisagrees", base.queueId() + u"__9"_s,
         with(copyOf(base), {{u"businessId"_s, kOtherOwner}, {u"tokenNumber"_s, 9}})},
        {"DayDisagrees", base.queueId() + u"__10"_s,
         with(copyOf(base), {{u"queueDate"_s, "2026-05-22"}, {u"tokenNumber"_s, 10}})},
        {"NoSeparator", kOwner + u"_2026-05-21_11"_s, with(copyOf(base), {{u"tokenNumber"_s, 11}})},
        {"NumberWithLeadingZero", base.queueId() + u"__012"_s,
         with(copyOf(base), {{u"tokenNumber"_s, 12}})},
        {"NoRealDay", kOwner + u"_2026-02-30__13"_s,
         with(copyOf(base), {{u"queueDate"_s, "2026-02-30"}, {u"tokenNumber"_s, 13}})},
    };
    for (const Bad &b : bad)
        put(copyPath(kCustomer, b.copyId), b.data.map());

    // Pages of one: each unreadable copy still moves the cursor past itself.
    std::vector<Value> received;
    Value cursor;
    // Nine copies are stored, so twenty pages of one are ample; the bound stops a cursor that
    // stands still. The loop ends on a null cursor and not on an empty page, since a page may lose
    // its single copy.
    for (int n = 0; n < 20; ++n) {
        ValueMap payload {{u"pageSize"_s, 1}};
        if (!cursor.isNull())
            payload.insert(u"cursor"_s, cursor);
        const Reply reply = page(payload);
        ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        for (const Value &item : reply.data()[u"bookings"].list())
            received.push_back(item);
        cursor = reply.data()[u"nextCursor"];
        if (cursor.isNull())
            break;
    }
    EXPECT_EQ(received, (std::vector<Value> {good1.receipt(QString()), good2.receipt(QString())}));
}

struct PageRefusal
{
    const char *name;
    ValueMap payload;
    QString uid = kCustomer;
    QString code = u"invalid-argument"_s;
    QString message = kBadPage;
};

void PrintTo(const PageRefusal &c, std::ostream *os)
{
    *os << c.name;
}

// Encodes a cursor with the URL-safe alphabet and without padding, the form the action accepts, so
// the cases below can vary the JSON inside it.
QString base64url(const QByteArray &json)
{
    return QString::fromLatin1(
        json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::vector<PageRefusal> pageRefusals()
{
    const auto withCursor = [](const QString &cursor) {
        return ValueMap {{u"pageSize"_s, 30}, {u"cursor"_s, cursor}};
    };
    // Day, number and copy id, the three parts of a cursor. It is well formed, so the case that
    // uses it must be refused for its missing customer profile.
    const QString sound = base64url(R"(["2026-05-20",3,"x_2026-05-20__3"])");
    // CursorPadded adds the one "=" that its 23 bytes would properly take, so the padding itself
    // is the fault. In CursorStandardAlphabet the first "?" ends a group of three bytes and its
    // low six bits are 63, which the standard alphabet writes as "/" and the URL-safe one as "_";
    // toBase64() without options pads the text as well. PageSizeAsDouble shows that 30.0 is
    // refused where the integer 30 is taken.
    return {
        {"PageSizeMissing", {}},
        {"PageSizeZero", {{u"pageSize"_s, 0}}},
        {"PageSize31", {{u"pageSize"_s, 31}}},
        {"PageSizeAsText", {{u"pageSize"_s, u"30"_s}}},
        {"PageSizeAsDouble", {{u"pageSize"_s, 30.0}}},
        {"CursorEmpty", withCursor(QString())},
        {"CursorNotText", {{u"pageSize"_s, 30}, {u"cursor"_s, 5}}},
        {"CursorNull", {{u"pageSize"_s, 30}, {u"cursor"_s, Value()}}},
        {"CursorNotBase64", withCursor(u"not*base64"_s)},
        {"CursorPadded", withCursor(base64url(R"(["2026-05-20",3,"x__3"])") + u"="_s)},
        {"CursorStandardAlphabet",
         withCursor(QString::fromLatin1(QByteArray(R"(["2026-05-20",3,"?>?"])").toBase64()))},
        {"CursorOf201Characters",
         withCursor(base64url(R"(["2026-05-20",3,")" + QByteArray(150, 'a') + R"("])"))},
        {"CursorNotJson", withCursor(base64url("[1,"))},
        {"CursorOfTwoParts", withCursor(base64url(R"(["2026-05-20",3])"))},
        {"CursorNumberAsText", withCursor(base64url(R"(["2026-05-20","3","x__3"])"))},
        {"CursorIdWithAPath", withCursor(base64url(R"(["2026-05-20",3,"a/b"])"))},
        {"NotACustomer",
         {{u"pageSize"_s, 30}},
         kOwner,
         u"permission-denied"_s,
         u"This customer profile is unavailable. Please sign in again."_s},
        {"SoundCursorButNoCustomer", withCursor(sound), u"Customer000000000000000009"_s,
         u"permission-denied"_s, u"This customer profile is unavailable. Please sign in again."_s},
    };
}

class MyBookingsRefusalTest : public MyBookingsTest,
                              public ::testing::WithParamInterface<PageRefusal>
{ };

TEST_P(MyBookingsRefusalTest, RefusesAPageItCannotTrust)
{
    const PageRefusal &c = GetParam();
    // Gives the owner an active account, so that NotACustomer is refused for the kind of profile
    // and not for having none.
    put(u"users/"_s + kOwner, test::activeOwner());
    const Reply reply = page(c.payload, c.uid);
    EXPECT_EQ(reply.errorCode(), Value(c.code)) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
}

INSTANTIATE_TEST_SUITE_P(Cases, MyBookingsRefusalTest, ::testing::ValuesIn(pageRefusals()),
                         test::CaseName());

} // namespace
} // namespace parvelo::my_bookings_test
