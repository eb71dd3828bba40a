/*
 * Holds the rules for the visits of a politician's office: reading stored documents, checking a
 * registration and planning a status change. A registration passes through toPayload(), whose map
 * has the shape that newPoliticianVisitData() and recordsPoliticianVisit() take, while
 * politicianVisitId() gives a retry the same document id. A change is tested by
 * politicianVisitToChange() and then planned against the day's session, the outcome being whole
 * documents for the caller to write. Ill-formed data raises FormatError, and a change that no
 * longer fits raises PoliticianVisitConflict. The visit's revision and the single visitor named by
 * the session guard against conflicting changes.
 */
#include "models/visitors/politician_visit.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/queue/counter_token_request.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/visitor_case.h"
#include "platform/store/field_value.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace parvelo {

using namespace Qt::StringLiterals;
namespace PoliticianVisitField = PoliticianVisitSchema::Field;
namespace PoliticianSessionField = PoliticianVisitSchema::SessionField;
namespace PoliticianRequestField = PoliticianVisitSchema::RequestField;

namespace politician_visit {
namespace {

// The limit texts in PoliticianVisitText spell out the same numbers, so a limit and its text have
// to change together.
constexpr qsizetype kNameLimit = 200;
constexpr qsizetype kPhoneLimit = 30;
constexpr qsizetype kAddressLimit = 500;
constexpr qsizetype kReasonLimit = 2000;

void check(bool ok, const QString &text)
{
    if (!ok)
        throw FormatError(text);
}

QString missingField(QStringView key)
{
    return u"Missing visit field "_s + key + u'.';
}

QString text(const Value &data, QStringView key)
{
    const std::optional<QString> found = data[key].toText();
    // A value of another type is reported with the same text as an absent one.
    if (!found)
        throw FormatError(missingField(key));
    return *found;
}

qint64 integer(const Value &data, QStringView key)
{
    const std::optional<qint64> found = data[key].toInt();
    if (!found)
        throw FormatError(missingField(key));
    return *found;
}

// Expects a text that is already trimmed, so one made of blanks arrives empty and fails; a text of
// exactly `limit` units passes.
bool hasLength(const QString &trimmed, qsizetype limit)
{
    return !trimmed.isEmpty() && trimmed.size() <= limit;
}

bool isMobile(const QString &phone)
{
    // Ten digits of which the first is 6 to 9, alone or directly after "+91", so a match is 10 or
    // 13 units long. A leading 0 or a blank inside fails. \z also refuses a line break at the end,
    // which $ would let through. Being static, the pattern is built once.
    static const QRegularExpression pattern(u"\\A(\\+91)?[6-9][0-9]{9}\\z"_s);
    return pattern.match(phone).hasMatch();
}

bool isIdentity(const QString &id)
{
    // Ids are joined into document paths, where a "/" would start another segment.
    return !id.isEmpty() && id == id.trimmed() && !id.contains(u'/');
}

// The request's entry trimmed; a value that is not a text matches no stored text.
std::optional<QString> trimmedText(const ValueMap &payload, QStringView key)
{
    const std::optional<QString> found = payload.value(key).toText();
    if (!found)
        return std::nullopt;
    return found->trimmed();
}

} // namespace
} // namespace politician_visit

QString PoliticianVisitSchema::workspacePath(const QString &businessId)
{
    // The id is joined as given, here and in the paths built on this one; it is expected to
    // satisfy checkPoliticianVisitId(), since a "/" in it would name a different place.
    return StaffGrantSchema::visitorWorkspaceCollection.toString() + u'/' + businessId;
}

QString PoliticianVisitSchema::visitsPath(const QString &businessId)
{
    return workspacePath(businessId) + u'/' + visitsCollection.toString();
}

QString PoliticianVisitSchema::visitPath(const QString &businessId, const QString &visitId)
{
    return visitsPath(businessId) + u'/' + visitId;
}

QString PoliticianVisitSchema::sessionsPath(const QString &businessId)
{
    return workspacePath(businessId) + u'/' + sessionsCollection.toString();
}

