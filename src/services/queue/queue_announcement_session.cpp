/*
 * Turns a queue call into speech in stages: silence the player, read the business profile,
 * synthesize the text, then play it. A new announcement, a cancel or the disposal raises a shared
 * generation number, and an announcement compares its own number between stages and gives up once
 * it is no longer the newest. Work on the player goes through one chain of steps that run strictly
 * one after another, while profile reads and synthesis run outside that chain and may overlap.
 * Disposal joins the same chain, so the player is released only after the step that is using it.
 */
#include "services/queue/queue_announcement_session.h"

#include "platform/async/attempt.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace parvelo {

namespace {

/// A loader or synthesizer that throws before giving a task fails like one that fails later.
QCoro::Task<QueueAnnouncementProfile> loadThrough(QueueAnnouncementSession::ProfileLoader load,
                                                  QString businessId)
{
    // The callable is a by-value parameter so that it lives in this coroutine's frame: a lambda
    // that is itself a coroutine reads its captures from the callable, which must last until the
    // task ends.
    auto loading = load(std::move(businessId));
    co_return co_await loading;
}

QCoro::Task<QByteArray> synthesizeThrough(QueueAnnouncementSession::Synthesizer synthesize,
                                          QString text)
{
    auto synthesizing = synthesize(std::move(text));
    co_return co_await synthesizing;
}

} // namespace

struct QueueAnnouncementSession::Private
{
    ProfileLoader loadProfile;
    QString businessId;
    Synthesizer synthesize;
    std::optional<QString> category;
    AnnouncementAudioFactory makeAudio;
    TimerFactory &timers;

    bool disposed = false;
    // Only ever grows, so an announcement that has lost its turn can never become current again.
    quint64 generation = 0;
    // Ends when the last step handed in so far has ended; the next step waits on it.
    Completion<> tail;
    std::optional<QueueAnnouncementProfile> lastProfile;
    // Holds a fetch only while it is under way, so that overlapping announcements read the profile
    // once.
    std::optional<Completion<QueueAnnouncementProfile>> pendingProfile;
    quint64 pendingFetch = 0;
    // Null until the first playback and again after the release.
    std::unique_ptr<AnnouncementAudio> audio;
    std::optional<Completion<>> disposeFuture;

    Private(ProfileLoader load, QString id, Synthesizer synth, std::optional<QString> cat,
            AnnouncementAudioFactory audioFactory, TimerFactory &timerFactory)
        : loadProfile(std::move(load))
        , businessId(std::move(id))
        , synthesize(std::move(synth))
        , category(std::move(cat))
        , makeAudio(std::move(audioFactory))
        , timers(timerFactory)
    {
        // The first step has no predecessor; an unfinished tail would keep it, and every step
        // behind it, waiting forever.
        tail.complete();
    }

    bool isCurrent(quint64 token) const { return !disposed && generation == token; }
};

namespace {

/// Runs `step` once every step handed in before it has ended, then settles `result` with its
/// outcome and lets the next step go, whatever that outcome was.
template<typename T>
QCoro::Task<> runAfter(Completion<> previous, std::function<QCoro::Task<T>()> step,
                       detail::CompletionOf<T> result, Completion<> ended)
{
    co_await previous; // the tail is only ever completed, never failed
    auto running = attempt(std::move(step));
    auto outcome = co_await running;
    if (!outcome)
        result.fail(outcome.error());
    else if constexpr (std::is_void_v<T>)
        result.complete();
    else
        result.complete(std::move(outcome).value());
    ended.complete();
}

} // namespace

std::shared_ptr<QueueAnnouncementSession>
QueueAnnouncementSession::create(ProfileLoader loadProfile, QString businessId,
                                 Synthesizer synthesize, std::optional<QString> category,
                                 AnnouncementAudioFactory audio, TimerFactory &timers)
{
    // A blank id is refused, but any other is kept as given, surrounding spaces included.
    if (businessId.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("Invalid argument (ownerId): \"%1\"").arg(businessId));
    auto d = std::make_unique<Private>(std::move(loadProfile), std::move(businessId),
                                       std::move(synthesize), std::move(category), std::move(audio),
                                       timers);
    // std::make_shared cannot reach the private constructor. The shared pointer is needed from the
    // start because the methods call shared_from_this().
    return std::shared_ptr<QueueAnnouncementSession>(new QueueAnnouncementSession(std::move(d)));
}

QueueAnnouncementSession::QueueAnnouncementSession(std::unique_ptr<Private> d_)
    : d(std::move(d_))
{ }

// Defined here because destroying the unique_ptr needs the complete Private.
QueueAnnouncementSession::~QueueAnnouncementSession() = default;

const QString &QueueAnnouncementSession::businessId() const
{
    return d->businessId;
}

