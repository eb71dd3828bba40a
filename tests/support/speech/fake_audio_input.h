#pragma once

#include "platform/speech/audio_input.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace parvelo::test {

/// What a fake sound input hears and what the recogniser did with it, shared between the
/// test (the UI thread) and the recogniser's worker thread.
class FakeAudioScript
{
public:
    /// The microphone hears these samples, then a quiet room for ever.
    void setSound(std::vector<qint16> samples);
    /// Non-empty: there is no input device, for this reason.
    void setMissing(QString reason);
    void setOpenFails(bool fails);
    /// The device goes away once this many samples have been read.
    void failAfter(qint64 samples);
    /// Reads wait once this many samples have been read, until allowed further: lets a test
    /// act while the recogniser is in the middle of the sound.
    void holdAt(qint64 samples);
    void release();

    qint64 samplesRead() const;
    int opens() const;
    bool isOpen() const;
    /// The threads that read from the device.
    std::set<QThread *> readingThreads() const;

    // The input's side.
    QString missing() const;
    bool open(QString *failure);
    bool read(std::vector<qint16> &samples, QString *failure);
    void close();

private:
    mutable std::mutex _mutex;
    std::condition_variable _released;
    std::vector<qint16> _sound;
    QString _missing;
    bool _openFails = false;
    std::optional<qint64> _failAfter;
    std::optional<qint64> _holdAt;
    qint64 _read = 0;
    int _opens = 0;
    bool _open = false;
    std::set<QThread *> _threads;
};

/// A sound input that plays its script in pieces of a tenth of a second, as fast as it is
/// read: the recogniser's limits count audio, so a test hears 8 s in a moment.
class FakeAudioInput final : public AudioInput
{
public:
    explicit FakeAudioInput(std::shared_ptr<FakeAudioScript> script);

    QString missing() override;
    bool open(QString *failure) override;
    bool read(std::vector<qint16> &samples, QString *failure) override;
    void close() override;

private:
    std::shared_ptr<FakeAudioScript> _script;
};

} // namespace parvelo::test
