/*
 * Reads and saves a business's visitor cases in the store. The list, get and events reads check
 * their ids, then build a read and await it from the server, while dueQuery and upcomingQuery only
 * build a query for the caller to run. A save checks its request first, then hands a copied
 * CaseWrite to a transaction body that reads the owner's profile and the case, compares revision
 * and identity, and queues the case together with one event. The revision ties these steps
 * together: it exposes a stale editor and names the event's document.
 */
#include "services/visitors/visitor_case_service.h"

#include "models/accounts/user_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"

#include <QRegularExpression>

#include <chrono>
#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

namespace CaseField = VisitorCaseSchema::Field;
namespace CaseEventField = VisitorCaseSchema::EventField;

// Compared with QString::size() of the trimmed note, so it counts UTF-16 units: exactly 4000 pass,
// and an emoji outside the basic plane takes two.
constexpr qsizetype kFollowUpNoteLimit = 4000;
// One day of elapsed seconds, not the rest of the calendar day.
constexpr std::chrono::seconds kUpcomingWindow(86'400);

// Copies a field name into an owning QString, the form used here for query fields, `contains` and
// map inserts; subscripts take the view as it is.
QString caseKey(QStringView field)
{
    return field.toString();
}

// Must run before the id goes into a store path, so that a malformed id ends as a FormatError and
// not as a path to something else.
void requireBusiness(const QString &businessId)
{
    if (!VisitorCaseSchema::isValidBusinessId(businessId))
        throw FormatError(VisitorCaseText::invalidBusiness);
}

// A case id names one document under the business's cases; anything with a "/" would name
// another path.
void requireCaseId(const QString &caseId)
{
    if (caseId.isEmpty() || caseId.contains(u'/'))
        throw FormatError(VisitorCaseText::invalidCase);
}

// Shared by three list filters and both reminder queries, so they agree on which cases still need
// work.
ValueList openStatuses()
{
    return {visitorCaseStatusText(VisitorCaseStatus::open),
            visitorCaseStatusText(VisitorCaseStatus::inProgress)};
}

// A search that is only blanks, brackets and hyphens would look for cases without a phone;
// it needs at least one digit to be a number.
bool isPhoneSearch(const QString &search)
{
    // Anchored, so the whole search must fit: "+49 (30) 12-34" does, "Anna 12" does not and falls
    // through to the name search. Being static, the expression is built once.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(u"\\+?[0-9 ()-]+"_s));
    return form.match(search).hasMatch() && !normalizeVisitorPhone(search).isEmpty();
}

// Builds the conditions and the order only; list adds the cursor and the limit. A search that is
// not empty returns before the filter is looked at. The tests run from reference to phone to name,
// so a name typed as "vk-..." is looked up as a reference and never as a name.
Query listQuery(const CollectionReference &cases, VisitorCaseFilter filter, const QString &search,
                Timestamp now)
{
    if (!search.isEmpty()) {
        const QString upper = search.toUpper();
        // An exact match on the upper-cased text: "vk-12ab" looks for "VK-12AB", and the beginning
        // of a reference does not find the longer one.
        if (upper.startsWith(u"VK-"_s))
            return cases.where(caseKey(CaseField::referenceId), WhereOp::isEqualTo, upper);
        if (isPhoneSearch(search))
            return cases.where(caseKey(CaseField::visitorPhoneSearch), WhereOp::isEqualTo,
                               normalizeVisitorPhone(search));
        const QString lower = search.toLower();
        // A prefix search written as a range. U+F8FF sorts after ordinary letters, so "an" reads
        // from "an" up to "an" plus that character: "anna" lies inside, "ao" outside. Both ends
        // must use the same lower-cased text as the stored search field.
        return cases.orderBy(caseKey(CaseField::visitorNameSearch))
            .startAt({Value(lower)})
            .endAt({Value(lower + QChar(0xF8FF))});
    }
    switch (filter) {
    case VisitorCaseFilter::pending:
        // The `true` sorts descending, so the case changed last comes first.
        return cases.where(caseKey(CaseField::status), WhereOp::whereIn, openStatuses())
            .orderBy(caseKey(CaseField::updatedAt), true);
    case VisitorCaseFilter::overdue:
        // The store compares a range only with values of the same type, so a case whose due date
        // is null is left out. The order is on the same field as the range, ascending, which puts
        // the longest overdue case first.
        return cases.where(caseKey(CaseField::status), WhereOp::whereIn, openStatuses())
            .where(caseKey(CaseField::dueAt), WhereOp::isLessThanOrEqualTo, now)
            .orderBy(caseKey(CaseField::dueAt));
    case VisitorCaseFilter::important:
        return cases.where(caseKey(CaseField::status), WhereOp::whereIn, openStatuses())
            .where(caseKey(CaseField::reminderPriority), WhereOp::isEqualTo,
                   VisitorCaseSchema::importantPriority)
            .orderBy(caseKey(CaseField::updatedAt), true);
    case VisitorCaseFilter::resolved:
        return cases
            .where(caseKey(CaseField::status), WhereOp::isEqualTo,
                   visitorCaseStatusText(VisitorCaseStatus::resolved))
            .orderBy(caseKey(CaseField::updatedAt), true);
    case VisitorCaseFilter::all:
        break;
    }
    // Reached only by the `all` filter, which sets no condition on the status.
    return cases.orderBy(caseKey(CaseField::updatedAt), true);
}

// Accepts two shapes. Without a token, both ids are empty and the number is 0; with one, both ids
// are set, the number is at least 1 and the case id is the one derived from the token. Empty ids
// with number 3 are refused, as is a queue id alone.
void requireQueueReference(const VisitorCaseSave &request)
{
    const bool queue = !request.queueId.isEmpty();
    bool valid = queue == !request.tokenId.isEmpty() && request.tokenNumber >= 0;
    if (valid && !queue)
        valid = request.tokenNumber == 0;
    if (valid && queue) {
        try {
            // Tying the case id to the token gives one token one case document. A second editor
            // that starts the same case with revision 0 then meets the stored revision 1 and gets
            // a conflict instead of a duplicate.
            valid = request.tokenNumber >= 1
                && request.caseId == visitorCaseIdForToken(request.queueId, request.tokenId);
        } catch (const FormatError &) {
            // Ids from which no case id can be derived end in the same message as any other bad
            // queue reference.
            valid = false;
        }
    }
    if (!valid)
        throw FormatError(VisitorCaseText::invalidQueueReference);
}

// The session may change while the transaction waits on the store: a case is only ever
// written for the account that is signed in now.
void requireCaseActor(const AuthClient &auth, const QString &actorUid)
{
    if (auth.currentUid() != actorUid)
        throw FormatError(VisitorCaseText::invalidChanges);
}

/// What the transaction body works with, copied in so that the service may go while it runs.
struct CaseWrite
{
    // The three pointers are borrowed and must stay valid until the transaction ends; the request
    // and the fields are owned copies.
    Firestore *firestore;
    const AuthClient *auth;
    const Clock *clock;
    VisitorCaseSave request;
    ValueMap fields;
};

// A missing document and a document without a revision both count as 0, the value an editor sends
// for a case not yet saved. The -1 can never match, because save refuses a negative expected
// revision.
qint64 storedRevision(const DocumentSnapshot &stored)
{
    if (!stored.exists() || !stored.contains(caseKey(CaseField::revision)))
        return 0;
    // A revision that is not an integer matches no expected revision.
    return stored[CaseField::revision].toInt().value_or(-1);
}

// These five fields are settled by the first save. A later request that differs in one of them is
// treated as meant for another case, even if its revision fits.
bool sameIdentity(const DocumentSnapshot &stored, const VisitorCaseSave &request)
{
    return stored[CaseField::businessId] == Value(request.businessId)
        && stored[CaseField::category] == Value(request.category)
        && stored[CaseField::queueId] == Value(request.queueId)
        && stored[CaseField::tokenId] == Value(request.tokenId)
        && stored[CaseField::tokenNumber] == Value(request.tokenNumber);
}

// A null field counts as absent, so `otherwise` is used for it too; saves rely on this for
// `resolvedAt`, which is stored as null while a case is unresolved.
Value storedOr(const DocumentSnapshot &stored, QStringView field, Value otherwise)
{
    const Value &value = stored[field];
    return value.isNull() ? otherwise : value;
}

// The store may run this body again when the documents it read change meanwhile, so it must have
// no effect besides the queued writes, and both reads must come before them. The parameters are
// taken by value to live in the coroutine's frame across each wait.
QCoro::Task<VisitorCase> saveCaseInTransaction(Transaction transaction, CaseWrite write)
{
    const VisitorCaseSave &request = write.request;
    // The check in save ran before the transaction began, and a repeated attempt can start later
    // still.
    requireCaseActor(*write.auth, request.actorUid);
    // The owner's standing is read before the case, and refused as the store's access rules
    // refuse it, so that a suspended or changed business learns nothing of its cases.
    auto profileRead = transaction.get(write.firestore->doc(UserSchema::path(request.businessId)));
    // The business id serves as the owner's uid: save refuses a request whose `actorUid` differs
    // from it, so this is the actor's own profile.
    const DocumentSnapshot profile = co_await profileRead;
    requireCaseActor(*write.auth, request.actorUid);
    if (!evaluateVisitorCaseAccess(profile.dataIfExists()))
        throw StoreException(storecode::permissionDenied, VisitorCaseText::access);

    const DocumentReference caseDocument
        = write.firestore->doc(VisitorCaseSchema::casePath(request.businessId, request.caseId));
    auto caseRead = transaction.get(caseDocument);
    const DocumentSnapshot stored = co_await caseRead;
    requireCaseActor(*write.auth, request.actorUid);
    // An editor that loaded revision 3 is refused once someone else has saved 4. A case deleted
    // meanwhile counts as 0, so it is refused too and not created anew.
    if (storedRevision(stored) != request.expectedRevision)
        throw VisitorCaseConflict();
    if (stored.exists() && !sameIdentity(stored, request))
        throw VisitorCaseConflict();

    const Value due = write.fields[CaseField::dueAt];
    // Only a changed due date must lie in the future, so an overdue case can still be edited. At
    // 12:00, a stored 10:00 may stay, a new 11:00 or 12:00 is refused and 13:00 passes. For a new
    // case, any due date counts as changed.
    if (due.isTimestamp() && stored[CaseField::dueAt] != due
        && *due.toTimestamp() <= write.clock->now())
        throw FormatError(VisitorCaseText::pastDue);

    // The first save writes revision 1; an editor that loaded 3 writes 4, and its event goes under
    // 4.
    const qint64 revision = request.expectedRevision + 1;
    const bool resolved = write.fields[CaseField::status]
        == Value(visitorCaseStatusText(VisitorCaseStatus::resolved));
    // The write below replaces the whole document, so it starts from the stored map to keep fields
    // not set here. The draft's fields go over it, and the fixed ones come last so that the draft
    // cannot override them.
    ValueMap document = stored.data().map();
    for (const auto &[field, value] : write.fields)
        document.insert(field, value);
    document.insert(caseKey(CaseField::schemaVersion), VisitorCaseSchema::kSchemaVersion);
    document.insert(caseKey(CaseField::businessId), request.businessId);
    document.insert(caseKey(CaseField::category), request.category);
    document.insert(caseKey(CaseField::referenceId),
                    storedOr(stored, CaseField::referenceId, visitorCaseReference(request.caseId)));
    document.insert(caseKey(CaseField::queueId), request.queueId);
    document.insert(caseKey(CaseField::tokenId), request.tokenId);
    document.insert(caseKey(CaseField::tokenNumber), request.tokenNumber);
    document.insert(caseKey(CaseField::revision), revision);
    // Creation time and creator are kept from the first save. The server timestamp is a
    // placeholder that the store fills in when it commits.
    document.insert(caseKey(CaseField::createdAt),
                    storedOr(stored, CaseField::createdAt, FieldValue::serverTimestamp()));
    document.insert(caseKey(CaseField::createdBy),
                    storedOr(stored, CaseField::createdBy, request.actorUid));
    document.insert(caseKey(CaseField::updatedAt), FieldValue::serverTimestamp());
    document.insert(caseKey(CaseField::updatedBy), request.actorUid);
    // Saving a resolved case again keeps its first resolution time. Any other status clears it, so
    // a case reopened and resolved once more gets a new time.
    document.insert(caseKey(CaseField::resolvedAt),
                    resolved
                        ? storedOr(stored, CaseField::resolvedAt, FieldValue::serverTimestamp())
                        : Value());
    // Read back before anything is written: a case that could not be read again is not saved.
    VisitorCase saved = VisitorCase::fromData(request.caseId, Value(document));

    // The history entry falls back to the resolution note when a case is resolved without a
    // follow-up note; otherwise a blank note stays empty.
    QString note = request.followUpNote.trimmed();
    if (note.isEmpty() && resolved)
        note = write.fields[CaseField::resolutionNote].text();
    const ValueMap event {
        {caseKey(CaseField::revision), revision},
        {caseKey(CaseField::status), write.fields[CaseField::status]},
        {caseKey(CaseEventField::note), note},
        {caseKey(CaseField::dueAt), due},
        {caseKey(CaseEventField::actorUid), request.actorUid},
        {caseKey(CaseField::createdAt), FieldValue::serverTimestamp()},
    };
    // Both writes take effect together when the transaction commits. The map is moved away here,
    // so `saved` has to be built earlier.
    transaction.set(caseDocument, Value(std::move(document)));
    transaction.set(write.firestore->doc(
                        VisitorCaseSchema::eventPath(request.businessId, request.caseId, revision)),
                    Value(event));
    co_return saved;
}

} // namespace

