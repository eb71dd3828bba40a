/*
 * Follows a public office's visits and daily sessions, changes a visit in a transaction, and
 * registers new visits through a server action. The watch methods return a live source paired with
 * a function that turns its snapshots into models. A change reads profile, grant, visit and
 * session in turn, checks the signed-in account again after each wait, and leaves the new state to
 * a planning function whose result is written at the end. Registration writes nothing to the store
 * here; it sends a payload and takes the visit id from the answer.
 */
#include "services/visitors/politician_visit_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/auth/auth_user.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"
#include "platform/store/transaction.h"
#include "services/api/secure_api_exception.h"

#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace politician_visit_service {
namespace {

namespace Schema = PoliticianVisitSchema;
namespace VisitField = PoliticianVisitSchema::Field;

/// What the transaction body works with, copied in so that the service may go while it runs.
struct ChangeRun
{
    Firestore *firestore;
    const AuthClient *auth;
    const Clock *clock;
    PoliticianVisitTransition request;
};

void refuseOffice()
{
    throw StateError(PoliticianVisitText::inactiveOffice);
}

// The session may change while the transaction waits on the store: a visit is only ever
// changed for the account that is signed in now.
void requireActor(const AuthClient &auth, const QString &actorUid)
{
    // A signed-out client has no uid, and an empty optional differs from any string, so it is
    // refused as well.
    if (auth.currentUid() != actorUid)
        refuseOffice();
}

// The verified login phone of the signed-in account, which names its visitor grant; "" when
// it has none a grant could be stored under.
QString actorPhone(const AuthClient &auth)
{
    const std::optional<AuthUser> user = auth.currentUser();
    if (!user || !user->phoneNumber || !StaffGrantSchema::isBusinessDocumentId(*user->phoneNumber))
        return {};
    return *user->phoneNumber;
}

QCoro::Task<PoliticianVisit> changeInTransaction(Transaction transaction, ChangeRun run)
{
    // The reference points into `run`, a by-value parameter kept in the coroutine's frame, so it
    // stays valid across every suspension.
    const PoliticianVisitTransition &request = run.request;
    requireActor(*run.auth, request.actorUid);
    // Reads go profile, grant, visit, session: earlier results decide whether to go on and where
    // the session lies, and all reads precede the writes, as Firestore transactions require.
    auto profileRead = transaction.get(run.firestore->doc(UserSchema::path(request.businessId)));
    const DocumentSnapshot profile = co_await profileRead;
    requireActor(*run.auth, request.actorUid);
    if (!isActivePoliticianOffice(profile.dataIfExists()))
        refuseOffice();

    // Anyone but the owner acts through a grant the owner may withdraw at any moment, so it
    // is read again on every attempt rather than trusted from the screen.
    if (request.actorUid != request.businessId) {
        const QString phone = actorPhone(*run.auth);
        if (phone.isEmpty())
            refuseOffice();
        auto grantRead = transaction.get(
            run.firestore->doc(StaffGrantSchema::visitorGrantPath(request.businessId, phone)));
        const DocumentSnapshot grant = co_await grantRead;
        requireActor(*run.auth, request.actorUid);
        // The phone is read again because the account's number may have changed during the wait,
        // and the grant was looked up under the earlier one.
        if (actorPhone(*run.auth) != phone
            || !visitorGrantControlsVisits(grant.dataIfExists(), phone))
            refuseOffice();
    }

    const DocumentReference visitDocument
        = run.firestore->doc(Schema::visitPath(request.businessId, request.visitId));
    auto visitRead = transaction.get(visitDocument);
    const DocumentSnapshot visitSnapshot = co_await visitRead;
    requireActor(*run.auth, request.actorUid);
    // This first look at the visit yields the date, which the day rule and the session path below
    // need.
    const PoliticianVisit visit = politicianVisitToChange(request, visitSnapshot.dataIfExists());

    // A past day is closed, except for letting out the visitor left inside when it ended;
    // a later day has nobody to let out.
    const QDate today = businessDate(run.clock->now());
    const std::optional<QDate> day = parseQueueDateKey(visit.date);
    // Example with today being 10 May: a visit of 10 May skips this block; one of 9 May passes
    // only if its status leaves the action open; one of 11 May, or with an unreadable date, is
    // refused.
    if (!day || *day != today) {
        const bool past = day && *day < today;
        if (!past || !politicianVisitChangeOpen(request.action, visit.status, false))
            throw PoliticianVisitConflict(PoliticianVisitText::notAvailable);
    }

    const DocumentReference sessionDocument
        = run.firestore->doc(Schema::sessionPath(request.businessId, visit.date));
    auto sessionRead = transaction.get(sessionDocument);
    const DocumentSnapshot session = co_await sessionRead;
    requireActor(*run.auth, request.actorUid);

    // The plan gets the same snapshots the checks used, so visit and session change from one
    // consistent state; a conflicting write elsewhere makes the transaction start over or fail.
    PoliticianVisitChange change
        = planPoliticianVisitChange(request, visitSnapshot.dataIfExists(), session.dataIfExists());
    transaction.set(visitDocument, Value(std::move(change.visit)));
    // When the plan returns no session, the stored one is left untouched.
    if (change.session)
        transaction.set(sessionDocument, Value(std::move(*change.session)));
    co_return change.result;
}

PoliticianVisitPage readPage(const QuerySnapshot &snapshot)
{
    PoliticianVisitPage page;
    for (const DocumentSnapshot &document : snapshot.docs())
        page.visits.push_back(PoliticianVisit::fromData(document.id(), document.data()));
    if (!snapshot.empty())
        page.last = snapshot.docs().back();
    // A full page is taken to mean that more may follow. If the total is an exact multiple of the
    // page size, the page after the last full one comes back empty, with `last` unset and
    // `hasMore` false.
    page.hasMore = snapshot.size() == Schema::kPageSize;
    return page;
}

// A usable answer names one visit document of the business.
std::optional<QString> answeredVisitId(const ValueMap &answer)
{
    const std::optional<QString> id = answer.value(Schema::visitIdField).toText();
    // A slash would make the id a longer path than one document, so "a/b" is turned down like an
    // empty id.
    if (!id || id->isEmpty() || id->contains(u'/'))
        return std::nullopt;
    return id;
}

} // namespace
} // namespace politician_visit_service

