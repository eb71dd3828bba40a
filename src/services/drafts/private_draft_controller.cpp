/*
 * Keeps an open form's unsaved edits in the draft store and hands a stored draft back later.
 * record() compares the data's JSON text with the last one and parks changes in _waiting; the
 * timer then runs flush(), which moves them into a save. Nothing is recorded until load() has
 * ended, nor while a found draft sits in _pending. The coroutines hold a QPointer across their
 * waits, because the form may destroy the controller before the store answers.
 */
#include "services/drafts/private_draft_controller.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "services/drafts/private_draft_store.h"

#include <QPointer>

#include <utility>

namespace parvelo {

namespace {

QByteArray jsonText(const ValueMap &data)
{
    return encodeJson(Value(data));
}

} // namespace

// The opening data also counts as last recorded, so a record() of the unchanged form writes
// nothing. _last copies _baseline and must stay declared after it.
PrivateDraftController::PrivateDraftController(const ValueMap &baseline, MayContinue mayContinue,
                                               PrivateDraftScope scope, PrivateDraftStore &store,
                                               TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _scope(std::move(scope))
    , _mayContinue(std::move(mayContinue))
    , _store(store)
    , _timer(timers.createTimer(this))
    , _baseline(jsonText(baseline))
    , _last(_baseline)
{
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, [this] { detach(flush()); });
}

PrivateDraftController::~PrivateDraftController()
{
    dispose();
}

bool PrivateDraftController::_mayContinueNow() const
{
    return _mayContinue && _mayContinue();
}

bool PrivateDraftController::active() const
{
    return !_disposed && !_completed && _mayContinueNow();
}

bool PrivateDraftController::hasRestoreOffer() const
{
    return _pending && _pending->scope().baseRevision() == _scope.baseRevision();
}

bool PrivateDraftController::hasConflict() const
{
    return _pending && _pending->scope().baseRevision() != _scope.baseRevision();
}

void PrivateDraftController::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

QCoro::Task<> PrivateDraftController::load()
{
    QPointer<PrivateDraftController> guard(this);
    auto looking = attempt(_store.load(_scope));
    const auto found = co_await looking;
    if (!guard)
        co_return;
    if (found) {
        if (active())
            _pending = found.value();
    } else if (active()) {
        // Stays set for the controller's life and makes record() ignore edits, as the message
        // tells the user.
        _storeUnavailable = true;
        _message = loadFailedMessage.toString();
    }
    _loading = false;
    _notify();
}

void PrivateDraftController::record(const ValueMap &data)
{
    // Edits arriving during the lookup or before the user's decision are dropped, not queued, so
    // the form has to hold back while settling().
    if (!active() || _loading || _pending || _storeUnavailable)
        return;
    QByteArray text;
    try {
        text = jsonText(data);
    } catch (const FormatError &) {
        // Called from the form's field signals, where a throw would end the program: data
        // that JSON cannot hold is a draft that cannot be saved, and the user is told so.
        _message = flushFailedMessage.toString();
        _notify();
        return;
    }
    if (text == _last)
        return;
    _last = text;
    // Back to the opening data, for example a letter typed and deleted again. The store runs calls
    // in order, so this removal also deletes what an earlier flush() is still writing.
    if (text == _baseline) {
        _waiting.reset();
        _timer->stop();
        detachQuietly(_store.remove(_scope));
        _stored = false;
        return;
    }
    _waiting = data;
    // Starting again restarts the wait: edits at 0 ms and 400 ms give one write at 1000 ms.
    _timer->start(debounce);
}

QCoro::Task<> PrivateDraftController::flush()
{
    QPointer<PrivateDraftController> guard(this);
    _timer->stop();
    if (!active() || !_waiting || _loading || _pending)
        co_return;
    // Taken out before the wait, so edits recorded during the save land in an empty _waiting and
    // are not wiped afterwards.
    const ValueMap data = std::move(*_waiting);
    _waiting.reset();
    auto saving = attempt(_store.save(_scope, data));
    const auto saved = co_await saving;
    if (!guard)
        co_return;
    if (saved) {
        if (!active())
            co_return;
        _stored = true;
        _message.reset();
    } else if (active()) {
        _message = flushFailedMessage.toString();
    }
    _notify();
}

std::optional<ValueMap> PrivateDraftController::restore()
{
    if (!active() || !hasRestoreOffer())
        return std::nullopt;
    ValueMap data = _pending->data();
    // When the form puts this data back and calls record(), the text equals _last and causes no
    // write. _baseline stays, so undoing the edits still removes the draft.
    _last = jsonText(data);
    _pending.reset();
    _stored = true;
    _notify();
    return data;
}

QCoro::Task<> PrivateDraftController::discard()
{
    if (!active())
        co_return;
    QPointer<PrivateDraftController> guard(this);
    // A conflicting draft lives under its own revision's key, not the form's.
    const PrivateDraftScope target = _pending ? _pending->scope() : _scope;
    _timer->stop();
    _waiting.reset();
    auto removing = attempt(_store.remove(target));
    const auto removed = co_await removing;
    if (!guard)
        co_return;
    if (removed) {
        if (active()) {
            // Cleared only after the removal succeeded; on failure the draft stays pending and can
            // be discarded again.
            _pending.reset();
            _stored = false;
            _message.reset();
        }
    } else if (active()) {
        _message = discardFailedMessage.toString();
    }
    _notify();
}

void PrivateDraftController::keepConflictAndContinue()
{
    if (!active() || !hasConflict())
        return;
    _pending.reset();
    _notify();
}

QCoro::Task<> PrivateDraftController::complete(CompleteOptions options)
{
    QPointer<PrivateDraftController> guard(this);
    _timer->stop();
    _waiting.reset();
    // Set before the wait: active() is now false, so record(), flush() and dispose() write no
    // draft while the removal runs.
    _completed = true;
    _message.reset();
    auto removing = attempt(_store.remove(_scope));
    const auto removed = co_await removing;
    if (!guard)
        co_return;
    if (!removed && !_disposed)
        _message = cleanupFailedMessage.toString();
    if (_disposed || !_mayContinueNow())
        co_return;
    _pending.reset();
    _stored = false;
    if (options.nextRevision) {
        // Drafting resumes under the new revision, and _last follows the new baseline so data
        // equal to it is not written.
        _scope = _scope.withRevision(*options.nextRevision);
        _baseline = jsonText(options.baseline);
        _last = _baseline;
        _completed = false;
    }
    _notify();
}

void PrivateDraftController::dispose()
{
    if (_disposed)
        return;
    _timer->stop();
    // A closed form's last edits survive it, unless its main save already holds them.
    if (!_completed && _mayContinueNow() && !_loading && !_pending && _waiting)
        detachQuietly(_store.save(_scope, *_waiting));
    _waiting.reset();
    _disposed = true;
}

} // namespace parvelo
