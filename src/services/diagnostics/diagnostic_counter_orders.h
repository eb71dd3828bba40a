#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "services/shell/live_stream.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class Firestore;

/// The test counter's referrals of one business day, as the server confirmed them, read once
/// per snapshot into DiagnosticReferral values in the counter's order (sortCounterReferrals).
///
/// The counter screen and every detail page opened over it read the same list and follow
/// changed(). A snapshot from the cache or with pending writes, one that holds a referral the
/// reader refuses, a failed query and an ended stream each take the list away; each but the
/// first also leaves listError(). Every one of them is told through interrupted() with the
/// text the counter shows for it, so that the screen stops auto print with that text.
///
/// Runs on the UI thread; answers of an abandoned watch never land.
class DiagnosticCounterOrders final : public QObject
{
    Q_OBJECT

public:
    /// Whether a snapshot may land now (the counter's access is allowed); one that may not is
    /// dropped without a change.
    using MayShow = std::function<bool()>;

    /// Opens the live query of one day's referrals, with metadata changes; callbacks arrive
    /// later on the event loop. May throw, which counts as a failed query.
    using Listen = std::function<Subscription(const QString &dateKey,
                                              SnapshotCallbacks<QuerySnapshot> callbacks)>;

    /// Over the clinic's referrals in `firestore`, which must outlive the list.
    DiagnosticCounterOrders(Firestore &firestore, const QString &businessId, MayShow mayShow,
                            QObject *parent = nullptr);
    /// Over any listener, for tests that script the snapshots.
    DiagnosticCounterOrders(Listen listen, MayShow mayShow, QObject *parent = nullptr);
    ~DiagnosticCounterOrders() override;

    /// Follows the referrals dated `dateKey` ("yyyy-MM-dd") anew: the list is none and the
    /// error cleared until the first confirmed snapshot.
    void watch(const QString &dateKey);
    /// Stops following and forgets the list; listError() stays as it was.
    void clear();
    /// Whether a watch is open (after watch(), until clear()).
    bool watching() const { return _watching; }
    const QString &dateKey() const { return _dateKey; }

    /// The day's referrals in the counter's order; none while loading, unconfirmed or failed.
    const std::optional<std::vector<DiagnosticReferral>> &orders() const { return _orders; }
    /// Shown instead of the list; none while the list loads or is shown.
    const std::optional<QString> &listError() const { return _listError; }
    /// The listed referral with `orderId`; none when it is not listed or there is no list.
    std::optional<DiagnosticReferral> find(const QString &orderId) const;

Q_SIGNALS:
    /// After every change of orders() or listError().
    void changed();
    /// A confirmed snapshot was listed; the screen offers the list to auto print.
    void confirmed();
    /// The list was taken away by the store (not by watch() or clear()); auto print stops
    /// with `text`.
    void interrupted(const QString &text);

private:
    void _answered();
    /// Takes the list away and says why, in one step, so that neither the list nor auto print
    /// is left believing in a list the server no longer vouches for.
    void _interrupt(const std::optional<QString> &error, const QString &text);

    Listen _listen;
    MayShow _mayShow;
    QString _dateKey;
    bool _watching = false;
    // Counts watch() and clear(): a handler of changed() may have opened or closed a watch.
    std::uint64_t _round = 0;
    LiveQuery<std::vector<DiagnosticReferral>> _live;
    std::optional<std::vector<DiagnosticReferral>> _orders;
    std::optional<QString> _listError;
};

} // namespace parvelo
