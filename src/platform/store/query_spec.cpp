/*
 * Checks queries and evaluates them over documents in memory, with one value order behind filters,
 * sorting and cursors. run() filters, takes a list of keys from each document, cuts by the
 * cursors, then sorts and limits. admit() and AnswerCheck put the same tests to one document at a
 * time, for candidates that already come in order. Because all three share the helpers, they agree
 * on what belongs in an answer. Cursor values are matched to orders by position, so a query must
 * have passed validate() before it is run.
 */
#include "platform/store/query_spec.h"

#include "platform/store/store_exception.h"
#include "platform/store/store_path.h"
#include "platform/store/text_order.h"

#include <algorithm>
#include <cmath>

namespace parvelo {

namespace {

[[noreturn]] void invalid(const QString &message)
{
    throw StoreException(storecode::invalidArgument, message);
}

// Tells which filters are bound to a single field by validate() and supply the default order in
// effectiveOrders().
bool isRange(WhereOp op)
{
    return op != WhereOp::isEqualTo && op != WhereOp::whereIn;
}

// Integers and doubles share a rank, so 1 and 1.0 compare as equal and a range filter with an
// integer also finds doubles.
int typeRank(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null:
        return 0;
    case Value::Type::Bool:
        return 1;
    case Value::Type::Int:
    case Value::Type::Double:
        return 2;
    case Value::Type::Timestamp:
        return 3;
    case Value::Type::Text:
        return 4;
    case Value::Type::Bytes:
        return 5;
    case Value::Type::List:
        return 6;
    case Value::Type::Map:
        return 7;
    }
    return 8;
}

template<typename T>
int sign(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const Value &a, const Value &b)
{
    if (a.isInt() && b.isInt())
        return sign(*a.toInt(), *b.toInt());
    const bool aNan = a.isDouble() && std::isnan(*a.toDouble());
    const bool bNan = b.isDouble() && std::isnan(*b.toDouble());
    // NaN is neither below nor above a number, so sign() would call it equal to all of them and
    // sorting would lose its consistent order. Here it sits below every other number and equals
    // itself.
    if (aNan || bNan)
        return aNan && bNan ? 0 : (aNan ? -1 : 1);
    // long double holds every int64 exactly on the platforms we build for.
    const long double x = a.isInt() ? static_cast<long double>(*a.toInt()) : *a.toDouble();
    const long double y = b.isInt() ? static_cast<long double>(*b.toInt()) : *b.toDouble();
    return sign(x, y);
}

// The id and nested fields are copied into `holder`; top-level fields are not copied.
const Value *documentValue(const StoredDocument &doc, const QString &field, Value &holder)
{
    // The holder is overwritten by the next lookup that needs it, so a caller looping with one
    // holder must use or copy the value before asking for the next field. A null result means that
    // the document lacks the field.
    if (field == documentIdField()) {
        holder = Value(storepath::idOf(doc.path));
        return &holder;
    }
    if (!field.contains(u'.'))
        return doc.data.map().find(field);
    auto found = documentwrite::fieldAt(doc.data, field);
    if (!found)
        return nullptr;
    holder = *found;
    return &holder;
}

// Document ids are taken from their paths with the same idOf(), so a full path and a bare id
// compare alike. Bare ids and values that are not texts pass through unchanged.
Value cursorIdValue(const Value &v)
{
    // A cursor may give the id as a full path.
    if (v.isText() && v.text().contains(u'/'))
        return Value(storepath::idOf(v.text()));
    return v;
}

} // namespace

void QuerySpec::validate() const
{
    std::optional<QString> rangeField;
    for (const Filter &filter : filters) {
        if (filter.field.isEmpty())
            invalid(QStringLiteral("A filter needs a field"));
        if (filter.op == WhereOp::whereIn) {
            if (!filter.value.isList() || filter.value.list().empty())
                invalid(QStringLiteral("'in' filters need a non-empty list"));
            if (filter.value.list().size() > 10)
                invalid(QStringLiteral("'in' filters support at most 10 values"));
        }
        if (isRange(filter.op)) {
            // Several range filters are fine as long as they share a field: age > 18 with age < 65
            // passes, age > 18 with height < 200 does not.
            if (rangeField && *rangeField != filter.field)
                invalid(QStringLiteral("Range filters on different fields: %1 and %2")
                            .arg(*rangeField, filter.field));
            rangeField = filter.field;
        }
    }
    if (rangeField && !orders.empty() && orders.front().field != *rangeField)
        invalid(QStringLiteral("The first orderBy must be on the range field %1").arg(*rangeField));
    if (limit && *limit < 1)
        invalid(QStringLiteral("A limit must be positive"));
    // The implied id order counts too: after one orderBy on age, a cursor may hold two values, the
    // age and the id. cursorKeys() and compareKeys() index the orders by cursor position, so a
    // longer cursor would read past their end.
    const size_t orderCount = effectiveOrders().size();
    for (const auto *cursor : {&start, &end}) {
        if (*cursor && (*cursor)->values.size() > orderCount)
            invalid(QStringLiteral("Too many cursor values for the query's orders"));
    }
}

