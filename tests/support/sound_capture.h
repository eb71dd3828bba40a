#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo::test {

/// The PulseAudio source that hears the test null sink, as scripts/with_test_services.sh
/// exports it; none outside that script, where sound tests skip.
std::optional<QString> testSoundSource();
/// The text a sound test skips with when there is no test sound server.
QString noSoundServerMessage();

/// waitUntil() for conditions that no event announces (a file growing, a device's state):
/// the loop is woken every few milliseconds to look again.
bool waitPolling(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

/// A RIFF/WAVE body of a 16-bit mono sine tone.
QByteArray toneWav(double seconds, int sampleRate = 22050, double amplitude = 0.5);

/// What a recording holds once the silence at either end is cut away.
struct HeardSound
{
    double seconds = 0;
    double rms = 0;
};

/// The test sink for one test at a time: tests run in parallel share it, so a test that plays
/// or records holds its turn meanwhile and another test's sound never lands in a recording.
class SoundTurn
{
public:
    SoundTurn();
    /// False when the turn did not come within a few minutes.
    bool take();

private:
    QLockFile _lock;
};

/// Records what the test sink plays, with parecord, into a WAV file; holds the sink's turn
/// from start() until the recording ends.
class SoundCapture
{
public:
    SoundCapture(QString source, QString wavPath);
    ~SoundCapture();

    /// Starts parecord and waits until samples arrive; false when they do not.
    bool start();
    /// Waits until at least `seconds` more have been recorded (the sink's tail), then ends
    /// the recording; false when parecord failed.
    bool finishAfter(double seconds);
    /// sox's reading of the recording, silence trimmed; none when sox failed.
    std::optional<HeardSound> heard() const;

private:
    qint64 recordedBytes() const;

    QString _source;
    QString _path;
    std::unique_ptr<QProcess> _recorder;
    std::unique_ptr<SoundTurn> _turn;
};

} // namespace parvelo::test
