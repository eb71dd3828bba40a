#pragma once

#include "platform/async/completion.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QDialog;

namespace parvelo {

namespace detail {
/// Opens `dialog` window-modal and calls `finished` once: with true when it is accepted (the
/// dialog still alive), with false when it is rejected, closed or destroyed. A finished dialog
/// is disposed with deleteLater().
void watchDialog(QDialog *dialog, std::function<void(bool accepted)> finished);

template<typename Result>
QCoro::Task<std::optional<Result>> awaitDialog(Completion<Result> closed)
{
    co_return co_await closed;
}
} // namespace detail

/// Opens `dialog` without blocking and without a nested event loop; the task gives
/// `resultWhenAccepted()` once the dialog is accepted, and none when it is rejected, closed,
/// or destroyed with its parent.
///
/// The `show…(parent, …)` functions create their dialog as a child of `parent` and return
/// this task. The caller re-checks its own objects after awaiting it (see ScreenGuard).
template<typename Result>
QCoro::Task<std::optional<Result>>
openDialog(QDialog *dialog, std::function<std::optional<Result>()> resultWhenAccepted)
{
    Completion<Result> closed;
    detail::watchDialog(dialog,
                        [closed, read = std::move(resultWhenAccepted)](bool accepted) mutable {
                            closed.complete(accepted && read ? read() : std::nullopt);
                        });
    return detail::awaitDialog(closed);
}

} // namespace parvelo
