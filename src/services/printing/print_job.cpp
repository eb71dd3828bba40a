/*
 * Carries a PDF to the printer through the system dialog or a given send function, and reduces
 * what happens to one PrintJobResult. Both paths hand out the bytes through a callback that checks
 * again whether the request is current and throws PrintRequestExpired when it is not. The dialog
 * path shares a DialogRequest between that callback, the detached dialog task and the waiting
 * call. The direct path shares only an active flag and stops waiting at a time limit.
 */
#include "services/printing/print_job.h"

#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace parvelo {

namespace {

// Held by shared_ptr, because the dialog can still ask for the document after submitSystemPrint
// has returned.
struct DialogRequest
{
    // The PDF while it may still be handed out; resetting it frees the bytes and makes later asks
    // fail.
    std::optional<QByteArray> pending;
    bool handedOut = false;
    // The request's one outcome: the dialog's answer or the expiry, whichever comes first.
    Completion<PrintJobResult> outcome;
};

QCoro::Task<> followDialog(QCoro::Task<bool> dialog, std::shared_ptr<DialogRequest> request)
{
    // attempt turns an exception of the dialog into an empty result, so nothing escapes from this
    // detached task.
    auto answering = attempt(std::move(dialog));
    auto answered = co_await answering;
    if (!answered) {
        request->pending.reset();
        request->outcome.complete(PrintJobResult::failed());
        co_return;
    }
    request->outcome.complete(answered.value() ? PrintJobResult::submitted()
                                               : PrintJobResult::cancelled());
}

} // namespace

QCoro::Task<PrintJobResult> submitSystemPrint(QByteArray bytes, PrintRequestCheck isCurrent,
                                              QString name, QPageLayout format,
                                              bool usePrinterSettings)
{
    if (!isCurrent())
        co_return PrintJobResult::cancelled();

    auto request = std::make_shared<DialogRequest>();
    request->pending = std::move(bytes);
    // The bytes stay in place after an ask, so a dialog that asks again while the request is
    // current gets the same document.
    PrintService::DocumentCallback document = [request, isCurrent](const QPageLayout &) {
        if (request->pending && isCurrent()) {
            request->handedOut = true;
            return *request->pending;
        }
        request->pending.reset();
        request->outcome.complete(request->handedOut ? PrintJobResult::failed()
                                                     : PrintJobResult::cancelled());
        throw PrintRequestExpired();
    };

    std::optional<QCoro::Task<bool>> dialog;
    try {
        // The optional lets the task outlive the try block, which catches only what is thrown
        // while the dialog is being started.
        dialog.emplace(PrintService::shared().dialogPrint(std::move(document), std::move(name),
                                                          std::move(format), usePrinterSettings));
    } catch (...) {
        request->pending.reset();
        co_return PrintJobResult::failed();
    }
    // The dialog may outlive this request (an expiry ends the wait, not the dialog).
    detach(followDialog(std::move(*dialog), request));
    const Completion<PrintJobResult> outcome = request->outcome;
    const std::optional<PrintJobResult> result = co_await outcome;
    co_return result.value_or(PrintJobResult::failed());
}

QCoro::Task<PrintJobResult> submitPreparedDirectPrint(QByteArray bytes, PrintRequestCheck isCurrent,
                                                      DirectPrintSend send,
                                                      std::reference_wrapper<TimerFactory> timers)
{
    // Shared with the callback, which may outlive this coroutine inside the send.
    auto active = std::make_shared<bool>(true);
    if (!isCurrent()) {
        *active = false;
        co_return PrintJobResult::cancelled();
    }
    PrintService::DocumentCallback document
        = [active, bytes = std::move(bytes), isCurrent](const QPageLayout &) {
              if (*active && isCurrent())
                  return bytes;
              throw PrintRequestExpired();
          };

    // A send that throws before it returns a task fails like one that fails later.
    std::optional<Completion<bool>> sent;
    try {
        // Shared so that the one send can be awaited twice: first against the limit, then for its
        // answer.
        sent.emplace(share(send(std::move(document))));
    } catch (...) {
        *active = false;
        co_return PrintJobResult::failed();
    }
    // The limit ends the wait, not the send: a printer that answers later finds the callback
    // refusing.
    auto waiting = attempt(sent->waitFor(timers, kDirectPrintLimit));
    const auto inTime = co_await waiting;
    *active = false;
    // An error while waiting and a passed limit both count as failed.
    if (!inTime || !inTime.value())
        co_return PrintJobResult::failed();
    const Completion<bool> answer = *sent;
    // The send has already finished here, so this only fetches its answer. No value means failed,
    // while a plain false means cancelled.
    const std::optional<bool> accepted = co_await answer;
    if (!accepted)
        co_return PrintJobResult::failed();
    co_return *accepted ? PrintJobResult::submitted() : PrintJobResult::cancelled();
}

} // namespace parvelo
