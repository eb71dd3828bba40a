#pragma once

#include "models/drafts/private_draft_record.h"
#include "models/drafts/private_draft_scope.h"
#include "platform/async/completion.h"
#include "platform/value.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class Clock;
class SecureStorage;

/// The private drafts of every form, kept in the program's secure store.
///
/// The program makes one store and every form shares it: its operations run one after another
/// in the order they were asked for, whichever form asked, so that a save, a prune and a
/// remove never interleave. A failed operation does not stop the ones after it. `storage` and
/// `clock` must outlive the store, and the store every operation started on it.
class PrivateDraftStore final
{
public:
    PrivateDraftStore(SecureStorage &storage, const Clock &clock);
    PrivateDraftStore(const PrivateDraftStore &) = delete;
    PrivateDraftStore &operator=(const PrivateDraftStore &) = delete;

    /// The draft to offer for `scope`: the one at its revision, else the newest one of the same
    /// record at another revision, else none. Reading also prunes.
    QCoro::Task<std::optional<PrivateDraftRecord>> load(PrivateDraftScope scope);
    /// Writes `data` for `scope`, stamped now, then prunes. Throws FormatError("Draft too
    /// large.") and writes nothing when the stored value would pass the size limit.
    QCoro::Task<> save(PrivateDraftScope scope, ValueMap data);
    /// Deletes the entry under the scope's key.
    QCoro::Task<> remove(PrivateDraftScope scope);

    /// Ends once every operation asked for so far, and any asked for meanwhile, has ended.
    QCoro::Task<> whenIdle();

private:
    template<typename T>
    QCoro::Task<T> _serialized(std::function<QCoro::Task<T>()> action);
    QCoro::Task<std::vector<PrivateDraftRecord>> _records();
    QCoro::Task<std::optional<PrivateDraftRecord>> _load(PrivateDraftScope scope);
    QCoro::Task<> _save(PrivateDraftScope scope, ValueMap data);
    QCoro::Task<> _delete(QString key);

    SecureStorage &_storage;
    const Clock &_clock;
    /// Ends when the last operation asked for has ended.
    Completion<> _tail;
};

} // namespace parvelo
