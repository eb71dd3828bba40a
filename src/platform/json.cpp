/*
 * Converts between Value trees and JSON. Decoding text feeds parser events straight into a Value,
 * while encoding first builds an nlohmann ordered tree and then dumps it; fromJson() walks such a
 * tree the other way. The tree walkers throw a FormatError that names the place in the data,
 * whereas the event builder records a message, stops the parser and leaves the throwing to
 * decodeJson(). Canonical encoding sorts the map keys and then takes the ordinary encoding path.
 */
#include "platform/json.h"

#include "platform/errors.h"
#include "platform/utf8_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace parvelo {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Where in a nested value we are; built into text only when something fails.
struct PathStep
{
    // Steps live in the stack frames of the running recursion and point outwards, so a chain is
    // valid only during those calls and costs no allocation.
    const PathStep *parent = nullptr;
    // Set for a map member and not owned. Null marks a list item, for which index counts instead.
    const QString *key = nullptr;
    std::size_t index = 0;
};

// The chain starts at the innermost step, so it is collected and then read backwards. The key
// "items", index 2 and the key "price" give "items[2].price".
QString pathText(const PathStep *step)
{
    std::vector<const PathStep *> steps;
    for (; step; step = step->parent)
        steps.push_back(step);
    QString out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if ((*it)->key) {
            if (!out.isEmpty())
                out.append(u'.');
            out.append(*(*it)->key);
        } else {
            out.append(QStringLiteral("[%1]").arg((*it)->index));
        }
    }
    return out;
}

[[noreturn]] void fail(const QString &what, const PathStep *where)
{
    if (!where)
        throw FormatError(what);
    // Both texts go in with one arg() call: a "%2" inside the message, which may quote a key from
    // the data, is then not taken for a placeholder.
    throw FormatError(QStringLiteral("%1 (at %2)").arg(what, pathText(where)));
}

QString tooDeepText()
{
    return QStringLiteral("The data is nested more than %1 levels deep.").arg(kJsonMaxDepth);
}

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The explicit length keeps a text with an embedded NUL whole.
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QString fromUtf8(const std::string &text)
{
    return textFromUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

// depth is the number of lists and maps around this value. The root has 0, so 100 nested
// containers pass and the one that would start at depth 100 is refused; plain values are not
// checked, as they do not recurse.
OrderedJson toJsonAt(const Value &value, const JsonEncodeOptions &options, int depth,
                     const PathStep *where)
{
    switch (value.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Bool:
        return *value.toBool();
    case Value::Type::Int:
        return std::int64_t(*value.toInt());
    case Value::Type::Double: {
        const double d = *value.toDouble();
        // nlohmann would write NaN and infinities as null, losing the value without an error.
        if (!std::isfinite(d))
            fail(QStringLiteral("A number that is not finite (%1) cannot be written as JSON.")
                     .arg(value.debugString()),
                 where);
        return d;
    }
    case Value::Type::Text:
        return utf8(value.text());
    case Value::Type::Timestamp:
        if (!options.timestampsAsText)
            fail(QStringLiteral("A timestamp cannot be written as JSON here."), where);
        return utf8(value.toTimestamp()->toIso8601());
    case Value::Type::Bytes:
        fail(QStringLiteral("Binary data cannot be written as JSON."), where);
    case Value::Type::List: {
        if (depth >= kJsonMaxDepth)
            fail(tooDeepText(), where);
        OrderedJson array = OrderedJson::array();
        // The underlying vector is filled directly because the JSON value itself offers no
        // reserve().
        auto &items = array.get_ref<OrderedJson::array_t &>();
        items.reserve(value.list().size());
        for (std::size_t i = 0; i < value.list().size(); ++i) {
            const PathStep step {where, nullptr, i};
            items.push_back(toJsonAt(value.list()[i], options, depth + 1, &step));
        }
        return array;
    }
    case Value::Type::Map: {
        if (depth >= kJsonMaxDepth)
            fail(tooDeepText(), where);
        OrderedJson object = OrderedJson::object();
        auto &members = object.get_ref<OrderedJson::object_t &>();
        members.reserve(std::size_t(value.map().size()));
        for (const auto &[key, item] : value.map()) {
            const PathStep step {where, &key, 0};
            // The keys of a ValueMap are unique already; ordered_map's own insert would
            // search them all again for every member.
            members.emplace_back(utf8(key), toJsonAt(item, options, depth + 1, &step));
        }
        return object;
    }
    }
    // Reached only when type() matches none of the cases; fail() does not return, so neither does
    // this path.
    fail(QStringLiteral("The value has an unknown type."), where);
}

Value fromJsonAt(const OrderedJson &json, int depth, const PathStep *where)
{
    switch (json.type()) {
    case OrderedJson::value_t::null:
        return {};
    case OrderedJson::value_t::boolean:
        return json.get<bool>();
    case OrderedJson::value_t::number_integer:
        return qint64(json.get<std::int64_t>());
    // nlohmann's parser stores non-negative integers as unsigned, so an ordinary 7 arrives here.
    // 9223372036854775807 still fits; one more is refused before the cast could turn it negative.
    case OrderedJson::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(QStringLiteral("A whole number is outside the 64-bit range."), where);
        return qint64(u);
    }
    case OrderedJson::value_t::number_float:
        return json.get<double>();
    case OrderedJson::value_t::string:
        return fromUtf8(json.get_ref<const std::string &>());
    case OrderedJson::value_t::array: {
        if (depth >= kJsonMaxDepth)
            fail(tooDeepText(), where);
        ValueList items;
        items.reserve(json.size());
        std::size_t i = 0;
        for (const auto &item : json) {
            const PathStep step {where, nullptr, i++};
            items.push_back(fromJsonAt(item, depth + 1, &step));
        }
        return items;
    }
    case OrderedJson::value_t::object: {
        if (depth >= kJsonMaxDepth)
            fail(tooDeepText(), where);
        ValueMap map;
        for (const auto &[key, item] : json.items()) {
            // A named variable, since the path step points at it throughout the nested call.
            const QString name = fromUtf8(key);
            const PathStep step {where, &name, 0};
            // Compares the converted key, the one the map will hold. The path given is that of the
            // enclosing object, as the message already names the key.
            if (map.contains(name))
                fail(QStringLiteral("The key \"%1\" appears twice.").arg(name), where);
            map.insert(name, fromJsonAt(item, depth + 1, &step));
        }
        return map;
    }
    case OrderedJson::value_t::binary:
        fail(QStringLiteral("Binary data cannot be read from JSON."), where);
    // nlohmann's mark for the result of a failed parse; it falls through to the error below.
    case OrderedJson::value_t::discarded:
        break;
    }
    fail(QStringLiteral("The JSON value is empty."), where);
}

