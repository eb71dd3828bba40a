#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace parvelo {

class HttpClient;

/// Where spoken calls are synthesised. Handed over once by the composition root: the host
/// and the key are settings, never built in.
struct QueueVoiceSettings
{
    /// The speech service's host, e.g. "http://127.0.0.1:8123" for the local back end.
    QUrl host;
    /// Sent in the "X-Api-Key" header when not empty; never in the URL, never logged.
    QString apiKey;
};

/// Process-wide, as the secure action client: called before the first synthesis.
void configureQueueVoice(QueueVoiceSettings settings);

/// POSTs `text` to the speech service's "/v1/text:synthesize" and gives the audio bytes.
/// Fails with a StateError "Voice service unavailable" when the service does not answer 200
/// (or cannot be reached in time), with a FormatError "Invalid voice response" when the reply
/// holds no text "audioContent", and with the JSON reader's FormatError for a non-JSON body.
QCoro::Task<QByteArray> synthesizeQueueVoice(QString text,
                                             std::reference_wrapper<HttpClient> client);

/// `synthesizeQueueVoice` over `client` as an announcement session's synthesizer; the client
/// must outlive the session.
std::function<QCoro::Task<QByteArray>(QString text)> queueVoiceSynthesizer(HttpClient &client);

} // namespace parvelo
