#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace parvelo {

/// A WAV file (RIFF, 16-bit PCM, mono, little-endian) holding `samples`.
QByteArray pcmWav(const std::vector<qint16> &samples, int sampleRate);

} // namespace parvelo
