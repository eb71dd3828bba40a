/*
 * Turns a customer's bookings into the forms they are saved, sent and recognised in, and reads
 * them back with checks. Both readers take the owner from the caller, build a receipt and return
 * it only once valid() accepts it, since the constructor checks nothing. The queue id is not a
 * field but is rebuilt from business id and day, so the readers test a given one against them.
 * Separately, a booking request becomes one fixed text whose hash names its stored key, and a
 * typed claim code becomes a request payload.
 */
#include "models/customer/customer_booking_receipt.h"

#include "models/business/business_clock.h"
#include "models/customer/booking_claim_code.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kInvalidSaved = u"Invalid saved booking."_s;
const QString kInvalidSavedDate = u"Invalid saved booking date."_s;
const QString kInvalidServerReceipt = u"Invalid server booking receipt."_s;
const QString kInvalidServerIdentity = u"Invalid server booking identity."_s;
const QString &kBadClaimCode = BookingClaimCode::badCodeText;

constexpr int kFirstYear = 2020;
constexpr int kLastYear = 2100;
constexpr qsizetype kClaimCodeLimit = 2000;
constexpr qsizetype kClaimSecretMinimum = 24;
constexpr qint64 kSecondsPerDay = 86400;

// The day a server date names: "yyyy-MM-dd", optionally followed by a time and a zone. A time
// with a zone is an instant, and its day is the one in UTC; a time without one is read as
// written. Days that do not exist are refused rather than rolled into the next month.
std::optional<QDate> serverDateOf(const QString &text)
{
    // Groups 1 to 3 are the day, 4 to 6 the time, 7 the whole zone, 8 and 9 its hours and minutes.
    // A fraction of a second is matched but not captured: offsets are whole minutes, so it can't
    // move a time past midnight.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        u"([0-9]{4})-([0-9]{2})-([0-9]{2})"
        u"(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,][0-9]{1,9})?)?"
        u"(Z|[+-]([0-9]{2})(?::?([0-9]{2}))?)?)?"_s));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(),
                    match.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    if (!match.hasCaptured(4))
        return day;
    const int hours = match.captured(4).toInt();
    const int minutes = match.captured(5).toInt();
    const int seconds = match.hasCaptured(6) ? match.captured(6).toInt() : 0;
    // Tested with or without a zone, so "T24:00" and a second of 60 are refused either way.
    if (hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    if (!match.hasCaptured(7) || match.captured(7) == u"Z")
        return day;
    const int offsetHours = match.captured(8).toInt();
    const int offsetMinutes = match.hasCaptured(9) ? match.captured(9).toInt() : 0;
    if (offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    // The sign covers the minutes as well: "-05:30" is -(18000 + 1800) = -19800.
    const qint64 sign = match.captured(7).startsWith(u'-') ? -1 : 1;
    const qint64 offset = (qint64(offsetHours) * 3600 + qint64(offsetMinutes) * 60) * sign;
    // Local time is UTC plus the offset, so the offset is taken away. For "2025-03-10T02:00+05:30"
    // this is 7200 - 19800 = -12600, which falls on 2025-03-09.
    const qint64 utcSeconds = qint64(hours) * 3600 + qint64(minutes) * 60 + seconds - offset;
    // The sum runs from -86340 to 172739, so the day moves by -1, 0 or 1. Negative values need
    // their own case because integer division rounds towards zero: -12600 / 86400 is 0, not -1.
    const qint64 shift = utcSeconds < 0 ? -1 : utcSeconds / kSecondsPerDay;
    return day.addDays(shift);
}

// The result is hashed into the name of a stored key, so a changed escape would give the same
// request a different key. Characters outside ASCII are written as they are.
void appendRequestText(QString &out, QStringView text)
{
    static constexpr char16_t hexDigits[] = u"0123456789abcdef";
    const auto escaped = [&out](char16_t unit) {
        out += u"\\u"_s;
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QChar(hexDigits[(unit >> shift) & 0xF]);
    };
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        switch (unit) {
        case u'"':
            out += u"\\\""_s;
            continue;
        case u'\\':
            out += u"\\\\"_s;
            continue;
        case u'\b':
            out += u"\\b"_s;
            continue;
        case u'\f':
            out += u"\\f"_s;
            continue;
        case u'\n':
            out += u"\\n"_s;
            continue;
        case u'\r':
            out += u"\\r"_s;
            continue;
        case u'\t':
            out += u"\\t"_s;
            continue;
        default:
            break;
        }
        // A sound pair is copied whole and ++i steps over its low half, which the next round would
        // otherwise escape as unpaired.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text[i];
            out += text[++i];
        } else if (unit < 0x20 || QChar::isSurrogate(unit)) {
            // Controls and a surrogate without its other half.
            escaped(unit);
        } else {
            out += text[i];
        }
    }
    out += u'"';
}

