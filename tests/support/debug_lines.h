#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace parvelo::test {

/// Collects the debug lines written while it lives.
class DebugLines final
{
public:
    DebugLines() { _previous = qInstallMessageHandler(&DebugLines::collect); }
    ~DebugLines() { qInstallMessageHandler(_previous); }
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg)
            lines().append(message);
    }

    QtMessageHandler _previous;
};

} // namespace parvelo::test
