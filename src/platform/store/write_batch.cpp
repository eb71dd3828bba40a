/*
 * Collects document writes in call order and hands them all to the store core in one call on
 * commit(). Each chained method only appends to the list, so nothing is sent before then.
 */
#include "platform/store/write_batch.h"

#include "platform/store/store_core.h"

namespace parvelo {

WriteBatch::WriteBatch(std::shared_ptr<detail::StoreCore> core)
    : _core(std::move(core))
{ }

WriteBatch &WriteBatch::set(const DocumentReference &document, Value data, SetOptions options)
{
    _writes.push_back({options.merge ? DocumentWrite::Kind::Merge : DocumentWrite::Kind::Set,
                       document.path(),
                       std::move(data),
                       {},
                       false});
    return *this;
}

WriteBatch &WriteBatch::update(const DocumentReference &document, Value data)
{
    // The exists() precondition ties the update to a document that is already there; set() and
    // remove() attach none.
    _writes.push_back({DocumentWrite::Kind::Update, document.path(), std::move(data),
                       Precondition::exists(), false});
    return *this;
}

WriteBatch &WriteBatch::remove(const DocumentReference &document)
{
    _writes.push_back({DocumentWrite::Kind::Delete, document.path(), {}, {}, false});
    return *this;
}

QCoro::Task<void> WriteBatch::commit()
{
    if (_committed)
        throw StoreException(storecode::failedPrecondition,
                             QStringLiteral("A write batch can only be committed once."));
    // Set before the writes are moved out, so a failed commit cannot be repeated on this object
    // either.
    _committed = true;
    return detail::StoreCore::write(_core, std::move(_writes));
}

} // namespace parvelo
