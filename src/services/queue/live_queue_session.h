#pragma once

// The console's queue is the first of the live lists that a desk keeps open all day; the test
// counter, the lab orders, the pharmacy's feed and the visitor list are to be built the same
// way. A session follows the documents, works out what the page shows once per snapshot and
// takes the commands that change them; the screen only shows the session's state and hands
// it what the user pressed.

#include "models/queue/queue_day.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_intent.h"
#include "models/queue/token_document.h"
#include "platform/value.h"
#include "services/api/secure_api.h"
#include "services/queue/queue_transition_service.h"
#include "services/shell/live_stream.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class Clock;
class Firestore;
class TimerFactory;

/// What the session needs besides the queue it follows. Everything referenced must outlive
/// the session.
struct LiveQueueSessionDeps
{
    Firestore &firestore;
    TimerFactory &timers;
    const Clock &clock;
    /// Reviews online bookings through the back end.
    SecureActionCall secureAction;
};

/// Follows one day queue and its tokens for the console, and moves the queue.
///
/// The tokens are followed once the queue document first exists. Each snapshot of either is
/// read once into the token being served, the waiting tokens in calling order and the skipped
/// ones, so that the page draws from these as often as it likes.
class LiveQueueSession final : public QObject
{
    Q_OBJECT

public:
    /// Where the page stands, in the order the checks are made.
    enum class Phase {
        /// The queue, or its tokens, have not answered yet.
        loading,
        queueError,
        /// The queue document does not exist (any more).
        missing,
        tokensError,
        ready,
    };

    /// A step that the command awaits before it writes, such as the check that the viewer may
    /// still change the queue; a throw ends the command with that failure.
    using Authorize = std::function<QCoro::Task<>()>;

    /// Starts following at once.
    LiveQueueSession(LiveQueueSessionDeps deps, QueueDay day, QObject *parent = nullptr);
    ~LiveQueueSession() override;

    const QueueDay &day() const { return _day; }

    Phase phase() const;
    /// Follows the queue and its tokens anew, as after a failure.
    void retry();

    /// The counters and status of the last queue document that existed.
    qint64 currentToken() const { return _queue.currentToken().value_or(0); }
    qint64 transitionRevision() const { return _queue.transitionRevision().value_or(0); }
    const QString &status() const { return _queue.status(); }
    /// A move by `actorTag` guarded by the queue as last seen.
    QueueIntent intent(QString actorTag) const;

    /// The waiting token whose number the queue serves; none while it serves none.
    const std::optional<TokenDocument> &current() const { return _current; }
    /// The other waiting tokens with a valid number, in calling order: emergency before VIP
    /// before the rest, then by number.
    const std::vector<TokenDocument> &waiting() const { return _waiting; }
    /// The skipped tokens with a valid number, in the same order.
    const std::vector<TokenDocument> &skipped() const { return _skipped; }
    /// Every token of the last snapshot as stored, in the store's order.
    const ValueList &tokens() const { return _storedTokens; }

    /// Whether a command is under way; the page offers none meanwhile.
    bool busy() const { return _busy; }
    /// Whether the doctor's lab test order runs. Its own service moves the queue, outside the
    /// session's commands, so the session counts as busy for as long.
    bool orderingTests() const { return _orderingTests; }
    /// Starts or ends the test order, with busy() alongside, in one change.
    void setOrderingTests(bool ordering);

    /// Applies `action` to the queue as last seen (its current token and revision), once
    /// `authorize` has passed. A refusal because the queue has moved on is a result that is
    /// not ok; any other failure is thrown.
    QCoro::Task<QueueActionResult> apply(QueueAction action, QString actorTag, Authorize authorize,
                                         std::optional<qint64> tokenNumber = std::nullopt);
    /// Pauses or resumes the queue as last seen once `authorize` has passed: false when the
    /// queue had moved on; a failure is thrown.
    QCoro::Task<bool> toggleStatus(Authorize authorize);
    /// Admits or rejects the online booking of token `tokenNumber` through the back end.
    QCoro::Task<> reviewBooking(qint64 tokenNumber, bool admit);

Q_SIGNALS:
    /// After every change of phase, of the derived tokens or of busy().
    void changed();

private:
    using QueueStream = LiveDocument<std::optional<QueueDocument>>;
    using TokenStream = LiveQuery<std::vector<TokenDocument>>;

    void _streamChanged();
    void _derive();
    void _setBusy(bool busy);

    LiveQueueSessionDeps _deps;
    const QueueDay _day;
    QueueDocument _queue;
    std::optional<TokenDocument> _current;
    std::vector<TokenDocument> _waiting;
    std::vector<TokenDocument> _skipped;
    ValueList _storedTokens;
    bool _busy = false;
    bool _orderingTests = false;
    bool _tokensFollowed = false;
    bool _arrived = false;
    QueueStream _queueStream;
    TokenStream _tokenStream;
};

} // namespace parvelo