template<typename T>
detail::CompletionOf<T> QueueAnnouncementSession::_command(std::function<QCoro::Task<T>()> step)
{
    detail::CompletionOf<T> result;
    Completion<> ended;
    // The tail is replaced before the step starts, so a step handed in meanwhile queues behind
    // this one. With A, B and C handed in, B waits for A's end and C for B's.
    Completion<> previous = std::exchange(d->tail, ended);
    runAfter<T>(std::move(previous), std::move(step), result, ended);
    return result;
}

QCoro::Task<AnnouncementResult> QueueAnnouncementSession::announce(ValueMap token)
{
    if (d->disposed)
        co_return AnnouncementResult::superseded;
    const quint64 generation = ++d->generation;
    // The caller's map is already ours (taken by value): later changes to theirs reach nothing.
    const Self self = shared_from_this();
    auto announcing = attempt(_announce(self, generation, std::move(token)));
    auto outcome = co_await announcing;
    if (outcome)
        co_return outcome.value();
    // A failure counts only for the newest call: if synthesis for call 3 runs out of time after
    // call 4 has begun, call 3 ends superseded, not failed.
    co_return self->d->isCurrent(generation) ? AnnouncementResult::failed
                                             : AnnouncementResult::superseded;
}

QCoro::Task<AnnouncementResult> QueueAnnouncementSession::_announce(Self self, quint64 generation,
                                                                    ValueMap token)
{
    Private &d = *self->d;
    // The older sound is stopped before the slow stages, so it does not play on while the new text
    // is being prepared.
    Completion<> stopping = self->_command<void>(
        [self, generation] { return QueueAnnouncementSession::_stopIfCurrent(self, generation); });
    co_await stopping;
    if (!d.isCurrent(generation))
        co_return AnnouncementResult::superseded;

    Completion<QueueAnnouncementProfile> profileRead = self->_profile();
    const std::optional<QueueAnnouncementProfile> read = co_await profileRead;
    const QueueAnnouncementProfile profile = read.value_or(QueueAnnouncementProfile {});
    if (!d.isCurrent(generation))
        co_return AnnouncementResult::superseded;

    QString doctor = profile.name.value_or(QString()).trimmed();
    if (doctor.isEmpty())
        doctor = QStringLiteral("Doctor");
    // A category given to the session wins over the one in the profile.
    const std::optional<QString> category = d.category ? d.category : profile.category;
    const QString text = queueAnnouncementText(Value(std::move(token)), doctor,
                                               category ? Value(*category) : Value(),
                                               profile.voiceAnnouncementTemplate);

    // Sharing the task lets it be waited on twice: first against the time limit, then for its
    // bytes. Nothing here cancels a synthesis that runs over; its late result is simply not used.
    const Completion<QByteArray> synthesis = share(synthesizeThrough(d.synthesize, text));
    auto waiting = synthesis.waitFor(d.timers, kSynthesisTimeLimit);
    const bool synthesizedInTime = co_await waiting;
    if (!synthesizedInTime)
        throw StateError(QStringLiteral("Voice synthesis took too long"));
    const std::optional<QByteArray> synthesized = co_await synthesis;
    const QByteArray bytes = synthesized.value_or(QByteArray());
    if (!d.isCurrent(generation))
        co_return AnnouncementResult::superseded;
    // Synthesis that yields no bytes is a failure, and the player is not touched.
    if (bytes.isEmpty())
        co_return AnnouncementResult::failed;

    Completion<AnnouncementResult> playing
        = self->_command<AnnouncementResult>([self, generation, bytes] {
              return QueueAnnouncementSession::_play(self, generation, bytes);
          });
    const auto started = co_await playing;
    co_return started.value_or(AnnouncementResult::superseded);
}

QCoro::Task<> QueueAnnouncementSession::_stopIfCurrent(Self self, quint64 generation)
{
    Private &d = *self->d;
    // The check is repeated when the step's turn comes, since a newer call may have arrived while
    // it queued; that call brings its own stop.
    if (d.isCurrent(generation) && d.audio) {
        auto stopping = d.audio->stop();
        co_await stopping;
    }
}

