/*
 * Runs the current test binary again as a child process, judging it by how it exited and by the
 * summary googletest prints.
 */
#include "support/child_test_run.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::test {

QProcessEnvironment childTestEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(u"LSAN_OPTIONS"_s)) {
        environment.insert(u"LSAN_OPTIONS"_s,
                           QStringLiteral("suppressions=" PARVELO_SOURCE_DIR "/scripts/lsan.supp"));
    }
    return environment;
}

void expectChildTestPasses(const QProcessEnvironment &environment, const QString &filter)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    // Sanitizer reports go to stderr, so merging puts them in the output that the failure messages
    // print.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter="_s + filter});
    // False after 120 seconds or when the child never started; the checks below are then skipped.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches nothing, or a skipped test, can still exit with 0, but its summary
    // counts 0 tests.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();
}

} // namespace parvelo::test