// A filter age > 18 with no orders gives age ascending, then the id ascending. An orderBy on age
// descending gives age descending, then the id descending. Equality and 'in' filters add no order.
std::vector<QuerySpec::Order> QuerySpec::effectiveOrders() const
{
    std::vector<Order> result = orders;
    if (result.empty()) {
        for (const Filter &filter : filters) {
            if (isRange(filter.op)) {
                result.push_back({filter.field, false});
                break;
            }
        }
    }
    // The id settles ties, so two documents of one collection do not compare as equal. When the
    // caller already orders by id, nothing is added.
    const bool hasId = std::any_of(result.begin(), result.end(),
                                   [](const Order &o) { return o.field == documentIdField(); });
    if (!hasId)
        result.push_back({documentIdField(), !result.empty() && result.back().descending});
    return result;
}

namespace queryengine {

// The type decides first, so any number sorts before any text; only values of equal rank are
// compared by content.
int compareValues(const Value &a, const Value &b)
{
    const int ra = typeRank(a);
    const int rb = typeRank(b);
    if (ra != rb)
        return sign(ra, rb);
    switch (a.type()) {
    case Value::Type::Null:
        return 0;
    case Value::Type::Bool:
        return sign(*a.toBool(), *b.toBool());
    case Value::Type::Int:
    case Value::Type::Double:
        return compareNumbers(a, b);
    case Value::Type::Timestamp:
        return sign(*a.toTimestamp(), *b.toTimestamp());
    case Value::Type::Text:
        return compareText(a.text(), b.text());
    case Value::Type::Bytes: {
        const QByteArray x = *a.toBytes();
        const QByteArray y = *b.toBytes();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case Value::Type::List: {
        const auto &x = a.list();
        const auto &y = b.list();
        // The first differing element decides, and a list that is the beginning of another comes
        // before it: [1, 2], then [1, 2, 3], then [1, 3].
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            if (const int c = compareValues(x[i], y[i]))
                return c;
        }
        return sign(x.size(), y.size());
    }
    case Value::Type::Map: {
        auto x = a.map().keys();
        auto y = b.map().keys();
        const auto byText
            = [](const QString &l, const QString &r) { return compareText(l, r) < 0; };
        // Sorting the keys makes the result independent of the order in which the maps keep them.
        // Pairs are then compared key first, value second, so {a: 1, b: 9} comes before {a: 2}
        // although it has more entries.
        std::sort(x.begin(), x.end(), byText);
        std::sort(y.begin(), y.end(), byText);
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            if (const int c = compareText(x[i], y[i]))
                return c;
            if (const int c = compareValues(a.map().value(x[i]), b.map().value(y[i])))
                return c;
        }
        return sign(x.size(), y.size());
    }
    }
    return 0;
}

