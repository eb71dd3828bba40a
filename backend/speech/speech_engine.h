#pragma once

#include "backend/speech/speech_request.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace parvelo {

/// One request to the speech engine, shared by the thread that asked and the engine's thread.
struct SpeechJob
{
    SpeechRequest request;
    /// Set by the asking side when it no longer wants the answer: the engine skips the job or
    /// cuts its synthesis short.
    std::atomic<bool> abandoned = false;
    /// Runs on the engine's thread once the job has ended, with `wav` or `failure` set (neither
    /// for an abandoned job). It must hand the answer over, never wait.
    std::function<void()> ended;
    /// A WAV file: RIFF, 16-bit PCM, mono, at the engine's sample rate.
    QByteArray wav;
    QString failure;
};

/// Offline Hindi speech through espeak-ng, on a thread of its own.
///
/// espeak-ng keeps its voice and buffers in global state and blocks while it speaks, so the
/// process has one engine, shared by every host, and its thread answers jobs one at a time in
/// the order they came. The library is set up as soon as the first engine starts, so the first
/// call is as quick as the rest, and stays set up for later engines.
class SpeechEngine final
{
public:
    /// The process's engine, started by the first caller; the last holder to let go stops it.
    static std::shared_ptr<SpeechEngine> shared();

    /// Answers jobs still queued as stopped, cuts the running one short and joins the thread.
    ~SpeechEngine();
    SpeechEngine(const SpeechEngine &) = delete;
    SpeechEngine &operator=(const SpeechEngine &) = delete;

    /// From any thread. The job's `ended` runs later on the engine's thread.
    void submit(std::shared_ptr<SpeechJob> job);

private:
    SpeechEngine();
    void run();
    void speak(SpeechJob &job, int sampleRate);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<SpeechJob>> _queue;
    bool _stopping = false;
    std::atomic<bool> _cutShort = false;
    QString _voice;
    std::thread _thread;
};

} // namespace parvelo
