#pragma once

#include <QByteArray>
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

/// Records what the test sink plays, with parecord, into a WAV file.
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
};

} // namespace parvelo::test