// All filters must hold, and a query without filters matches every document. A missing field fails
// whatever filter names it, while a stored null is a value and can equal a null filter.
bool matches(const QuerySpec &query, const StoredDocument &document)
{
    Value idHolder;
    for (const auto &filter : query.filters) {
        const Value *value = documentValue(document, filter.field, idHolder);
        if (!value)
            return false;
        const Value filterValue
            = filter.field == documentIdField() ? cursorIdValue(filter.value) : filter.value;
        switch (filter.op) {
        case WhereOp::isEqualTo:
            if (compareValues(*value, filterValue) != 0)
                return false;
            break;
        case WhereOp::whereIn: {
            // For an id filter the options are still as the caller gave them, since
            // cursorIdValue() leaves a list untouched; each one is therefore converted on its own
            // below.
            const auto &options = filter.value.list();
            const bool any = std::any_of(options.begin(), options.end(), [&](const Value &o) {
                return compareValues(*value,
                                     filter.field == documentIdField() ? cursorIdValue(o) : o)
                    == 0;
            });
            if (!any)
                return false;
            break;
        }
        // Without the rank test, age > 18 would also accept every text, as texts rank above
        // numbers.
        default: {
            // Range filters only match values of the filter value's own type.
            if (typeRank(*value) != typeRank(filterValue))
                return false;
            const int c = compareValues(*value, filterValue);
            const bool ok = (filter.op == WhereOp::isLessThan && c < 0)
                || (filter.op == WhereOp::isLessThanOrEqualTo && c <= 0)
                || (filter.op == WhereOp::isGreaterThan && c > 0)
                || (filter.op == WhereOp::isGreaterThanOrEqualTo && c >= 0);
            if (!ok)
                return false;
        }
        }
    }
    return true;
}

namespace {

// Keeps a document beside its order values, one per effective order, so that cursors and sorting
// need not look the fields up again for each comparison.
struct Keyed
{
    std::vector<Value> keys;
    StoredDocument doc;
};

// Only the first `count` keys are compared, which lets a cursor name fewer values than there are
// orders. Both lists and the orders must be at least that long.
int compareKeys(const std::vector<Value> &a, const std::vector<Value> &b,
                const std::vector<QuerySpec::Order> &orders, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int c = compareValues(a[i], b[i]);
        if (orders[i].descending)
            c = -c;
        if (c)
            return c;
    }
    return 0;
}

std::vector<Value> cursorKeys(const QuerySpec::Cursor &cursor,
                              const std::vector<QuerySpec::Order> &orders)
{
    std::vector<Value> values = cursor.values;
    for (size_t i = 0; i < values.size(); ++i) {
        if (orders[i].field == documentIdField())
            values[i] = cursorIdValue(values[i]);
    }
    return values;
}

// The document's values for the orders; false when it lacks one.
bool orderKeys(const StoredDocument &doc, const std::vector<QuerySpec::Order> &orders,
               std::vector<Value> &keys)
{
    Value idHolder;
    for (const auto &order : orders) {
        const Value *value = documentValue(doc, order.field, idHolder);
        // A document without an order's field drops out of the answer: ordering by age leaves out
        // those with no age. The keys may be partly filled by then, so callers must not use them
        // after false.
        if (!value)
            return false;
        keys.push_back(*value);
    }
    return true;
}

bool beforeStart(const QuerySpec &query, const std::vector<Value> &keys,
                 const std::vector<Value> &startKeys, const std::vector<QuerySpec::Order> &orders)
{
    if (!query.start)
        return false;
    const int c = compareKeys(keys, startKeys, orders, startKeys.size());
    // With orders age and id, an exclusive start of {30} ties with every document of age 30 and
    // skips them all, whatever their ids. An inclusive start keeps them all.
    return c < 0 || (c == 0 && !query.start->inclusive);
}

bool afterEnd(const QuerySpec &query, const std::vector<Value> &keys,
              const std::vector<Value> &endKeys, const std::vector<QuerySpec::Order> &orders)
{
    if (!query.end)
        return false;
    const int c = compareKeys(keys, endKeys, orders, endKeys.size());
    // Mirrors beforeStart(): an exclusive end of {30} leaves out every document of age 30, and an
    // inclusive one keeps them.
    return c > 0 || (c == 0 && !query.end->inclusive);
}

} // namespace

