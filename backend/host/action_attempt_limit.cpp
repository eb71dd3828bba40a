/*
 * Keeps sliding-window counts of attempts as lists of timestamps, one document per caller and,
 * when the limit has an overall count, one for everyone. The two entry points that can refuse drop
 * what has left the window and compare the rest with the limit; the recording one only writes.
 * References and snapshots travel as parallel vectors, caller first and everyone second, and the
 * helpers index them by that order.
 */
#include "backend/host/action_attempt_limit.h"

#include "platform/store/firestore.h"

#include <QCryptographicHash>

#include <algorithm>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kLimitCollection = u"action_limits"_s;
const QString kAttempts = u"attempts"_s;

// This document is also the parent of the callers' counters: two path segments here, four in
// callerPath. A "/" in the name would shift both.
QString overallPath(const ActionAttemptLimit &limit)
{
    return kLimitCollection + u'/' + limit.name;
}

// A uid is a path segment only through its hash: the counters must not depend on which
// characters an account id may hold.
QString callerPath(const ActionAttemptLimit &limit, const QString &uid)
{
    return overallPath(limit) + u"/callers/"_s
        + QString::fromLatin1(
               QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// The attempts of `counter` still inside the window at `now`, oldest first.
std::vector<Timestamp> recentAttempts(const DocumentSnapshot &counter,
                                      const ActionAttemptLimit &limit, Timestamp now)
{
    std::vector<Timestamp> out;
    const Timestamp since = now + (-std::chrono::microseconds(limit.window));
    for (const Value &entry : counter[kAttempts].list()) {
        const std::optional<Timestamp> at = entry.toTimestamp();
        // The comparison is strict: with a window of 3600 seconds, an attempt 3600 seconds old is
        // out and one 3599 seconds old still counts. Entries that are no timestamp are skipped.
        if (at && *at > since)
            out.push_back(*at);
    }
    // keptAttempts cuts from the front, so the oldest must come first; stored order is no
    // guarantee, since `now` is appended without comparing it with the entries before it.
    std::sort(out.begin(), out.end());
    return out;
}

// Only the newest `keep` attempts matter: once that many are in the window the limit holds
// until the oldest of them leaves it.
Value keptAttempts(std::vector<Timestamp> attempts, Timestamp now, int keep)
{
    attempts.push_back(now);
    // With `keep` 10 and ten recent attempts, the new one makes eleven and the oldest is dropped;
    // with nine, the list stays whole.
    const auto first = attempts.size() > size_t(keep) ? attempts.end() - keep : attempts.begin();
    ValueList out;
    for (auto it = first; it != attempts.end(); ++it)
        out.push_back(Value(*it));
    return Value(ValueMap {{kAttempts, Value(std::move(out))}});
}

// The counters `limit` keeps for `callerKey`: the caller's, then everyone's when it has one.
std::vector<DocumentReference>
attemptCounters(const Firestore &store, const ActionAttemptLimit &limit, const QString &callerKey)
{
    std::vector<DocumentReference> out {store.doc(callerPath(limit, callerKey))};
    if (limit.overall)
        out.push_back(store.doc(overallPath(limit)));
    return out;
}

bool attemptsFull(const std::vector<DocumentSnapshot> &counters, const ActionAttemptLimit &limit,
                  Timestamp now)
{
    // Reaching the limit is already full: at `perCaller` 10, ten recent attempts refuse the
    // eleventh. Testing `limit.overall` first keeps at(1) from throwing when only the caller's
    // counter was read.
    return recentAttempts(counters.at(0), limit, now).size() >= size_t(limit.perCaller)
        || (limit.overall
            && recentAttempts(counters.at(1), limit, now).size() >= size_t(*limit.overall));
}

void writeAttempt(Transaction transaction, const std::vector<DocumentReference> &references,
                  const std::vector<DocumentSnapshot> &counters, const ActionAttemptLimit &limit,
                  Timestamp now)
{
    transaction.set(references.at(0),
                    keptAttempts(recentAttempts(counters.at(0), limit, now), now, limit.perCaller));
    if (limit.overall)
        transaction.set(
            references.at(1),
            keptAttempts(recentAttempts(counters.at(1), limit, now), now, *limit.overall));
}

// Unlike countActionAttempt, this does not test for a full counter, so a further refusal pushes
// out the oldest entry. Arguments come by value so that they outlive the suspension in the
// coroutine's frame.
QCoro::Task<bool> countAttempt(Transaction transaction, std::shared_ptr<const Firestore> store,
                               ActionAttemptLimit limit, QString callerUid, Timestamp now)
{
    const std::vector<DocumentReference> references = attemptCounters(*store, limit, callerUid);
    auto reading = transaction.getAll(references);
    const std::vector<DocumentSnapshot> counters = co_await reading;
    writeAttempt(transaction, references, counters, limit, now);
    co_return true;
}

} // namespace

QCoro::Task<> checkActionAttemptLimit(Transaction transaction,
                                      std::shared_ptr<const Firestore> store,
                                      ActionAttemptLimit limit, QString callerUid, Timestamp now)
{
    auto reading = transaction.getAll(attemptCounters(*store, limit, callerUid));
    const std::vector<DocumentSnapshot> counters = co_await reading;
    if (attemptsFull(counters, limit, now))
        throw limit.refusal;
}

QCoro::Task<> countActionAttempt(Transaction transaction, std::shared_ptr<const Firestore> store,
                                 ActionAttemptLimit limit, QString callerKey, Timestamp now)
{
    const std::vector<DocumentReference> references = attemptCounters(*store, limit, callerKey);
    auto reading = transaction.getAll(references);
    const std::vector<DocumentSnapshot> counters = co_await reading;
    if (attemptsFull(counters, limit, now))
        throw limit.refusal;
    // Written from the same snapshots that were just tested, so the check and the count rest on
    // one read.
    writeAttempt(transaction, references, counters, limit, now);
}

QCoro::Task<> recordActionAttempt(std::shared_ptr<Firestore> store, ActionAttemptLimit limit,
                                  QString callerUid, Timestamp now)
{
    // A plain lambda that passes copies on, so the coroutine never reaches back into the captures;
    // `now` is fixed here, so a repeated run would record the same instant.
    const std::function<QCoro::Task<bool>(Transaction)> body
        = [store, limit, callerUid, now](Transaction transaction) {
              return countAttempt(transaction, store, limit, callerUid, now);
          };
    auto running = store->runTransaction(body);
    co_await running;
}

} // namespace parvelo
