#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace parvelo {

/// An instant in UTC with microsecond precision.
class Timestamp
{
public:
    constexpr Timestamp() = default; // the Unix epoch

    static constexpr Timestamp fromMicros(qint64 micros)
    {
        Timestamp t;
        t._micros = micros;
        return t;
    }
    static constexpr Timestamp fromMSecs(qint64 msecs) { return fromMicros(msecs * 1000); }
    /// Converts to UTC first; QDateTime carries milliseconds only. An invalid date-time
    /// is an argument error.
    static Timestamp fromDateTime(const QDateTime &dateTime);
    /// Midnight UTC of the given civil date.
    static Timestamp fromDate(QDate date);
    /// ISO-8601 with "Z" or a numeric offset, up to nine fraction digits (beyond six they
    /// are dropped). Anything else gives none.
    static std::optional<Timestamp> fromIso8601(QStringView text);

    constexpr qint64 micros() const { return _micros; }
    /// Whole milliseconds, rounded towards the past.
    qint64 msecs() const;
    /// UTC; the microseconds below one millisecond are dropped.
    QDateTime toDateTime() const;
    /// The civil date in UTC.
    QDate date() const;
    /// Always six fraction digits and "Z": "2026-01-05T10:00:00.123456Z". Only years 1 to
    /// 9999 give text that fromIso8601() reads back.
    QString toIso8601() const;

    constexpr Timestamp operator+(std::chrono::microseconds d) const
    {
        return fromMicros(_micros + d.count());
    }
    constexpr Timestamp operator-(std::chrono::microseconds d) const
    {
        return fromMicros(_micros - d.count());
    }
    constexpr std::chrono::microseconds operator-(Timestamp other) const
    {
        return std::chrono::microseconds(_micros - other._micros);
    }
    constexpr auto operator<=>(const Timestamp &) const = default;

private:
    qint64 _micros = 0;
};

namespace detail {
template<typename T, typename... Ts>
inline constexpr bool isAnyOf = (std::is_same_v<T, Ts> || ...);

// Integers only: bool and the character types would otherwise turn into numbers.
template<typename T>
concept ValueInteger
    = std::integral<T> && !isAnyOf<T, bool, char, char8_t, char16_t, char32_t, wchar_t>;
} // namespace detail

class Value;
class ValueMap;
using ValueList = std::vector<Value>;

/// A typed, immutable value: what documents, requests and replies are made of.
///
/// Copies share their data, so handing a Value to another subsystem hands over a frozen
/// snapshot. Integers and doubles stay apart (1 and 1.0 are not equal), and the readers are
/// strict: a text "12" is never a number and a double is never read as an integer.
class Value
{
public:
    enum class Type : quint8 { Null, Bool, Int, Double, Text, Timestamp, Bytes, List, Map };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept { }
    Value(bool b)
        : _data(b)
    { }
    template<detail::ValueInteger T>
    Value(T i)
        : _data(checkedInt(i))
    { }
    Value(double d)
        : _data(d)
    { }
    Value(float f)
        : _data(double(f))
    { }
    Value(QString text)
        : _data(std::move(text))
    { }
    /// UTF-8 text.
    Value(const char *utf8)
        : _data(QString::fromUtf8(utf8))
    { }
    /// UTF-16 text, so that u"..." literals are texts.
    Value(const char16_t *utf16)
        : _data(QString::fromUtf16(utf16))
    { }
    Value(QStringView text)
        : _data(text.toString())
    { }
    Value(QLatin1StringView text)
        : _data(QString(text))
    { }
    Value(Timestamp t)
        : _data(t)
    { }
    Value(ValueList list);
    Value(ValueMap map);
    /// Any other pointer would otherwise become a bool (u8"..." literals, object pointers).
    template<typename T>
    Value(const T *) = delete;

    static Value bytes(QByteArray data);

    Type type() const { return Type(_data.index()); }
    /// "null", "bool", "int", "double", "text", "timestamp", "bytes", "list" or "map".
    QString typeName() const;

    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isText() const { return type() == Type::Text; }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    /// Strict readers: none unless the value has exactly that type.
    std::optional<bool> toBool() const;
    std::optional<qint64> toInt() const;
    std::optional<double> toDouble() const;
    /// An integer or a double, as a double.
    std::optional<double> toNumber() const;
    std::optional<QString> toText() const;
    std::optional<Timestamp> toTimestamp() const;
    std::optional<QByteArray> toBytes() const;

    /// True only for the boolean true (a "true" text or the number 1 is not).
    bool isTrue() const { return toBool().value_or(false); }

    /// Views that are empty when the value has another type.
    const ValueList &list() const;
    const ValueMap &map() const;
    /// The text, or an empty text when the value is not a text.
    const QString &text() const;

    /// The member of a map; null when the value is not a map or has no such key. Use
    /// contains() where an absent key and a stored null mean different things.
    const Value &operator[](QStringView key) const;
    const Value &operator[](const char *key) const { return (*this)[QString::fromUtf8(key)]; }
    bool contains(QStringView key) const;

    /// Deep equality. An integer never equals a double; NaN equals NaN so that a value always
    /// equals itself; map equality ignores key order.
    bool operator==(const Value &other) const;

    /// A readable form for logs and test failures (JSON-like, types visible).
    QString debugString() const;

    static const Value &null();

private:
    template<std::integral T>
    static qint64 checkedInt(T i)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (i > T(std::numeric_limits<qint64>::max()))
                throwIntegerOutOfRange();
        }
        return qint64(i);
    }
    [[noreturn]] static void throwIntegerOutOfRange();

    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, QByteArray,
                 std::shared_ptr<const ValueList>, std::shared_ptr<const ValueMap>>
        _data;
};

/// A map of text keys that keeps insertion order. It is mutable while it is being built;
/// once wrapped in a Value it is frozen.
class ValueMap
{
public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ValueMap() = default;
    /// A later entry with the same key replaces the earlier one in its place.
    ValueMap(std::initializer_list<Entry> entries);

    qsizetype size() const { return qsizetype(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    bool contains(QStringView key) const { return find(key) != nullptr; }
    /// Null when absent.
    const Value *find(QStringView key) const;
    /// Null when absent.
    const Value &value(QStringView key) const;
    const Value &operator[](QStringView key) const { return value(key); }
    std::vector<QString> keys() const;

    /// Replaces the value of an existing key in its place, else appends.
    void insert(const QString &key, Value value);
    /// Whether the key was there.
    bool remove(QStringView key);

    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }

    /// Same keys with equal values, in any order.
    bool operator==(const ValueMap &other) const;

private:
    // Large maps (hostile JSON objects, big reports) get a hash index so that building them
    // stays linear; small ones, most documents, are searched directly.
    struct KeyHash
    {
        using is_transparent = void;
        std::size_t operator()(QStringView key) const noexcept;
    };
    static constexpr std::size_t kNotFound = std::size_t(-1);
    std::size_t indexOf(QStringView key) const;
    void rebuildIndex();

    std::vector<Entry> _entries;
    std::unordered_map<QString, std::size_t, KeyHash, std::equal_to<>> _index;
};

void PrintTo(const Value &value, std::ostream *os);
void PrintTo(const Timestamp &timestamp, std::ostream *os);

} // namespace parvelo
