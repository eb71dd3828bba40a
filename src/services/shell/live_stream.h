#pragma once

#include "platform/async/watched_stream.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "services/shell/live_source.h"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace parvelo {

class AuthClient;
class TimerFactory;

/// The signed-in account that a stream belongs to.
struct LiveAccount
{
    /// Subscribes to changes of the signed-in account; `onChange` runs later on the event loop.
    std::function<Subscription(std::function<void()> onChange)> changes;
    /// Whether the account the stream was started for is still the one signed in.
    std::function<bool()> holds;

    /// `uid`, as the auth client's user changes tell it.
    static LiveAccount of(AuthClient &auth, QString uid);
};

struct LiveOptions
{
    /// A snapshot from the cache or with pending writes takes the value away (unconfirmed)
    /// instead of landing: for decisions that only the server may vouch for. Needs a source
    /// that includes metadata changes, or the confirmation itself is never heard.
    bool confirmedOnly = false;
    /// Once another account (or nobody) is signed in, everything is dropped and the stream
    /// stops until the next start(): checked on every account change and on every answer.
    std::optional<LiveAccount> account;
    /// The watchdog's timers; without them there is no watchdog and no timedOut.
    TimerFactory *timers = nullptr;
    std::chrono::milliseconds timeLimit = std::chrono::seconds(30);

    /// Only what the server confirmed, and nothing else.
    static LiveOptions confirmed()
    {
        LiveOptions options;
        options.confirmedOnly = true;
        return options;
    }
    /// With a watchdog of `timeLimit` on `timers`, and nothing else.
    static LiveOptions watched(TimerFactory &timers, std::chrono::milliseconds timeLimit)
    {
        LiveOptions options;
        options.timers = &timers;
        options.timeLimit = timeLimit;
        return options;
    }
};

/// Where a live stream stands, for its owner to show or decide on.
enum class LivePhase {
    /// Started, with no answer yet.
    loading,
    /// No answer within the time limit; a late answer still moves on.
    timedOut,
    /// The last answer was read into a value.
    ready,
    /// The last snapshot was not confirmed by the server (confirmedOnly): no value.
    unconfirmed,
    /// The reader refused the last snapshot; error() is what it threw.
    unreadable,
    /// The listener failed or could not start; error() says why. Nothing more arrives.
    failed,
    /// The store ended the stream (it was terminated). Nothing more arrives.
    ended,
    /// Another account is signed in (LiveOptions::account): nothing is held or followed.
    accountChanged,
};

/// The stream's last answer is a failure to show: its listener failed or its reader refused
/// the snapshot.
inline bool isLiveFailure(LivePhase phase)
{
    return phase == LivePhase::failed || phase == LivePhase::unreadable;
}

namespace live_stream_detail {
/// Timers that never fire, for streams without a watchdog.
TimerFactory &inertTimers();
/// Runs `call` later on the event loop; without an application it is let go unrun.
void postLater(std::function<void()> call);
} // namespace live_stream_detail

/// Follows one document or query of the store: every snapshot is read once into a T by the
/// type's reader, whose throw is an unreadable answer. Answers of an earlier start never land
/// (WatchedStream's generation), and nothing lands once the stream is cancelled or destroyed.
///
/// `changed` runs after every answer, a timeout and an account change, later on the event
/// loop; never inside start() or cancel(), whose effect the caller reads from phase().
template<typename Snapshot, typename T>
class LiveStream final
{
public:
    using Reader = std::function<T(const Snapshot &)>;

    /// Nothing is followed before start(). Whatever the options reference must outlive the
    /// stream.
    LiveStream(LiveSource<Snapshot> source, Reader reader, LiveOptions options,
               std::function<void()> changed)
        : _source(std::move(source))
        , _reader(std::move(reader))
        , _options(std::move(options))
        , _changed(std::move(changed))
        , _stream(_options.timers ? *_options.timers : live_stream_detail::inertTimers(),
                  _options.timeLimit, _subscribe(), [this] { _streamChanged(); })
    { }

    LiveStream(const LiveStream &) = delete;
    LiveStream &operator=(const LiveStream &) = delete;

    /// Follows anew and forgets the value (the first start and every retry). A source that
    /// throws leaves the stream failed at once.
    void start()
    {
        _value.reset();
        _accountLost = false;
        _accountWatch.cancel();
        if (_options.account) {
            _accountWatch = _options.account->changes([this] { _accountChanged(); });
            if (!_options.account->holds()) {
                _loseAccount();
                return;
            }
        }
        _starting = true;
        _stream.start();
        _starting = false;
    }

    /// Stops following; the value and the phase stay as they were.
    void cancel()
    {
        _accountWatch.cancel();
        _stream.cancel();
    }

    LivePhase phase() const
    {
        if (_accountLost)
            return LivePhase::accountChanged;
        switch (_stream.phase()) {
        case WatchedStreamBase::Phase::loading:
            return LivePhase::loading;
        case WatchedStreamBase::Phase::timedOut:
            return LivePhase::timedOut;
        case WatchedStreamBase::Phase::failed:
            return LivePhase::failed;
        case WatchedStreamBase::Phase::ready:
            break;
        }
        return _stream.value()->kind;
    }

