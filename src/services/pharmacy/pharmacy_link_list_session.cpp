#include "services/pharmacy/pharmacy_link_list_session.h"

#include "platform/store/firestore.h"

#include <algorithm>
#include <chrono>

namespace parvelo {

namespace {

// The page keeps its spinner until the store answers, however late; the watchdog's verdict is
// not shown.
constexpr std::chrono::seconds kStoreLinksAnswerTimeLimit {30};

std::vector<PharmacyMembership> readActiveStoreLinks(const QuerySnapshot &snapshot)
{
    std::vector<PharmacyMembership> links;
    links.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs()) {
        PharmacyMembership link = PharmacyMembership::fromMap(document.id(), document.data());
        if (link.active)
            links.push_back(std::move(link));
    }
    std::stable_sort(
        links.begin(), links.end(),
        [](const PharmacyMembership &left, const PharmacyMembership &right) {
            return QString::compare(left.medicalName, right.medicalName, Qt::CaseSensitive) < 0;
        });
    return links;
}

} // namespace

LiveSource<QuerySnapshot> PharmacyLinkListSession::watchForClinic(Firestore &firestore,
                                                                  const QString &businessId)
{
    const Query links = firestore.collection(PharmacyMembershipSchema::collection.toString())
                            .where(PharmacyMembershipSchema::Field::businessId.toString(),
                                   WhereOp::isEqualTo, businessId);
    return liveSource(links, MetadataChanges::Exclude);
}

PharmacyLinkListSession::PharmacyLinkListSession(LiveSource<QuerySnapshot> source,
                                                 TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _stream(std::move(source), readActiveStoreLinks,
              LiveOptions::watched(timers, kStoreLinksAnswerTimeLimit),
              [this] { Q_EMIT changed(); })
{
    _stream.start();
}

PharmacyLinkListSession::~PharmacyLinkListSession() = default;

PharmacyLinkListSession::Phase PharmacyLinkListSession::phase() const
{
    const LivePhase phase = _stream.phase();
    if (phase == LivePhase::failed || phase == LivePhase::unreadable || phase == LivePhase::ended)
        return Phase::failed;
    return _stream.value() ? Phase::ready : Phase::loading;
}

const std::vector<PharmacyMembership> &PharmacyLinkListSession::links() const
{
    static const std::vector<PharmacyMembership> none;
    const std::vector<PharmacyMembership> *links = _stream.value();
    return links ? *links : none;
}

void PharmacyLinkListSession::retry()
{
    _stream.start();
    Q_EMIT changed();
}

} // namespace parvelo
