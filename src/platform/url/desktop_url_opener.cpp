#include "platform/url/desktop_url_opener.h"

#include <QDesktopServices>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include "platform/async/completion.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#endif

namespace parvelo {

DesktopUrlOpener::DesktopUrlOpener(std::chrono::milliseconds answerWithin)
    : _answerWithin(answerWithin)
{ }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    if (!url.isValid() || url.isRelative())
        co_return false;
    const QString program = QStringLiteral("xdg-open");
    // Without the system's opener Qt still knows a few browsers by name; it can only say
    // whether one started.
    if (QStandardPaths::findExecutable(program).isEmpty())
        co_return QDesktopServices::openUrl(url);

    // Owned by the application rather than by this call: a handler that keeps the opener
    // running (a browser in the foreground) must not be killed when the answer is given.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    // One argument, never a command line: nothing in the link reaches a shell.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    Completion<bool> answered;
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [answered, process](QProcess::ProcessError error) mutable {
                         if (error != QProcess::FailedToStart)
                             return;
                         answered.complete(false);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [answered, process](int exitCode, QProcess::ExitStatus status) mutable {
                         answered.complete(status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    process->start();

    static SystemTimerFactory timers;
    auto waiting = answered.waitFor(timers, _answerWithin);
    const bool answeredInTime = co_await waiting;
    if (!answeredInTime)
        co_return true;
    const std::optional<bool> opened = co_await answered;
    co_return opened.value_or(false);
}

#else

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    // Windows reports a link that no program takes as a failure of openUrl itself.
    co_return QDesktopServices::openUrl(url);
}

#endif

} // namespace parvelo