// Builds the Value straight from parser events: that is where duplicate keys and the
// nesting depth can be checked, and no intermediate document is held.
class ValueBuilder final : public nlohmann::json_sax<OrderedJson>
{
public:
    // In these event methods, returning false makes the parser stop and sax_parse() return false.
    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(b); }
    bool number_integer(number_integer_t i) override { return add(qint64(i)); }
    bool number_unsigned(number_unsigned_t u) override
    {
        if (u > number_unsigned_t(std::numeric_limits<qint64>::max()))
            return refuse(QStringLiteral("A whole number is outside the 64-bit range."));
        return add(qint64(u));
    }
    // text is the number as written: "1e3" becomes the double 1000, while "18446744073709551616"
    // has neither point nor exponent and is refused.
    bool number_float(number_float_t d, const string_t &text) override
    {
        // nlohmann reads a whole number too large for 64 bits as a double; here it would
        // silently lose digits.
        if (text.find_first_of(".eE") == string_t::npos)
            return refuse(QStringLiteral("A whole number is outside the 64-bit range."));
        return add(d);
    }
    bool string(string_t &text) override { return add(fromUtf8(text)); }
    bool binary(binary_t &) override
    {
        return refuse(QStringLiteral("Binary data cannot be read from JSON."));
    }

    // The size argument goes unused because JSON text does not announce it. With 100 containers
    // open the next is refused, the same limit as in the tree walkers.
    bool start_object(std::size_t) override
    {
        if (_open.size() >= std::size_t(kJsonMaxDepth))
            return refuse(tooDeepText());
        _open.push_back(Container {ValueMap(), {}, {}, true});
        return true;
    }
    bool key(string_t &text) override
    {
        Container &top = _open.back();
        // Held until the value is complete, which for a nested container is many events later.
        top.key = fromUtf8(text);
        // The last of two equal keys would silently win; a document or request that says
        // two things about one field is refused instead.
        if (top.map.contains(top.key))
            return refuse(QStringLiteral("The key \"%1\" appears twice.").arg(top.key));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (_open.size() >= std::size_t(kJsonMaxDepth))
            return refuse(tooDeepText());
        _open.push_back(Container {{}, ValueList(), {}, false});
        return true;
    }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &) override
    {
        // Keeps a message that is already set, so the first cause is the one reported.
        if (_error.isEmpty())
            _error = QStringLiteral("The data is not valid JSON (at byte %1).").arg(position);
        return false;
    }

    const QString &error() const { return _error; }
    // Moves the value out, so call it once, after a parse that succeeded.
    Value takeResult() { return std::move(_result); }

