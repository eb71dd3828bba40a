/*
 * Keeps a live query of the assignments that belong to one uid and presents it as a phase and a
 * list of rows. The stream runs the query, converts each snapshot into rows and reports back
 * through a callback, which is passed on as the changed signal. Without an owner the stream is not
 * started.
 */
#include "services/staff/staff_list_session.h"

#include "platform/store/firestore.h"

#include <chrono>

namespace parvelo {

namespace {

// The page keeps its spinner until the store answers, however late; the watchdog's verdict is
// not shown.
constexpr std::chrono::seconds kAnswerTimeLimit {30};

std::vector<StaffAssignment> readAssignments(const QuerySnapshot &snapshot)
{
    std::vector<StaffAssignment> rows;
    rows.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        rows.push_back({document.id(), document.data().map()});
    return rows;
}

} // namespace

StaffListSession::StaffListSession(Firestore &firestore, TimerFactory &timers,
                                   std::optional<QString> ownerUid, QObject *parent)
    : QObject(parent)
    , _firestore(firestore)
    , _ownerUid(std::move(ownerUid))
    , _stream(
          [this](SnapshotCallbacks<QuerySnapshot> callbacks) {
              // Reading `_ownerUid` unchecked depends on both calls that start the stream being
              // guarded by a test that it is set.
              const Query assignments
                  = _firestore.collection(StaffGrantSchema::assignmentCollection.toString())
                        .where(StaffGrantSchema::Field::businessId.toString(), WhereOp::isEqualTo,
                               *_ownerUid)
                        .limit(pageSize);
              return liveSource(assignments, MetadataChanges::Exclude)(std::move(callbacks));
          },
          readAssignments, LiveOptions::watched(timers, kAnswerTimeLimit),
          [this] { Q_EMIT changed(); })
{
    if (_ownerUid)
        _stream.start();
}

StaffListSession::~StaffListSession() = default;

StaffListSession::Phase StaffListSession::phase() const
{
    if (!_ownerUid)
        return Phase::noOwner;
    const LivePhase phase = _stream.phase();
    // Failure is tested first, so a failed stream that still holds rows is reported as failed.
    if (isLiveFailure(phase))
        return Phase::failed;
    return _stream.value() ? Phase::ready : Phase::loading;
}

const std::vector<StaffAssignment> &StaffListSession::rows() const
{
    // A static empty list gives the returned reference something that outlives the call.
    static const std::vector<StaffAssignment> none;
    const std::vector<StaffAssignment> *rows = _stream.value();
    return rows ? *rows : none;
}

void StaffListSession::retry()
{
    if (!_ownerUid)
        return;
    _stream.start();
    Q_EMIT changed();
}

} // namespace parvelo
