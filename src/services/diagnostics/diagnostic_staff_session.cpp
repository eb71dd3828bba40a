/*
 * Joins two live queries, one clinic's staff assignments and its counter grants, into a sorted
 * list of rows, and writes single grants. Both streams decode their snapshots with the same reader
 * and report to _derive(), which rebuilds the rows from scratch and signals; phase() is worked out
 * from the streams on demand. setStaff() leaves the rows alone, so a switched grant shows once the
 * grants' stream delivers it. Its transaction checks the assignment again and captures no pointer
 * to the session.
 */
#include "services/diagnostics/diagnostic_staff_session.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_assignment_document.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_clinic_access.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace Field = StaffGrantSchema::Field;

const QString DiagnosticStaffSession::unnamedStaffText = u"स्टाफ"_s;
const QString DiagnosticStaffSession::notLinkedText = u"यह स्टाफ अब इस क्लिनिक से जुड़ा नहीं है।"_s;

namespace {

// The list keeps its spinner until the store answers, however late; the watchdog's verdict is
// not shown.
constexpr std::chrono::seconds kAnswerTimeLimit {30};

QString staffName(const Value &assignment)
{
    // A name of blanks only counts as missing; any other name is returned as stored, untrimmed.
    const QString name = assignment[Field::name].toText().value_or(QString());
    return name.trimmed().isEmpty() ? DiagnosticStaffSession::unnamedStaffText : name;
}

QCoro::Task<> writeGrant(Transaction transaction, Firestore *firestore, const AuthClient *auth,
                         QString businessId, QString phoneE164, bool enabled)
{
    // Read through the transaction, not taken from the session's rows, which can lag behind the
    // store.
    const DocumentSnapshot assignment
        = co_await transaction.get(firestore->doc(StaffGrantSchema::assignmentPath(phoneE164)));
    // The uid is asked after the read: an owner who signed out while it waited writes nothing.
    const std::optional<StaffAssignmentDocument> assigned
        = StaffAssignmentDocument::read(assignment.dataIfExists());
    // The clinic's id is also its owner's uid, hence the first comparison. The throw comes before
    // set(), so a refusal leaves the grant as it was.
    if (auth->currentUid() != businessId || !assigned || !assigned->belongsTo(businessId))
        throw StateError(DiagnosticStaffSession::notLinkedText);
    transaction.set(firestore->doc(DiagnosticPaths::staff(businessId, phoneE164)),
                    StaffGrantSchema::counterGrantData(businessId, phoneE164, enabled));
}

std::vector<std::pair<QString, Value>> readStaffDocuments(const QuerySnapshot &snapshot)
{
    std::vector<std::pair<QString, Value>> documents;
    documents.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        documents.emplace_back(document.id(), document.data());
    return documents;
}

} // namespace

DiagnosticStaffSession::DiagnosticStaffSession(Firestore &firestore, AuthClient &auth,
                                               TimerFactory &timers, QString businessId,
                                               QObject *parent)
    : QObject(parent)
    , _firestore(firestore)
    , _auth(auth)
    , _businessId(std::move(businessId))
    , _assignments(
          liveSource(_firestore.collection(StaffGrantSchema::assignmentCollection.toString())
                         .where(Field::businessId.toString(), WhereOp::isEqualTo, _businessId),
                     MetadataChanges::Exclude),
          readStaffDocuments, LiveOptions::watched(timers, kAnswerTimeLimit), [this] { _derive(); })
    // A clinic id that cannot name a folder fails the grants' stream, not the program.
    , _grants(
          [this](SnapshotCallbacks<QuerySnapshot> callbacks) {
              // Checked inside the source callable: in the initialiser list the same refusal would
              // be thrown out of the constructor.
              DiagnosticClinicAccess::requireId(_businessId);
              const Query grants
                  = _firestore.collection(DiagnosticPaths::staffCollection(_businessId));
              return liveSource(grants, MetadataChanges::Exclude)(std::move(callbacks));
          },
          readStaffDocuments, LiveOptions::watched(timers, kAnswerTimeLimit), [this] { _derive(); })
{
    // Started only in the body, when both streams exist: _derive() reads both, whichever of them
    // reports first.
    _assignments.start();
    _grants.start();
}

DiagnosticStaffSession::~DiagnosticStaffSession() = default;

DiagnosticStaffSession::Phase DiagnosticStaffSession::phase() const
{
    // Failure is tested first, so it wins over any value a stream still holds.
    const auto failed = isLiveFailure;
    if (failed(_assignments.phase()) || failed(_grants.phase()))
        return Phase::failed;
    // An answer without documents is still an answer: a clinic with no staff is ready, not
    // loading.
    return _assignments.value() && _grants.value() ? Phase::ready : Phase::loading;
}

void DiagnosticStaffSession::_derive()
{
    std::vector<DiagnosticStaffRow> rows;
    if (_assignments.value() && _grants.value()) {
        // For example, assignments A and B with enabled grants for B and C give two rows, A off
        // and B on; C has no assignment and is dropped.
        std::map<QString, bool> enabled;
        for (const auto &[phone, grant] : *_grants.value())
            enabled[phone] = grant[Field::enabled].isTrue();
        for (const auto &[phone, assignment] : *_assignments.value()) {
            const auto grant = enabled.find(phone);
            rows.push_back({phone, staffName(assignment), grant != enabled.end() && grant->second});
        }
        // Document ids are unique within the collection, so there are no ties and a row keeps its
        // place when its switch changes.
        std::sort(rows.begin(), rows.end(),
                  [](const DiagnosticStaffRow &left, const DiagnosticStaffRow &right) {
                      return left.phoneE164 < right.phoneE164;
                  });
    }
    // Stored before the signal, so a slot that calls rows() sees the new list. The signal goes out
    // even for equal rows, because the phase may have changed.
    _rows = std::move(rows);
    Q_EMIT changed();
}

QCoro::Task<> DiagnosticStaffSession::setStaff(QString phoneE164, bool enabled) const
{
    // Both ids become path segments. In a coroutine the refusal reaches the caller through the
    // task, not from the call itself.
    DiagnosticClinicAccess::requireId(_businessId);
    DiagnosticClinicAccess::requireId(phoneE164);
    // Copied to locals so that the lambda captures these pointers and its own id, never `this`.
    Firestore *firestore = &_firestore;
    const AuthClient *auth = &_auth;
    auto writing = _firestore.runTransaction<void>(
        [firestore, auth, businessId = _businessId, phoneE164, enabled](Transaction transaction) {
            return writeGrant(transaction, firestore, auth, businessId, phoneE164, enabled);
        });
    // No member is read from here on, so the session may be destroyed while the write is pending.
    co_await writing;
}

} // namespace parvelo
