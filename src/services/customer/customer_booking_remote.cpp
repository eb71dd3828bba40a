/*
 * Sends a customer's booking requests to the back end and turns the answers into receipts for one
 * account. The public operations hand copies of their operations and arguments to static
 * coroutines, which check the session, send a payload, check the session again and only then parse
 * the answer. Booking has two more layers: a process-wide table joins overlapping identical
 * requests to one send, and an idempotency key in secure storage is carried across repeats. That
 * key is written before the send and removed after a matching answer, so a failure in between
 * leaves it for the next try.
 */
#include "services/customer/customer_booking_remote.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/secure_storage/secure_storage.h"
#include "services/shell/session_context.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kBookingResponseMismatch = u"Booking response did not match the request."_s;
const QString kBookingHistoryResponse = u"Invalid booking history response."_s;
const QString kBookingHistoryItem = u"Invalid booking history item."_s;
const QString kBookingNotThisAccount = u"बुकिंग इस खाते की नहीं है।"_s;
const QString kBookingVerificationMismatch = u"Booking verification response mismatch."_s;

constexpr qint64 kBookingHistoryPageSize = 30;
// 24 bytes: 32 base64url characters, which the back end's idempotency key rule accepts.
constexpr qsizetype kIdempotencyKeyBytes = 24;

const QString kAgeField = u"age"_s;

// Six 32-bit words from the system's secure generator supply the 24 bytes, and as 24 is a multiple
// of three, base64 has no padding to drop. A byte count that four does not divide would make the
// copy read past the array.
QString newBookingIdempotencyKey()
{
    std::array<quint32, kIdempotencyKeyBytes / sizeof(quint32)> words {};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), kIdempotencyKeyBytes);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// "book" and "claimBooking" may answer with the receipt nested under "receipt" beside other
// keys, or with the receipt map itself.
Value answeredReceiptMap(const ValueMap &answer)
{
    const Value &nested = answer.value(u"receipt");
    return nested.isMap() ? nested : Value(answer);
}

} // namespace

CustomerBookingRemote::CustomerBookingRemote(Operations operations)
    : _operations(std::move(operations))
{ }

CustomerBookingRemote CustomerBookingRemote::of(const SessionContext &session,
                                                SecureStorage &secureStorage)
{
    AuthClient &auth = session.auth;
    // The lambda asks the auth client at each check instead of keeping one uid, which is how a
    // later sign-out is noticed. It holds a reference, so the auth client must outlive every
    // operation started.
    return CustomerBookingRemote(
        Operations {session.secureAction, [&auth] { return auth.currentUid(); }, secureStorage});
}

QCoro::Task<qint64> CustomerBookingRemote::book(QString businessId, QString dateKey,
                                                ValueMap fields) const
{
    return _book(_operations, std::move(businessId), std::move(dateKey), std::move(fields));
}

QCoro::Task<CloudBookingPage> CustomerBookingRemote::page(QString uid,
                                                          std::optional<QString> cursor) const
{
    return _page(_operations, std::move(uid), std::move(cursor));
}

QCoro::Task<CustomerBookingReceipt> CustomerBookingRemote::claim(QString uid, QString code) const
{
    return _claim(_operations, std::move(uid), std::move(code));
}

QCoro::Task<CustomerBookingReceipt>
CustomerBookingRemote::verifyOwned(QString uid, CustomerBookingReceipt receipt) const
{
    return _verifyOwned(_operations, std::move(uid), std::move(receipt));
}

CustomerBookingReceipt CustomerBookingRemote::receipt(const QString &uid, const Value &map)
{
    return CustomerBookingReceipt::fromServerMap(uid, map);
}

// Compares with the account signed in at this moment, so callers repeat it after each wait. An
// empty uid is refused by itself, because _book passes one when nobody is signed in.
void CustomerBookingRemote::_session(const Operations &operations, const QString &uid)
{
    const std::optional<QString> current = operations.currentUid();
    if (uid.isEmpty() || !current || *current != uid)
        throw StateError(sessionChangedMessage);
}

