/*
 * Gives read access to one document as captured when the snapshot was built: field lookups go to
 * the stored optional value and do not ask the store again.
 */
#include "platform/store/snapshots.h"

#include "platform/store/document_write.h"
#include "platform/store/references.h"
#include "platform/store/store_path.h"

namespace parvelo {

DocumentSnapshot::DocumentSnapshot(std::shared_ptr<detail::StoreCore> core, QString path,
                                   std::optional<Value> data, SnapshotMetadata metadata,
                                   std::optional<Timestamp> updateTime)
    : _core(std::move(core))
    , _path(std::move(path))
    , _data(std::move(data))
    , _metadata(metadata)
    , _updateTime(updateTime)
{ }

QString DocumentSnapshot::id() const
{
    return storepath::idOf(_path);
}

DocumentReference DocumentSnapshot::reference() const
{
    return DocumentReference(_core, _path);
}

Value DocumentSnapshot::get(const QString &fieldPath) const
{
    if (!_data)
        return {};
    // An absent field and a field holding null look the same here; contains() tells them apart.
    return documentwrite::fieldAt(*_data, fieldPath).value_or(Value());
}

bool DocumentSnapshot::contains(const QString &fieldPath) const
{
    return _data && documentwrite::fieldAt(*_data, fieldPath).has_value();
}

const Value &DocumentSnapshot::operator[](QStringView field) const
{
    // The reference may point into this snapshot's own data, so it must not outlive the snapshot.
    return _data ? (*_data)[field] : Value::null();
}

} // namespace parvelo
