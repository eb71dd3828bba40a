#include "backend/store/query_planner.h"

#include "backend/store/index_key.h"
#include "platform/store/store_exception.h"
#include "platform/store/store_path.h"

#include <QStringList>

#include <algorithm>

namespace parvelo {

namespace {

[[noreturn]] void requiresIndex(const QString &detail)
{
    throw StoreException(storecode::failedPrecondition,
                         QStringLiteral("The query requires an index. ") + detail);
}

bool isRangeOp(WhereOp op)
{
    return op != WhereOp::isEqualTo && op != WhereOp::whereIn;
}

QString idOfCursorValue(const Value &value)
{
    if (!value.isText())
        return QString();
    return value.text().contains(u'/') ? storepath::idOf(value.text()) : value.text();
}

// A value compared with an indexed field must be one an index holds.
void requireIndexedValue(const QString &field, const Value &value)
{
    if (!isSingleFieldIndexable(value))
        requiresIndex(QStringLiteral("%1 is compared with a value over %2 bytes, which no "
                                     "index holds.")
                          .arg(field)
                          .arg(kMaxIndexedTextBytes));
}

void requireTopLevel(const QString &field)
{
    if (field.contains(u'.'))
        requiresIndex(QStringLiteral("Only top-level fields have their own index; declare a "
                                     "composite index with %1.")
                          .arg(field));
}

// A field's own index: top-level, and not exempted by a field override.
IndexName singleFieldIndex(const QString &field, const QString &collectionId,
                           const IndexDefinitions &definitions)
{
    requireTopLevel(field);
    if (definitions.exempts(collectionId, field))
        requiresIndex(QStringLiteral("Declare a composite index for %1 on %2, or remove the "
                                     "field override that exempts %2.")
                          .arg(collectionId, field));
    return IndexName {false, field};
}

// Narrows a range of keys; every bound is a byte string compared as SQLite compares blobs.
struct Bounds
{
    QByteArray low;
    QByteArray high;
    void raiseLow(const QByteArray &key)
    {
        if (key > low)
            low = key;
    }
    void lowerHigh(const QByteArray &key)
    {
        if (key < high)
            high = key;
    }
    // "at or after `key` as a prefix" and its relatives, in key order.
    void atLeast(const QByteArray &key, bool inclusive)
    {
        raiseLow(inclusive ? key : keyPrefixEnd(key));
    }
    void atMost(const QByteArray &key, bool inclusive)
    {
        lowerHigh(inclusive ? keyPrefixEnd(key) : key);
    }
};

// The index columns that a plan reads after its equality prefix, in key order.
struct Columns
{
    std::vector<bool> descending; // one per order field
    bool idDescending = false;
    bool backward = false; // the query's order is the reverse of the key order
};

QByteArray columnKey(const Value &value, bool descending)
{
    const QByteArray key = indexKey(value);
    return descending ? invertedKey(key) : key;
}

// Bounds from the filters on the first order field.
void boundFirstColumn(Bounds &bounds, const QByteArray &prefix, const QuerySpec &query,
                      const QString &field, bool descending)
{
    for (const auto &filter : query.filters) {
        if (filter.field != field)
            continue;
        const QByteArray key = prefix + columnKey(filter.value, descending);
        if (filter.op == WhereOp::isEqualTo) {
            bounds.atLeast(key, true);
            bounds.atMost(key, true);
            continue;
        }
        if (!isRangeOp(filter.op))
            continue;
        // A range only matches values of its own type.
        const quint8 tag = quint8(typeKeyStart(filter.value));
        const quint8 first = descending ? quint8(~tag) : tag;
        bounds.raiseLow(prefix + char(first));
        bounds.lowerHigh(prefix + char(first + 1));
        const bool lower
            = filter.op == WhereOp::isGreaterThan || filter.op == WhereOp::isGreaterThanOrEqualTo;
        const bool inclusive = filter.op == WhereOp::isGreaterThanOrEqualTo
            || filter.op == WhereOp::isLessThanOrEqualTo;
        // A descending column turns a lower bound on values into an upper bound on keys.
        if (lower != descending)
            bounds.atLeast(key, inclusive);
        else
            bounds.atMost(key, inclusive);
    }
}

// Bounds from the cursors: a cursor names the first values of the query's orders.
void boundCursors(Bounds &bounds, const QByteArray &prefix, const QuerySpec &query,
                  const Columns &columns)
{
    const auto cursorKey = [&](const QuerySpec::Cursor &cursor) {
        QByteArray key = prefix;
        for (size_t i = 0; i < cursor.values.size(); ++i) {
            if (i < columns.descending.size())
                key += columnKey(cursor.values[i], columns.descending[i]);
            else if (cursor.values[i].isText())
                key += DocumentIndexes::idKey(idOfCursorValue(cursor.values[i]),
                                              columns.idDescending);
            else // sorts before or after every id by its type, as the values compare
                key += columnKey(cursor.values[i], columns.idDescending);
        }
        return key;
    };
    if (query.start) {
        const QByteArray key = cursorKey(*query.start);
        if (!columns.backward)
            bounds.atLeast(key, query.start->inclusive);
        else
            bounds.atMost(key, query.start->inclusive);
    }
    if (query.end) {
        const QByteArray key = cursorKey(*query.end);
        if (!columns.backward)
            bounds.atMost(key, query.end->inclusive);
        else
            bounds.atLeast(key, query.end->inclusive);
    }
}

KeyRange rangeOf(IndexName index, const QByteArray &prefix, const QuerySpec &query,
                 const Columns &columns, const QString &firstOrderField)
{
    Bounds bounds {prefix, keyPrefixEnd(prefix)};
    if (!firstOrderField.isEmpty())
        boundFirstColumn(bounds, prefix, query, firstOrderField, columns.descending.front());
    boundCursors(bounds, prefix, query, columns);
    return KeyRange {std::move(index), prefix, bounds.low, bounds.high};
}

QString describe(const std::vector<QString> &equalities,
                 const std::vector<QuerySpec::Order> &orders)
{
    QStringList fields;
    for (const QString &field : equalities)
        fields.push_back(field);
    for (const auto &order : orders)
        fields.push_back(order.field
                         + (order.descending ? QStringLiteral(" descending") : QString()));
    return fields.join(u", ");
}

} // namespace

QueryPlan planQuery(const QuerySpec &query, const IndexDefinitions &definitions)
{
    const QString &idField = documentIdField();
    const QString collectionId = collectionIdOf(query.collectionPath);
    // One query a value, each served by the indexes; values with one key are one query.
    for (size_t i = 0; i < query.filters.size(); ++i) {
        const auto &filter = query.filters[i];
        if (filter.op != WhereOp::whereIn || filter.field == idField)
            continue;
        QueryPlan plan;
        plan.kind = QueryPlan::Kind::disjunction;
        std::vector<QByteArray> seen;
        for (const Value &value : filter.value.list()) {
            requireIndexedValue(filter.field, value);
            const QByteArray key = indexKey(value);
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                continue;
            seen.push_back(key);
            QuerySpec part = query;
            part.filters[i] = QuerySpec::Filter {filter.field, WhereOp::isEqualTo, value};
            plan.parts.push_back(std::move(part));
        }
        return plan;
    }

    const std::vector<QuerySpec::Order> allOrders = query.effectiveOrders();
    for (size_t i = 0; i + 1 < allOrders.size(); ++i) {
        if (allOrders[i].field == idField)
            requiresIndex(QStringLiteral("The document id can only be the last order."));
    }
    const std::vector<QuerySpec::Order> orders(allOrders.begin(), allOrders.end() - 1);
    const bool idDescending = allOrders.back().descending;
    // Ties in an index are in id order in the direction of its last field, so that is the only
    // id order an index gives.
    if (!orders.empty() && idDescending != orders.back().descending)
        requiresIndex(QStringLiteral("The document id can only follow %1 in its direction.")
                          .arg(orders.back().field));

    // The first value of each equality field; a second, different one empties the answer,
    // which the check of every candidate sees.
    std::vector<std::pair<QString, Value>> equalities;
    for (const auto &filter : query.filters) {
        if (filter.field == idField)
            continue;
        requireIndexedValue(filter.field, filter.value);
        if (filter.op != WhereOp::isEqualTo)
            continue;
        const bool known = std::any_of(equalities.begin(), equalities.end(),
                                       [&](const auto &e) { return e.first == filter.field; });
        if (!known)
            equalities.emplace_back(filter.field, filter.value);
    }

    QueryPlan plan;
    if (orders.empty()) {
        plan.backward = idDescending;
        if (equalities.empty()) {
            plan.kind = QueryPlan::Kind::documentsById;
            if (query.start && !query.start->values.empty()) {
                plan.seekId = idOfCursorValue(query.start->values.front());
                plan.seekInclusive = query.start->inclusive;
            }
            return plan;
        }
        // Each equality's keys end with the id: reading them side by side intersects them.
        const Columns idOnly {{}, false, idDescending};
        for (const auto &[field, value] : equalities) {
            plan.ranges.push_back(rangeOf(singleFieldIndex(field, collectionId, definitions),
                                          indexKey(value), query, idOnly, QString()));
        }
        plan.kind
            = plan.ranges.size() == 1 ? QueryPlan::Kind::indexRange : QueryPlan::Kind::intersection;
        return plan;
    }

    std::vector<QString> otherEqualities;
    // Not a structured binding: the lambda captures it, which clazy's clang 14 cannot parse.
    for (const auto &equality : equalities) {
        const QString &field = equality.first;
        const bool ordered = std::any_of(orders.begin(), orders.end(),
                                         [&](const auto &order) { return order.field == field; });
        if (!ordered)
            otherEqualities.push_back(field);
    }
    plan.kind = QueryPlan::Kind::indexRange;
    if (orders.size() == 1 && otherEqualities.empty()) {
        const IndexName index = singleFieldIndex(orders.front().field, collectionId, definitions);
        const Columns columns {{false}, false, orders.front().descending};
        plan.backward = columns.backward;
        plan.ranges.push_back(rangeOf(index, QByteArray(), query, columns, orders.front().field));
        return plan;
    }

    for (const CompositeIndex &index : definitions.composites) {
        if (index.collectionGroup != collectionId
            || index.fields.size() != otherEqualities.size() + orders.size())
            continue;
        const auto eqEnd = index.fields.begin() + qsizetype(otherEqualities.size());
        const bool equalitiesFirst = std::all_of(index.fields.begin(), eqEnd, [&](const auto &f) {
            return std::find(otherEqualities.begin(), otherEqualities.end(), f.fieldPath)
                != otherEqualities.end();
        });
        if (!equalitiesFirst)
            continue;
        bool same = true;
        bool reversed = true;
        for (size_t i = 0; i < orders.size(); ++i) {
            const auto &field = *(eqEnd + qsizetype(i));
            if (field.fieldPath != orders[i].field) {
                same = reversed = false;
                break;
            }
            same = same && field.descending == orders[i].descending;
            reversed = reversed && field.descending != orders[i].descending;
        }
        if (!same && !reversed)
            continue;
        QByteArray prefix;
        for (auto field = index.fields.begin(); field != eqEnd; ++field) {
            const auto &value
                = std::find_if(equalities.begin(), equalities.end(), [&](const auto &e) {
                      return e.first == field->fieldPath;
                  })->second;
            prefix += columnKey(value, field->descending);
        }
        Columns columns;
        for (auto field = eqEnd; field != index.fields.end(); ++field)
            columns.descending.push_back(field->descending);
        columns.idDescending = index.fields.back().descending;
        columns.backward = reversed;
        plan.backward = reversed;
        plan.ranges.push_back(rangeOf(IndexName {true, DocumentIndexes::compositeName(index)},
                                      prefix, query, columns, orders.front().field));
        return plan;
    }
    requiresIndex(QStringLiteral("Declare a composite index for %1 on %2.")
                      .arg(collectionId, describe(otherEqualities, orders)));
}

} // namespace parvelo
