#pragma once

#include <QString>

namespace parvelo::bench {

/// Prints, at 1,000, 10,000 and 100,000 documents a collection, the p50 and p99 of the
/// queries the screens make (an equality lookup, a ranged page, the queue's next-token page,
/// paging by a field) and of a durable document write, with the write's ratio to the same
/// write without index rows and to `rawWriteMicros` (a raw SQLite upsert of the same bytes);
/// then whether the indexed store's goals hold. Builds its data under `folder`.
void printStoreScaling(const QString &folder, double rawWriteMicros);

} // namespace parvelo::bench
