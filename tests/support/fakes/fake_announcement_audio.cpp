/*
 * Fake player calls are logged in a shared record and finish, or throw StateError, on a later turn
 * of the event loop. The methods go through answer(), which logs at once because a QCoro task
 * starts eagerly, and then waits for later(). Outcome flags are read when the call is made.
 */
#include "support/fakes/fake_announcement_audio.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace parvelo::test {

namespace {

QCoro::Task<> later()
{
    Completion<> answered;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answered]() mutable { answered.complete(); },
        Qt::QueuedConnection);
    co_await answered;
}

QCoro::Task<> answer(std::shared_ptr<FakeAudioRecord> record, QString call, bool fails)
{
    record->calls.append(call);
    auto waiting = later();
    co_await waiting;
    if (fails)
        throw StateError(QStringLiteral("The fake player refused ") + call);
}

} // namespace

qsizetype FakeAudioRecord::count(const QString &kind) const
{
    qsizetype n = 0;
    // The added space keeps whole words apart: "prepare abc" counts for "prepare", "prepared"
    // would not.
    for (const QString &call : calls)
        n += call == kind || call.startsWith(kind + u' ') ? 1 : 0;
    return n;
}

FakeAnnouncementAudio::FakeAnnouncementAudio(std::shared_ptr<FakeAudioRecord> record)
    : _record(std::move(record))
{
    ++_record->playersMade;
}

QCoro::Task<> FakeAnnouncementAudio::prepare(QByteArray audio)
{
    const auto record = _record;
    const bool fails = record->failPrepare;
    // Started before the hold, so a held prepare is already in the log; its failure surfaces after
    // the hold, at the last co_await.
    auto answering = answer(record, QStringLiteral("prepare ") + QString::fromUtf8(audio), fails);
    if (record->holdPrepare) {
        // A copy, so the test may reset holdPrepare while this waits.
        const Completion<> hold = *record->holdPrepare;
        co_await hold;
    }
    co_await answering;
}

QCoro::Task<> FakeAnnouncementAudio::resume()
{
    return answer(_record, QStringLiteral("resume"), _record->failResume);
}

QCoro::Task<> FakeAnnouncementAudio::stop()
{
    return answer(_record, QStringLiteral("stop"), _record->failStop);
}

QCoro::Task<> FakeAnnouncementAudio::dispose()
{
    return answer(_record, QStringLiteral("dispose"), _record->failDispose);
}

AnnouncementAudioFactory FakeAnnouncementAudio::factory(std::shared_ptr<FakeAudioRecord> record)
{
    return [record] { return std::make_unique<FakeAnnouncementAudio>(record); };
}

} // namespace parvelo::test
