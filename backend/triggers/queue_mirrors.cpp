#include "backend/triggers/queue_mirrors.h"

#include "backend/triggers/trigger_registry.h"

#include "backend/store/sqlite_document_server.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "models/customer/booking_copy.h"
#include "models/queue/public_queue_schema.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/store/store_exception.h"

#include <QPointer>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace parvelo {

namespace {

// A recomputation loses its commit only to another writer of the same copy; the next attempt
// reads that writer's result.
constexpr int kAttempts = 8;

bool isUid(const Value &value)
{
    return isValidBusinessId(value) && value.text() != u"." && value.text() != u"..";
}

bool countsAsWaiting(const std::optional<StoredDocument> &token)
{
    return token && token->data[u"status"] == Value(TokenStatus::waiting)
        && tokenNumberOf(token->data).has_value();
}

Value orDefault(const Value &value, const Value &fallback)
{
    return value.isNull() ? fallback : value;
}

// Screens that only show a queue read a missing or broken counter as 0.
qint64 displayCounter(const Value &value)
{
    return QueueSchema::counterOf(value).value_or(0);
}

Value textValue(QStringView text)
{
    return Value(text.toString());
}

/// The version a write must still find: the read's update time, or "still missing".
Precondition versionOf(const std::optional<StoredDocument> &document)
{
    return document ? Precondition::updatedAt(document->updateTime) : Precondition::missing();
}

DocumentWrite verify(const QString &path, const std::optional<StoredDocument> &read)
{
    return DocumentWrite {DocumentWrite::Kind::Verify, path, {}, versionOf(read), true};
}

std::optional<StoredDocument> readOne(SqliteDocumentServer &store, const QString &path)
{
    return store.getDocuments({path}).front();
}

// Runs one recomputation until its commit lands. `attempt` reads, decides and returns the
// writes; an empty list means there is no copy and none is due.
template<typename Attempt>
void commitWithRetry(SqliteDocumentServer &store, const QString &what, Attempt attempt)
{
    for (int i = 1;; ++i) {
        const std::vector<DocumentWrite> writes = attempt();
        if (writes.empty())
            return;
        try {
            store.commitWrites(writes);
            return;
        } catch (const StoreException &error) {
            if (error.code() != storecode::aborted || i >= kAttempts)
                throw StoreException(error.code(),
                                     QStringLiteral("%1: %2").arg(what, error.message()));
        }
    }
}

/// What the public copy of a queue is computed from.
struct PublicQueueReads
{
    std::optional<StoredDocument> mirror;
    std::vector<StoredDocument> waitingTokens;
    std::optional<StoredDocument> queue;
    std::optional<StoredDocument> profile;
};

QuerySpec waitingTokensOf(const QString &queueId)
{
    QuerySpec waiting;
    waiting.collectionPath = TokenSchema::collectionPath(queueId);
    waiting.filters.push_back({TokenSchema::Field::status.toString(), WhereOp::isEqualTo,
                               textValue(TokenStatus::waiting)});
    return waiting;
}

std::vector<QString> waitingTokenFields()
{
    return {TokenSchema::Field::tokenNumber.toString()};
}

/// The writes that make the copy match `reads`, each on the condition that what it was
/// computed from is unchanged; none when there is no copy and none is due.
std::vector<DocumentWrite> publicQueueWrites(const QString &queueId, const QueueIdParts &identity,
                                             const PublicQueueReads &reads)
{
    const QString mirrorPath = PublicQueueSchema::path(queueId);
    const QString queuePath = QueueSchema::path(queueId);
    const QString profilePath = UserSchema::path(identity.businessId);
    const std::optional<StoredDocument> &mirror = reads.mirror;
    const std::optional<StoredDocument> &queue = reads.queue;
    const std::optional<StoredDocument> &profile = reads.profile;
    const std::vector<StoredDocument> &waitingTokens = reads.waitingTokens;
    const Value &businessId = queue ? queue->data[u"businessId"] : Value::null();
    const Value &date = queue ? queue->data[u"date"] : Value::null();
    const bool consistent = queue && (businessId.isNull() || businessId == identity.businessId)
        && (date.isNull() || date == identity.dateKey);
    if (!consistent) {
        // A queue that is gone, or that every service refuses, is not listed.
        if (!mirror)
            return {};
        return {
            DocumentWrite {DocumentWrite::Kind::Delete, mirrorPath, {}, versionOf(mirror), true},
            verify(queuePath, queue)};
    }

    // The profile is where the queue's details come from; a queue whose business has no
    // profile any more keeps the details it was opened with.
    const Value &details = profile ? profile->data : queue->data;
    ValueList tokens;
    for (const StoredDocument &token : waitingTokens)
        tokens.push_back(token.data);
    const Value status = orDefault(queue->data[u"status"], textValue(QueueStatus::active));

    ValueMap summary;
    summary.insert(QStringLiteral("businessId"), identity.businessId);
    summary.insert(QStringLiteral("date"), identity.dateKey);
    summary.insert(QStringLiteral("status"), status);
    summary.insert(QStringLiteral("state"), orDefault(details[u"state"], Value(u"")));
    summary.insert(QStringLiteral("district"), orDefault(details[u"district"], Value(u"")));
    summary.insert(QStringLiteral("tehsil"), orDefault(details[u"tehsil"], Value(u"")));
    summary.insert(QStringLiteral("category"), orDefault(details[u"category"], Value(u"Other")));
    summary.insert(QStringLiteral("businessName"),
                   orDefault(details[u"businessName"], Value(u"Clinic")));
    summary.insert(QStringLiteral("address"), orDefault(details[u"address"], Value(u"")));
    summary.insert(QStringLiteral("currentToken"), displayCounter(queue->data[u"currentToken"]));
    // The token being served keeps "waiting", so it is counted here; readers take it off.
    summary.insert(QStringLiteral("waitingCount"), qint64(parvelo::waitingTokenCount(tokens, 0)));

    // Written even when unchanged: the new version is what makes a slower run that read
    // older tokens fail its precondition.
    return {DocumentWrite {DocumentWrite::Kind::Set, mirrorPath, Value(summary), versionOf(mirror),
                           true},
            verify(queuePath, queue), verify(profilePath, profile)};
}

} // namespace

