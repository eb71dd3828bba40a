#pragma once

#include <QObject>

#include <functional>

namespace parvelo {

/// Runs `work` on a later pass of the event loop, once however often it was asked before then.
///
/// Long work on the UI thread is split into steps, each asking for the next: the window takes
/// its input and paints between them. Nothing runs once `owner` is gone; keep the LaterPass a
/// member of its owner.
class LaterPass final
{
public:
    LaterPass(QObject *owner, std::function<void()> work);

    void ask();
    /// Asked, and not yet run.
    bool asked() const { return _asked; }

private:
    QObject *_owner;
    std::function<void()> _work;
    bool _asked = false;
};

} // namespace parvelo