std::vector<StoredDocument> run(const QuerySpec &query, std::vector<StoredDocument> documents)
{
    const auto orders = query.effectiveOrders();
    std::vector<Keyed> keyed;
    keyed.reserve(documents.size());
    for (auto &doc : documents) {
        if (!matches(query, doc))
            continue;
        Keyed entry;
        if (!orderKeys(doc, orders, entry.keys))
            continue;
        // The document is moved only after matches() and orderKeys() have read it; the keys are
        // copies of its values and stay valid.
        entry.doc = std::move(doc);
        keyed.push_back(std::move(entry));
    }
    const auto startKeys = query.start ? cursorKeys(*query.start, orders) : std::vector<Value>();
    const auto endKeys = query.end ? cursorKeys(*query.end, orders) : std::vector<Value>();
    const auto outside = [&](const Keyed &entry) {
        return beforeStart(query, entry.keys, startKeys, orders)
            || afterEnd(query, entry.keys, endKeys, orders);
    };
    keyed.erase(std::remove_if(keyed.begin(), keyed.end(), outside), keyed.end());
    const auto before = [&](const Keyed &a, const Keyed &b) {
        return compareKeys(a.keys, b.keys, orders, orders.size()) < 0;
    };
    // A page needs only its first `limit` documents in order. Candidates often come in order
    // already (a server's answer, a listener's view of it): one pass tells, and skips the sort.
    size_t count = keyed.size();
    const bool ordered = std::is_sorted(keyed.begin(), keyed.end(), before);
    // validate() refuses limits below 1, so the cast cannot turn a negative number into a huge
    // count. With a limit of 10 and 1,000 candidates, partial_sort puts the first 10 in place and
    // leaves the rest in no particular order, which the loop below does not reach.
    if (query.limit && size_t(*query.limit) < count) {
        count = size_t(*query.limit);
        if (!ordered)
            std::partial_sort(keyed.begin(), keyed.begin() + qsizetype(count), keyed.end(), before);
    } else if (!ordered) {
        std::sort(keyed.begin(), keyed.end(), before);
    }
    std::vector<StoredDocument> result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
        result.push_back(std::move(keyed[i].doc));
    return result;
}

Admission admit(const QuerySpec &query, const std::vector<QuerySpec::Order> &orders,
                const StoredDocument &document)
{
    if (!matches(query, document))
        return Admission::skip;
    std::vector<Value> keys;
    if (!orderKeys(document, orders, keys))
        return Admission::skip;
    // The end is tested before the start so that a window with nothing in it ends the read early:
    // with ages ascending from 50 to 10, a document of age 20 gives stop instead of skip. A
    // document that fails a filter has already given skip, even when it lies past the end.
    if (query.end && afterEnd(query, keys, cursorKeys(*query.end, orders), orders))
        return Admission::stop;
    if (query.start && beforeStart(query, keys, cursorKeys(*query.start, orders), orders))
        return Admission::skip;
    return Admission::take;
}

std::vector<Value> cursorValues(const QuerySpec &query, const StoredDocument &document)
{
    std::vector<Value> values;
    Value idHolder;
    // The values cover every effective order, the id included, so the cursor marks one exact
    // document rather than a group of ties.
    for (const auto &order : query.effectiveOrders()) {
        const Value *value = documentValue(document, order.field, idHolder);
        if (!value)
            invalid(QStringLiteral("The cursor document %1 has no field %2")
                        .arg(document.path, order.field));
        values.push_back(*value);
    }
    return values;
}

bool ordersByIdOnly(const QuerySpec &query)
{
    // effectiveOrders() always includes the id, so a single order can only be the id itself.
    const auto orders = query.effectiveOrders();
    return orders.size() == 1 && !orders.front().descending;
}

AnswerCheck::AnswerCheck(QuerySpec query)
    : _query(std::move(query))
    , _orders(_query.effectiveOrders())
{
    // The keys are worked out once for the whole answer, and from the members, because the
    // parameter has already been moved from.
    if (_query.start)
        _startKeys = cursorKeys(*_query.start, _orders);
    if (_query.end)
        _endKeys = cursorKeys(*_query.end, _orders);
}

bool AnswerCheck::accept(const StoredDocument &document)
{
    if (!_ok)
        return false;
    std::vector<Value> keys;
    // The order of these tests matters: orderKeys() fills the keys that the cursor tests read, and
    // the zero count keeps the first document from being compared with empty previous keys. With a
    // limit of 2, a third document fails at once, and `_ok` then stays false for all that follow.
    _ok = !(_query.limit && _count >= size_t(*_query.limit)) && matches(_query, document)
        && orderKeys(document, _orders, keys) && !beforeStart(_query, keys, _startKeys, _orders)
        && !afterEnd(_query, keys, _endKeys, _orders)
        // Strictly after: the same document twice is not an answer run() would give either.
        && (_count == 0 || compareKeys(_previousKeys, keys, _orders, _orders.size()) < 0);
    if (!_ok)
        return false;
    _previousKeys = std::move(keys);
    ++_count;
    return true;
}

} // namespace queryengine

} // namespace parvelo
