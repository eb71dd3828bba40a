/*
 * Watches an account's user document and hands on its routing profile, after a one-time bootstrap
 * call where the role needs it. The listener puts profiles and errors in a queue, and one
 * process() loop takes them out, waiting for bootstrap() before each profile is delivered. A
 * failed bootstrap reaches onError in place of its profile, and the next eligible snapshot tries
 * again. The listener, the loop and the returned Subscription meet in one StreamState, whose
 * `cancelled` flag is read again after waits.
 */
#include "services/shell/routing_profile_stream.h"

#include "models/accounts/user_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "platform/secure_storage/secure_storage.h"
#include "platform/store/firestore.h"
#include "services/shell/live_stream.h"

#include <deque>
#include <memory>
#include <variant>

namespace parvelo {

namespace {

const QString markComplete = QStringLiteral("complete");

/// One stream: snapshots queue up while a bootstrap is in flight, so that they are handed
/// on strictly in order.
struct StreamState
{
    QString uid;
    Firestore *firestore = nullptr;
    SecureStorage *storage = nullptr;
    SecureActionCall secureAction;
    RoutingProfileStream::CurrentUid currentUid;
    RoutingProfileCallbacks callbacks;

    Subscription listener;
    // A listener error queues behind the snapshots that came before it.
    std::deque<std::variant<RoutingProfile, std::exception_ptr>> pending;
    bool processing = false;
    // Covers this stream only; the mark in secure storage carries the fact over to later streams.
    bool bootstrapped = false;
    bool cancelled = false;
};

// Having nobody signed in counts as a change too, as an empty optional never equals the uid.
void checkSameAccount(const StreamState &state)
{
    if (state.currentUid() != std::optional<QString>(state.uid))
        throw StateError(QStringLiteral("The account changed. Sign in again."));
}

QCoro::Task<> bootstrap(std::shared_ptr<StreamState> state, RoutingProfile profile)
{
    // A cached or missing document is delivered without a bootstrap. The flag stays false, so a
    // later snapshot from the server still triggers it.
    if (state->bootstrapped || !profile.exists || profile.isFromCache)
        co_return;
    const bool customer = profile.role == QStringLiteral("customer");
    if (!customer && profile.role != QStringLiteral("staff"))
        co_return;

    const QString key = RoutingProfileStream::markKey(state->uid);
    // An unreadable mark only costs a repeated bootstrap, which the back end tolerates.
    auto reading = attempt(state->storage->read(key));
    const auto mark = co_await reading;
    // A failed read and any other stored text both count as unmarked.
    const bool marked = mark && mark.value() == markComplete;
    if (state->cancelled)
        co_return;

    if (!marked) {
        // The account may have changed during the storage read, and the action must not be sent
        // for another one.
        checkSameAccount(*state);
        ValueMap payload;
        payload.insert(QStringLiteral("customerLogin"), Value(customer));
        auto sending = state->secureAction(QStringLiteral("bootstrapProfile"), payload);
        co_await sending;
        if (state->cancelled)
            co_return;
        // Checked again after the request: if the account changed meanwhile, the throw keeps the
        // mark from being written and the profile from being delivered.
        checkSameAccount(*state);
        state->bootstrapped = true;
        // Without the mark the next stream sends the bootstrap again; nothing is lost.
        auto writing = attempt(state->storage->write(key, markComplete));
        co_await writing;
    }
    state->bootstrapped = true;
}

QCoro::Task<> process(std::shared_ptr<StreamState> state)
{
    // Set before the first wait, so a snapshot arriving during a bootstrap is only queued; the
    // loop condition then finds it.
    state->processing = true;
    while (!state->pending.empty() && !state->cancelled) {
        // Copied out, since pop_front() destroys the queued entry and a callback may clear the
        // queue.
        const auto item = state->pending.front();
        state->pending.pop_front();
        std::exception_ptr failure;
        RoutingProfile profile;
        if (const auto *error = std::get_if<std::exception_ptr>(&item)) {
            failure = *error;
        } else {
            profile = std::get<RoutingProfile>(item);
            auto step = attempt(bootstrap(state, profile));
            const auto stepped = co_await step;
            failure = stepped.error();
        }
        // bootstrap() returns normally when it notices the cancellation, so without this check the
        // profile would still be handed on.
        if (state->cancelled)
            break;
        // Copies: a callback may end this stream, which drops the callbacks it holds.
        if (failure) {
            if (auto onError = state->callbacks.onError)
                onError(failure);
        } else if (auto onNext = state->callbacks.onNext) {
            onNext(profile);
        }
    }
    state->processing = false;
}

} // namespace

// Data that is not a map gives no role, and bootstrap() then passes the profile on without sending
// anything.
std::optional<QString> routingRoleFromData(const Value &data)
{
    if (!data.isMap())
        return std::nullopt;
    return data[u"role"].toText();
}

RoutingProfileStream::RoutingProfileStream(Firestore &firestore, SecureStorage &storage,
                                           SecureActionCall secureAction, CurrentUid currentUid)
    : _firestore(firestore)
    , _storage(storage)
    , _secureAction(std::move(secureAction))
    , _currentUid(std::move(currentUid))
{ }

// One mark per account: uid "u7" gives "provider-account-migration-v1-u7". A changed prefix would
// leave existing marks unfound and repeat the bootstrap.
QString RoutingProfileStream::markKey(const QString &uid)
{
    return QStringLiteral("provider-account-migration-v1-") + uid;
}

Subscription RoutingProfileStream::watch(const QString &uid,
                                         RoutingProfileCallbacks callbacks) const
{
    auto state = std::make_shared<StreamState>();
    state->uid = uid;
    state->firestore = &_firestore;
    state->storage = &_storage;
    state->secureAction = _secureAction;
    state->currentUid = _currentUid;
    state->callbacks = std::move(callbacks);

    // The state owns the listener and the listener owns its callback, so a strong pointer in there
    // would keep all three alive in a circle.
    const std::weak_ptr<StreamState> weak = state;
    const auto readProfile = [](const DocumentSnapshot &snapshot) {
        return RoutingProfile {routingRoleFromData(snapshot.data()), snapshot.exists(),
                               snapshot.metadata().isFromCache};
    };
    state->listener = LiveDocument<RoutingProfile>::follow(
        liveSource(_firestore.doc(UserSchema::path(uid)), MetadataChanges::Include), readProfile,
        {}, [weak](const LiveDocument<RoutingProfile> &live) {
            const auto current = weak.lock();
            if (!current || current->cancelled)
                return;
            // In the ready phase the stream has just stored the value, so the pointer is not null.
            // It is copied because the next snapshot replaces it.
            if (live.phase() == LivePhase::ready)
                current->pending.push_back(*live.value());
            else if (live.phase() == LivePhase::failed)
                current->pending.push_back(live.error());
            else
                return;
            // A second loop beside a waiting one could deliver a later profile first.
            if (!current->processing)
                detach(process(current));
        });

    // Raises the flag first, so a process() still waiting stops when it resumes; that coroutine
    // shares ownership of the state, which therefore outlasts this Subscription if need be.
    return Subscription([state] {
        state->cancelled = true;
        state->listener.cancel();
        state->pending.clear();
        state->callbacks = {};
    });
}

} // namespace parvelo
