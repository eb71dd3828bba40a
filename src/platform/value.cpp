/*
 * Implements UTC instants, the immutable typed value and the ordered map that values are built
 * from. A timestamp is one signed count of microseconds since 1970, and calendar fields are split
 * off it by floor division so that times before 1970 come out right. A value holds lists and maps
 * through shared pointers to const data, so copies are cheap and comparison can stop at an equal
 * pointer. A map keeps its entries in a vector for order and, from 16 entries on, a hash index of
 * positions, which insert() and remove() must keep in step with the vector.
 */
#include "platform/value.h"

#include "platform/errors.h"

#include <QHashFunctions>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <ostream>

namespace parvelo {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
// Each day counts exactly 86,400 seconds, as in Unix time, so day and time of day separate by
// plain division.
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

// C++ division rounds towards zero; this rounds down. For -1 and 1000 the quotient is 0 with a
// remainder and the signs differ, so the result is -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Constant-initialised, so that times built by other files' static initialisers are right.
constexpr QDate kEpochDate = QDate::fromJulianDay(2'440'588); // 1970-01-01

// Beyond about 292,000 years from 1970 the microseconds no longer fit in 64 bits.
constexpr qint64 kMaxWholeDays = std::numeric_limits<qint64>::max() / kMicrosPerDay - 1;

// Small maps are searched directly; an index pays off only beyond this size.
constexpr std::size_t kIndexedMapSize = 16;

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        throw ArgumentError(QStringLiteral("The date and time are invalid."));
    const qint64 msecs = dateTime.toMSecsSinceEpoch();
    // The limit is tested in whole days before anything is multiplied. The day spared in
    // kMaxWholeDays covers the part of a day that the division cuts off, so fromMSecs() cannot
    // overflow.
    if (msecs / 1000 / 86'400 > kMaxWholeDays || msecs / 1000 / 86'400 < -kMaxWholeDays)
        throw ArgumentError(QStringLiteral("The date and time are out of range."));
    return fromMSecs(msecs);
}

Timestamp Timestamp::fromDate(QDate date)
{
    if (!date.isValid())
        throw ArgumentError(QStringLiteral("The date is invalid."));
    const qint64 days = kEpochDate.daysTo(date);
    if (days > kMaxWholeDays || days < -kMaxWholeDays)
        throw ArgumentError(QStringLiteral("The date is out of range."));
    // Cannot overflow, because the range check above came first.
    return fromMicros(days * kMicrosPerDay);
}

std::optional<Timestamp> Timestamp::fromIso8601(QStringView text)
{
    // Anchored with \z: "$" would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2}))")));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern has already limited these groups to two or four ASCII-range positions of digits,
    // so each number fits an int.
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    // The pattern checks only the shape: "2026-02-30" matches it and is refused here, as are hour
    // 24 and a leap second written as 60.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 fraction = 0;
    if (match.hasCaptured(7)) {
        // Cut or padded to exactly six digits so that it reads as microseconds: "5" becomes 500000
        // and "1234567" becomes 123456.
        QString digits = match.captured(7).left(6);
        while (digits.size() < 6)
            digits.append(u'0');
        fraction = digits.toLongLong();
    }
    qint64 offsetSeconds = 0;
    const QStringView zone = match.capturedView(8);
    if (zone != u"Z") {
        // The zone has the fixed form "+05:30", so the hours start at position 1 and the minutes
        // at 4; this example gives 19,800 seconds.
        const int offsetHours = zone.mid(1, 2).toInt();
        const int offsetMinutes = zone.mid(4, 2).toInt();
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (qint64(offsetHours) * 60 + offsetMinutes) * 60;
        if (zone.front() == u'-')
            offsetSeconds = -offsetSeconds;
    }
    // Local time is ahead of UTC for a positive offset, hence the subtraction: 10:00 at +05:30 is
    // 04:30 UTC. Four-digit years keep the product below well within 64 bits.
    const qint64 seconds = kEpochDate.daysTo(date) * 86'400 + qint64(hour) * 3600
        + qint64(minute) * 60 + second - offsetSeconds;
    return fromMicros(seconds * kMicrosPerSecond + fraction);
}

