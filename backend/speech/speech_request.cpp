#include "backend/speech/speech_request.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "platform/value.h"

#include <algorithm>
#include <cmath>

namespace parvelo {

namespace {

constexpr qsizetype kMaxTextLength = 1000;
// espeak-ng's own 175 words a minute draws a Hindi call sentence out past six seconds; a call
// at the client's usual rate should be over in about five.
constexpr double kWordsPerMinuteAtRateOne = 225.0;
constexpr int kMinWordsPerMinute = 80;
constexpr int kMaxWordsPerMinute = 450;
// The cloud's pitch is in semitones from -20 to 20; espeak's runs from 0 to 100 around 50.
constexpr double kPitchStepsPerSemitone = 2.5;

// JSON writers differ on whether 1.0 goes out as 1: both are the same rate here.
double numberOr(const Value &value, double fallback)
{
    if (value.isInt())
        return double(*value.toInt());
    const std::optional<double> number = value.isDouble() ? value.toDouble() : std::nullopt;
    return number && std::isfinite(*number) ? *number : fallback;
}

} // namespace

SpeechRequest SpeechRequest::fromJson(QByteArrayView body)
{
    Value json;
    try {
        json = decodeJson(body);
    } catch (const FormatError &) {
        throw ArgumentError(QStringLiteral("The request body must be a JSON object."));
    }
    if (!json.isMap())
        throw ArgumentError(QStringLiteral("The request body must be a JSON object."));

    const Value &input = json["input"];
    const Value &text = input.isMap() ? input["text"] : Value::null();
    if (!text.isText() || text.text().trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("input.text must be text that is not blank."));
    if (text.text().size() > kMaxTextLength)
        throw ArgumentError(
            QStringLiteral("input.text must be at most %1 characters long.").arg(kMaxTextLength));
    const Value &voice = json["voice"];
    if (!voice.isMap() || voice["languageCode"] != Value(QStringLiteral("hi-IN")))
        throw ArgumentError(QStringLiteral("voice.languageCode must be \"hi-IN\"."));

    SpeechRequest request;
    request.text = text.text();
    request.female = voice["ssmlGender"] == Value(QStringLiteral("FEMALE"));
    const Value &audio = json["audioConfig"];
    const double speakingRate = audio.isMap() ? numberOr(audio["speakingRate"], 1.0) : 1.0;
    const double pitch = audio.isMap() ? numberOr(audio["pitch"], 0.0) : 0.0;
    request.rate = std::clamp(int(std::lround(speakingRate * kWordsPerMinuteAtRateOne)),
                              kMinWordsPerMinute, kMaxWordsPerMinute);
    request.pitch = std::clamp(int(std::lround(50.0 + pitch * kPitchStepsPerSemitone)), 0, 100);
    return request;
}

} // namespace parvelo
