#pragma once

#include "platform/value.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class DocumentReference;
namespace detail {
class StoreCore;
}

/// Where a snapshot's data stands against the server.
struct SnapshotMetadata
{
    /// Local writes to the data are not yet acknowledged by the server.
    bool hasPendingWrites = false;
    /// The data comes from the local cache, not from an up-to-date server answer.
    bool isFromCache = false;

    bool operator==(const SnapshotMetadata &) const = default;
};

class DocumentSnapshot
{
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(std::shared_ptr<detail::StoreCore> core, QString path,
                     std::optional<Value> data, SnapshotMetadata metadata,
                     std::optional<Timestamp> updateTime = {});

    QString id() const;
    const QString &path() const { return _path; }
    DocumentReference reference() const;
    bool exists() const { return _data.has_value(); }
    /// The document's fields as a map; null when the document does not exist.
    Value data() const { return _data.value_or(Value()); }
    /// The document's fields, none when the document does not exist.
    const std::optional<Value> &dataIfExists() const { return _data; }
    /// A field by dotted path; null when absent (see contains()).
    Value get(const QString &fieldPath) const;
    bool contains(const QString &fieldPath) const;
    const Value &operator[](QStringView field) const;
    const SnapshotMetadata &metadata() const { return _metadata; }
    /// The server's last update time of the data, none for a missing or unsaved document.
    std::optional<Timestamp> updateTime() const { return _updateTime; }

private:
    std::shared_ptr<detail::StoreCore> _core;
    QString _path;
    std::optional<Value> _data;
    SnapshotMetadata _metadata;
    std::optional<Timestamp> _updateTime;
};

class QuerySnapshot
{
public:
    QuerySnapshot() = default;
    QuerySnapshot(std::vector<DocumentSnapshot> docs, SnapshotMetadata metadata)
        : _docs(std::move(docs))
        , _metadata(metadata)
    { }

    const std::vector<DocumentSnapshot> &docs() const { return _docs; }
    qsizetype size() const { return qsizetype(_docs.size()); }
    bool empty() const { return _docs.empty(); }
    const SnapshotMetadata &metadata() const { return _metadata; }

private:
    std::vector<DocumentSnapshot> _docs;
    SnapshotMetadata _metadata;
};

} // namespace parvelo
