#pragma once

#include "backend/store/document_indexes.h"
#include "backend/store/index_definitions.h"
#include "platform/store/query_spec.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// The keys of one index that a query reads: [low, high), all starting with `prefix`.
struct KeyRange
{
    IndexName index;
    QByteArray prefix;
    QByteArray low;
    QByteArray high;
};

/// How a query reads its candidates, in the query's order. Every candidate is still checked
/// against the whole query, so a plan may read more than the answer but never leaves out a
/// document that belongs in it.
struct QueryPlan
{
    enum class Kind {
        /// The collection's documents in id order, from `seekId` when set.
        documentsById,
        /// One range of one index, read in key order.
        indexRange,
        /// The documents in every one of `ranges` (equalities, keys ending with the id), in
        /// id order.
        intersection,
        /// The union of `parts`, one query for each value of a `whereIn`.
        disjunction,
    };
    Kind kind = Kind::documentsById;
    bool backward = false;
    std::optional<QString> seekId;
    bool seekInclusive = true;
    std::vector<KeyRange> ranges;
    std::vector<QuerySpec> parts;
};

/// Chooses the plan for a validated query over `definitions` (those of every collection).
/// Throws StoreException "failed-precondition" "The query requires an index." naming what
/// to declare, when no index serves it, as when it needs the single-field index of an
/// exempted field.
QueryPlan planQuery(const QuerySpec &query, const IndexDefinitions &definitions);

} // namespace parvelo
