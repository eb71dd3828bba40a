/*
 * Converts visitor cases between stored documents and typed values, and derives their ids, paths
 * and display texts. A draft goes out through toFields, which trims, checks and maps it; a
 * document comes in through fromData, which fills a draft and runs the same toFields over it, so
 * both directions obey one set of limits. Bad input is thrown as a FormatError whose message
 * visitorCaseError later hands to the user. Nothing here reads or writes the store: callers pass
 * the values in and use the returned paths and maps.
 */
#include "models/visitors/visitor_case.h"

#include "models/accounts/user_profile.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_category.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/store/store_exception.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>

namespace parvelo {

using namespace Qt::StringLiterals;
namespace CaseField = VisitorCaseSchema::Field;

namespace {

// Lengths are in UTF-16 units. The refusal texts in VisitorCaseText spell out 200, 30, 4000, 500
// and 160 as literals, so a changed limit needs its text changed too. Lowering one also makes
// longer cases already stored unreadable, because fromData applies the same checks.
constexpr qsizetype kNameLimit = 200;
constexpr qsizetype kPhoneLimit = 30;
constexpr qsizetype kPhoneDigitsLeast = 7;
constexpr qsizetype kPhoneDigitsMost = 15;
// Shared by the description and the resolution note.
constexpr qsizetype kNoteLimit = 4000;
constexpr qsizetype kAddressLimit = 500;
constexpr qsizetype kSubjectLimit = 200;
// Shared by the department and the assigned person.
constexpr qsizetype kDepartmentLimit = 160;

// The result is 64 lower-case hex digits whatever the input, so it can never bring a "/" into a
// document path.
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A derived id part names no document of its own, but a blank or a "/" would let two
// different tokens or visits share a case, or point the id at another path.
bool isIdPart(const QString &part)
{
    return !part.trimmed().isEmpty() && !part.contains(u'/');
}

// Counts ASCII digits only; QChar::isDigit would also accept digits of other scripts, which the
// pattern in hasPhoneForm refuses.
qsizetype digitCount(const QString &text)
{
    qsizetype digits = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            ++digits;
    }
    return digits;
}

// Takes an already trimmed number. "+91 98765 43210" passes with 12 digits; "12-34-56" has allowed
// characters but only 6 digits, so it fails. An empty text fails as well, which is why toFields
// tests for it first.
bool hasPhoneForm(const QString &phone)
{
    // Anchoring makes the whole text match; otherwise a valid stretch inside "call 98765432" would
    // be enough. The "+" is allowed only in front.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(u"\\+?[0-9 ()-]+"_s));
    const qsizetype digits = digitCount(phone);
    return form.match(phone).hasMatch() && digits >= kPhoneDigitsLeast
        && digits <= kPhoneDigitsMost;
}

// Both arguments are evaluated before the call, so `text` is built even when the check passes and
// must not depend on `ok` being true.
void checkCase(bool ok, const QString &text)
{
    if (!ok)
        throw FormatError(text);
}

QString missingCaseField(QStringView key)
{
    return u"Missing visitor case "_s + key + u'.';
}

// Refuses a value that yields no text, but lets an empty text through. Optional entries such as
// the phone must therefore be stored as "" and not left out, as toFields does.
QString caseText(const Value &data, QStringView key)
{
    const std::optional<QString> text = data[key].toText();
    if (!text)
        throw FormatError(missingCaseField(key));
    return *text;
}

} // namespace

bool VisitorCaseSchema::isValidBusinessId(const QString &businessId)
{
    return !businessId.trimmed().isEmpty() && !businessId.contains(u'/');
}

// Joins the parts unchecked. A "/" in the id would add a path segment, so the id has to pass
// isValidBusinessId first; the longer paths below build on this one.
QString VisitorCaseSchema::casesPath(const QString &businessId)
{
    return StaffGrantSchema::visitorWorkspaceCollection.toString() + u'/' + businessId + u'/'
        + casesCollection.toString();
}

QString VisitorCaseSchema::casePath(const QString &businessId, const QString &caseId)
{
    return casesPath(businessId) + u'/' + caseId;
}

QString VisitorCaseSchema::eventsPath(const QString &businessId, const QString &caseId)
{
    return casePath(businessId, caseId) + u'/' + eventsCollection.toString();
}

QString VisitorCaseSchema::eventPath(const QString &businessId, const QString &caseId,
                                     qint64 revision)
{
    return eventsPath(businessId, caseId) + u'/' + QString::number(revision);
}

// Empty for a status without a row in visitorCaseStatuses. A new enum value needs its row there,
// or toFields would store "" and parseVisitorCaseStatus would refuse the case on the next read.
QString visitorCaseStatusText(VisitorCaseStatus status)
{
    for (const VisitorCaseStatusInfo &info : visitorCaseStatuses) {
        if (info.status == status)
            return info.stored.toString();
    }
    return {};
}

