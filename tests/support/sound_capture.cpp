/*
 * Records what the test sink plays and measures it with command-line tools. start() takes the
 * machine-wide turn and runs parecord until samples reach the file, finishAfter() waits for a
 * further stretch and ends the recording, and heard() has sox trim the file and report its length
 * and loudness. Progress is judged by the growing size of the WAV file, so the byte rate below has
 * to match what parecord writes. The calls belong in that order, with start() having succeeded
 * before the other two.
 */
#include "support/sound_capture.h"

#include "platform/audio/wav_pcm.h"

#include "support/async/wait_until.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace parvelo::test {

namespace {

// parecord's defaults: what the recorded byte counts are measured in.
constexpr int kRecordedBytesPerSecond = 44100 * 2 * 2;
// start() waits for more than this plus 176400 / 20 = 8820 bytes, so a file holding just the
// header never counts as sound arriving.
constexpr int kWavHeaderBytes = 44;

std::optional<double> statValue(const QString &stat, const QString &label)
{
    // The label is escaped because "Length (seconds)" contains parentheses, which would otherwise
    // form a group and shift captured(1) away from the number.
    const QRegularExpression line(QRegularExpression::escape(label)
                                  + QStringLiteral(":\\s*(\\S+)"));
    const auto match = line.match(stat);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

bool waitPolling(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QTimer tick;
    // The timer has no slot connected: its ticks serve only to wake the event loop so that the
    // condition is looked at again.
    tick.start(std::chrono::milliseconds(10));
    return waitUntil(condition, timeout);
}

std::optional<QString> testSoundSource()
{
    const QString source = qEnvironmentVariable("PARVELO_TEST_SOUND_SOURCE");
    return source.isEmpty() ? std::nullopt : std::optional(source);
}

QString noSoundServerMessage()
{
    return QStringLiteral("No test sound server: sound tests run under "
                          "scripts/with_test_services.sh (scripts/test.sh), which starts a "
                          "PulseAudio null sink and sets PARVELO_TEST_SOUND_SOURCE");
}

QByteArray toneWav(double seconds, int sampleRate, double amplitude)
{
    // The product is cut to whole samples: 0.5 s at 22050 Hz gives 11025.
    std::vector<qint16> samples(std::size_t(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / sampleRate;
        // An amplitude of 0.5 peaks at 16384. Keep it within 1, since a larger one leaves the
        // range of qint16.
        samples[i]
            = qint16(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 440 * t)));
    }
    return pcmWav(samples, sampleRate);
}

namespace {

QString soundTurnPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return (runtime.isEmpty() ? QDir::tempPath() : runtime)
        + QStringLiteral("/parvelo-test-sound.lock");
}

} // namespace

SoundTurn::SoundTurn()
    : _lock(soundTurnPath())
{
    // A test holds it for seconds; a crashed holder's lock is taken over after a minute.
    _lock.setStaleLockTime(60000);
}

bool SoundTurn::take()
{
    // Three minutes is longer than the one-minute stale time, so a waiter can outlast a crashed
    // holder and take over its lock.
    return _lock.tryLock(180000);
}

SoundCapture::SoundCapture(QString source, QString wavPath)
    : _source(std::move(source))
    , _path(std::move(wavPath))
{ }

SoundCapture::~SoundCapture()
{
    // The recorder is stopped here, before the members go: _turn is destroyed ahead of _recorder,
    // and the sink should not pass to another test while this one still records.
    if (_recorder && _recorder->state() != QProcess::NotRunning) {
        _recorder->kill();
        _recorder->waitForFinished(5000);
    }
}

qint64 SoundCapture::recordedBytes() const
{
    // A new QFileInfo on each call reads the current size instead of a cached one; a file not yet
    // created counts as 0.
    return QFileInfo(_path).size();
}

bool SoundCapture::start()
{
    _turn = std::make_unique<SoundTurn>();
    if (!_turn->take())
        return false;
    _recorder = std::make_unique<QProcess>();
    _recorder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A short latency: the default buffers seconds, which the end of a recording would lose.
    _recorder->start(QStringLiteral("parecord"),
                     {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=") + _source,
                      QStringLiteral("--file-format=wav"), _path});
    if (!_recorder->waitForStarted(5000))
        return false;
    return waitPolling(
        [&] { return recordedBytes() > kWavHeaderBytes + kRecordedBytesPerSecond / 20; },
        std::chrono::seconds(10));
}

bool SoundCapture::finishAfter(double seconds)
{
    // The target counts from the size at this moment, not from the start of the recording: 0.5 s
    // asks for 88200 more bytes.
    const qint64 target = recordedBytes() + qint64(seconds * kRecordedBytesPerSecond);
    const bool recorded
        = waitPolling([&] { return recordedBytes() >= target; }, std::chrono::seconds(10));
    // The recorder is ended even when the bytes did not come, so a failed wait still gives up the
    // process and the turn.
    _recorder->terminate();
    const bool ended = waitUntil([&] { return _recorder->state() == QProcess::NotRunning; },
                                 std::chrono::seconds(10));
    _turn.reset();
    return recorded && ended;
}

std::optional<HeardSound> SoundCapture::heard() const
{
    const QString trimmed = _path + QStringLiteral(".trimmed.wav");
    QProcess trim;
    // sox's silence effect cuts only at the front here, so the sound is reversed, cut again and
    // reversed back to lose its tail as well.
    trim.start(QStringLiteral("sox"),
               {_path, trimmed, QStringLiteral("silence"), QStringLiteral("1"),
                QStringLiteral("0.01"), QStringLiteral("1%"), QStringLiteral("reverse"),
                QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.01"),
                QStringLiteral("1%"), QStringLiteral("reverse")});
    if (!trim.waitForFinished(20000) || trim.exitCode() != 0)
        return std::nullopt;
    QProcess stat;
    stat.start(QStringLiteral("sox"), {trimmed, QStringLiteral("-n"), QStringLiteral("stat")});
    if (!stat.waitForFinished(20000) || stat.exitCode() != 0)
        return std::nullopt;
    // sox prints the stat report on standard error, not on standard output.
    const QString report = QString::fromUtf8(stat.readAllStandardError());
    const auto seconds = statValue(report, QStringLiteral("Length (seconds)"));
    // The run of spaces is part of sox's label and is matched literally.
    const auto rms = statValue(report, QStringLiteral("RMS     amplitude"));
    if (!seconds || !rms)
        return std::nullopt;
    return HeardSound {*seconds, *rms};
}

} // namespace parvelo::test