QueueMirrors::QueueMirrors(std::shared_ptr<SqliteDocumentServer> store, TimerFactory *timers,
                           std::chrono::milliseconds delay)
    : _store(std::move(store))
    , _delay(delay)
{
    static SystemTimerFactory systemTimers;
    _flushTimer = (timers ? timers : &systemTimers)->createTimer(&_context);
    _flushTimer->setSingleShot(true);
    QObject::connect(_flushTimer, &Timer::timeout, &_context, [this] { detach(flushLater()); });
    _trigger = _store->addWriteTrigger([this](const DocumentChange &change) { onChange(change); });
}

QueueMirrors::~QueueMirrors()
{
    _trigger.cancel();
    _flushTimer->stop();
    flush();
}

void QueueMirrors::onChange(const DocumentChange &change)
{
    const QStringList segments = change.path.split(u'/');
    if (segments.size() < 2 || segments.at(0) != QueueSchema::collection)
        return;
    const QString &queueId = segments.at(1);
    if (segments.size() == 2) {
        _queues.insert(queueId);
    } else if (segments.size() == 4 && segments.at(2) == TokenSchema::collection) {
        const QString &tokenId = segments.at(3);
        // Only the waiting tokens count towards the public summary.
        if (countsAsWaiting(change.before) != countsAsWaiting(change.after))
            _queues.insert(queueId);
        // Both customers: a token that changed hands must leave the former one's list.
        for (const auto *side : {&change.before, &change.after}) {
            if (*side && isUid((*side)->data[u"customerUid"]))
                _bookings.emplace(queueId, tokenId, (*side)->data[u"customerUid"].text());
        }
    } else {
        return;
    }
    scheduleFlush();
}

void QueueMirrors::scheduleFlush()
{
    // Each recomputation reads the whole queue and commits; while tokens are being issued
    // one after another, a short wait lets one of them serve many changes.
    if (!_flushTimer->isActive() && !_flushing)
        _flushTimer->start(_delay);
}

void QueueMirrors::flush()
{
    const QSet<QString> queues = std::exchange(_queues, {});
    const auto bookings = std::exchange(_bookings, {});
    for (const QString &queueId : queues) {
        try {
            refreshPublicQueue(queueId);
        } catch (const StoreException &error) {
            qWarning("The public queue copy was not updated: %s", error.what());
        }
    }
    for (const auto &[queueId, tokenId, customerUid] : bookings) {
        try {
            refreshBooking(queueId, tokenId, customerUid);
        } catch (const StoreException &error) {
            qWarning("The customer's booking copy was not updated: %s", error.what());
        }
    }
}

QCoro::Task<> QueueMirrors::flushLater()
{
    QPointer<QObject> guard {&_context};
    // One run at a time: each reads after the last one's commit, never beside it.
    _flushing = true;
    const QSet<QString> queues = std::exchange(_queues, {});
    for (const QString &queueId : queues) {
        std::optional<StoreException> failure;
        try {
            auto refreshing = refreshPublicQueueLater(queueId);
            co_await refreshing;
        } catch (const StoreException &error) {
            failure = error;
        }
        if (!guard)
            co_return;
        if (failure)
            qWarning("The public queue copy was not updated: %s", failure->what());
    }
    _flushing = false;
    // The customers' copies are a read of two documents each: they need no reader's thread.
    const QSet<QString> later = std::exchange(_queues, {});
    flush();
    _queues = later;
    if (!_queues.empty())
        scheduleFlush();
}

