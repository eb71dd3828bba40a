/*
 * Supplies speech samples and vocabulary files for recogniser tests. Speech comes either from an
 * installed recording or from text that espeak-ng speaks and sox converts to headerless samples,
 * which are then loaded into memory. The tools run synchronously, and their failures travel back
 * as text through the failure pointer, which therefore must not be null.
 */
#include "support/speech/speech_audio.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

namespace parvelo::test {

namespace {

bool runTool(const QString &program, const QStringList &arguments, QString *failure)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started or ran past 30
    // seconds; a crash is caught by the exit status, and an ordinary error by the exit code.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *failure = QStringLiteral("%1 failed: %2")
                       .arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

QString goForwardRecording()
{
    return QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
}

QString speechModelFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model");
}

std::vector<qint16> rawSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops an odd last byte, so 5 bytes give 2 samples, and the copy below is sized
    // by the samples to stay inside both buffers. The bytes are taken in the host's order.
    std::vector<qint16> samples(size_t(bytes.size()) / sizeof(qint16));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(qint16));
    return samples;
}

std::optional<std::vector<qint16>> spokenByEspeak(const QString &text, QString *failure)
{
    // The folder and both files vanish when this function returns, which is why the samples are
    // handed back rather than a path.
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        *failure = QStringLiteral("no scratch folder");
        return std::nullopt;
    }
    const QString wav = scratch.filePath(QStringLiteral("spoken.wav"));
    const QString raw = scratch.filePath(QStringLiteral("spoken.raw"));
    if (!runTool(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav, text},
                 failure))
        return std::nullopt;
    // Raw output carries no header, so rate, channels, width and encoding are all spelled out to
    // fit what rawSamples() assumes.
    if (!runTool(QStringLiteral("sox"),
                 {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                  QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-t"),
                  QStringLiteral("raw"), raw, QStringLiteral("pad"), QStringLiteral("0.3"),
                  QStringLiteral("1.0")},
                 failure))
        return std::nullopt;
    std::vector<qint16> samples = rawSamples(raw);
    // rawSamples() answers an unreadable file and an empty one alike, so either ends here as a
    // failure.
    if (samples.empty()) {
        *failure = QStringLiteral("sox wrote no samples");
        return std::nullopt;
    }
    return samples;
}

QString writeVocabulary(const QString &folder, const QString &name, const QByteArray &text)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    // A short write counts as failure too, and the caller then gets an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

} // namespace parvelo::test