qint64 Timestamp::msecs() const
{
    // Floor rather than truncation: one microsecond before 1970 belongs to millisecond -1, not 0.
    return floorDiv(_micros, 1000);
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(msecs(), Qt::UTC);
}

QDate Timestamp::date() const
{
    return kEpochDate.addDays(floorDiv(_micros, kMicrosPerDay));
}

QString Timestamp::toIso8601() const
{
    const qint64 days = floorDiv(_micros, kMicrosPerDay);
    // Floor division keeps this from 0 up to just under a day, even before 1970. For -1
    // microsecond the day is -1 and the rest 86,399,999,999, which prints as
    // 1969-12-31T23:59:59.999999Z.
    const qint64 inDay = _micros - days * kMicrosPerDay;
    const QDate date = kEpochDate.addDays(days);
    const qint64 secondOfDay = inDay / kMicrosPerSecond;
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay % kMicrosPerSecond, 6, 10, QLatin1Char('0'));
}

// The list moves into shared const storage; copies of the value then share this one list, and
// nothing can change it through them.
Value::Value(ValueList list)
    : _data(std::make_shared<const ValueList>(std::move(list)))
{ }

Value::Value(ValueMap map)
    : _data(std::make_shared<const ValueMap>(std::move(map)))
{ }

Value Value::bytes(QByteArray data)
{
    Value v;
    // Set directly on the variant, because no public constructor takes a QByteArray.
    v._data = std::move(data);
    return v;
}

// Reached from checkedInt() for an unsigned 64-bit number above 9,223,372,036,854,775,807.
// Throwing here keeps errors.h out of value.h.
void Value::throwIntegerOutOfRange()
{
    throw ArgumentError(QStringLiteral("The number is too large."));
}

QString Value::typeName() const
{
    // type() is the variant's index cast to the enum, so the enumerators and the variant's
    // alternatives must stay in the same order.
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return QStringLiteral("bool");
    case Type::Int:
        return QStringLiteral("int");
    case Type::Double:
        return QStringLiteral("double");
    case Type::Text:
        return QStringLiteral("text");
    case Type::Timestamp:
        return QStringLiteral("timestamp");
    case Type::Bytes:
        return QStringLiteral("bytes");
    case Type::List:
        return QStringLiteral("list");
    case Type::Map:
        return QStringLiteral("map");
    }
    return {};
}

std::optional<bool> Value::toBool() const
{
    if (const auto *b = std::get_if<bool>(&_data))
        return *b;
    return std::nullopt;
}

std::optional<qint64> Value::toInt() const
{
    if (const auto *i = std::get_if<qint64>(&_data))
        return *i;
    return std::nullopt;
}

std::optional<double> Value::toDouble() const
{
    if (const auto *d = std::get_if<double>(&_data))
        return *d;
    return std::nullopt;
}

std::optional<double> Value::toNumber() const
{
    // Integers beyond 2^53 may lose their last digits here: 9,007,199,254,740,993 becomes
    // 9,007,199,254,740,992.
    if (const auto *i = std::get_if<qint64>(&_data))
        return double(*i);
    return toDouble();
}

std::optional<QString> Value::toText() const
{
    if (const auto *s = std::get_if<QString>(&_data))
        return *s;
    return std::nullopt;
}

std::optional<Timestamp> Value::toTimestamp() const
{
    if (const auto *t = std::get_if<Timestamp>(&_data))
        return *t;
    return std::nullopt;
}

std::optional<QByteArray> Value::toBytes() const
{
    if (const auto *b = std::get_if<QByteArray>(&_data))
        return *b;
    return std::nullopt;
}

const ValueList &Value::list() const
{
    // A static fallback, so that the returned reference never points to a temporary. A reference
    // to a stored list lasts only while some value still shares that list.
    static const ValueList empty;
    if (const auto *l = std::get_if<std::shared_ptr<const ValueList>>(&_data))
        return **l;
    return empty;
}

