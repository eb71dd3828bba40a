#pragma once

#include "platform/speech/audio_input.h"

#include <QByteArray>

struct pa_simple;

namespace parvelo {

/// The sound server's default source through PulseAudio's own client library (the server or
/// PipeWire's stand-in for it), which resamples to 16 kHz mono for us. Blocking reads suit
/// the recogniser's worker thread, and the program keeps one sound stack for playing and
/// recording.
class PulseAudioInput final : public AudioInput
{
public:
    /// `source` names a source of the server; empty for its default.
    explicit PulseAudioInput(QByteArray source = {});
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput &) = delete;
    PulseAudioInput &operator=(const PulseAudioInput &) = delete;

    QString missing() override;
    bool open(QString *failure) override;
    bool read(std::vector<qint16> &samples, QString *failure) override;
    void close() override;

private:
    pa_simple *connect(QString *failure) const;

    QByteArray _source;
    pa_simple *_stream = nullptr;
};

} // namespace parvelo