QString PoliticianVisitSchema::sessionPath(const QString &businessId, const QString &dateKey)
{
    return sessionsPath(businessId) + u'/' + dateKey;
}

QString politicianVisitStatusText(PoliticianVisitStatus status)
{
    for (const PoliticianVisitStatusInfo &info : politicianVisitStatuses) {
        if (info.status == status)
            return info.stored.toString();
    }
    // Reached only by a value outside the enumerators, as the table has a row for each of them.
    return {};
}

QString politicianVisitStatusLabel(PoliticianVisitStatus status)
{
    for (const PoliticianVisitStatusInfo &info : politicianVisitStatuses) {
        if (info.status == status)
            return info.label.toString();
    }
    return {};
}

PoliticianVisitStatus parsePoliticianVisitStatus(const Value &value)
{
    // The comparison is exact: "Waiting" or "waiting " is as invalid as an unknown word.
    if (value.isText()) {
        for (const PoliticianVisitStatusInfo &info : politicianVisitStatuses) {
            if (info.stored == value.text())
                return info.status;
        }
    }
    throw FormatError(PoliticianVisitText::invalidStatus);
}

QStringList politicianVisitStatusFilter(const std::vector<PoliticianVisitStatus> &statuses)
{
    politician_visit::check(!statuses.empty(), PoliticianVisitText::chooseStatus);
    QStringList stored;
    for (const PoliticianVisitStatus status : statuses) {
        const QString text = politicianVisitStatusText(status);
        // The first appearance keeps its place: waiting, held, waiting gives "waiting", "held".
        if (!stored.contains(text))
            stored.append(text);
    }
    return stored;
}

PoliticianVisitStatus politicianVisitNextStatus(PoliticianVisitStatus status,
                                                PoliticianVisitAction action)
{
    using Status = PoliticianVisitStatus;
    using Action = PoliticianVisitAction;
    // An action that a case does not list leaves the switch and ends in the throw below. That
    // includes one that would keep the status, such as hold on a held visit. Completing is
    // possible only from called, so a held visitor has to be called again first.
    switch (status) {
    case Status::waiting:
        if (action == Action::call)
            return Status::called;
        if (action == Action::hold)
            return Status::held;
        if (action == Action::decline)
            return Status::declined;
        break;
    case Status::called:
        if (action == Action::hold)
            return Status::held;
        if (action == Action::decline)
            return Status::declined;
        if (action == Action::complete)
            return Status::completed;
        break;
    case Status::held:
        if (action == Action::call)
            return Status::called;
        if (action == Action::decline)
            return Status::declined;
        if (action == Action::wait)
            return Status::waiting;
        break;
    case Status::declined:
    case Status::completed:
        break;
    }
    throw PoliticianVisitConflict(PoliticianVisitText::notAvailable);
}

bool politicianVisitChangeOpen(PoliticianVisitAction action, PoliticianVisitStatus status,
                               bool shownDayIsToday)
{
    if (!shownDayIsToday)
        return action == PoliticianVisitAction::complete && status == PoliticianVisitStatus::called;
    // Tries the change on the transition rules themselves, so the offered actions cannot drift
    // away from the permitted ones. The session is not consulted: a call offered here can still be
    // refused by planPoliticianVisitChange() while somebody is inside.
    try {
        politicianVisitNextStatus(status, action);
        return true;
    } catch (const PoliticianVisitConflict &) {
        return false;
    }
}

void checkPoliticianVisitId(const QString &id)
{
    politician_visit::check(politician_visit::isIdentity(id), PoliticianVisitText::invalidIdentity);
}

PoliticianVisit PoliticianVisit::fromData(const QString &id, const Value &data)
{
    // Read only for its check; comparing the business with the expected one is left to
    // politicianVisitToChange().
    politician_visit::text(data, PoliticianVisitField::businessId);
    PoliticianVisit visit;
    visit.id = id;
    visit.date = politician_visit::text(data, PoliticianVisitField::date);
    visit.name = politician_visit::text(data, PoliticianVisitField::name);
    visit.phone = politician_visit::text(data, PoliticianVisitField::phone);
    visit.address = politician_visit::text(data, PoliticianVisitField::address);
    visit.reason = politician_visit::text(data, PoliticianVisitField::reason);
    visit.status = parsePoliticianVisitStatus(data[PoliticianVisitField::status]);
    visit.revision = politician_visit::integer(data, PoliticianVisitField::revision);
    return visit;
}

