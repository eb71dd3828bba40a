/*
 * Runs dictation on a thread of its own and reports what it hears to callbacks on the recogniser's
 * side. Each public call is posted to the worker's mailbox, where the worker opens the sound
 * input, feeds the decoder piece by piece and decides when the speaker is done. Its events come
 * back through the home mailbox to one delivery function, which updates the listening flag and
 * runs the callbacks. The decoder, the input and the capture state are touched only on the worker
 * thread, so they need no lock.
 */
#include "platform/speech/pocketsphinx_recognizer.h"

#include "platform/async/cross_thread_call.h"
#include "platform/async/ready_task.h"
#include "platform/async/thread_mailbox.h"
#include "platform/errors.h"
#include "platform/speech/audio_input.h"
#include "platform/speech/pocketsphinx_decoder.h"
#include "platform/speech/pulse_audio_input.h"
#include "platform/speech/speech_vocabulary.h"

#include <QDebug>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace parvelo {

namespace {

const QString kListening = QStringLiteral("listening");
const QString kNotListening = QStringLiteral("notListening");
const QString kDone = QStringLiteral("done");

// Multiplies before dividing, so that part seconds count: 1500 ms is 1500 * 16000 / 1000 = 24000
// samples.
qint64 samplesIn(std::chrono::milliseconds span)
{
    return qint64(span.count()) * PocketsphinxDecoder::kSampleRate / 1000;
}

std::exception_ptr stoppedError()
{
    return std::make_exception_ptr(
        StateError(QStringLiteral("The speech recogniser has stopped.")));
}

} // namespace

/// Everything that lives on the worker thread: the sound input, the decoder and the capture.
class PocketsphinxRecognizer::Worker final
{
public:
    using Emit = std::function<void(Event)>;

    Worker(Settings settings, Emit report)
        : _settings(std::move(settings))
        , _emit(std::move(report))
    { }

    void setMailbox(std::weak_ptr<ThreadMailbox> mailbox) { _mailbox = std::move(mailbox); }

    // May be called again after a failure: prepare() keeps whatever was already made and tries
    // only the rest, then asks the input anew whether it can be opened.
    bool initialize()
    {
        QString failure;
        if (!prepare(&failure)) {
            qWarning().noquote() << QStringLiteral("Voice input is unavailable: %1.").arg(failure);
            return false;
        }
        return true;
    }

    void listen(bool partialResults)
    {
        if (!_decoder || !_input)
            throw StateError(QStringLiteral("The speech recogniser is not ready."));
        // A capture still running is dropped without a result or a status event; its device is
        // closed before it is opened again.
        endCapture();
        QString failure;
        if (!_input->open(&failure)) {
            qWarning().noquote() << QStringLiteral("Voice input could not start: %1.").arg(failure);
            throw StateError(QStringLiteral("The sound input could not be opened."));
        }
        if (!_decoder->startUtterance()) {
            // _listening is still false here, so endCapture() would not close the device.
            _input->close();
            throw StateError(QStringLiteral("The speech decoder could not start."));
        }
        _listening = true;
        _partialResults = partialResults;
        _flowing = false;
        _speechSeen = false;
        _samples = 0;
        _heard.clear();
        // The new number marks the pieces of this capture. If listen gives 1, a stop raises it to
        // 2 and the next listen to 3, so a piece still queued under 1 is ignored.
        schedule(++_capture);
    }

    // Ends the capture but keeps what was heard, unlike cancel(). When nothing is being captured,
    // no event is sent.
    void stop()
    {
        if (_listening)
            finish();
    }

    void cancel()
    {
        if (!_listening)
            return;
        // Goes straight to endCapture(), so the words heard so far are thrown away and only the
        // status is reported.
        endCapture();
        _emit({Event::Kind::status, kNotListening, {}});
    }

