/*
 * Follows one queue document and, once it is known to exist, its tokens, and sorts the tokens into
 * current, waiting and skipped. Both streams report to _streamChanged, which rebuilds the lists
 * after an answer and emits changed. Actions never edit those lists: they capture the queue as
 * seen, check authorisation, and run the transition while the session is busy.
 */
#include "services/queue/live_queue_session.h"

#include "models/api/api_texts.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_address.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace parvelo {

namespace {

// The console keeps its progress page until the store answers, however late; the watchdog's
// verdict is not shown.
constexpr std::chrono::seconds kAnswerTimeLimit {30};

bool callsBefore(const TokenDocument &a, const TokenDocument &b)
{
    return compareWaitingTokens(a, b) < 0;
}

// A missing document becomes an empty optional, which keeps "answered, but absent" apart from "no
// answer yet", where the stream has no value at all.
std::optional<QueueDocument> readQueueSnapshot(const DocumentSnapshot &snapshot)
{
    return snapshot.exists() ? std::optional(QueueDocument::fromSnapshot(snapshot)) : std::nullopt;
}

std::vector<TokenDocument> readTokenSnapshots(const QuerySnapshot &snapshot)
{
    std::vector<TokenDocument> tokens;
    tokens.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        tokens.push_back(TokenDocument::fromSnapshot(document));
    return tokens;
}

} // namespace

LiveQueueSession::LiveQueueSession(LiveQueueSessionDeps deps, QueueDay day, QObject *parent)
    : QObject(parent)
    , _deps(std::move(deps))
    , _day(std::move(day))
    , _queueStream(
          liveSource(_deps.firestore.doc(_day.path()), MetadataChanges::Exclude),
          [this](const DocumentSnapshot &snapshot) {
              // Tells _streamChanged that a snapshot came in, as opposed to a mere change of
              // phase.
              _arrived = true;
              return readQueueSnapshot(snapshot);
          },
          LiveOptions::watched(_deps.timers, kAnswerTimeLimit), [this] { _streamChanged(); })
    , _tokenStream(
          liveSource(_deps.firestore.collection(TokenSchema::collectionPath(_day.id())),
                     MetadataChanges::Exclude),
          [this](const QuerySnapshot &snapshot) {
              std::vector<TokenDocument> tokens = readTokenSnapshots(snapshot);
              _arrived = true;
              return tokens;
          },
          LiveOptions::watched(_deps.timers, kAnswerTimeLimit), [this] { _streamChanged(); })
{
    // Only the queue is followed at first; _streamChanged starts the tokens when an existing queue
    // arrives.
    _queueStream.start();
}

LiveQueueSession::~LiveQueueSession() = default;

// The order of the checks matters: the queue is judged before its tokens, and a failure before a
// value, so a failed stream shows its error even if it still holds an earlier answer.
LiveQueueSession::Phase LiveQueueSession::phase() const
{
    const auto failed = isLiveFailure;
    if (failed(_queueStream.phase()))
        return Phase::queueError;
    if (!_queueStream.value())
        return Phase::loading;
    if (!*_queueStream.value())
        return Phase::missing;
    if (failed(_tokenStream.phase()))
        return Phase::tokensError;
    if (!_tokenStream.value())
        return Phase::loading;
    return Phase::ready;
}

void LiveQueueSession::retry()
{
    _tokenStream.cancel();
    // Without this reset the next queue answer would not start the cancelled token stream again.
    _tokensFollowed = false;
    _queueStream.start();
    _streamChanged();
}

void LiveQueueSession::_streamChanged()
{
    // Reading and clearing the flag in one step makes each answer rebuild the lists once; a change
    // of phase alone only emits the signal.
    if (std::exchange(_arrived, false)) {
        // When the document goes missing, _queue keeps the last queue that existed.
        if (const auto *queue = _queueStream.value(); queue && *queue)
            _queue = **queue;
        if (!_tokensFollowed && _queueStream.value() && *_queueStream.value()) {
            // The tokens' answers start their own rounds: one change is told below.
            _tokensFollowed = true;
            _tokenStream.start();
        }
        _derive();
    }
    Q_EMIT changed();
}