const ValueMap &Value::map() const
{
    static const ValueMap empty;
    if (const auto *m = std::get_if<std::shared_ptr<const ValueMap>>(&_data))
        return **m;
    return empty;
}

const QString &Value::text() const
{
    static const QString empty;
    if (const auto *s = std::get_if<QString>(&_data))
        return *s;
    return empty;
}

const Value &Value::operator[](QStringView key) const
{
    // Lookups can be chained without checks: a missing key gives the shared null, whose map() is
    // empty, so the next lookup gives null as well.
    return map().value(key);
}

bool Value::contains(QStringView key) const
{
    return map().contains(key);
}

bool Value::operator==(const Value &other) const
{
    // With the types known to be equal, the std::get calls below cannot throw.
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Null:
        return true;
    case Type::Bool:
        return std::get<bool>(_data) == std::get<bool>(other._data);
    case Type::Int:
        return std::get<qint64>(_data) == std::get<qint64>(other._data);
    case Type::Double: {
        const double a = std::get<double>(_data), b = std::get<double>(other._data);
        // NaN differs from itself under ==, so it needs its own test; without it the pointer
        // shortcut for lists and maps would disagree with the element comparison.
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Type::Text:
        return text() == other.text();
    case Type::Timestamp:
        return std::get<Timestamp>(_data) == std::get<Timestamp>(other._data);
    case Type::Bytes:
        return std::get<QByteArray>(_data) == std::get<QByteArray>(other._data);
    case Type::List: {
        const auto &a = std::get<std::shared_ptr<const ValueList>>(_data);
        const auto &b = std::get<std::shared_ptr<const ValueList>>(other._data);
        // Copies share one list, so an equal pointer settles the answer without walking the
        // elements.
        return a == b || *a == *b;
    }
    case Type::Map: {
        const auto &a = std::get<std::shared_ptr<const ValueMap>>(_data);
        const auto &b = std::get<std::shared_ptr<const ValueMap>>(other._data);
        return a == b || *a == *b;
    }
    }
    return false;
}

const Value &Value::null()
{
    // Built on first use, so static initialisers in other files can already call it.
    static const Value value;
    return value;
}

namespace {

// Escapes just the quote and the backslash; line breaks and control characters go out as they are,
// so the result is for reading, not for a JSON parser.
void appendQuoted(QString &out, const QString &text)
{
    out.append(u'"');
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out.append(u'\\');
        out.append(c);
    }
    out.append(u'"');
}

// Appends to one shared string and calls itself for nested lists and maps, so the recursion goes
// as deep as the value is nested.
void appendDebug(QString &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out.append(u"null");
        break;
    case Value::Type::Bool:
        out.append(value.isTrue() ? u"true" : u"false");
        break;
    case Value::Type::Int:
        out.append(QString::number(*value.toInt()));
        break;
    case Value::Type::Double: {
        const double d = *value.toDouble();
        // The shortest digits that read back as the same double.
        QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
        // Keeps a whole double apart from an integer: 1.0 would print as "1" and becomes "1.0".
        // Exponent forms, infinities and NaN stay as they are.
        if (std::isfinite(d) && !s.contains(u'.') && !s.contains(u'e'))
            s.append(u".0");
        out.append(s);
        break;
    }
    case Value::Type::Text:
        appendQuoted(out, value.text());
        break;
    case Value::Type::Timestamp:
        out.append(QStringLiteral("Timestamp(%1)").arg(value.toTimestamp()->toIso8601()));
        break;
    case Value::Type::Bytes:
        out.append(QStringLiteral("Bytes(%1)").arg(QString::fromLatin1(value.toBytes()->toHex())));
        break;
    case Value::Type::List: {
        out.append(u'[');
        bool first = true;
        for (const Value &item : value.list()) {
            if (!first)
                out.append(u", ");
            first = false;
            appendDebug(out, item);
        }
        out.append(u']');
        break;
    }
    case Value::Type::Map: {
        out.append(u'{');
        bool first = true;
        for (const auto &[key, item] : value.map()) {
            if (!first)
                out.append(u", ");
            first = false;
            appendQuoted(out, key);
            out.append(u": ");
            appendDebug(out, item);
        }
        out.append(u'}');
        break;
    }
    }
}

} // namespace