    /// The recogniser goes: the device is released here, on the thread that opened it.
    void shutDown()
    {
        endCapture();
        _input.reset();
        _decoder.reset();
    }

private:
    bool prepare(QString *failure)
    {
        // Loading the model is done once; a failed load leaves _decoder empty, so the next call
        // tries again.
        if (!_decoder) {
            auto vocabulary = SpeechVocabulary::read(_settings.vocabularyPath, failure);
            if (!vocabulary)
                return false;
            _decoder
                = PocketsphinxDecoder::load(_settings.modelFolder, std::move(*vocabulary), failure);
            if (!_decoder)
                return false;
        }
        if (!_input) {
            if (!_settings.audioInput) {
                *failure = QStringLiteral("no sound input device");
                return false;
            }
            _input = _settings.audioInput();
        }
        // The factory may give no input at all, which counts as having no device.
        const QString missing
            = _input ? _input->missing() : QStringLiteral("no sound input device");
        if (!missing.isEmpty()) {
            *failure = missing;
            return false;
        }
        return true;
    }

    /// One piece of audio per turn of the worker's loop, so that a stop or cancel queued
    /// meanwhile runs before the next piece.
    void schedule(quint64 capture)
    {
        const auto mailbox = _mailbox.lock();
        // The number travels with the posted call, so hearPiece() can tell whether its capture is
        // still the current one.
        if (mailbox)
            mailbox->post([this, capture] { hearPiece(capture); });
    }

    void hearPiece(quint64 capture)
    {
        // A stop, cancel or new listen may have run since this piece was queued.
        if (!_listening || capture != _capture)
            return;
        QString failure;
        if (!_input->read(_piece, &failure)) {
            qWarning().noquote() << QStringLiteral("Voice input stopped: %1.").arg(failure);
            fail(QStringLiteral("error_audio"));
            return;
        }
        // "listening" is reported with the first audio that really arrives, not when the device
        // opens, so the user is not told to speak too early.
        if (!_flowing) {
            _flowing = true;
            _emit({Event::Kind::status, kListening, {}});
        }
        _decoder->process(_piece.data(), qsizetype(_piece.size()));
        _samples += qint64(_piece.size());
        const QString words = _decoder->words();
        // The decoder gives its whole guess after each piece, so an unchanged guess is not sent
        // again. An empty one does not wipe the words already held.
        if (!words.isEmpty() && words != _heard) {
            _heard = words;
            if (_partialResults)
                _emit({Event::Kind::result, {}, {words, false}});
        }
        const bool inSpeech = _decoder->inSpeech();
        _speechSeen = _speechSeen || inSpeech;
        // The end of speech is the step from speech to silence; silence before the first sound
        // does not count.
        if (_speechSeen && !inSpeech) {
            if (!_heard.isEmpty()) {
                finish();
                return;
            }
            // A cough or a click: no word in it, so the listen goes on with a fresh utterance.
            _decoder->startUtterance();
            _speechSeen = false;
        }
        // The samples are counted from the start of the listen and a cough does not reset them, so
        // repeated noises cannot put off this limit. With a limit of 5000 ms it is reached at
        // 80000 samples.
        if (_heard.isEmpty() && _samples >= samplesIn(_settings.noSpeechLimit)) {
            fail(QStringLiteral("error_speech_timeout"));
            return;
        }
        // Reaching the longest capture is no error: the words so far become the result, as after a
        // stop.
        if (_samples >= samplesIn(_settings.audioLimit)) {
            finish();
            return;
        }
        schedule(capture);
    }

    void finish()
    {
        // The final text has to be fetched before endCapture(), which ends the utterance and
        // discards its words. If the final pass finds nothing, the last partial words are used.
        QString final = _decoder->endUtterance();
        if (final.isEmpty())
            final = _heard;
        endCapture();
        if (final.isEmpty()) {
            _emit({Event::Kind::status, kNotListening, {}});
            return;
        }
        // The result goes out before "done", so a listener that tidies up on "done" already has
        // the text.
        _emit({Event::Kind::result, {}, {final, true}});
        _emit({Event::Kind::status, kDone, {}});
    }

    void fail(const QString &error)
    {
        endCapture();
        _emit({Event::Kind::error, error, {}});
    }

    // The one way out of a capture, shared by finishing, failing, cancelling and starting anew. It
    // does nothing when no capture runs, so callers need not check. Raising the number makes a
    // piece that is still queued stale.
    void endCapture()
    {
        if (!_listening)
            return;
        _listening = false;
        ++_capture;
        _decoder->endUtterance();
        _input->close();
    }

