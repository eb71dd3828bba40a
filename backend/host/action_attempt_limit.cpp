#include "backend/host/action_attempt_limit.h"

#include "platform/store/firestore.h"

#include <QCryptographicHash>

#include <algorithm>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kLimitCollection = u"action_limits"_s;
const QString kAttempts = u"attempts"_s;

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
        if (at && *at > since)
            out.push_back(*at);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Only the newest `keep` attempts matter: once that many are in the window the limit holds
// until the oldest of them leaves it.
Value keptAttempts(std::vector<Timestamp> attempts, Timestamp now, int keep)
{
    attempts.push_back(now);
    const auto first = attempts.size() > size_t(keep) ? attempts.end() - keep : attempts.begin();
    ValueList out;
    for (auto it = first; it != attempts.end(); ++it)
        out.push_back(Value(*it));
    return Value(ValueMap {{kAttempts, Value(std::move(out))}});
}

QCoro::Task<bool> countAttempt(Transaction transaction, std::shared_ptr<const Firestore> store,
                               ActionAttemptLimit limit, QString callerUid, Timestamp now)
{
    const DocumentReference caller = store->doc(callerPath(limit, callerUid));
    const DocumentReference overall = store->doc(overallPath(limit));
    auto reading = transaction.getAll({caller, overall});
    const std::vector<DocumentSnapshot> counters = co_await reading;
    transaction.set(caller,
                    keptAttempts(recentAttempts(counters.at(0), limit, now), now, limit.perCaller));
    transaction.set(overall,
                    keptAttempts(recentAttempts(counters.at(1), limit, now), now, limit.overall));
    co_return true;
}

} // namespace

QCoro::Task<> checkActionAttemptLimit(Transaction transaction,
                                      std::shared_ptr<const Firestore> store,
                                      ActionAttemptLimit limit, QString callerUid, Timestamp now)
{
    auto reading = transaction.getAll(
        {store->doc(callerPath(limit, callerUid)), store->doc(overallPath(limit))});
    const std::vector<DocumentSnapshot> counters = co_await reading;
    if (recentAttempts(counters.at(0), limit, now).size() >= size_t(limit.perCaller)
        || recentAttempts(counters.at(1), limit, now).size() >= size_t(limit.overall))
        throw limit.refusal;
}

QCoro::Task<> recordActionAttempt(std::shared_ptr<Firestore> store, ActionAttemptLimit limit,
                                  QString callerUid, Timestamp now)
{
    const std::function<QCoro::Task<bool>(Transaction)> body
        = [store, limit, callerUid, now](Transaction transaction) {
              return countAttempt(transaction, store, limit, callerUid, now);
          };
    auto running = store->runTransaction(body);
    co_await running;
}

} // namespace parvelo