VisitorCaseService::VisitorCaseService(Firestore &firestore, AuthClient &auth, const Clock &clock)
    : _firestore(firestore)
    , _auth(auth)
    , _clock(clock)
{ }

QCoro::Task<VisitorCasePage> VisitorCaseService::list(std::optional<DocumentSnapshot> cursor,
                                                      QString businessId, VisitorCaseFilter filter,
                                                      QString search) const
{
    requireBusiness(businessId);
    Query query = listQuery(_firestore.collection(VisitorCaseSchema::casesPath(businessId)), filter,
                            search.trimmed(), _clock.now());
    // The store continues from the cursor's values in the sort fields, so the cursor must come
    // from a page with the same filter and search.
    if (cursor)
        query = query.startAfterDocument(*cursor);
    query = query.limit(kPageSize);
    auto reading = query.get(Source::Server);
    const QuerySnapshot snapshot = co_await reading;

    VisitorCasePage page;
    for (const DocumentSnapshot &document : snapshot.docs())
        page.cases.push_back(VisitorCase::fromData(document.id(), document.data()));
    // The guard is needed because `back()` on an empty list is undefined.
    if (!snapshot.empty())
        page.cursor = snapshot.docs().back();
    // With 60 cases the pages hold 30, 30 and 0: the second still reports more, and only the empty
    // third ends the list.
    page.more = snapshot.size() == kPageSize;
    co_return page;
}

