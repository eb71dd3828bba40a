#pragma once

#include "platform/store/document_write.h"
#include "platform/value.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace parvelo {

/// The field path that stands for the document id in filters, orders and cursors.
inline const QString &documentIdField()
{
    static const QString name = QStringLiteral("__name__");
    return name;
}

enum class WhereOp {
    isEqualTo,
    isLessThan,
    isLessThanOrEqualTo,
    isGreaterThan,
    isGreaterThanOrEqualTo,
    whereIn,
};

/// A query as plain data: what the client builds and a server runs.
struct QuerySpec
{
    struct Filter
    {
        QString field;
        WhereOp op;
        Value value; // a list for whereIn
    };
    struct Order
    {
        QString field;
        bool descending = false;
    };
    struct Cursor
    {
        std::vector<Value> values; // one per order, the document id as a text
        bool inclusive = true;
    };

    QString collectionPath; // parent document path + "/" + collection id
    std::vector<Filter> filters;
    std::vector<Order> orders; // as given by the caller
    std::optional<int> limit;
    std::optional<Cursor> start;
    std::optional<Cursor> end;

    /// Throws StoreException "invalid-argument" for a query the cloud database refuses: more
    /// than one range field, a first order on another field than the range field, `whereIn`
    /// with no list or more than 10 values, a limit below 1, a cursor with too many values.
    void validate() const;

    /// The orders that apply: the given ones, the range field first when none is given, and
    /// the document id last in the direction of the last order.
    std::vector<Order> effectiveOrders() const;
};

namespace queryengine {

/// Firestore's total order of values: null, booleans, numbers (ints and doubles together,
/// NaN first), timestamps, texts (by code point), bytes, lists, maps.
int compareValues(const Value &a, const Value &b);

/// Whether the document passes the filters (the collection is not checked).
bool matches(const QuerySpec &query, const StoredDocument &document);

/// Filters, orders, applies cursors and the limit. `orders` from effectiveOrders().
std::vector<StoredDocument> run(const QuerySpec &query, std::vector<StoredDocument> documents);

enum class Admission {
    skip, ///< not in the answer
    take, ///< in the answer
    stop, ///< past the end cursor, as is every document after it in the query's order
};

/// For a server reading candidates in the query's order: whether `document` belongs in the
/// answer. `orders` from effectiveOrders().
Admission admit(const QuerySpec &query, const std::vector<QuerySpec::Order> &orders,
                const StoredDocument &document);

/// The ordered values of a document for a cursor; throws "invalid-argument" when the
/// document lacks one.
std::vector<Value> cursorValues(const QuerySpec &query, const StoredDocument &document);

/// True when the query only orders by document id ascending, so that a server can read
/// a collection in id order and stop at the limit.
bool ordersByIdOnly(const QuerySpec &query);

/// Checks, one document at a time, that a server's answer is already what run() makes of it:
/// every document admitted, each after the one before, no more than the limit.
class AnswerCheck
{
public:
    explicit AnswerCheck(QuerySpec query);

    /// False from the first document that run() would drop or move.
    bool accept(const StoredDocument &document);

private:
    QuerySpec _query;
    std::vector<QuerySpec::Order> _orders;
    std::vector<Value> _startKeys;
    std::vector<Value> _endKeys;
    std::vector<Value> _previousKeys;
    std::size_t _count = 0;
    bool _ok = true;
};

} // namespace queryengine

} // namespace parvelo
