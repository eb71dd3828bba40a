#include "services/printing/document_render.h"

#include "models/printing/print_result.h"

#include "support/async/run_task.h"

#include <QThread>

#include <gtest/gtest.h>

namespace parvelo::document_render_test {
namespace {

using test::runTask;

TEST(DocumentRender, RunsOffTheCallingThreadAndHandsBackWhatTheRenderGaveOrThrew)
{
    const std::function<bool()> offThread
        = [caller = QThread::currentThread()] { return QThread::currentThread() != caller; };
    EXPECT_TRUE(runTask(renderDocument(offThread)));

    // A slip's own refusal keeps its type: the print paths turn it into its message.
    const std::function<int()> refused
        = []() -> int { throw PrintDocumentException(QStringLiteral("पर्ची खाली है।")); };
    EXPECT_THROW(runTask(renderDocument(refused)), PrintDocumentException);
}

} // namespace
} // namespace parvelo::document_render_test
