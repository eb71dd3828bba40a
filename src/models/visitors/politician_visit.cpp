#include "models/visitors/politician_visit.h"

#include "models/accounts/user_profile.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/store/field_value.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace parvelo {

using namespace Qt::StringLiterals;
namespace VisitField = PoliticianVisitSchema::Field;
namespace SessionField = PoliticianVisitSchema::SessionField;
namespace RequestField = PoliticianVisitSchema::RequestField;

namespace politician_visit {
namespace {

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

bool hasLength(const QString &trimmed, qsizetype limit)
{
    return !trimmed.isEmpty() && trimmed.size() <= limit;
}

bool isMobile(const QString &phone)
{
    static const QRegularExpression pattern(u"\\A(\\+91)?[6-9][0-9]{9}\\z"_s);
    return pattern.match(phone).hasMatch();
}

bool isRequestKey(const QString &key)
{
    static const QRegularExpression pattern(u"\\A[a-zA-Z0-9_-]{16,100}\\z"_s);
    return pattern.match(key).hasMatch();
}

bool isIdentity(const QString &id)
{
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
    politician_visit::text(data, VisitField::businessId);
    PoliticianVisit visit;
    visit.id = id;
    visit.date = politician_visit::text(data, VisitField::date);
    visit.name = politician_visit::text(data, VisitField::name);
    visit.phone = politician_visit::text(data, VisitField::phone);
    visit.address = politician_visit::text(data, VisitField::address);
    visit.reason = politician_visit::text(data, VisitField::reason);
    visit.status = parsePoliticianVisitStatus(data[VisitField::status]);
    visit.revision = politician_visit::integer(data, VisitField::revision);
    return visit;
}

PoliticianVisitSession PoliticianVisitSession::fromData(const Value &data)
{
    PoliticianVisitSession session;
    session.currentVisitId = politician_visit::text(data, SessionField::currentVisitId);
    politician_visit::integer(data, VisitField::revision);
    return session;
}

bool isActivePoliticianOffice(const std::optional<Value> &businessProfile)
{
    const std::optional<UserProfile> profile = UserProfile::read(businessProfile);
    return profile && profile->isActiveOwner()
        && BusinessCategory::isPolitician((*businessProfile)[UserSchema::Field::category]);
}

bool isEnabledVisitorGrant(const std::optional<Value> &grant, const QString &phoneE164)
{
    namespace GrantField = StaffGrantSchema::Field;
    return grant && (*grant)[GrantField::enabled].isTrue()
        && (*grant)[GrantField::phoneE164] == Value(phoneE164);
}

bool visitorGrantControlsVisits(const std::optional<Value> &grant, const QString &phoneE164)
{
    return isEnabledVisitorGrant(grant, phoneE164)
        && (*grant)[StaffGrantSchema::Field::canControlVisits].isTrue();
}

ValueMap PoliticianVisitRegistration::toPayload() const
{
    using politician_visit::check;
    using politician_visit::hasLength;
    const QString trimmedName = name.trimmed();
    const QString trimmedPhone = phone.trimmed();
    const QString trimmedAddress = address.trimmed();
    const QString trimmedReason = reason.trimmed();

    checkPoliticianVisitId(actorUid ? *actorUid : businessId);
    check(hasLength(trimmedName, politician_visit::kNameLimit), PoliticianVisitText::nameLimit);
    check(hasLength(trimmedPhone, politician_visit::kPhoneLimit), PoliticianVisitText::phoneLimit);
    check(hasLength(trimmedAddress, politician_visit::kAddressLimit),
          PoliticianVisitText::addressLimit);
    check(hasLength(trimmedReason, politician_visit::kReasonLimit),
          PoliticianVisitText::reasonLimit);
    check(politician_visit::isMobile(trimmedPhone), PoliticianVisitText::phoneForm);
    checkPoliticianVisitId(businessId);
    check(politician_visit::isRequestKey(idempotencyKey), PoliticianVisitText::invalidRequest);

    return ValueMap {
        {RequestField::businessId.toString(), businessId},
        {RequestField::date.toString(), queueDateKey(date)},
        {RequestField::idempotencyKey.toString(), idempotencyKey},
        {RequestField::name.toString(), trimmedName},
        {RequestField::phone.toString(), trimmedPhone},
        {RequestField::address.toString(), trimmedAddress},
        {RequestField::reason.toString(), trimmedReason},
    };
}

QString politicianVisitId(const QString &businessId, const QString &uid,
                          const QString &idempotencyKey)
{
    QByteArray bytes = businessId.toUtf8();
    bytes.append('\0');
    bytes.append(uid.toUtf8());
    bytes.append('\0');
    bytes.append(idempotencyKey.toUtf8());
    return u"v_"_s
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ValueMap newPoliticianVisitData(const ValueMap &payload, const QString &uid)
{
    return ValueMap {
        {VisitField::businessId.toString(), payload.value(RequestField::businessId)},
        {VisitField::date.toString(), payload.value(RequestField::date)},
        {VisitField::name.toString(), payload.value(RequestField::name)},
        {VisitField::phone.toString(), payload.value(RequestField::phone)},
        {VisitField::address.toString(), payload.value(RequestField::address)},
        {VisitField::reason.toString(), payload.value(RequestField::reason)},
        {VisitField::status.toString(), politicianVisitStatusText(PoliticianVisitStatus::waiting)},
        {VisitField::revision.toString(), 1},
        {VisitField::createdAt.toString(), FieldValue::serverTimestamp()},
        {VisitField::updatedAt.toString(), FieldValue::serverTimestamp()},
        {VisitField::updatedBy.toString(), uid},
    };
}

bool recordsPoliticianVisit(const Value &visit, const ValueMap &payload)
{
    // The business id and the date are sent as they are; only the typed texts are trimmed.
    const std::pair<QStringView, QStringView> exact[] = {
        {VisitField::businessId, RequestField::businessId},
        {VisitField::date, RequestField::date},
    };
    for (const auto &[stored, sent] : exact) {
        if (!payload.value(sent).isText() || visit[stored] != payload.value(sent))
            return false;
    }
    const std::pair<QStringView, QStringView> typed[] = {
        {VisitField::name, RequestField::name},
        {VisitField::phone, RequestField::phone},
        {VisitField::address, RequestField::address},
        {VisitField::reason, RequestField::reason},
    };
    for (const auto &[stored, sent] : typed) {
        const std::optional<QString> text = politician_visit::trimmedText(payload, sent);
        if (!text || visit[stored] != Value(*text))
            return false;
    }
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
    if (!visitData || (*visitData)[VisitField::businessId] != Value(transition.businessId)
        || (*visitData)[VisitField::revision] != Value(transition.expectedRevision))
        throw PoliticianVisitConflict(PoliticianVisitText::changed);
    PoliticianVisit visit = PoliticianVisit::fromData(transition.visitId, *visitData);
    politicianVisitNextStatus(visit.status, transition.action);
    return visit;
}

PoliticianVisitChange planPoliticianVisitChange(const PoliticianVisitTransition &transition,
                                                const std::optional<Value> &visitData,
                                                const std::optional<Value> &sessionData)
{
    const PoliticianVisit visit = politicianVisitToChange(transition, visitData);
    const PoliticianVisitStatus next = politicianVisitNextStatus(visit.status, transition.action);
    const bool called = visit.status == PoliticianVisitStatus::called;
    const bool calling = next == PoliticianVisitStatus::called;

    QString current;
    qint64 sessionRevision = 0;
    if (sessionData) {
        const Value &storedCurrent = (*sessionData)[SessionField::currentVisitId];
        if (!storedCurrent.isNull())
            current = politician_visit::text(*sessionData, SessionField::currentVisitId);
        if (!(*sessionData)[VisitField::revision].isNull())
            sessionRevision = politician_visit::integer(*sessionData, VisitField::revision);
    }
    if (calling && !current.isEmpty())
        throw PoliticianVisitConflict(PoliticianVisitText::someoneInside);
    if (called && current != transition.visitId)
        throw PoliticianVisitConflict(PoliticianVisitText::changed);

    PoliticianVisitChange change;
    change.visit = visitData->map();
    change.visit.insert(VisitField::status.toString(), politicianVisitStatusText(next));
    change.visit.insert(VisitField::revision.toString(), transition.expectedRevision + 1);
    change.visit.insert(VisitField::updatedAt.toString(), FieldValue::serverTimestamp());
    change.visit.insert(VisitField::updatedBy.toString(), transition.actorUid);
    if (calling || called) {
        change.session = ValueMap {
            {SessionField::schemaVersion.toString(), PoliticianVisitSchema::kSessionSchemaVersion},
            {VisitField::businessId.toString(), transition.businessId},
            {VisitField::date.toString(), visit.date},
            {SessionField::currentVisitId.toString(), calling ? transition.visitId : QString()},
            {VisitField::revision.toString(), sessionRevision + 1},
            {VisitField::updatedAt.toString(), FieldValue::serverTimestamp()},
            {VisitField::updatedBy.toString(), transition.actorUid},
        };
    }
    change.result = PoliticianVisit::fromData(transition.visitId, Value(change.visit));
    return change;
}

} // namespace parvelo
