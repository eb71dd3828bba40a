/*
 * Queues one call of the work on the owner's event loop and ignores further requests until that
 * call starts.
 */
#include "ui/widgets/window/later_pass.h"

#include <QMetaObject>

#include <utility>

namespace parvelo {

LaterPass::LaterPass(QObject *owner, std::function<void()> work)
    : _owner(owner)
    , _work(std::move(work))
{ }

void LaterPass::ask()
{
    if (_asked)
        return;
    _asked = true;
    QMetaObject::invokeMethod(
        _owner,
        [this] {
            // Cleared before the work runs, so that a step can ask for the next one; cleared
            // afterwards, that request would be dropped.
            _asked = false;
            _work();
        },
        Qt::QueuedConnection);
}

} // namespace parvelo
