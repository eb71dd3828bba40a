#include "services/diagnostics/pathology/pathology_link_list_session.h"

#include "platform/store/firestore.h"

#include <algorithm>
#include <chrono>

namespace parvelo {

namespace {

// The page keeps its spinner until the store answers, however late; the watchdog's verdict is
// not shown.
constexpr std::chrono::seconds kLinksAnswerTimeLimit {30};

std::vector<PathologyMembership> readActiveLinks(const QuerySnapshot &snapshot)
{
    std::vector<PathologyMembership> links;
    links.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs()) {
        PathologyMembership link = PathologyMembership::fromMap(document.id(), document.data());
        if (link.active)
            links.push_back(std::move(link));
    }
    std::stable_sort(links.begin(), links.end(),
                     [](const PathologyMembership &left, const PathologyMembership &right) {
                         return QString::compare(left.labName, right.labName, Qt::CaseSensitive)
                             < 0;
                     });
    return links;
}

} // namespace

LiveSource<QuerySnapshot> PathologyLinkListSession::watchForClinic(Firestore &firestore,
                                                                   const QString &businessId)
{
    const Query links = firestore.collection(PathologyMembershipSchema::collection.toString())
                            .where(PathologyMembershipSchema::Field::businessId.toString(),
                                   WhereOp::isEqualTo, businessId);
    return liveSource(links, MetadataChanges::Exclude);
}

PathologyLinkListSession::PathologyLinkListSession(LiveSource<QuerySnapshot> source,
                                                   TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _stream(std::move(source), readActiveLinks,
              LiveOptions::watched(timers, kLinksAnswerTimeLimit), [this] { Q_EMIT changed(); })
{
    _stream.start();
}

PathologyLinkListSession::~PathologyLinkListSession() = default;

PathologyLinkListSession::Phase PathologyLinkListSession::phase() const
{
    const LivePhase phase = _stream.phase();
    if (phase == LivePhase::failed || phase == LivePhase::unreadable || phase == LivePhase::ended)
        return Phase::failed;
    return _stream.value() ? Phase::ready : Phase::loading;
}

const std::vector<PathologyMembership> &PathologyLinkListSession::links() const
{
    static const std::vector<PathologyMembership> none;
    const std::vector<PathologyMembership> *links = _stream.value();
    return links ? *links : none;
}

void PathologyLinkListSession::retry()
{
    _stream.start();
    Q_EMIT changed();
}

} // namespace parvelo
