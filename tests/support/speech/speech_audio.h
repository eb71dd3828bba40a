#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace parvelo::test {

/// pocketsphinx-testdata's recording of "go forward ten meters": 16 kHz, mono, 16-bit.
QString goForwardRecording();
/// The decoder's model folder as the package installs it.
QString speechModelFolder();
/// A headerless 16-bit little-endian recording; empty when it cannot be read.
std::vector<qint16> rawSamples(const QString &path);
/// `text` spoken by espeak-ng's US voice and resampled by sox to 16 kHz mono 16-bit, with a
/// little silence before and a second after; none (with `failure` set) when either tool
/// failed.
std::optional<std::vector<qint16>> spokenByEspeak(const QString &text, QString *failure);
/// Writes a vocabulary file `name` with `text` into `folder` and returns its path.
QString writeVocabulary(const QString &folder, const QString &name, const QByteArray &text);

} // namespace parvelo::test
