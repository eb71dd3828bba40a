#pragma once

#include "platform/audio/wav_pcm.h"

#include <QByteArray>

namespace parvelo {

/// Decodes an MPEG audio body held in memory (a speech service's MP3) into 16-bit PCM of
/// the same shape as a WAV's. A body with no decodable frame, one that changes its sample rate
/// or channels midway, or one that would decode to more than a few minutes of sound is a
/// FormatError. It takes a while for a long body: call it off the UI thread.
WavPcm readMp3Pcm(const QByteArray &bytes);

} // namespace parvelo