    /// The last value read, kept through a failure, an unreadable answer and the end; none
    /// before the first, after an unconfirmed snapshot and after an account change.
    const T *value() const { return _value.get(); }

    /// What failed, while failed or unreadable.
    std::exception_ptr error() const
    {
        if (_accountLost)
            return nullptr;
        if (_stream.phase() == WatchedStreamBase::Phase::failed)
            return _stream.error();
        if (_stream.phase() == WatchedStreamBase::Phase::ready)
            return _stream.value()->error;
        return nullptr;
    }

    /// Starts a stream that tells `onChange` of every change, for an owner that wants
    /// answers rather than state; a start that failed, or found another account signed in,
    /// is told later on the event loop too.
    /// Ending the Subscription ends the stream, also from inside `onChange`.
    static Subscription follow(LiveSource<Snapshot> source, Reader reader, LiveOptions options,
                               std::function<void(const LiveStream &)> onChange)
    {
        auto holder = std::make_shared<std::unique_ptr<LiveStream>>();
        std::unique_ptr<LiveStream> *slot = holder.get();
        *holder
            = std::make_unique<LiveStream>(std::move(source), std::move(reader), std::move(options),
                                           [slot, onChange] { onChange(**slot); });
        (*holder)->start();
        const LivePhase started = (*holder)->phase();
        if (started == LivePhase::failed || started == LivePhase::accountChanged) {
            live_stream_detail::postLater(
                [weak = std::weak_ptr(holder), onChange = std::move(onChange)] {
                    const auto held = weak.lock();
                    if (held && *held)
                        onChange(**held);
                });
        }
        return Subscription([holder] { retire(std::move(*holder)); });
    }

    /// Stops `stream` now and lets it go later on the event loop, so that its owner may drop
    /// it from inside its own `changed`.
    static void retire(std::unique_ptr<LiveStream> stream)
    {
        if (!stream)
            return;
        stream->cancel();
        live_stream_detail::postLater([gone = std::shared_ptr<LiveStream>(std::move(stream))] {});
    }

private:
    struct Answer
    {
        LivePhase kind = LivePhase::ready;
        std::shared_ptr<const T> value;
        std::exception_ptr error;
    };
    using Stream = WatchedStream<Answer>;

    typename Stream::Subscribe _subscribe()
    {
        return [this](typename Stream::Sink sink) {
            SnapshotCallbacks<Snapshot> callbacks;
            // Each callback hands on last: the owner may end the stream from `changed`.
            callbacks.onNext = [this, sink](const Snapshot &snapshot) {
                if (_answerFromLostAccount())
                    return;
                const SnapshotMetadata &metadata = snapshot.metadata();
                if (_options.confirmedOnly && (metadata.isFromCache || metadata.hasPendingWrites)) {
                    sink.next({LivePhase::unconfirmed, nullptr, nullptr});
                    return;
                }
                Answer answer;
                try {
                    answer.value = std::make_shared<const T>(_reader(snapshot));
                } catch (...) {
                    answer = {LivePhase::unreadable, nullptr, std::current_exception()};
                }
                sink.next(std::move(answer));
            };
            callbacks.onError = [this, sink](const StoreException &error) {
                if (_answerFromLostAccount())
                    return;
                sink.fail(std::make_exception_ptr(error));
            };
            callbacks.onDone = [this, sink] {
                if (_answerFromLostAccount())
                    return;
                sink.next({LivePhase::ended, nullptr, nullptr});
            };
            return _source(std::move(callbacks));
        };
    }

    void _streamChanged()
    {
        if (_stream.phase() == WatchedStreamBase::Phase::ready) {
            const Answer &answer = *_stream.value();
            if (answer.kind == LivePhase::ready)
                _value = answer.value;
            else if (answer.kind == LivePhase::unconfirmed)
                _value.reset();
        }
        if (!_starting)
            _changed();
    }

    /// True when the answer came after the account changed: it is dropped with everything.
    bool _answerFromLostAccount()
    {
        if (!_options.account || _options.account->holds())
            return false;
        if (!_accountLost)
            _accountChanged();
        return true;
    }

    void _accountChanged()
    {
        if (_options.account->holds())
            return;
        _loseAccount();
        // Told on every change while lost: the owner answers each one as before.
        _changed();
    }

    void _loseAccount()
    {
        _stream.cancel();
        _value.reset();
        _accountLost = true;
    }

    LiveSource<Snapshot> _source;
    Reader _reader;
    LiveOptions _options;
    std::function<void()> _changed;
    std::shared_ptr<const T> _value;
    bool _starting = false;
    bool _accountLost = false;
    Subscription _accountWatch;
    Stream _stream;
};

/// One document, read into a T.
template<typename T>
using LiveDocument = LiveStream<DocumentSnapshot, T>;
/// One query, read into a T.
template<typename T>
using LiveQuery = LiveStream<QuerySnapshot, T>;

} // namespace parvelo