QCoro::Task<std::optional<VisitorCase>> VisitorCaseService::get(QString businessId,
                                                                QString caseId) const
{
    requireBusiness(businessId);
    requireCaseId(caseId);
    auto reading
        = _firestore.doc(VisitorCaseSchema::casePath(businessId, caseId)).get(Source::Server);
    const DocumentSnapshot document = co_await reading;
    if (!document.exists())
        co_return std::nullopt;
    co_return VisitorCase::fromData(caseId, document.data());
}

// Returns the raw snapshots so that the caller can pass the last one back as `after`. There is no
// flag for more: fewer than kEventPageSize documents mean the history has ended.
QCoro::Task<std::vector<DocumentSnapshot>>
VisitorCaseService::events(QString businessId, QString caseId,
                           std::optional<DocumentSnapshot> after) const
{
    requireBusiness(businessId);
    requireCaseId(caseId);
    Query query = _firestore.collection(VisitorCaseSchema::eventsPath(businessId, caseId))
                      .orderBy(caseKey(CaseField::revision), true);
    if (after)
        query = query.startAfterDocument(*after);
    query = query.limit(kEventPageSize);
    auto reading = query.get(Source::Server);
    const QuerySnapshot snapshot = co_await reading;
    co_return snapshot.docs();
}

// Suits only a case without a token, since save demands the derived id for the others. This is no
// coroutine, so a bad business id throws at the call and not from an awaited task.
QString VisitorCaseService::newId(const QString &businessId) const
{
    requireBusiness(businessId);
    return _firestore.collection(VisitorCaseSchema::casesPath(businessId)).doc().id();
}

