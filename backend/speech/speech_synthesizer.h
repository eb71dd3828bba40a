#pragma once

#include "backend/speech/speech_request.h"
#include "platform/http/http_message.h"

#include <QByteArray>
#include <QByteArrayView>

#include <QCoroTask>

#include <memory>
#include <vector>

namespace parvelo {

class SpeechEngine;
class ThreadMailbox;

/// The local back end's text-to-speech method, POST "/v1/text:synthesize", answered with
/// `{"audioContent": <Base64 of a WAV>}` from the process's speech engine.
///
/// Lives on its host's thread, which only awaits the engine and never waits on it. Asks for no
/// API key: like the rest of the local back end it listens on loopback only, and it reads and
/// writes nothing.
class SpeechSynthesizer final
{
public:
    static constexpr QByteArrayView kPath = "/v1/text:synthesize";

    /// The process's engine when none is given.
    explicit SpeechSynthesizer(std::shared_ptr<SpeechEngine> engine = {});
    ~SpeechSynthesizer();
    SpeechSynthesizer(const SpeechSynthesizer &) = delete;
    SpeechSynthesizer &operator=(const SpeechSynthesizer &) = delete;

    /// Answers one request to kPath: 400 for a body the method does not take, 405 for another
    /// method, 500 when the engine fails, 503 once closed.
    QCoro::Task<HttpResponse> handle(HttpRequest request);

    /// The WAV file for `request`. Throws StateError when the engine fails or this closes
    /// before the engine has answered.
    QCoro::Task<QByteArray> synthesize(SpeechRequest request);

    /// Refuses later requests and answers those under way as refused before it returns, so
    /// that a host closing after it has no reply left waiting on the engine.
    void close();

private:
    struct Call;
    class Waiting;

    void answered(const std::shared_ptr<Call> &call);

    std::shared_ptr<SpeechEngine> _engine;
    /// This thread's address for the engine's answers; closed with this object.
    std::shared_ptr<ThreadMailbox> _home;
    std::vector<std::shared_ptr<Call>> _calls;
    bool _closed = false;
};

} // namespace parvelo