QHash<QString, CustomerBookingRemote::InFlightBooking> &CustomerBookingRemote::_inFlightBookings()
{
    static QHash<QString, InFlightBooking> table;
    return table;
}

QCoro::Task<qint64> CustomerBookingRemote::_book(Operations operations, QString businessId,
                                                 QString dateKey, ValueMap fields)
{
    const QString uid = operations.currentUid().value_or(QString());
    _session(operations, uid);

    ValueMap payload;
    payload.insert(u"businessId"_s, businessId);
    payload.insert(u"date"_s, dateKey);
    // These four go in even when the caller left them out, but the age only when it has a value,
    // so a request without an age keeps the payload it had before ages were sent. Other entries of
    // the fields are dropped.
    for (const QString &key : {u"customerName"_s, u"customerPhone"_s, u"gender"_s, u"address"_s})
        payload.insert(key, fields.value(key));
    if (!fields.value(kAgeField).isNull())
        payload.insert(kAgeField, fields.value(kAgeField));
    // Built before the idempotency key joins the payload, so a repeat with equal details finds the
    // same table entry and the same stored key.
    const QString requestKey = bookingRequestKey(uid, payload);

    QHash<QString, InFlightBooking> &table = _inFlightBookings();
    std::optional<InFlightBooking> shared;
    if (const auto found = table.constFind(requestKey); found != table.cend())
        shared = *found;
    if (!shared) {
        static quint64 serials = 0;
        InFlightBooking started {
            ++serials,
            share(_bookRequest(operations, uid, businessId, dateKey, payload, requestKey))};
        // No wait lies between the lookup and this insert, so an identical call that comes while
        // the send is suspended finds the entry and joins it.
        table.insert(requestKey, started);
        std::exception_ptr failure;
        std::optional<qint64> tokenNumber;
        // The failure is held so that the table entry is removed first. The session check also
        // comes before the rethrow: after an account switch the caller gets the session error, not
        // the booking's.
        try {
            tokenNumber = co_await started.tokenNumber;
        } catch (...) {
            failure = std::current_exception();
        }
        // The table may have changed during the wait, so it is searched again and the serial must
        // match. If entry 2 had taken the key while send 1 was awaited, erasing by key alone would
        // drop entry 2 and let a third identical call start another send.
        const auto still = table.constFind(requestKey);
        if (still != table.cend() && still->serial == started.serial)
            table.erase(still);
        _session(operations, uid);
        if (failure)
            std::rethrow_exception(failure);
        co_return tokenNumber.value();
    }

    // An identical request is being sent: its answer, or its failure, is this one's too.
    std::exception_ptr failure;
    std::optional<qint64> tokenNumber;
    // A joined call leaves the table alone; the call that started the send removes the entry.
    try {
        tokenNumber = co_await shared->tokenNumber;
    } catch (...) {
        failure = std::current_exception();
    }
    _session(operations, uid);
    if (failure)
        std::rethrow_exception(failure);
    co_return tokenNumber.value();
}

