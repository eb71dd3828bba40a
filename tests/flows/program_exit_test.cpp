// The program leaving through main() after a call: the library destructors run, and no sound
// thread of ours may still be talking to the sound server then.

#include "support/child_test_run.h"
#include "support/sound_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::program_exit_test {
namespace {

constexpr int kRuns = 50;
// Children at a time: each also hears the others' streams come and go, as a clinic's
// program hears other programs' sound.
constexpr int kAtOnce = 4;
constexpr int kChildLimitMs = 120000;

struct Child
{
    int run = 0;
    QString log;
    std::unique_ptr<QProcess> process;
};

/// What went wrong with a finished child, or nothing.
QString problemOf(const Child &child)
{
    QFile file(child.log);
    const QString output
        = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const QProcess &process = *child.process;
    if (process.exitStatus() != QProcess::NormalExit)
        return u"crashed: "_s + output;
    if (process.exitCode() != 0)
        return u"exit code %1: "_s.arg(process.exitCode()) + output;
    if (!output.contains(u"call started"_s))
        return u"no call was played: "_s + output;
    for (const QString &report :
         {u"AddressSanitizer"_s, u"LeakSanitizer"_s, u"runtime error:"_s, u"Assertion"_s}) {
        if (output.contains(report))
            return u"a report: "_s + output;
    }
    return {};
}

TEST(ProgramExitTest, AProgramThatPlayedACallExitsNormallyEveryTime)
{
    if (!test::testSoundSource())
        GTEST_SKIP() << test::noSoundServerMessage().toStdString();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The calls go to the shared test sink: no other test's recording may hear them.
    test::SoundTurn turn;
    ASSERT_TRUE(turn.take());

    const QProcessEnvironment environment = test::childTestEnvironment();
    std::vector<Child> running;
    int started = 0;
    int failures = 0;
    while (started < kRuns || !running.empty()) {
        while (started < kRuns && int(running.size()) < kAtOnce) {
            Child child;
            child.run = ++started;
            const QString folder = scratch.filePath(u"run-%1"_s.arg(child.run));
            ASSERT_TRUE(QDir().mkpath(folder));
            child.log = folder + u".log"_s;
            child.process = std::make_unique<QProcess>();
            child.process->setProcessEnvironment(environment);
            child.process->setProcessChannelMode(QProcess::MergedChannels);
            child.process->setStandardOutputFile(child.log);
            child.process->start(QStringLiteral(PARVELO_SOUND_EXIT_CHILD), {folder});
            running.push_back(std::move(child));
        }
        Child &oldest = running.front();
        if (!oldest.process->waitForFinished(kChildLimitMs)) {
            oldest.process->kill();
            oldest.process->waitForFinished(5000);
            ADD_FAILURE() << "run " << oldest.run << " did not end within its limit";
            ++failures;
        } else if (const QString problem = problemOf(oldest); !problem.isEmpty()) {
            ADD_FAILURE() << "run " << oldest.run << ": " << problem.toStdString();
            ++failures;
        }
        running.erase(running.begin());
        // One failure tells the fault; the rest would only repeat it for minutes.
        if (failures > 0)
            break;
    }
    for (Child &child : running) {
        child.process->kill();
        child.process->waitForFinished(5000);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace parvelo::program_exit_test
