#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace parvelo {

/// A composite index: the documents of every collection named `collectionGroup` that hold
/// all `fields`, ordered by them in turn and then by document id in the last field's
/// direction.
struct CompositeIndex
{
    struct Field
    {
        QString fieldPath;
        bool descending = false;
        bool operator==(const Field &) const = default;
    };
    QString collectionGroup;
    std::vector<Field> fields;
    bool operator==(const CompositeIndex &) const = default;
};

/// A top-level field of the collections named `collectionGroup` that has no single-field
/// index: its value is never written to index rows, and a query that would need them is
/// refused.
struct FieldExemption
{
    QString collectionGroup;
    QString fieldPath;
    bool operator==(const FieldExemption &) const = default;
};

struct IndexDefinitions
{
    std::vector<CompositeIndex> composites;
    std::vector<FieldExemption> exemptions;

    bool exempts(const QString &collectionGroup, const QString &fieldPath) const;
};

/// Reads index definitions in the cloud's definition file shape: {"indexes": [{
/// "collectionGroup", "queryScope": "COLLECTION", "fields": [{"fieldPath", "order"}]}],
/// "fieldOverrides": [{"collectionGroup", "fieldPath", "indexes": [...]}]}, where an
/// override with an empty "indexes" list exempts its field.
/// Throws std::invalid_argument naming what is wrong.
IndexDefinitions parseIndexDefinitions(const QByteArray &json);

/// The definitions kept with the back end (backend/store/indexes.json).
const IndexDefinitions &declaredDefinitions();
/// declaredDefinitions().composites.
const std::vector<CompositeIndex> &declaredIndexes();

} // namespace parvelo
