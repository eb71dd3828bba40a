#include "support/golden_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace parvelo::test {

namespace {

QString goldenPath(const QString &name)
{
    return QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/golden/") + name + QStringLiteral(".txt");
}

// The lines of a shortest edit from `expected` to `actual`: "  " kept, "- " golden only,
// "+ " shown only.
QStringList difference(const QStringList &expected, const QStringList &actual)
{
    const qsizetype n = expected.size();
    const qsizetype m = actual.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            common[i][j] = expected[i] == actual[j] ? common[i + 1][j + 1] + 1
                                                    : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    QStringList out;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == actual[j]) {
            out.append(QStringLiteral("  ") + expected[i++]);
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            out.append(QStringLiteral("+ ") + actual[j++]);
        } else {
            out.append(QStringLiteral("- ") + expected[i++]);
        }
    }
    return out;
}

} // namespace

testing::AssertionResult matchesGoldenText(const QString &actual, const QString &name,
                                           const char *what)
{
    const QString path = goldenPath(name);
    if (qEnvironmentVariable("PARVELO_UPDATE_GOLDEN") == QStringLiteral("1")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(actual.toUtf8()) < 0 || !file.commit())
            return testing::AssertionFailure() << "could not write " << path.toStdString();
        return testing::AssertionSuccess();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return testing::AssertionFailure()
            << "no golden file " << path.toStdString()
            << " (run with PARVELO_UPDATE_GOLDEN=1 to write it); " << what << " is:\n"
            << actual.toStdString();
    }
    const QString expected = QString::fromUtf8(file.readAll());
    if (expected == actual)
        return testing::AssertionSuccess();
    const QStringList diff = difference(expected.split(u'\n', Qt::SkipEmptyParts),
                                        actual.split(u'\n', Qt::SkipEmptyParts));
    return testing::AssertionFailure()
        << what << " differs from " << path.toStdString() << " (- golden, + actual):\n"
        << diff.join(u'\n').toStdString();
}

} // namespace parvelo::test