private:
    // A list or map still being read. isMap tells which of map and list is in use; key is the
    // latest member name and means nothing for a list.
    struct Container
    {
        ValueMap map;
        ValueList list;
        QString key;
        bool isMap = false;
    };

    // Puts a finished value into the innermost open container, or makes it the result when none is
    // open. For {"a":[1,2]} the numbers go into the list, the closed list goes into the map under
    // "a", and the closed map becomes the result.
    bool add(Value value)
    {
        if (_open.empty()) {
            _result = std::move(value);
            return true;
        }
        Container &top = _open.back();
        if (top.isMap)
            top.map.insert(top.key, std::move(value));
        else
            top.list.push_back(std::move(value));
        return true;
    }

    bool close()
    {
        // Taken off the stack before it is added; otherwise add() would find the container itself
        // on top instead of its parent.
        Container top = std::move(_open.back());
        _open.pop_back();
        return top.isMap ? add(std::move(top.map)) : add(std::move(top.list));
    }

    bool refuse(QString error)
    {
        _error = std::move(error);
        return false;
    }

    std::vector<Container> _open;
    Value _result;
    QString _error;
};

} // namespace

QByteArray encodeJson(const Value &value, const JsonEncodeOptions &options)
{
    // Outside the try block, so a FormatError from the conversion reaches the caller with its path
    // intact.
    const OrderedJson json = toJson(value, options);
    std::string text;
    try {
        // An indent of -1 gives compact output, and non-ASCII characters stay as UTF-8. The strict
        // handler throws on invalid UTF-8 instead of replacing it; the catch below turns that into
        // the FormatError callers expect.
        text = json.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    } catch (const nlohmann::json::exception &) {
        throw FormatError(QStringLiteral("The data cannot be written as JSON."));
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}

Value decodeJson(QByteArrayView json)
{
    ValueBuilder builder;
    const bool ok = OrderedJson::sax_parse(json.begin(), json.end(), &builder);
    // The builder's own message is preferred because it names the cause; the general text covers a
    // failure that left none.
    if (!ok || !builder.error().isEmpty())
        throw FormatError(builder.error().isEmpty() ? QStringLiteral("The data is not valid JSON.")
                                                    : builder.error());
    return builder.takeResult();
}

// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. Lists are rebuilt too, as maps
// inside them need sorting.
Value canonicalValue(const Value &value)
{
    if (value.isList()) {
        ValueList items;
        items.reserve(value.list().size());
        for (const Value &item : value.list())
            items.push_back(canonicalValue(item));
        return Value(std::move(items));
    }
    if (!value.isMap())
        return value;
    // Pointers into the source map are sorted, which avoids copying whole subtrees; they stay
    // valid because the source is not changed here.
    std::vector<const ValueMap::Entry *> entries;
    entries.reserve(size_t(value.map().size()));
    for (const auto &entry : value.map())
        entries.push_back(&entry);
    // QString's operator< compares UTF-16 code units, which is the order other peers use.
    std::sort(entries.begin(), entries.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    // The map keeps insertion order, so inserting in sorted order is what fixes the order of the
    // output.
    ValueMap sorted;
    for (const auto *entry : entries)
        sorted.insert(entry->first, canonicalValue(entry->second));
    return Value(std::move(sorted));
}

QByteArray encodeCanonicalJson(const Value &value)
{
    // Uses the default options, so a timestamp anywhere in the value is refused.
    return encodeJson(canonicalValue(value));
}

OrderedJson toJson(const Value &value, const JsonEncodeOptions &options)
{
    // The root has depth 0 and no path, so an error about the root itself names no place.
    return toJsonAt(value, options, 0, nullptr);
}

Value fromJson(const OrderedJson &json)
{
    return fromJsonAt(json, 0, nullptr);
}

} // namespace parvelo
