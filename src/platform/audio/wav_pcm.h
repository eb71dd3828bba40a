#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

namespace parvelo {

/// The PCM samples of a RIFF/WAVE body and how to play them.
struct WavPcm
{
    enum class Encoding { UInt8, Int16, Int32, Float32 };

    int sampleRate = 0;
    int channelCount = 0;
    Encoding encoding = Encoding::Int16;
    /// Whole frames only.
    QByteArray samples;
};

/// Starts with a RIFF/WAVE header; says nothing about the rest.
bool looksLikeWav(QByteArrayView bytes);

/// Reads PCM (8, 16, 32-bit integer or 32-bit float, plain or "extensible") out of a
/// RIFF/WAVE body. A "data" size beyond the body is cut to what arrived: streaming encoders
/// write a placeholder there. A body without a usable "fmt " chunk or without one whole
/// frame of samples is a FormatError.
WavPcm readWavPcm(const QByteArray &bytes);

/// A RIFF/WAVE body (16-bit PCM, mono, little-endian) holding `samples`.
QByteArray pcmWav(const std::vector<qint16> &samples, int sampleRate);

} // namespace parvelo
