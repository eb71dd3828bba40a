#pragma once

#include "platform/async/attempt.h"
#include "services/printing/print_font_load.h"

#include <QFuture>
#include <QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>

class QThreadPool;

namespace parvelo {

/// The worker that documents are rendered on: slips, A4 pages, receipts and reports. One
/// render at a time: each holds its pages' strips in memory, and no print needs two at once.
QThreadPool &documentRenderPool();

namespace detail {

template<typename T>
Outcome<T> renderCaught(std::function<T()> render)
{
    try {
        return Outcome<T>::succeeded(render());
    } catch (...) {
        return Outcome<T>::failed(std::current_exception());
    }
}

} // namespace detail

/// Runs `render` on the document worker and hands its result back to the awaiting thread, so
/// that the UI thread never waits on a render; what `render` throws reaches the caller as it was
/// thrown. With `fonts`, their one load of the process is awaited first, and the render reads
/// the fonts the load registered, which every thread shares read-only. `render` must own what
/// it reads: the caller's objects may be gone before it runs.
template<typename T>
QCoro::Task<T> renderDocument(std::function<T()> render, PrintFontLoad *fonts = nullptr)
{
    if (fonts) {
        auto loading = fonts->ensureLoaded();
        co_await loading;
    }
    QFuture<Outcome<T>> rendering
        = QtConcurrent::run(&documentRenderPool(), detail::renderCaught<T>, std::move(render));
    Outcome<T> outcome = co_await rendering;
    co_return std::move(outcome).value();
}

} // namespace parvelo