QString visitorCaseStatusLabel(VisitorCaseStatus status)
{
    for (const VisitorCaseStatusInfo &info : visitorCaseStatuses) {
        if (info.status == status)
            return info.label.toString();
    }
    return {};
}

VisitorCaseStatus parseVisitorCaseStatus(const Value &value)
{
    if (value.isText()) {
        for (const VisitorCaseStatusInfo &info : visitorCaseStatuses) {
            // The match is exact: "in_progress" is read, "inProgress" is refused.
            if (info.stored == value.text())
                return info.status;
        }
    }
    throw FormatError(VisitorCaseText::invalidStatus);
}

QString visitorCaseFilterLabel(VisitorCaseFilter filter)
{
    for (const VisitorCaseFilterInfo &info : visitorCaseFilters) {
        if (info.filter == filter)
            return info.label.toString();
    }
    return {};
}

ValueMap VisitorCaseDraft::toFields() const
{
    const QString name = visitorName.trimmed();
    const QString phone = visitorPhone.trimmed();
    const QString address = visitorAddress.trimmed();
    const QString subjectText = subject.trimmed();
    const QString descriptionText = description.trimmed();
    const QString departmentText = department.trimmed();
    const QString assigned = assignedTo.trimmed();
    const QString resolution = resolutionNote.trimmed();
    const bool resolved = status == VisitorCaseStatus::resolved;

    // The order decides which text the user sees: a draft with neither name nor subject reports
    // only the name.
    checkCase(!name.isEmpty() && name.size() <= kNameLimit, VisitorCaseText::nameLimit);
    checkCase(phone.size() <= kPhoneLimit, VisitorCaseText::phoneLength);
    checkCase(phone.isEmpty() || hasPhoneForm(phone), VisitorCaseText::phoneForm);
    checkCase(reminderPriority == VisitorCaseSchema::normalPriority
                  || reminderPriority == VisitorCaseSchema::importantPriority,
              VisitorCaseText::invalidPriority);
    checkCase(resolution.size() <= kNoteLimit, VisitorCaseText::resolutionLimit);
    // The note is length-checked in every status but required only for a resolved case.
    checkCase(!resolved || !resolution.isEmpty(), VisitorCaseText::resolutionMissing);
    checkCase(address.size() <= kAddressLimit, VisitorCaseText::addressLimit);
    checkCase(!subjectText.isEmpty() && subjectText.size() <= kSubjectLimit,
              VisitorCaseText::subjectLimit);
    checkCase(descriptionText.size() <= kNoteLimit, VisitorCaseText::descriptionLimit);
    checkCase(departmentText.size() <= kDepartmentLimit, VisitorCaseText::departmentLimit);
    checkCase(assigned.size() <= kDepartmentLimit, VisitorCaseText::assignedLimit);

    // A resolved case drops its reminder: `due` keeps its default value even when the draft still
    // holds a date.
    Value due;
    if (!resolved && dueAt)
        due = Timestamp::fromDateTime(*dueAt);
    // The search entries come from the same trimmed texts as the entries they mirror, so they
    // cannot drift apart. The revision, token, reference, category and author keys that fromData
    // also demands are not in this map; whoever writes a new document must add them.
    return ValueMap {
        {CaseField::visitorName.toString(), name},
        {CaseField::visitorNameSearch.toString(), name.toLower()},
        {CaseField::visitorPhone.toString(), phone},
        {CaseField::visitorPhoneSearch.toString(), normalizeVisitorPhone(phone)},
        {CaseField::visitorAddress.toString(), address},
        {CaseField::subject.toString(), subjectText},
        {CaseField::description.toString(), descriptionText},
        {CaseField::department.toString(), departmentText},
        {CaseField::assignedTo.toString(), assigned},
        {CaseField::status.toString(), visitorCaseStatusText(status)},
        {CaseField::dueAt.toString(), due},
        {CaseField::reminderPriority.toString(), reminderPriority},
        {CaseField::resolutionNote.toString(), resolution},
    };
}