PoliticianVisitSession PoliticianVisitSession::fromData(const Value &data)
{
    PoliticianVisitSession session;
    session.currentVisitId = politician_visit::text(data, PoliticianSessionField::currentVisitId);
    // Read only so that a session without an integer revision is refused;
    // planPoliticianVisitChange() takes the number from the raw document itself.
    politician_visit::integer(data, PoliticianVisitField::revision);
    return session;
}

bool isActivePoliticianOffice(const std::optional<Value> &businessProfile)
{
    // The order matters: the dereference relies on the access check having turned a missing
    // profile away.
    return evaluateVisitorCaseAccess(businessProfile)
        && BusinessCategory::isPolitician((*businessProfile)[UserSchema::Field::category]);
}

bool isEnabledVisitorGrant(const std::optional<Value> &grant, const QString &phoneE164)
{
    namespace GrantField = StaffGrantSchema::Field;
    // Presence is tested first, so the dereferences need a grant to be reached. The numbers must
    // be spelled alike: one stored without its country code does not match the full form.
    return grant && (*grant)[GrantField::enabled].isTrue()
        && (*grant)[GrantField::phoneE164] == Value(phoneE164);
}

bool visitorGrantControlsVisits(const std::optional<Value> &grant, const QString &phoneE164)
{
    // The first test also ensures that the grant exists before it is dereferenced, and a disabled
    // grant gives no control whatever its `canControlVisits` says.
    return isEnabledVisitorGrant(grant, phoneE164)
        && (*grant)[StaffGrantSchema::Field::canControlVisits].isTrue();
}

ValueMap PoliticianVisitRegistration::toPayload() const
{
    using politician_visit::check;
    using politician_visit::hasLength;
    // Trimmed once, and the same copies are both checked and sent, so the payload carries exactly
    // what passed.
    const QString trimmedName = name.trimmed();
    const QString trimmedPhone = phone.trimmed();
    const QString trimmedAddress = address.trimmed();
    const QString trimmedReason = reason.trimmed();

    // With an actor given, a bad business id comes to light only at its own check further down,
    // after the typed fields; without one it fails here.
    checkPoliticianVisitId(actorUid ? *actorUid : businessId);
    check(hasLength(trimmedName, politician_visit::kNameLimit), PoliticianVisitText::nameLimit);
    check(hasLength(trimmedPhone, politician_visit::kPhoneLimit), PoliticianVisitText::phoneLimit);
    check(hasLength(trimmedAddress, politician_visit::kAddressLimit),
          PoliticianVisitText::addressLimit);
    check(hasLength(trimmedReason, politician_visit::kReasonLimit),
          PoliticianVisitText::reasonLimit);
    // Comes after the length check, so an empty number gets the length text and a short malformed
    // one the form text.
    check(politician_visit::isMobile(trimmedPhone), PoliticianVisitText::phoneForm);
    // The id is sent untrimmed, which is why blanks around it are refused and not removed.
    checkPoliticianVisitId(businessId);
    check(isValidIdempotencyKey(idempotencyKey), PoliticianVisitText::invalidRequest);

    return ValueMap {
        {PoliticianRequestField::businessId.toString(), businessId},
        {PoliticianRequestField::date.toString(), queueDateKey(date)},
        {PoliticianRequestField::idempotencyKey.toString(), idempotencyKey},
        {PoliticianRequestField::name.toString(), trimmedName},
        {PoliticianRequestField::phone.toString(), trimmedPhone},
        {PoliticianRequestField::address.toString(), trimmedAddress},
        {PoliticianRequestField::reason.toString(), trimmedReason},
    };
}

