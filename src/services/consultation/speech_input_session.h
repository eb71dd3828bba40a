#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class SpeechInputService;

enum class SpeechInputState {
    idle,
    starting,
    listening,
    stopping,
};

/// What one dictation control shows: its state and the last failure's text. Made by
/// SpeechInputService::createSession(); the service decides every change, and `changed` tells
/// of each. Lives on the UI thread.
class SpeechInputSession final : public QObject
{
    Q_OBJECT

public:
    ~SpeechInputSession() override;

    SpeechInputService &service() const { return _service; }
    SpeechInputState state() const { return _state; }
    /// The text of the last failure; cleared by every later change of state.
    const std::optional<QString> &message() const { return _message; }
    bool isDisposed() const { return _disposed; }

    /// Dictates through the service while idle, giving `onWords` the words heard so far each
    /// time they change; otherwise does nothing.
    QCoro::Task<> start(std::function<void(const QString &)> onWords);
    /// Ends the dictation that is listening; otherwise does nothing.
    QCoro::Task<> stop();
    /// Gives the recogniser up, if this session has it, and returns to idle without a message.
    void cancel();
    /// Gives the recogniser up for good: no words, no change, ever again.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    friend class SpeechInputService;

    explicit SpeechInputSession(SpeechInputService &service);

    /// Moves to `state` with `message`; tells the listeners when anything differs.
    void _set(SpeechInputState state, std::optional<QString> message = std::nullopt);

    SpeechInputService &_service;
    SpeechInputState _state = SpeechInputState::idle;
    std::optional<QString> _message;
    bool _disposed = false;
    /// Raised by each start: what an older start's operation finds changes nothing.
    int _generation = 0;
    std::function<void(const QString &)> _onWords;
};

} // namespace parvelo