void QueueMirrors::refreshPublicQueue(const QString &queueId)
{
    const std::optional<QueueIdParts> identity = QueueSchema::parseQueueId(queueId);
    if (!identity)
        return;
    SqliteDocumentServer &store = *_store;
    commitWithRetry(store, PublicQueueSchema::path(queueId), [&]() -> std::vector<DocumentWrite> {
        // The copy is read before the tokens: whoever writes it after this run has read the
        // tokens later still, so a stale count can never be the last one written.
        PublicQueueReads reads;
        reads.mirror = readOne(store, PublicQueueSchema::path(queueId));
        reads.waitingTokens = store.query(waitingTokensOf(queueId), waitingTokenFields());
        const auto read = store.getDocuments(
            {QueueSchema::path(queueId), UserSchema::path(identity->businessId)});
        reads.queue = read.at(0);
        reads.profile = read.at(1);
        return publicQueueWrites(queueId, *identity, reads);
    });
}

QCoro::Task<> QueueMirrors::refreshPublicQueueLater(QString queueId)
{
    const std::optional<QueueIdParts> identity = QueueSchema::parseQueueId(queueId);
    if (!identity)
        co_return;
    // The store lives while this does: it is used only while the guard holds.
    QPointer<QObject> guard {&_context};
    const CallerIdentity backEnd {QString(), QString(), true};
    for (int i = 1;; ++i) {
        // The copy and the waiting tokens, the long read, come from one durable snapshot on a
        // reader's thread, so that this thread goes on serving; the copy is read with the
        // tokens, as refreshPublicQueue() reads it before them.
        auto reads = std::make_shared<PublicQueueReads>();
        auto snapshot = _store->readSnapshot([reads, queueId](SqliteDocumentServer::Snapshot &at) {
            reads->mirror = at.getDocuments({PublicQueueSchema::path(queueId)}).front();
            reads->waitingTokens = at.query(waitingTokensOf(queueId), waitingTokenFields());
        });
        co_await snapshot;
        if (!guard)
            co_return;
        // The queue and profile are read and the copy committed in one go, inside the open
        // commit group: nothing can come between. The copy waits for the next commit (the
        // next token, while tokens are being issued) and rides its sync instead of its own.
        auto reading = _store->batchGet(
            backEnd, {QueueSchema::path(queueId), UserSchema::path(identity->businessId)});
        const auto read = co_await reading;
        reads->queue = read.at(0);
        reads->profile = read.at(1);
        std::vector<DocumentWrite> writes = publicQueueWrites(queueId, *identity, *reads);
        if (writes.empty())
            co_return;
        std::optional<StoreException> failure;
        try {
            auto committing = _store->commitWithNextGroup(std::move(writes));
            co_await committing;
        } catch (const StoreException &error) {
            failure = error;
        }
        if (!guard || !failure)
            co_return;
        if (failure->code() != storecode::aborted || i >= kAttempts)
            throw StoreException(
                failure->code(),
                QStringLiteral("%1: %2").arg(PublicQueueSchema::path(queueId), failure->message()));
    }
}

void QueueMirrors::refreshBooking(const QString &queueId, const QString &tokenId,
                                  const QString &customerUid)
{
    const std::optional<qint64> tokenNumber = TokenSchema::parseTokenId(tokenId);
    if (!QueueSchema::parseQueueId(queueId) || !tokenNumber || !isUid(Value(customerUid)))
        return;
    const QString mirrorPath = BookingCopy::path(customerUid, queueId, *tokenNumber);
    const QString tokenPath = TokenSchema::path(queueId, *tokenNumber);
    SqliteDocumentServer &store = *_store;

    commitWithRetry(store, mirrorPath, [&]() -> std::vector<DocumentWrite> {
        const auto read = store.getDocuments({mirrorPath, tokenPath});
        const std::optional<StoredDocument> &mirror = read.at(0);
        const std::optional<StoredDocument> &token = read.at(1);
        if (!token || token->data[u"customerUid"] != Value(customerUid)) {
            if (!mirror)
                return {};
            return {DocumentWrite {
                        DocumentWrite::Kind::Delete, mirrorPath, {}, versionOf(mirror), true},
                    verify(tokenPath, token)};
        }
        const std::optional<ValueMap> booking
            = BookingCopy::fromToken(queueId, *tokenNumber, token->data);
        // "book" writes the copy with the token: rewriting it unchanged would cost a durable
        // commit per booking, all on the thread that answers the next customer.
        if (!booking || (mirror && mirror->data == Value(*booking)))
            return {};
        return {DocumentWrite {DocumentWrite::Kind::Set, mirrorPath, Value(*booking),
                               versionOf(mirror), true},
                verify(tokenPath, token)};
    });
}

void addQueueMirrors(TriggerRegistry &registry)
{
    registry.add(QStringLiteral("queueMirrors"), [](const TriggerContext &context) {
        return std::static_pointer_cast<void>(
            std::make_shared<QueueMirrors>(context.store, context.timers));
    });
}

} // namespace parvelo
