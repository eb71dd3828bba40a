#pragma once

#include <QByteArrayView>
#include <QString>

namespace parvelo {

/// What the local speech engine is asked to say, in espeak-ng's own terms.
struct SpeechRequest
{
    QString text;
    bool female = false;
    /// Words per minute.
    int rate = 0;
    /// 0 to 100; 50 is the voice's own.
    int pitch = 50;

    /// Reads the body of a "/v1/text:synthesize" request: a JSON object with non-blank
    /// `input.text` of at most 1,000 UTF-16 units and `voice.languageCode` "hi-IN";
    /// `voice.ssmlGender`, `audioConfig.speakingRate` and `audioConfig.pitch` are optional.
    /// Throws ArgumentError, whose text says what is wrong, for anything else.
    static SpeechRequest fromJson(QByteArrayView body);
};

} // namespace parvelo