// Finds or creates the idempotency key, sends, checks the answer and deletes the key. Calls with
// equal details must come through the table in _book: two runs at once could both find no stored
// key and send different ones.
QCoro::Task<qint64> CustomerBookingRemote::_bookRequest(Operations operations, QString uid,
                                                        QString businessId, QString dateKey,
                                                        ValueMap payload, QString requestKey)
{
    SecureStorage &storage = operations.secureStorage;
    auto reading = storage.read(requestKey);
    std::optional<QString> idempotencyKey = co_await reading;
    _session(operations, uid);
    QString entryToDelete = requestKey;
    ValueMap sent = payload;

    // A key stored before the request carried an age belongs to the same booking: the repeat
    // goes out exactly as that first request did, so the back end recognises it.
    if (!idempotencyKey && payload.contains(kAgeField)) {
        ValueMap older = payload;
        older.remove(kAgeField);
        const QString olderKey = bookingRequestKey(uid, older);
        auto readingOlder = storage.read(olderKey);
        const std::optional<QString> olderIdempotencyKey = co_await readingOlder;
        _session(operations, uid);
        // All three switch together. Deleting requestKey instead would leave the older entry
        // behind, and the next booking with these details would send the used key again.
        if (olderIdempotencyKey) {
            idempotencyKey = olderIdempotencyKey;
            sent = older;
            entryToDelete = olderKey;
        }
    }

    // The key is kept before the send, so that a reply lost after the back end booked can be
    // asked for again with the same key.
    if (!idempotencyKey) {
        idempotencyKey = newBookingIdempotencyKey();
        auto writing = storage.write(requestKey, *idempotencyKey);
        // A failed write throws here, so nothing is sent without a stored key.
        co_await writing;
        _session(operations, uid);
    }

    sent.insert(u"idempotencyKey"_s, *idempotencyKey);
    auto sending = operations.call(u"book"_s, sent);
    const ValueMap answer = co_await sending;
    _session(operations, uid);

    const CustomerBookingReceipt booked = receipt(uid, answeredReceiptMap(answer));
    if (booked.businessId() != businessId || booked.dateKey() != dateKey)
        throw FormatError(kBookingResponseMismatch);

    // The booking stands; a key left behind only costs a stale entry.
    auto removing = attempt(storage.remove(entryToDelete));
    // attempt() turns a failed removal into an outcome that is ignored here, so the token number
    // is still returned.
    co_await removing;
    _session(operations, uid);
    co_return booked.tokenNumber();
}

QCoro::Task<CloudBookingPage> CustomerBookingRemote::_page(Operations operations, QString uid,
                                                           std::optional<QString> cursor)
{
    _session(operations, uid);
    ValueMap payload {{u"pageSize"_s, kBookingHistoryPageSize}};
    if (cursor)
        payload.insert(u"cursor"_s, *cursor);
    auto sending = operations.call(u"myBookings"_s, payload);
    const ValueMap answer = co_await sending;
    _session(operations, uid);

    const Value &bookings = answer.value(u"bookings");
    const Value &nextCursor = answer.value(u"nextCursor");
    // An empty list passes and gives a page with no receipts, and a null cursor marks the last
    // page. One item that is not a map fails the whole call, so no partial page is returned.
    if (!bookings.isList() || !(nextCursor.isNull() || nextCursor.isText()))
        throw FormatError(kBookingHistoryResponse);
    CloudBookingPage page;
    page.receipts.reserve(qsizetype(bookings.list().size()));
    for (const Value &item : bookings.list()) {
        if (!item.isMap())
            throw FormatError(kBookingHistoryItem);
        page.receipts.append(receipt(uid, item));
    }
    if (nextCursor.isText())
        page.nextCursor = nextCursor.text();
    co_return page;
}

QCoro::Task<CustomerBookingReceipt> CustomerBookingRemote::_claim(Operations operations,
                                                                  QString uid, QString code)
{
    _session(operations, uid);
    const ValueMap payload = decodeBookingClaim(code);
    auto sending = operations.call(u"claimBooking"_s, payload);
    const ValueMap answer = co_await sending;
    _session(operations, uid);
    co_return receipt(uid, answeredReceiptMap(answer));
}

QCoro::Task<CustomerBookingReceipt>
CustomerBookingRemote::_verifyOwned(Operations operations, QString uid, CustomerBookingReceipt held)
{
    _session(operations, uid);
    if (held.ownerUid() != uid || !held.valid())
        throw FormatError(kBookingNotThisAccount);
    // The held receipt's queue and token take the place of a typed code in the same claim action:
    // token 17 goes out as the text "17".
    const ValueMap payload {{u"queueId"_s, held.queueId()},
                            {u"tokenId"_s, QString::number(held.tokenNumber())}};
    auto sending = operations.call(u"claimBooking"_s, payload);
    const ValueMap answer = co_await sending;
    _session(operations, uid);
    const CustomerBookingReceipt fresh = receipt(uid, answeredReceiptMap(answer));
    // Only the queue and token must agree; other details may differ, and the fresh receipt carries
    // them.
    if (fresh.queueId() != held.queueId() || fresh.tokenNumber() != held.tokenNumber())
        throw FormatError(kBookingVerificationMismatch);
    co_return fresh;
}

} // namespace parvelo