QCoro::Task<AnnouncementResult> QueueAnnouncementSession::_play(Self self, quint64 generation,
                                                                QByteArray bytes)
{
    Private &d = *self->d;
    // Checked before a player is made, so a step reached after disposal cannot create one that
    // nobody would release.
    if (!d.isCurrent(generation))
        co_return AnnouncementResult::superseded;
    // The player is made on first use and kept for later announcements. An empty factory, or one
    // that gives null, ends the call as failed.
    if (!d.audio) {
        d.audio = d.makeAudio ? d.makeAudio() : nullptr;
        if (!d.audio)
            throw StateError(QStringLiteral("No audio player"));
    }
    // Steps never overlap, so nothing but this step touches the player while it waits.
    AnnouncementAudio &audio = *d.audio;
    auto preparing = audio.prepare(std::move(bytes));
    co_await preparing;
    // Preparing may take a while; leaving here keeps a superseded call from being heard at all.
    if (!d.isCurrent(generation))
        co_return AnnouncementResult::superseded;
    auto resuming = audio.resume();
    co_await resuming;
    if (d.isCurrent(generation))
        co_return AnnouncementResult::started;
    // The call was superseded while playback was starting, so the step silences its own sound
    // before the next step gets the player.
    auto stopping = audio.stop();
    co_await stopping;
    co_return AnnouncementResult::superseded;
}

Completion<QueueAnnouncementProfile> QueueAnnouncementSession::_profile()
{
    if (d->pendingProfile)
        return *d->pendingProfile;
    // The number is taken before the fetch starts, because the fetch may run to its end inside the
    // next call and compares itself with it.
    const quint64 fetch = ++d->pendingFetch;
    Completion<QueueAnnouncementProfile> fetching = share(_fetchProfile(shared_from_this(), fetch));
    // A loader that answers at once has already ended: nothing is left to share.
    if (!fetching.isDone())
        d->pendingProfile = fetching;
    return fetching;
}

QCoro::Task<QueueAnnouncementProfile> QueueAnnouncementSession::_fetchProfile(Self self,
                                                                              quint64 fetch)
{
    Private &d = *self->d;
    const Completion<QueueAnnouncementProfile> loading
        = share(loadThrough(d.loadProfile, d.businessId));
    // A wait that fails and one that runs out are treated alike: both leave `loaded` empty and
    // lead to the fallback below.
    auto waiting = attempt(loading.waitFor(d.timers, kProfileTimeLimit));
    const Outcome<bool> inTime = co_await waiting;
    std::optional<QueueAnnouncementProfile> loaded;
    if (inTime && inTime.value()) {
        const std::optional<QueueAnnouncementProfile> answered = co_await loading;
        loaded = answered;
    }
    // Only the latest fetch may clear the shared entry; an older one would drop a newer fetch that
    // others could still join.
    if (d.pendingFetch == fetch)
        d.pendingProfile.reset();
    if (loaded) {
        // Disposal has cleared the remembered profile, and a late answer must not bring it back.
        if (!d.disposed)
            d.lastProfile = *loaded;
        co_return *loaded;
    }
    // A profile that cannot be read does not stop the call: the last one loaded is used, or an
    // empty one, which makes the spoken name "Doctor".
    co_return d.lastProfile.value_or(QueueAnnouncementProfile {});
}

Completion<> QueueAnnouncementSession::cancel()
{
    if (d->disposed) {
        // dispose() sets its flag before it stores the completion, so a cancel() made from within
        // the release step may find none and gets one that has already ended.
        if (d->disposeFuture)
            return *d->disposeFuture;
        Completion<> done;
        done.complete();
        return done;
    }
    // Raised at once rather than in the queued step, so an announcement still loading or
    // synthesizing gives up at its next check.
    ++d->generation;
    return _command<void>(
        [self = shared_from_this()] { return QueueAnnouncementSession::_stopQuietly(self); });
}

QCoro::Task<> QueueAnnouncementSession::_stopQuietly(Self self)
{
    if (!self->d->audio)
        co_return;
    // The outcome is dropped on purpose: a player that fails to stop does not make the cancel
    // fail.
    auto stopping = attempt(self->d->audio->stop());
    co_await stopping;
}

Completion<> QueueAnnouncementSession::dispose()
{
    if (d->disposeFuture)
        return *d->disposeFuture;
    // The flag and the generation change before the release is queued, so steps already waiting
    // ahead of it find themselves out of date and leave the player alone.
    d->disposed = true;
    ++d->generation;
    d->lastProfile.reset();
    d->pendingProfile.reset();
    d->disposeFuture = _command<void>(
        [self = shared_from_this()] { return QueueAnnouncementSession::_release(self); });
    return *d->disposeFuture;
}

QCoro::Task<> QueueAnnouncementSession::_release(Self self)
{
    // Taking the player out of the shared state leaves null behind, so no later step can reach one
    // that is being disposed.
    std::unique_ptr<AnnouncementAudio> audio = std::move(self->d->audio);
    if (!audio)
        co_return;
    // Each call is attempted on its own, so a failed stop does not prevent the disposal.
    auto stopping = attempt(audio->stop());
    co_await stopping;
    auto disposing = attempt(audio->dispose());
    co_await disposing;
}

} // namespace parvelo