QString Value::debugString() const
{
    QString out;
    appendDebug(out, *this);
    return out;
}

ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    _entries.reserve(entries.size());
    for (const auto &[key, value] : entries)
        insert(key, value);
}

std::size_t ValueMap::KeyHash::operator()(QStringView key) const noexcept
{
    // A per-process seed, so that crafted keys cannot all land in one bucket.
    return qHash(key, QHashSeed::globalSeed());
}

// An empty index tells indexOf() to search the entries directly, so below 16 entries it is left
// empty.
void ValueMap::rebuildIndex()
{
    _index.clear();
    if (_entries.size() < kIndexedMapSize)
        return;
    _index.reserve(_entries.size());
    for (std::size_t i = 0; i < _entries.size(); ++i)
        _index.emplace(_entries[i].first, i);
}

std::size_t ValueMap::indexOf(QStringView key) const
{
    if (!_index.empty()) {
        // The transparent hash and comparison let a view be looked up without building a QString.
        const auto it = _index.find(key);
        return it == _index.end() ? kNotFound : it->second;
    }
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == key)
            return i;
    }
    return kNotFound;
}

const Value *ValueMap::find(QStringView key) const
{
    const std::size_t i = indexOf(key);
    // The pointer leads into the entry vector, so a later insert() or remove() may leave it
    // dangling.
    return i == kNotFound ? nullptr : &_entries[i].second;
}

const Value &ValueMap::value(QStringView key) const
{
    const Value *v = find(key);
    return v ? *v : Value::null();
}

std::vector<QString> ValueMap::keys() const
{
    std::vector<QString> result;
    result.reserve(_entries.size());
    for (const auto &entry : _entries)
        result.push_back(entry.first);
    return result;
}

void ValueMap::insert(const QString &key, Value value)
{
    // A known key keeps its position, and the index stays right as it is: inserting "a" again into
    // a, b changes the value and leaves the order a, b.
    if (const std::size_t i = indexOf(key); i != kNotFound) {
        _entries[i].second = std::move(value);
        return;
    }
    _entries.emplace_back(key, std::move(value));
    // An index in use needs just the new last position; otherwise the sixteenth entry is the one
    // that triggers the first build.
    if (!_index.empty())
        _index.emplace(key, _entries.size() - 1);
    else if (_entries.size() >= kIndexedMapSize)
        rebuildIndex();
}

bool ValueMap::remove(QStringView key)
{
    const std::size_t i = indexOf(key);
    if (i == kNotFound)
        return false;
    // The index is updated before the entry goes, since `key` may be a view of that entry's own
    // text.
    if (!_index.empty()) {
        _index.erase(_index.find(key));
        // Entries behind the removed one move up by one place: after removing position 2, position
        // 5 becomes 4. This makes a removal linear in the size of the map.
        for (auto &entry : _index) {
            if (entry.second > i)
                --entry.second;
        }
    }
    _entries.erase(_entries.begin() + qsizetype(i));
    // Back below the threshold, lookups return to the direct search.
    if (_entries.size() < kIndexedMapSize)
        _index.clear();
    return true;
}

bool ValueMap::operator==(const ValueMap &other) const
{
    if (_entries.size() != other._entries.size())
        return false;
    // Keys are unique within a map, so with equal sizes it is enough to find each of our keys in
    // the other one; no extra key can hide there.
    for (const auto &[key, value] : _entries) {
        const Value *theirs = other.find(key);
        if (!theirs || !(*theirs == value))
            return false;
    }
    return true;
}

// GoogleTest looks for a function of this form beside the type, so failed comparisons show the
// readable text instead of raw bytes.
void PrintTo(const Value &value, std::ostream *os)
{
    *os << value.debugString().toStdString();
}

void PrintTo(const Timestamp &timestamp, std::ostream *os)
{
    *os << timestamp.toIso8601().toStdString();
}

} // namespace parvelo
