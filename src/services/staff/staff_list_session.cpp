#include "services/staff/staff_list_session.h"

#include "platform/store/firestore.h"

#include <chrono>

namespace parvelo {

namespace {

// The page keeps its spinner until the store answers, however late; the watchdog's verdict is
// not shown.
constexpr std::chrono::seconds kAnswerTimeLimit {30};

} // namespace

StaffListSession::StaffListSession(Firestore &firestore, TimerFactory &timers,
                                   std::optional<QString> ownerUid, QObject *parent)
    : QObject(parent)
    , _firestore(firestore)
    , _ownerUid(std::move(ownerUid))
    , _stream(timers, kAnswerTimeLimit, _follow(), [this] { Q_EMIT changed(); })
{
    if (_ownerUid)
        _stream.start();
}

StaffListSession::~StaffListSession() = default;

StaffListSession::Stream::Subscribe StaffListSession::_follow()
{
    return [this](Stream::Sink sink) {
        SnapshotCallbacks<QuerySnapshot> callbacks;
        callbacks.onNext = [sink](const QuerySnapshot &snapshot) {
            std::vector<StaffAssignment> rows;
            rows.reserve(snapshot.docs().size());
            for (const DocumentSnapshot &document : snapshot.docs())
                rows.push_back({document.id(), document.data().map()});
            sink.next(std::move(rows));
        };
        callbacks.onError
            = [sink](const StoreException &error) { sink.fail(std::make_exception_ptr(error)); };
        return _firestore.collection(StaffGrantSchema::assignmentCollection.toString())
            .where(StaffGrantSchema::Field::businessId.toString(), WhereOp::isEqualTo, *_ownerUid)
            .limit(pageSize)
            .addSnapshotListener(MetadataChanges::Exclude, std::move(callbacks));
    };
}

StaffListSession::Phase StaffListSession::phase() const
{
    if (!_ownerUid)
        return Phase::noOwner;
    if (_stream.phase() == WatchedStreamBase::Phase::failed)
        return Phase::failed;
    return _stream.value() ? Phase::ready : Phase::loading;
}

const std::vector<StaffAssignment> &StaffListSession::rows() const
{
    static const std::vector<StaffAssignment> none;
    return _stream.value() ? *_stream.value() : none;
}

void StaffListSession::retry()
{
    if (_ownerUid)
        _stream.start();
}

} // namespace parvelo
