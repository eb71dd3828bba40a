#pragma once

#include "platform/store/firestore.h"
#include "services/shell/live_source.h"
#include "services/shell/live_stream.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace parvelo {

class TimerFactory;

/// How a clinic's list of links stands on the owner's page.
enum class MembershipLinkListPhase {
    /// No answer yet.
    loading,
    failed,
    ready,
};

/// Follows the links of one kind (a medical store's, a lab's) that one clinic keeps: the active
/// links among the answer's documents, each read by `Membership::fromMap`, sorted by the
/// place's name unit by unit (case-sensitive, so "Zeta" comes before "alpha"). A removed link
/// stays stored inactive and is left out here. The link list sessions of both kinds are this,
/// with their own signal.
template<typename Membership>
class MembershipLinkList final
{
public:
    using Phase = MembershipLinkListPhase;

    /// The links filed in `collection` whose `businessIdField` is `businessId`, as they change,
    /// without changes of metadata alone.
    static LiveSource<QuerySnapshot> watchForClinic(Firestore &firestore, const QString &collection,
                                                    const QString &businessIdField,
                                                    const QString &businessId)
    {
        const Query links = firestore.collection(collection)
                                .where(businessIdField, WhereOp::isEqualTo, businessId);
        return liveSource(links, MetadataChanges::Exclude);
    }

    /// Starts following `source` at once, sorting by the text member `placeName`; `changed`
    /// after every change of phase or links, never inside this call. `timers` and what
    /// `source` uses must outlive the list.
    MembershipLinkList(LiveSource<QuerySnapshot> source, QString Membership::*placeName,
                       TimerFactory &timers, std::function<void()> changed)
        : _stream(
            std::move(source),
            [placeName](const QuerySnapshot &snapshot) { return readActive(snapshot, placeName); },
            LiveOptions::watched(timers, answerTimeLimit), std::move(changed))
    {
        _stream.start();
    }

    Phase phase() const
    {
        const LivePhase phase = _stream.phase();
        if (phase == LivePhase::failed || phase == LivePhase::unreadable
            || phase == LivePhase::ended)
            return Phase::failed;
        return _stream.value() ? Phase::ready : Phase::loading;
    }

    /// The active links of the last answer, sorted; empty before the first one.
    const std::vector<Membership> &links() const
    {
        static const std::vector<Membership> none;
        const std::vector<Membership> *links = _stream.value();
        return links ? *links : none;
    }

    /// Follows anew, as after a failure.
    void start() { _stream.start(); }

private:
    // The page keeps its spinner until the store answers, however late; the watchdog's
    // verdict is not shown.
    static constexpr std::chrono::seconds answerTimeLimit {30};

    static std::vector<Membership> readActive(const QuerySnapshot &snapshot,
                                              QString Membership::*placeName)
    {
        std::vector<Membership> links;
        links.reserve(snapshot.docs().size());
        for (const DocumentSnapshot &document : snapshot.docs()) {
            Membership link = Membership::fromMap(document.id(), document.data());
            if (link.active)
                links.push_back(std::move(link));
        }
        std::stable_sort(
            links.begin(), links.end(),
            [placeName](const Membership &left, const Membership &right) {
                return QString::compare(left.*placeName, right.*placeName, Qt::CaseSensitive) < 0;
            });
        return links;
    }

    LiveQuery<std::vector<Membership>> _stream;
};

} // namespace parvelo
