#include "backend/speech/speech_synthesizer.h"

#include "backend/speech/speech_engine.h"
#include "platform/async/thread_mailbox.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/value.h"

#include <algorithm>
// moc cannot parse the standard library's <coroutine>; it needs none of this file.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif

namespace parvelo {

namespace {

const QString kClosed = QStringLiteral("The speech service has stopped.");

HttpResponse errorResponse(int status, const QString &code, const QString &message)
{
    const ValueMap body {
        {QStringLiteral("error"),
         ValueMap {{QStringLiteral("message"), message}, {QStringLiteral("code"), code}}}};
    return HttpResponse::json(status, encodeJson(Value(body)));
}

} // namespace

/// One request on its way through the engine. `state` and `waiter` belong to the host's thread.
struct SpeechSynthesizer::Call
{
    enum class State { Waiting, Answered, Refused };

    std::shared_ptr<SpeechJob> job = std::make_shared<SpeechJob>();
    std::coroutine_handle<> waiter;
    State state = State::Waiting;
};

class SpeechSynthesizer::Waiting
{
public:
    Waiting(SpeechSynthesizer *synthesizer, std::shared_ptr<Call> call)
        : _synthesizer(synthesizer)
        , _call(std::move(call))
    { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        _call->waiter = waiter;
        _synthesizer->_calls.push_back(_call);
        // The engine's answer comes back through this thread's mailbox, which a closed
        // synthesizer has closed: nothing reaches it once it has refused the call.
        const std::weak_ptr<Call> weak = _call;
        _call->job->ended = [home = _synthesizer->_home, weak, synthesizer = _synthesizer] {
            home->post([weak, synthesizer] {
                if (const auto call = weak.lock())
                    synthesizer->answered(call);
            });
        };
        _synthesizer->_engine->submit(_call->job);
    }
    void await_resume() const noexcept { }

private:
    SpeechSynthesizer *_synthesizer;
    std::shared_ptr<Call> _call;
};

SpeechSynthesizer::SpeechSynthesizer(std::shared_ptr<SpeechEngine> engine)
    : _engine(engine ? std::move(engine) : SpeechEngine::shared())
    , _home(ThreadMailbox::create())
{ }

SpeechSynthesizer::~SpeechSynthesizer()
{
    close();
}

void SpeechSynthesizer::answered(const std::shared_ptr<Call> &call)
{
    if (call->state != Call::State::Waiting)
        return;
    call->state = Call::State::Answered;
    std::erase(_calls, call);
    call->waiter.resume();
}

void SpeechSynthesizer::close()
{
    if (_closed)
        return;
    _closed = true;
    _home->close();
    for (const std::shared_ptr<Call> &call : std::exchange(_calls, {})) {
        call->job->abandoned = true;
        call->state = Call::State::Refused;
        call->waiter.resume();
    }
}

QCoro::Task<QByteArray> SpeechSynthesizer::synthesize(SpeechRequest request)
{
    if (_closed)
        throw StateError(kClosed);
    const auto call = std::make_shared<Call>();
    call->job->request = std::move(request);
    Waiting waiting(this, call);
    co_await waiting;
    // This object may be gone by now: only the call is read.
    if (call->state == Call::State::Refused)
        throw StateError(kClosed);
    // The engine wrote the job before posting its answer to this thread.
    if (!call->job->failure.isEmpty())
        throw StateError(call->job->failure);
    co_return std::move(call->job->wav);
}

QCoro::Task<HttpResponse> SpeechSynthesizer::handle(HttpRequest request)
{
    if (request.method != "POST") {
        HttpResponse response = errorResponse(405, QStringLiteral("invalid-argument"),
                                              QStringLiteral("Only POST is served here."));
        response.headers.emplaceBack("Allow", "POST");
        co_return response;
    }
    SpeechRequest speech;
    try {
        speech = SpeechRequest::fromJson(request.body);
    } catch (const ArgumentError &error) {
        co_return errorResponse(400, QStringLiteral("invalid-argument"), error.message());
    }

    QByteArray wav;
    std::optional<QString> failure;
    try {
        auto speaking = synthesize(std::move(speech));
        wav = co_await speaking;
    } catch (const StateError &error) {
        failure = error.message();
    }
    if (failure == kClosed)
        co_return errorResponse(503, QStringLiteral("unavailable"), *failure);
    if (failure)
        co_return errorResponse(500, QStringLiteral("internal"), *failure);
    // Base64 needs no escaping in a JSON string; a call's audio is written once, not copied
    // through a document tree.
    co_return HttpResponse::json(200, "{\"audioContent\":\"" + wav.toBase64() + "\"}");
}

} // namespace parvelo
