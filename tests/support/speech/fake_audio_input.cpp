/*
 * Stands in for a microphone by serving scripted samples, then faint noise, one piece per read.
 * The script object holds all the state behind one mutex, and the input class merely forwards to
 * it, so a test can steer and inspect from its own thread while a worker reads. An open restarts
 * the sound from its first sample; a read may block at a hold point until the test releases it.
 */
#include "support/speech/fake_audio_input.h"

#include <utility>

namespace parvelo::test {

namespace {

constexpr qint64 kPiece = AudioInput::kSampleRate / 10;

/// A quiet room: a faint, steady hiss rather than digital zeros.
qint16 quietSample(qint64 index)
{
    // The result depends on the index alone and stays within -3 to 3, so runs are repeatable:
    // indexes 0, 1, 2, 3 give -3, -1, 1, 3.
    return qint16(((index * 7919) % 7) - 3);
}

} // namespace

void FakeAudioScript::setSound(std::vector<qint16> samples)
{
    const std::lock_guard lock(_mutex);
    _sound = std::move(samples);
}

void FakeAudioScript::setMissing(QString reason)
{
    const std::lock_guard lock(_mutex);
    _missing = std::move(reason);
}

void FakeAudioScript::setOpenFails(bool fails)
{
    const std::lock_guard lock(_mutex);
    _openFails = fails;
}

void FakeAudioScript::failAfter(qint64 samples)
{
    const std::lock_guard lock(_mutex);
    _failAfter = samples;
}

void FakeAudioScript::holdAt(qint64 samples)
{
    const std::lock_guard lock(_mutex);
    _holdAt = samples;
}

void FakeAudioScript::release()
{
    {
        // The inner scope drops the mutex before notifying, so a woken reader does not run
        // straight into a lock still held here.
        const std::lock_guard lock(_mutex);
        _holdAt.reset();
    }
    _released.notify_all();
}

qint64 FakeAudioScript::samplesRead() const
{
    const std::lock_guard lock(_mutex);
    return _read;
}

int FakeAudioScript::opens() const
{
    const std::lock_guard lock(_mutex);
    return _opens;
}

bool FakeAudioScript::isOpen() const
{
    const std::lock_guard lock(_mutex);
    return _open;
}

std::set<QThread *> FakeAudioScript::readingThreads() const
{
    const std::lock_guard lock(_mutex);
    return _threads;
}

QString FakeAudioScript::missing() const
{
    const std::lock_guard lock(_mutex);
    return _missing;
}

bool FakeAudioScript::open(QString *failure)
{
    const std::lock_guard lock(_mutex);
    if (_openFails || !_missing.isEmpty()) {
        *failure = QStringLiteral("the fake input refuses to open");
        return false;
    }
    _open = true;
    ++_opens;
    // Hold and failure points count from the latest open, because the position restarts here while
    // _opens keeps adding up.
    _read = 0;
    return true;
}

bool FakeAudioScript::read(std::vector<qint16> &samples, QString *failure)
{
    std::unique_lock lock(_mutex);
    _threads.insert(QThread::currentThread());
    // A piece that would pass the hold point is not begun: a hold at two and a half pieces lets
    // two through. Waiting gives up the mutex, so the test can still query or change the script
    // meanwhile.
    _released.wait(lock, [this] { return !_holdAt || _read + kPiece <= *_holdAt; });
    // Checked after the wait, since close() may have come while the read was held.
    if (!_open) {
        *failure = QStringLiteral("the fake input is not open");
        return false;
    }
    // The limit is tested between pieces, never inside one: at two and a half pieces, three are
    // delivered and the fourth read fails.
    if (_failAfter && _read >= *_failAfter) {
        _open = false;
        *failure = QStringLiteral("the fake input went away");
        return false;
    }
    samples.resize(size_t(kPiece));
    for (qint64 i = 0; i < kPiece; ++i) {
        const qint64 at = _read + i;
        samples[size_t(i)] = at < qint64(_sound.size()) ? _sound[size_t(at)] : quietSample(at);
    }
    _read += kPiece;
    return true;
}

void FakeAudioScript::close()
{
    const std::lock_guard lock(_mutex);
    _open = false;
}

FakeAudioInput::FakeAudioInput(std::shared_ptr<FakeAudioScript> script)
    : _script(std::move(script))
{ }

QString FakeAudioInput::missing()
{
    return _script->missing();
}

bool FakeAudioInput::open(QString *failure)
{
    return _script->open(failure);
}

bool FakeAudioInput::read(std::vector<qint16> &samples, QString *failure)
{
    return _script->read(samples, failure);
}

void FakeAudioInput::close()
{
    _script->close();
}

} // namespace parvelo::test
