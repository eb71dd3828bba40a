#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace parvelo::test {

/// Collects the lines logged while it lives (only the debug lines with `debugOnly`), starting
/// from none.
template<bool debugOnly>
class CollectedLines final
{
public:
    CollectedLines()
    {
        lines().clear();
        _previous = qInstallMessageHandler(&CollectedLines::collect);
    }
    ~CollectedLines() { qInstallMessageHandler(_previous); }
    CollectedLines(const CollectedLines &) = delete;
    CollectedLines &operator=(const CollectedLines &) = delete;

    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (!debugOnly || type == QtDebugMsg)
            lines().append(message);
    }

    QtMessageHandler _previous;
};

/// The debug lines written while it lives.
using DebugLines = CollectedLines<true>;
/// Every line logged while it lives, whatever its level: for the checks that a secret never
/// reaches a log.
using LogLines = CollectedLines<false>;

} // namespace parvelo::test
