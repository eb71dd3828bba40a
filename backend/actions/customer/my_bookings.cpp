/*
 * Serves a customer's booking copies page by page. The caller and the page size are checked first,
 * then the cursor, if sent, is decoded into the position the query starts after. The query's
 * order, positionOf, encodeCursor and decodeCursor rest on the same three values in the same
 * order, so a change to one must be made in the others. Copies that give no receipt are logged and
 * left out of the reply, yet can still mark where a page ends.
 */
#include "backend/actions/customer/my_bookings.h"

#include "backend/actions/customer/customer_caller.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/customer/booking_copy.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/store/firestore.h"

#include <QLoggingCategory>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(bookingsLog, "parvelo.backend.customer")

const QString kBadPage = u"The booking history page is invalid. Refresh My tokens."_s;
constexpr qint64 kMaxPageSize = 30;
constexpr qsizetype kMaxCursorLength = 200;
constexpr auto kCursorEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

/// Where a page ends in the query's order: the copy's day, number and id.
struct Position
{
    QString queueDate;
    /// As stored: a damaged copy's number may be a double, and the order compares numbers.
    Value tokenNumber;
    QString copyId;
};

// An empty id names no document and a slash would make a longer path, so neither may reach the
// query as a document id.
bool isCopyId(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'/');
}

// Gives none unless the day is text, the number is numeric and the id is usable: a cursor made
// from anything else would be turned down by decodeCursor.
std::optional<Position> positionOf(const DocumentSnapshot &copy)
{
    const Value &date = copy[u"queueDate"];
    const Value &number = copy[u"tokenNumber"];
    if (!date.isText() || !number.isNumber() || !isCopyId(copy.id()))
        return std::nullopt;
    return Position {date.text(), number, copy.id()};
}

QString encodeCursor(const Position &position)
{
    // The position becomes a JSON list such as ["2025-03-14",7,"abc"], then URL-safe base64
    // without padding.
    const QByteArray json = encodeJson(
        Value(ValueList {Value(position.queueDate), position.tokenNumber, Value(position.copyId)}));
    return QString::fromLatin1(json.toBase64(kCursorEncoding));
}

// Only a cursor this action wrote: anything else is refused before the query sees it.
Position decodeCursor(const Value &cursor)
{
    if (!cursor.isText() || cursor.text().isEmpty() || cursor.text().size() > kMaxCursorLength)
        refuse(ActionErrorCode::InvalidArgument, kBadPage);
    const QByteArray text = cursor.text().toLatin1();
    // Foreign characters abort the decoding. Encoding the bytes again and comparing also rejects
    // other spellings of the same bytes: "QQ" and "QR" both stand for the letter A, but only "QQ"
    // is what the encoder writes.
    const auto decoded = QByteArray::fromBase64Encoding(
        text, kCursorEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64(kCursorEncoding) != text)
        refuse(ActionErrorCode::InvalidArgument, kBadPage);
    Value parts;
    try {
        parts = decodeJson(*decoded);
    } catch (const FormatError &) {
        refuse(ActionErrorCode::InvalidArgument, kBadPage);
    }
    const ValueList &list = parts.list();
    if (list.size() != 3 || !list.at(0).isText() || !list.at(1).isNumber() || !list.at(2).isText()
        || !isCopyId(list.at(2).text()))
        refuse(ActionErrorCode::InvalidArgument, kBadPage);
    return Position {list.at(0).text(), list.at(1), list.at(2).text()};
}

} // namespace

QCoro::Task<ValueMap> myBookings(ActionRequest request)
{
    auto checkingCaller = requireCustomer(request);
    co_await checkingCaller;
    const Value &size = request.payload.value(u"pageSize");
    // A size outside 1 to 30 is refused, not clamped, and so is one that is not an integer.
    if (!size.isInt() || *size.toInt() < 1 || *size.toInt() > kMaxPageSize)
        refuse(ActionErrorCode::InvalidArgument, kBadPage);
    const qint64 pageSize = *size.toInt();
    std::optional<Position> after;
    // The test is for the key, not its value: a cursor sent as null goes to decodeCursor and is
    // refused instead of meaning the first page.
    if (request.payload.contains(u"cursor"_s))
        after = decodeCursor(request.payload.value(u"cursor"));

    // Transactions read documents, not queries: the page is one query of the request's store.
    const QString copies = UserSchema::path(request.caller.uid) + u'/' + UserSchema::bookings;
    // One copy more than asked for is read, only to learn whether another page follows. For a size
    // of 30 the limit is 31: 31 results show 30 and can give a cursor, while 30 or fewer give
    // null. The document id as last key settles ties, so no copy is skipped or repeated between
    // pages.
    Query page = request.store->collection(copies)
                     .orderBy(u"queueDate"_s, true)
                     .orderBy(u"tokenNumber"_s, true)
                     .orderBy(documentIdField(), true)
                     .limit(int(pageSize + 1));
    if (after)
        page = page.startAfter(
            ValueList {Value(after->queueDate), after->tokenNumber, Value(after->copyId)});
    auto reading = page.get(Source::Server);
    const QuerySnapshot read = co_await reading;

    const qsizetype shown = std::min<qsizetype>(read.size(), pageSize);
    ValueList bookings;
    std::optional<Position> last;
    // The extra copy is not walked, so it cannot move the position and is left for the next page.
    for (qsizetype i = 0; i < shown; ++i) {
        const DocumentSnapshot &copy = read.docs().at(std::size_t(i));
        // Position and receipt are judged apart: a copy can be too damaged to show and still good
        // enough to page from.
        if (const std::optional<Position> position = positionOf(copy))
            last = position;
        if (const std::optional<ValueMap> receipt = BookingCopy::receiptOf(copy.id(), copy.data()))
            bookings.push_back(Value(*receipt));
        else
            // The path alone: the customer's details stay out of the log.
            qCWarning(bookingsLog).noquote()
                << "Left out an unreadable booking copy:" << copy.path();
    }
    // A page cut short by unreadable copies still moves on past them.
    const Value nextCursor = read.size() > pageSize && last ? Value(encodeCursor(*last)) : Value();
    co_return ValueMap {{u"bookings"_s, Value(std::move(bookings))}, {u"nextCursor"_s, nextCursor}};
}

void addMyBookings(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, u"myBookings"_s,
                 [](ActionRequest request) { return myBookings(std::move(request)); });
}

} // namespace parvelo