// Walks the value depth first and adds no spaces, as in {"a":1,"b":[true,"x"]}. Keys and texts go
// through appendRequestText() at each level, so their spelling does not depend on the JSON writer.
// Members keep the map's own order; nothing is sorted here.
void appendRequestValue(QString &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Text:
        appendRequestText(out, value.text());
        return;
    case Value::Type::Map: {
        out += u'{';
        bool first = true;
        for (const auto &[key, member] : value.map()) {
            if (!first)
                out += u',';
            first = false;
            appendRequestText(out, key);
            out += u':';
            appendRequestValue(out, member);
        }
        out += u'}';
        return;
    }
    case Value::Type::List: {
        out += u'[';
        bool first = true;
        for (const Value &item : value.list()) {
            if (!first)
                out += u',';
            first = false;
            appendRequestValue(out, item);
        }
        out += u']';
        return;
    }
    default:
        // Numbers, booleans and null have one compact spelling, which the JSON writer gives.
        out += QString::fromUtf8(encodeJson(value));
        return;
    }
}

// The JSON object a long code carries, or none when any step of reading it fails.
std::optional<Value> longClaimCodeValue(const QString &code)
{
    static constexpr QStringView prefix = u"RQ57.";
    if (!code.startsWith(prefix) || code.size() > kClaimCodeLimit)
        return std::nullopt;
    // Percent-escapes are undone first, so that a "%2B" is a "+" by the time "+" becomes "-", and
    // a "%3D" is a "=" when the padding is removed.
    QByteArray base64 = QByteArray::fromPercentEncoding(code.mid(prefix.size()).toUtf8());
    base64.replace('+', '-').replace('/', '_');
    base64.replace("=", "");
    // Four characters carry three bytes; a single one left over has only six bits and can't
    // complete a byte.
    if (base64.size() % 4 == 1)
        return std::nullopt;
    // Padding is rebuilt from the length: 6 characters get (4 - 2) % 4 = 2 signs. The outer % 4
    // keeps a length of 8 from getting four.
    base64.append((4 - base64.size() % 4) % 4, '=');
    // Without the abort flag, characters outside the alphabet would be skipped and the rest
    // decoded.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        base64, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // A byte order mark is no JSON whitespace, and a NUL byte belongs in no JSON text, yet the
    // JSON reader skips the one and stops at the other, taking whatever follows for sound.
    if (decoded.decoded.startsWith("\xEF\xBB\xBF") || decoded.decoded.contains('\0'))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of a remainder kept for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work when its result becomes a QString, so the type must be spelled out:
    // with auto, hasError() would be asked before anything was decoded.
    const QString text = utf8.decode(decoded.decoded);
    if (utf8.hasError())
        return std::nullopt;
    try {
        return decodeJson(text.toUtf8());
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

bool isClaimTokenId(const QString &text)
{
    // The whole text must match: "7" passes, while "0", "07" and "+7" do not.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(u"[1-9][0-9]{0,9}"_s));
    return form.match(text).hasMatch();
}

} // namespace

CustomerBookingReceipt::CustomerBookingReceipt(QString ownerUid, QString businessId,
                                               QString businessName, QDate date, qint64 tokenNumber)
    : _ownerUid(std::move(ownerUid))
    , _businessId(std::move(businessId))
    , _businessName(std::move(businessName))
    , _date(date)
    , _tokenNumber(tokenNumber)
{ }

QString CustomerBookingReceipt::dateKey() const
{
    return queueDateKey(_date);
}

QString CustomerBookingReceipt::queueId() const
{
    return _businessId + u'_' + dateKey();
}

QString CustomerBookingReceipt::key() const
{
    // The owner is not part of the key, so receipts of two accounts for one token share it.
    return queueId() + u'/' + QString::number(_tokenNumber);
}

bool CustomerBookingReceipt::valid() const
{
    return !_ownerUid.isEmpty() && !_businessId.isEmpty() && _businessId.size() <= businessIdLimit
        && !_businessId.contains(u'/') && _businessName.size() <= businessNameLimit
        && _date.isValid() && _date.year() >= kFirstYear && _date.year() <= kLastYear
        && _tokenNumber >= 1 && _tokenNumber <= tokenNumberLimit;
}

Value CustomerBookingReceipt::toJson() const
{
    // The business id is saved only inside "queueId"; fromJson() gets it back by cutting off the
    // day.
    return ValueMap {
        {u"queueId"_s, queueId()},
        {u"clinicName"_s, _businessName},
        {u"date"_s, dateKey()},
        {u"tokenNumber"_s, _tokenNumber},
    };
}

CustomerBookingReceipt CustomerBookingReceipt::fromJson(const QString &uid, const Value &value)
{
    const Value &queueIdValue = value[u"queueId"];
    const Value &nameValue = value[u"clinicName"];
    const Value &dateValue = value[u"date"];
    const std::optional<qint64> tokenNumber = value[u"tokenNumber"].toInt();
    if (!value.isMap() || !queueIdValue.isText() || !nameValue.isText() || !dateValue.isText()
        || !tokenNumber)
        throw FormatError(kInvalidSaved);
    const QString &dateText = dateValue.text();
    const std::optional<QDate> date = parseQueueDateKey(dateText);
    // Cutting the known ending, rather than splitting at "_", leaves ids that contain "_" whole:
    // "ab_c_2025-03-10" loses 11 characters and gives "ab_c".
    const QString suffix = u'_' + dateText;
    if (!date || !queueIdValue.text().endsWith(suffix))
        throw FormatError(kInvalidSavedDate);
    CustomerBookingReceipt receipt(uid, queueIdValue.text().chopped(suffix.size()),
                                   nameValue.text(), *date, *tokenNumber);
    if (!receipt.valid())
        throw FormatError(kInvalidSaved);
    return receipt;
}

CustomerBookingReceipt CustomerBookingReceipt::fromServerMap(const QString &uid, const Value &map)
{
    const Value &queueDate = map[u"queueDate"];
    // Only a null falls back to "date"; a "queueDate" that is present but unreadable fails the
    // receipt.
    const Value &dateValue = queueDate.isNull() ? map[u"date"] : queueDate;
    // Only a text can spell a date; any other value is as good as none.
    const std::optional<QDate> date = serverDateOf(dateValue.text());
    const std::optional<qint64> tokenNumber = map[u"tokenNumber"].toInt();
    const Value &businessId = map[u"businessId"];
    if (!date || !tokenNumber || !businessId.isText())
        throw FormatError(kInvalidServerReceipt);
    const Value &businessName = map[u"businessName"];
    CustomerBookingReceipt receipt(uid, businessId.text(),
                                   businessName.isText() ? businessName.text() : QString(), *date,
                                   *tokenNumber);
    const Value &queueId = map[u"queueId"];
    // The id is compared with the one rebuilt from the UTC day: business "b1" with
    // "2025-03-10T02:00+05:30" must come as "b1_2025-03-09". A value out of range, such as token
    // number 0, also ends here.
    if (!receipt.valid() || (!queueId.isNull() && queueId != Value(receipt.queueId())))
        throw FormatError(kInvalidServerIdentity);
    return receipt;
}

Value CustomerBookingReceipt::toServerMap() const
{
    // The day goes out without a time or zone, so reading it back can't shift it.
    return ValueMap {
        {u"queueId"_s, queueId()},          {u"businessId"_s, _businessId},
        {u"businessName"_s, _businessName}, {u"queueDate"_s, dateKey()},
        {u"tokenNumber"_s, _tokenNumber},
    };
}

QString bookingRequestText(const QString &uid, const ValueMap &payload)
{
    QString text = u"["_s;
    appendRequestText(text, uid);
    text += u',';
    appendRequestValue(text, Value(payload));
    text += u']';
    return text;
}

QString bookingRequestKey(const QString &uid, const ValueMap &payload)
{
    // The uid is hashed along with the payload, so equal details from two accounts are kept apart.
    const QByteArray digest = QCryptographicHash::hash(bookingRequestText(uid, payload).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return kBookingRequestKeyPrefix.toString() + QString::fromLatin1(digest.toHex());
}

ValueMap decodeBookingClaim(const QString &text)
{
    const QString code = text.trimmed();
    if (BookingClaimCode::isCode(code))
        return ValueMap {{u"bookingCode"_s, code}};
    const std::optional<Value> claim = longClaimCodeValue(code);
    // Sound JSON may still be a list or a bare number, hence the map test.
    if (!claim || !claim->isMap())
        throw FormatError(kBadClaimCode);
    const Value &queueId = (*claim)[u"queueId"];
    const Value &tokenId = (*claim)[u"tokenId"];
    const Value &claimSecret = (*claim)[u"claimSecret"];
    if (!queueId.isText() || queueId.text().isEmpty() || queueId.text().contains(u'/')
        || !tokenId.isText() || !isClaimTokenId(tokenId.text()) || !claimSecret.isText()
        || claimSecret.text().size() < kClaimSecretMinimum)
        throw FormatError(kBadClaimCode);
    // Just these three are passed on; other members of the decoded object are dropped.
    return ValueMap {
        {u"queueId"_s, queueId},
        {u"tokenId"_s, tokenId},
        {u"claimSecret"_s, claimSecret},
    };
}

} // namespace parvelo
