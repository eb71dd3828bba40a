/*
 * Records the screen, the uid and the counter's value at construction, so that alive() can compare
 * them with the present ones.
 */
#include "ui/widgets/screen_guard.h"

#include <utility>

namespace parvelo {

ScreenGuard::ScreenGuard(const QObject *screen)
    : _screen(screen)
{ }

ScreenGuard::ScreenGuard(const QObject *screen, CurrentUid currentUid)
    : _screen(screen)
    , _currentUid(std::move(currentUid))
{
    if (_currentUid)
        _uid = _currentUid();
}

ScreenGuard::ScreenGuard(const QObject *screen, CurrentUid currentUid, const Generation &generation)
    : ScreenGuard(screen, std::move(currentUid))
{
    _generation = generation._value;
    _taken = *_generation;
}

ScreenGuard::ScreenGuard(const QObject *screen, const Generation &generation)
    : ScreenGuard(screen, CurrentUid(), generation)
{ }

bool ScreenGuard::alive() const
{
    // Checked first, so `_currentUid` is not called once the screen is gone, when what it captured
    // may be gone too.
    if (!_screen)
        return false;
    if (_generation && *_generation != _taken)
        return false;
    return !_currentUid || _currentUid() == _uid;
}

} // namespace parvelo