// Runs after queue answers as well as token answers, because the serving number decides which
// token is current. Without a token answer the lists stay empty.
void LiveQueueSession::_derive()
{
    _current.reset();
    _waiting.clear();
    _skipped.clear();
    _storedTokens.clear();
    const std::vector<TokenDocument> *tokens = _tokenStream.value();
    if (!tokens)
        return;
    const qint64 serving = currentToken();
    _storedTokens.reserve(tokens->size());
    // With 4 being served, waiting tokens 3, 4 and 5 and skipped token 2 give current 4, waiting 3
    // and 5, and skipped 2. Tokens without a number or with another status are kept only in
    // _storedTokens, and so is a second waiting token with the serving number.
    for (const TokenDocument &token : *tokens) {
        _storedTokens.push_back(token.toValue());
        const std::optional<qint64> number = token.tokenNumber();
        if (!number)
            continue;
        if (token.hasStatus(TokenStatus::waiting)) {
            if (*number != serving)
                _waiting.push_back(token);
            else if (!_current)
                _current = token;
        } else if (token.hasStatus(TokenStatus::skipped)) {
            _skipped.push_back(token);
        }
    }
    // Stable, so tokens that compare equal stay in the order the store gave them.
    std::stable_sort(_waiting.begin(), _waiting.end(), callsBefore);
    std::stable_sort(_skipped.begin(), _skipped.end(), callsBefore);
}

void LiveQueueSession::_setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    Q_EMIT changed();
}

// Sets both flags under one signal, where calling _setBusy as well would emit twice. Passing false
// clears busy too.
void LiveQueueSession::setOrderingTests(bool ordering)
{
    if (_orderingTests == ordering && _busy == ordering)
        return;
    _orderingTests = ordering;
    _busy = ordering;
    Q_EMIT changed();
}

QueueIntent LiveQueueSession::intent(QString actorTag) const
{
    return QueueIntent::of(_day, _queue, std::move(actorTag));
}

QCoro::Task<QueueActionResult> LiveQueueSession::apply(QueueAction action, QString actorTag,
                                                       Authorize authorize,
                                                       std::optional<qint64> tokenNumber)
{
    // The session can be destroyed during either await. The guard is checked after each one,
    // before any member is touched, and a vanished session yields a default result instead of an
    // error.
    const QPointer<LiveQueueSession> guard(this);
    // The transition is guarded by the queue as the user saw it when they pressed.
    const QueueIntent seen = intent(std::move(actorTag));
    QueueTransitionService service(_deps.firestore, _deps.clock);
    _setBusy(true);

    auto checking = attempt(std::move(authorize));
    const Outcome<> checked = co_await checking;
    if (!guard)
        co_return {};
    // Failures are held back and rethrown only after busy is cleared, otherwise an error would
    // leave the session busy. A failed authorisation skips the transition altogether.
    std::exception_ptr failure = checked.error();
    QueueActionResult result;
    if (!failure) {
        auto applying = attempt(service.apply(seen, action, tokenNumber));
        Outcome<QueueActionResult> applied = co_await applying;
        if (!guard)
            co_return {};
        failure = applied.error();
        if (!failure)
            result = std::move(applied).value();
    }
    _setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> LiveQueueSession::toggleStatus(Authorize authorize)
{
    const QPointer<LiveQueueSession> guard(this);
    const QueueIntent seen = intent({});
    // Copied before the first await, so a queue answer that arrives during the authorisation check
    // does not change which status is toggled.
    const QString status = this->status();
    QueueTransitionService service(_deps.firestore, _deps.clock);
    _setBusy(true);

    auto checking = attempt(std::move(authorize));
    const Outcome<> checked = co_await checking;
    if (!guard)
        co_return false;
    std::exception_ptr failure = checked.error();
    bool changed = false;
    if (!failure) {
        auto toggling = attempt(service.toggleStatus(seen, status));
        const Outcome<bool> toggled = co_await toggling;
        if (!guard)
            co_return false;
        failure = toggled.error();
        // The value is read only on success; after a failure `changed` is false and the rethrow
        // below takes over.
        changed = toggled && toggled.value();
    }
    _setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return changed;
}

// Uses no member after the await, so it needs no guard. It leaves busy alone, and an error from
// the call goes straight to the caller.
QCoro::Task<> LiveQueueSession::reviewBooking(qint64 tokenNumber, bool admit)
{
    ValueMap payload = tokenActionPayload(
        TokenAddress::of(_day.businessId(), _day.id(), tokenNumber), ApiText::invalidRequest);
    auto sending = _deps.secureAction(admit ? QStringLiteral("admitCustomerBooking")
                                            : QStringLiteral("rejectCustomerBooking"),
                                      std::move(payload));
    co_await sending;
}

} // namespace parvelo
