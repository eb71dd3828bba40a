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

/// Reads index definitions in the cloud's definition file shape: {"indexes": [{
/// "collectionGroup", "queryScope": "COLLECTION", "fields": [{"fieldPath", "order"}]}]}.
/// Throws std::invalid_argument naming what is wrong.
std::vector<CompositeIndex> parseIndexDefinitions(const QByteArray &json);

/// The definitions kept with the back end (backend/store/indexes.json).
const std::vector<CompositeIndex> &declaredIndexes();

} // namespace parvelo