QString politicianVisitId(const QString &businessId, const QString &uid,
                          const QString &idempotencyKey)
{
    // The NULs keep the borders between the parts: without them "ab" and "c" would hash the same
    // bytes as "a" and "bc". The order, separator and encoding must stay as they are, or a retry
    // would compute another id and miss the visit of its first attempt.
    QByteArray bytes = businessId.toUtf8();
    bytes.append('\0');
    bytes.append(uid.toUtf8());
    bytes.append('\0');
    bytes.append(idempotencyKey.toUtf8());
    // The prefix and 64 hex digits make 66 characters without a "/" or a blank, so the id
    // satisfies checkPoliticianVisitId().
    return u"v_"_s
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ValueMap newPoliticianVisitData(const ValueMap &payload, const QString &uid)
{
    // Copies the payload's values without checking or trimming them. The fields are named one by
    // one, so other entries, the idempotency key among them, stay out of the document. The first
    // change has to expect revision 1 and writes 2.
    return ValueMap {
        {PoliticianVisitField::businessId.toString(),
         payload.value(PoliticianRequestField::businessId)},
        {PoliticianVisitField::date.toString(), payload.value(PoliticianRequestField::date)},
        {PoliticianVisitField::name.toString(), payload.value(PoliticianRequestField::name)},
        {PoliticianVisitField::phone.toString(), payload.value(PoliticianRequestField::phone)},
        {PoliticianVisitField::address.toString(), payload.value(PoliticianRequestField::address)},
        {PoliticianVisitField::reason.toString(), payload.value(PoliticianRequestField::reason)},
        {PoliticianVisitField::status.toString(),
         politicianVisitStatusText(PoliticianVisitStatus::waiting)},
        {PoliticianVisitField::revision.toString(), 1},
        {PoliticianVisitField::createdAt.toString(), FieldValue::serverTimestamp()},
        {PoliticianVisitField::updatedAt.toString(), FieldValue::serverTimestamp()},
        {PoliticianVisitField::updatedBy.toString(), uid},
    };
}

bool recordsPoliticianVisit(const Value &visit, const ValueMap &payload)
{
    // The business id and the date are sent as they are; only the typed texts are trimmed.
    const std::pair<QStringView, QStringView> exact[] = {
        {PoliticianVisitField::businessId, PoliticianRequestField::businessId},
        {PoliticianVisitField::date, PoliticianRequestField::date},
    };
    for (const auto &[stored, sent] : exact) {
        // The sent value must be a text before it is compared, so that an entry absent from both
        // sides does not pass as equal.
        if (!payload.value(sent).isText() || visit[stored] != payload.value(sent))
            return false;
    }
    const std::pair<QStringView, QStringView> typed[] = {
        {PoliticianVisitField::name, PoliticianRequestField::name},
        {PoliticianVisitField::phone, PoliticianRequestField::phone},
        {PoliticianVisitField::address, PoliticianRequestField::address},
        {PoliticianVisitField::reason, PoliticianRequestField::reason},
    };
    for (const auto &[stored, sent] : typed) {
        const std::optional<QString> text = politician_visit::trimmedText(payload, sent);
        // Only the sent side is trimmed: " road repair " matches a stored "road repair", while a
        // stored text with blanks around it matches nothing.
        if (!text || visit[stored] != Value(*text))
            return false;
    }
    // Status and revision are left out on purpose of the comparison, so a retry still recognises
    // its visit after somebody was called in or turned away.
    return true;
}

void PoliticianVisitTransition::checkIds() const
{
    checkPoliticianVisitId(visitId);
    checkPoliticianVisitId(actorUid);
    checkPoliticianVisitId(businessId);
}

PoliticianVisit politicianVisitToChange(const PoliticianVisitTransition &transition,
                                        const std::optional<Value> &visitData)
{
    // The raw values are compared before the document is parsed, so a missing business or revision
    // counts as a conflict and not as a FormatError. The revision catches a user acting on an
    // outdated list: with 3 expected and 4 stored, the visit has changed in between.
    if (!visitData || (*visitData)[PoliticianVisitField::businessId] != Value(transition.businessId)
        || (*visitData)[PoliticianVisitField::revision] != Value(transition.expectedRevision))
        throw PoliticianVisitConflict(PoliticianVisitText::changed);
    PoliticianVisit visit = PoliticianVisit::fromData(transition.visitId, *visitData);
    // Called for its exception alone; planPoliticianVisitChange() works out the next status again.
    politicianVisitNextStatus(visit.status, transition.action);
    return visit;
}

PoliticianVisitChange planPoliticianVisitChange(const PoliticianVisitTransition &transition,
                                                const std::optional<Value> &visitData,
                                                const std::optional<Value> &sessionData)
{
    const PoliticianVisit visit = politicianVisitToChange(transition, visitData);
    const PoliticianVisitStatus next = politicianVisitNextStatus(visit.status, transition.action);
    // Every action allowed on a called visit leads out of that status, so `called` means that the
    // visitor leaves, and it is never true together with `calling`.
    const bool called = visit.status == PoliticianVisitStatus::called;
    const bool calling = next == PoliticianVisitStatus::called;

    QString current;
    qint64 sessionRevision = 0;
    // A day without a session counts as nobody inside at revision 0, so its first call writes
    // session revision 1. Null fields are read the same way, but a field of a wrong type is a
    // FormatError.
    if (sessionData) {
        const Value &storedCurrent = (*sessionData)[PoliticianSessionField::currentVisitId];
        if (!storedCurrent.isNull())
            current = politician_visit::text(*sessionData, PoliticianSessionField::currentVisitId);
        if (!(*sessionData)[PoliticianVisitField::revision].isNull())
            sessionRevision
                = politician_visit::integer(*sessionData, PoliticianVisitField::revision);
    }
    // Anyone named blocks the call, even this same visit, so the session never has its visitor
    // replaced without being emptied first.
    if (calling && !current.isEmpty())
        throw PoliticianVisitConflict(PoliticianVisitText::someoneInside);
    // Leaving called empties the session, which would drop somebody else if it named another
    // visit. A missing session is refused as well, since `current` is then empty and checkIds()
    // demands a visit id that is not.
    if (called && current != transition.visitId)
        throw PoliticianVisitConflict(PoliticianVisitText::changed);

    PoliticianVisitChange change;
    // Starts from the whole stored map, so fields not touched here, such as the creation time,
    // survive when the document is written whole.
    change.visit = visitData->map();
    change.visit.insert(PoliticianVisitField::status.toString(), politicianVisitStatusText(next));
    // The expected revision was matched with the stored one above: 3 becomes 4, and a second
    // change still expecting 3 is then refused.
    change.visit.insert(PoliticianVisitField::revision.toString(), transition.expectedRevision + 1);
    change.visit.insert(PoliticianVisitField::updatedAt.toString(), FieldValue::serverTimestamp());
    change.visit.insert(PoliticianVisitField::updatedBy.toString(), transition.actorUid);
    // Other changes, such as waiting to held, leave the session alone. The date is the visit's own
    // and not today's, so a visitor left inside on an earlier day is released in that day's
    // session. A call stores the visit id; leaving stores an empty text.
    if (calling || called) {
        change.session = ValueMap {
            {PoliticianSessionField::schemaVersion.toString(),
             PoliticianVisitSchema::kSessionSchemaVersion},
            {PoliticianVisitField::businessId.toString(), transition.businessId},
            {PoliticianVisitField::date.toString(), visit.date},
            {PoliticianSessionField::currentVisitId.toString(),
             calling ? transition.visitId : QString()},
            {PoliticianVisitField::revision.toString(), sessionRevision + 1},
            {PoliticianVisitField::updatedAt.toString(), FieldValue::serverTimestamp()},
            {PoliticianVisitField::updatedBy.toString(), transition.actorUid},
        };
    }
    // Parsed back from the map just built, so the result shows the new status and revision. The
    // server time markers do no harm, because fromData() does not read those fields.
    change.result = PoliticianVisit::fromData(transition.visitId, Value(change.visit));
    return change;
}

} // namespace parvelo
