/*
 * Follows one day's referrals for a clinic's counter and tells its owner when a list is confirmed
 * by the server and when that confirmation is lost. watch() starts the listener for a date, and
 * _answered turns its phases into either a new list with changed() and confirmed(), or, through
 * _interrupt, no list with changed() and interrupted(). _round goes up with each watch() and
 * clear(), so _answered can tell whether a slot has moved on between its two signals.
 */
#include "services/diagnostics/diagnostic_counter_orders.h"

#include "models/diagnostics/diagnostic_counter_list.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/store/firestore.h"
#include "services/shell/live_stream.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace counter_orders_detail {

const QString kUnconfirmed = u"सर्वर से पुष्टि नहीं हुई। ऑटो प्रिंट बंद है; कनेक्शन जाँचें।"_s;
const QString kUnreadable = u"सेव टेस्ट पर्चा पढ़ा नहीं जा सका। डॉक्टर से पर्चा जाँचें।"_s;
const QString kQueryFailed = u"टेस्ट सूची उपलब्ध नहीं है। अनुमति और कनेक्शन जाँचें।"_s;
const QString kEnded = u"कनेक्शन बंद हुआ। सूची दोबारा खोलें।"_s;

// No document is skipped: if fromMap throws on one of them, the whole read ends without a list, so
// a day is not shown with a referral silently left out.
std::vector<DiagnosticReferral> readCounterReferrals(const QuerySnapshot &snapshot)
{
    std::vector<DiagnosticReferral> referrals;
    referrals.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        referrals.push_back(DiagnosticReferral::fromMap(document.data()));
    sortCounterReferrals(referrals);
    return referrals;
}

} // namespace counter_orders_detail

using namespace counter_orders_detail;

DiagnosticCounterOrders::DiagnosticCounterOrders(Firestore &firestore, const QString &businessId,
                                                 MayShow mayShow, QObject *parent)
    : DiagnosticCounterOrders(
        [referrals = firestore.collection(DiagnosticPaths::orders(businessId))](
            const QString &dateKey, SnapshotCallbacks<QuerySnapshot> callbacks) {
            // No order and no limit: the whole day is listed and sorted here.
            const Query day = referrals.where(u"date"_s, WhereOp::isEqualTo, Value(dateKey));
            // Metadata changes are included so that the step from a cached to a confirmed snapshot
            // arrives even when the referrals themselves are the same.
            return liveSource(day, MetadataChanges::Include)(std::move(callbacks));
        },
        std::move(mayShow), parent)
{ }

DiagnosticCounterOrders::DiagnosticCounterOrders(Listen listen, MayShow mayShow, QObject *parent)
    : QObject(parent)
    , _listen(std::move(listen))
    , _mayShow(std::move(mayShow))
    , _live(
          [this](SnapshotCallbacks<QuerySnapshot> callbacks) {
              // The date is read when the listener starts, not when it is set up here, so watch()
              // has to store _dateKey before it calls start().
              return _listen(_dateKey, std::move(callbacks));
          },
          // Auto print must never print a referral that only the cache or a pending write shows.
          readCounterReferrals, LiveOptions::confirmed(), [this] { _answered(); })
{ }

DiagnosticCounterOrders::~DiagnosticCounterOrders() = default;

std::optional<DiagnosticReferral> DiagnosticCounterOrders::find(const QString &orderId) const
{
    // None means either that no confirmed list is held now or that the list lacks this id; the
    // caller cannot tell the two apart.
    if (!_orders)
        return std::nullopt;
    for (const DiagnosticReferral &referral : *_orders) {
        if (referral.orderId() == orderId)
            return referral;
    }
    return std::nullopt;
}

void DiagnosticCounterOrders::clear()
{
    // Raised first, so that if a slot of changed() calls this, the _answered that emitted it sees
    // its round is over and does not emit confirmed().
    ++_round;
    _live.cancel();
    _watching = false;
    const bool hadList = _orders.has_value();
    _orders.reset();
    if (hadList)
        Q_EMIT changed();
}

void DiagnosticCounterOrders::watch(const QString &dateKey)
{
    ++_round;
    _live.cancel();
    _dateKey = dateKey;
    _watching = true;
    _orders.reset();
    _listError.reset();
    // At this point there is neither a list nor an error, so listeners drop the previous day
    // before the new one has answered.
    Q_EMIT changed();

    _live.start();
    // A listener that cannot even start is the query failing, told the same way.
    if (_live.phase() == LivePhase::failed) {
        _orders.reset();
        _listError = kQueryFailed;
        Q_EMIT changed();
        Q_EMIT interrupted(kQueryFailed);
    }
}

void DiagnosticCounterOrders::_answered()
{
    const LivePhase phase = _live.phase();
    const bool snapshot = phase == LivePhase::ready || phase == LivePhase::unconfirmed
        || phase == LivePhase::unreadable;
    // Only snapshots are held back, leaving the current list and error as they are; a failed or
    // ended listener is still reported. Without a _mayShow function nothing is held back.
    if (snapshot && _mayShow && !_mayShow())
        return;
    switch (phase) {
    case LivePhase::ready: {
        const QPointer<DiagnosticCounterOrders> self(this);
        // Both are taken before changed() because a slot may delete this object or call watch().
        // If the round goes from 4 to 5 there, confirmed() would otherwise announce a list that
        // has just been dropped.
        const std::uint64_t round = _round;
        _orders = *_live.value();
        _listError.reset();
        Q_EMIT changed();
        if (self && self->_round == round)
            Q_EMIT confirmed();
        return;
    }
    case LivePhase::unconfirmed:
        // Passes no list error, unlike the cases below: the list disappears, and the reason
        // travels only with interrupted().
        _interrupt(std::nullopt, kUnconfirmed);
        return;
    case LivePhase::unreadable:
        _interrupt(kUnreadable, kUnreadable);
        return;
    case LivePhase::failed:
        _interrupt(kQueryFailed, kQueryFailed);
        return;
    case LivePhase::ended:
        _interrupt(kEnded, kEnded);
        return;
    default:
        return;
    }
}

// The list is dropped before either signal, so a slot that calls find() gets nothing unconfirmed.
// The callers pass file-level constants as text, so it stays valid whatever a slot of changed()
// does to this object.
void DiagnosticCounterOrders::_interrupt(const std::optional<QString> &error, const QString &text)
{
    const QPointer<DiagnosticCounterOrders> self(this);
    _orders.reset();
    _listError = error;
    Q_EMIT changed();
    if (self)
        Q_EMIT interrupted(text);
}

} // namespace parvelo
