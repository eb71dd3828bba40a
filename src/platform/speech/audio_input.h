#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace parvelo {

/// The computer's default sound input, as dictation records it: 16 kHz, mono, signed 16-bit.
/// Used only on the recogniser's worker thread; every call may block for a piece of audio.
class AudioInput
{
public:
    static constexpr int kSampleRate = 16000;

    virtual ~AudioInput() = default;

    /// Empty when an input can be opened now; else why not ("no sound input device").
    virtual QString missing() = 0;
    /// Starts capturing; false with `failure` set when the device cannot be opened.
    virtual bool open(QString *failure) = 0;
    /// Waits for the next piece of audio (about a tenth of a second) and puts it in `samples`;
    /// false with `failure` set when the device failed or went away.
    virtual bool read(std::vector<qint16> &samples, QString *failure) = 0;
    /// Ends capturing and releases the device; nothing when it is not open.
    virtual void close() = 0;
};

} // namespace parvelo