PoliticianVisitService::PoliticianVisitService(SecureActionCall secureAction, Firestore &firestore,
                                               AuthClient &auth, const Clock &clock)
    : _secureAction(std::move(secureAction))
    , _firestore(firestore)
    , _auth(auth)
    , _clock(clock)
{ }

DocumentReference PoliticianVisitService::_workspace(const QString &businessId) const
{
    // The id is checked before it becomes part of a path; the three watch methods all pass through
    // here.
    checkPoliticianVisitId(businessId);
    return _firestore.doc(PoliticianVisitSchema::workspacePath(businessId));
}

PoliticianVisitService::SessionFeed
PoliticianVisitService::watchSession(QDate date, const QString &businessId) const
{
    const DocumentReference session
        = _workspace(businessId)
              .collection(PoliticianVisitSchema::sessionsCollection.toString())
              .doc(queueDateKey(date));
    return {liveSource(session, MetadataChanges::Exclude),
            [](const DocumentSnapshot &snapshot) -> std::optional<PoliticianVisitSession> {
                if (!snapshot.exists())
                    return std::nullopt;
                return PoliticianVisitSession::fromData(snapshot.data());
            }};
}

PoliticianVisitService::VisitFeed PoliticianVisitService::watchVisit(const QString &businessId,
                                                                     const QString &visitId) const
{
    const DocumentReference workspace = _workspace(businessId);
    checkPoliticianVisitId(visitId);
    const DocumentReference visit
        = workspace.collection(PoliticianVisitSchema::visitsCollection.toString()).doc(visitId);
    return {liveSource(visit, MetadataChanges::Exclude),
            [](const DocumentSnapshot &snapshot) -> std::optional<PoliticianVisit> {
                if (!snapshot.exists())
                    return std::nullopt;
                return PoliticianVisit::fromData(snapshot.id(), snapshot.data());
            }};
}

PoliticianVisitService::PageFeed
PoliticianVisitService::watchPage(std::optional<DocumentSnapshot> cursor, QDate date,
                                  const QString &businessId,
                                  std::optional<std::vector<PoliticianVisitStatus>> statuses) const
{
    namespace VisitField = PoliticianVisitSchema::Field;
    Query query = _workspace(businessId)
                      .collection(PoliticianVisitSchema::visitsCollection.toString())
                      .where(VisitField::date.toString(), WhereOp::isEqualTo, queueDateKey(date));
    // No filter differs from an empty list: without a value the query spans every status, while a
    // given list is first mapped to the texts to match.
    if (statuses) {
        ValueList stored;
        for (const QString &status : politicianVisitStatusFilter(*statuses))
            stored.push_back(status);
        query = query.where(VisitField::status.toString(), WhereOp::whereIn, Value(stored));
    }
    // The document id breaks ties: two visits created at the same instant keep a fixed order, so a
    // cursor between them neither skips nor repeats one.
    query = query.orderBy(VisitField::createdAt.toString()).orderBy(documentIdField());
    if (cursor)
        query = query.startAfterDocument(*cursor);
    query = query.limit(PoliticianVisitSchema::kPageSize);
    return {liveSource(query, MetadataChanges::Exclude), &politician_visit_service::readPage};
}

QCoro::Task<PoliticianVisit>
PoliticianVisitService::transition(PoliticianVisitTransition request) const
{
    request.checkIds();
    politician_visit_service::ChangeRun run {&_firestore, &_auth, &_clock, std::move(request)};
    // `run` is copied for each attempt, so a repeated body starts from the unchanged request.
    auto running = _firestore.runTransaction<PoliticianVisit>([run](Transaction transaction) {
        return politician_visit_service::changeInTransaction(transaction, run);
    });
    PoliticianVisit changed = co_await running;
    co_return changed;
}

QCoro::Task<QString>
PoliticianVisitService::registerVisit(PoliticianVisitRegistration registration) const
{
    ValueMap payload = registration.toPayload();
    auto sending
        = _secureAction(PoliticianVisitSchema::registerAction.toString(), std::move(payload));
    const ValueMap answer = co_await sending;
    const std::optional<QString> visitId = politician_visit_service::answeredVisitId(answer);
    // An answer without a usable id raises an exception, so callers do not receive an id that
    // names no visit document.
    if (!visitId)
        throw SecureApiException(PoliticianVisitText::unconfirmed);
    co_return *visitId;
}

} // namespace parvelo