VisitorCase VisitorCase::fromData(const QString &id, const Value &data)
{
    // Tested apart from the checks below so that an absent category is reported by its key and not
    // as an invalid case.
    checkCase(data[CaseField::category].isText(), missingCaseField(CaseField::category));
    const std::optional<qint64> version = data[CaseField::schemaVersion].toInt();
    const std::optional<qint64> revision = data[CaseField::revision].toInt();
    const std::optional<qint64> tokenNumber = data[CaseField::tokenNumber].toInt();
    // An empty optional never equals the schema version, so a missing version fails here too. The
    // `&&` order guards each dereference. Revisions start at 1, while token number 0 is allowed.
    checkCase(version == VisitorCaseSchema::kSchemaVersion
                  && isVisitorCategory(data[CaseField::category].text()) && revision
                  && *revision >= 1 && tokenNumber && *tokenNumber >= 0,
              VisitorCaseText::invalidCase);

    VisitorCase stored;
    stored.id = id;
    stored.category = data[CaseField::category].text();
    stored.revision = *revision;
    stored.tokenNumber = *tokenNumber;
    VisitorCaseDraft &draft = stored.draft;
    draft.visitorName = caseText(data, CaseField::visitorName);
    draft.visitorPhone = caseText(data, CaseField::visitorPhone);
    draft.visitorAddress = caseText(data, CaseField::visitorAddress);
    draft.subject = caseText(data, CaseField::subject);
    draft.description = caseText(data, CaseField::description);
    draft.department = caseText(data, CaseField::department);
    draft.assignedTo = caseText(data, CaseField::assignedTo);
    draft.status = parseVisitorCaseStatus(data[CaseField::status]);
    draft.dueAt = visitorCaseDate(data[CaseField::dueAt]);
    draft.reminderPriority = caseText(data, CaseField::reminderPriority);
    draft.resolutionNote = caseText(data, CaseField::resolutionNote);
    // Called only for its checks; the map is discarded. The draft keeps the texts as stored, not
    // trimmed.
    draft.toFields();

    // These three must be present as text, but their values are not kept in the VisitorCase.
    caseText(data, CaseField::businessId);
    stored.referenceId = caseText(data, CaseField::referenceId);
    caseText(data, CaseField::createdBy);
    caseText(data, CaseField::updatedBy);
    stored.queueId = caseText(data, CaseField::queueId);
    stored.tokenId = caseText(data, CaseField::tokenId);
    return stored;
}

// The status is tested as well because fromData keeps whatever due time a resolved document holds.
// QDateTime compares instants, so `now` may be in any time zone.
bool VisitorCase::isDue(const QDateTime &now) const
{
    return draft.status != VisitorCaseStatus::resolved && draft.dueAt && *draft.dueAt <= now;
}

bool isVisitorCategory(QStringView category)
{
    return category == u"Politician" || category == u"Office";
}

QString normalizeVisitorPhone(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

QString visitorCaseIdForToken(const QString &queueId, const QString &tokenId)
{
    checkCase(isIdPart(queueId) && isIdPart(tokenId), VisitorCaseText::invalidToken);
    QByteArray bytes = queueId.toUtf8();
    // The NUL keeps the boundary between the ids: without it "ab" + "c" and "a" + "bc" would hash
    // alike and share a case.
    bytes.append('\0');
    bytes.append(tokenId.toUtf8());
    return u"q_"_s + sha256Hex(bytes);
}

QString visitorCaseIdForVisit(const QString &visitId)
{
    checkCase(isIdPart(visitId), VisitorCaseText::invalidVisit);
    return u"visit_"_s + sha256Hex(visitId.toUtf8());
}

// Hashes the finished case id, prefix included, so the reference can be recomputed from the id
// alone. Twelve hex digits keep 48 bits of the hash.
QString visitorCaseReference(const QString &caseId)
{
    return u"VK-"_s + sha256Hex(caseId.toUtf8()).left(12).toUpper();
}

bool evaluateVisitorCaseAccess(const std::optional<Value> &businessProfile)
{
    const std::optional<UserProfile> profile = UserProfile::read(businessProfile);
    // `profile` is tested first, so `*businessProfile` is reached only after a profile was read
    // from it.
    return profile && profile->isActiveOwner()
        && BusinessCategory::usesVisitorWorkflow((*businessProfile)[UserSchema::Field::category]);
}

QString visitorCaseError(std::exception_ptr error)
{
    try {
        // Rethrowing is the way to reach the exception's type. A null pointer must not be
        // rethrown; it falls through to the retry text, as do store errors with other codes.
        if (error)
            std::rethrow_exception(error);
    } catch (const VisitorCaseConflict &) {
        return VisitorCaseText::conflict;
    } catch (const FormatError &e) {
        return e.message();
    } catch (const StoreException &e) {
        if (e.code() == storecode::permissionDenied)
            return VisitorCaseText::access;
        if (e.code() == storecode::failedPrecondition)
            return VisitorCaseText::setup;
    } catch (...) {
        // Every other failure gets the one retry text below.
    }
    return VisitorCaseText::failed;
}

// The fixed locale keeps the digits and AM/PM the same on every device. With "AP", "hh" runs on
// the 12-hour clock: 15:05 on 5 March 2024 gives "05/03/2024 · 03:05 PM".
QString visitorCaseTime(const QDateTime &dateTime)
{
    // A case's time is the computer's own, as the owner chose it; "AP" gives "AM"/"PM" where
    // "a" would give "am"/"pm".
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(dateTime.toLocalTime(), u"dd/MM/yyyy · hh:mm AP"_s);
}

// An unreadable due time becomes "no reminder" and does not make fromData refuse the case.
std::optional<QDateTime> visitorCaseDate(const Value &value)
{
    const std::optional<Timestamp> stamp = value.toTimestamp();
    if (!stamp)
        return std::nullopt;
    return stamp->toDateTime().toLocalTime();
}

} // namespace parvelo