    Settings _settings;
    Emit _emit;
    // Held weakly, so the worker does not keep alive the mailbox whose queued calls hold the
    // worker.
    std::weak_ptr<ThreadMailbox> _mailbox;
    std::unique_ptr<PocketsphinxDecoder> _decoder;
    std::unique_ptr<AudioInput> _input;
    std::vector<qint16> _piece;
    quint64 _capture = 0;
    bool _listening = false;
    bool _partialResults = true;
    bool _flowing = false;
    bool _speechSeen = false;
    qint64 _samples = 0;
    QString _heard;
};

PocketsphinxRecognizer::Settings PocketsphinxRecognizer::systemSettings()
{
    Settings settings;
#ifdef PARVELO_POCKETSPHINX_MODELDIR
    settings.modelFolder = QStringLiteral(PARVELO_POCKETSPHINX_MODELDIR);
#endif
    // A factory rather than an input, because prepare() has to create it on the worker thread.
    settings.audioInput = [] { return std::make_unique<PulseAudioInput>(); };
    return settings;
}

PocketsphinxRecognizer::PocketsphinxRecognizer(Settings settings)
    : _home(ThreadMailbox::create())
{
    _thread.setObjectName(QStringLiteral("speech recogniser"));
    _thread.start();
    _workerMailbox = ThreadMailbox::create(&_thread);
    // Reports travel through the calls' own mailbox, so that an answer and the events before
    // it arrive in the order the worker gave them.
    const std::weak_ptr<ThreadMailbox> home = _home;
    _worker = std::make_shared<Worker>(std::move(settings), [this, home](Event event) {
        if (const auto mailbox = home.lock())
            mailbox->post([this, event = std::move(event)] { deliver(event); });
    });
    // Set after construction, but before any call can reach the worker; without it schedule()
    // would post nothing.
    _worker->setMailbox(_workerMailbox);
}

PocketsphinxRecognizer::~PocketsphinxRecognizer()
{
    // Nothing reaches the callbacks from here on; the device is released on its own thread.
    _home->close();
    // The wait matters: the input and decoder are gone before the thread is told to quit.
    _workerMailbox->postAndWait([worker = _worker, mailbox = _workerMailbox] {
        worker->shutDown();
        mailbox->close();
    });
    _thread.quit();
    _thread.wait();
}

QCoro::Task<bool> PocketsphinxRecognizer::initialize(ErrorCallback onError, StatusCallback onStatus)
{
    // Stored before the worker is asked, so that they are in place for whatever it reports.
    _onError = std::move(onError);
    _onStatus = std::move(onStatus);
    // The posted call holds its own share of the worker, which therefore lives until the call is
    // done.
    return callOnThread<bool>(
        _workerMailbox, [worker = _worker] { return readyTask(worker->initialize()); },
        stoppedError(), _home);
}

QCoro::Task<> PocketsphinxRecognizer::listen(ResultCallback onResult, ListenOptions options)
{
    // The US model stands for every English locale, the computer never sends audio away,
    // and the input is always resampled to the decoder's own 16 kHz.
    _onResult = std::move(onResult);
    return callOnThread<void>(
        _workerMailbox,
        [worker = _worker, partial = options.partialResults] {
            worker->listen(partial);
            return readyTask();
        },
        stoppedError(), _home);
}

QCoro::Task<> PocketsphinxRecognizer::stop()
{
    return callOnThread<void>(
        _workerMailbox,
        [worker = _worker] {
            worker->stop();
            return readyTask();
        },
        stoppedError(), _home);
}

QCoro::Task<> PocketsphinxRecognizer::cancel()
{
    return callOnThread<void>(
        _workerMailbox,
        [worker = _worker] {
            worker->cancel();
            return readyTask();
        },
        stoppedError(), _home);
}

// Called through the home mailbox. A callback that was not given is skipped, but the listening
// flag is still updated.
void PocketsphinxRecognizer::deliver(const Event &event)
{
    switch (event.kind) {
    case Event::Kind::status:
        // Both "notListening" and "done" clear the flag.
        _listening = event.text == kListening;
        if (_onStatus)
            _onStatus(event.text);
        break;
    case Event::Kind::result:
        if (_onResult)
            _onResult(event.result);
        break;
    case Event::Kind::error:
        // A failed capture sends no closing status, so the flag is cleared here.
        _listening = false;
        if (_onError)
            _onError(event.text);
        break;
    }
}

} // namespace parvelo