// `time` is fixed when the query is built: a case that falls due later appears only in a query
// built anew.
Query VisitorCaseService::dueQuery(const QString &businessId, Timestamp time) const
{
    requireBusiness(businessId);
    return _firestore.collection(VisitorCaseSchema::casesPath(businessId))
        .where(caseKey(CaseField::status), WhereOp::whereIn, openStatuses())
        .where(caseKey(CaseField::dueAt), WhereOp::isLessThanOrEqualTo, time)
        .orderBy(caseKey(CaseField::dueAt))
        .limit(kReminderLimit);
}

// Given the same time, this and dueQuery never overlap. At 09:00, a case due at 09:00 belongs to
// dueQuery, one due at 09:01 or at 09:00 a day later belongs here, and one due after that to
// neither.
Query VisitorCaseService::upcomingQuery(const QString &businessId, Timestamp now) const
{
    requireBusiness(businessId);
    return _firestore.collection(VisitorCaseSchema::casesPath(businessId))
        .where(caseKey(CaseField::status), WhereOp::whereIn, openStatuses())
        .where(caseKey(CaseField::dueAt), WhereOp::isGreaterThan, now)
        .where(caseKey(CaseField::dueAt), WhereOp::isLessThanOrEqualTo, now + kUpcomingWindow)
        .orderBy(caseKey(CaseField::dueAt))
        .limit(kReminderLimit);
}

QCoro::Task<VisitorCase> VisitorCaseService::save(VisitorCaseSave request) const
{
    requireBusiness(request.businessId);
    // The follow-up note is measured trimmed, as it is stored, so surrounding blanks do not count
    // against the limit.
    if (!isVisitorCategory(request.category) || request.actorUid != request.businessId
        || request.caseId.isEmpty() || request.caseId.contains(u'/') || request.expectedRevision < 0
        || request.followUpNote.trimmed().size() > kFollowUpNoteLimit)
        throw FormatError(VisitorCaseText::invalidChanges);
    requireCaseActor(_auth, request.actorUid);
    requireQueueReference(request);
    CaseWrite write {&_firestore, &_auth, &_clock, std::move(request), {}};
    // Read from `write.request`, as `request` has been moved from. Converting once, outside the
    // transaction, gives every attempt the same fields.
    write.fields = write.request.draft.toFields();

    // The closure owns its copy and passes a fresh one to each attempt, so no attempt depends on
    // this frame or on the service object.
    auto running = _firestore.runTransaction<VisitorCase>(
        [write](Transaction transaction) { return saveCaseInTransaction(transaction, write); });
    VisitorCase saved = co_await running;
    co_return saved;
}

} // namespace parvelo
