#include "services/printing/document_render.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace parvelo {

namespace {

void endRenderWorker()
{
    // Its thread keeps font caches of its own: it ends with the application, as Qt's own
    // pool does, not later among the static destructors.
    documentRenderPool().waitForDone();
}

} // namespace

QThreadPool &documentRenderPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("document render"));
        qAddPostRoutine(endRenderWorker);
        return made;
    }();
    return *pool;
}

} // namespace parvelo
