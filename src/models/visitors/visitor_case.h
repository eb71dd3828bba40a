#pragma once

#include "platform/errors.h"
#include "platform/value.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <exception>
#include <optional>

namespace parvelo {

/// An office's private register of visitor cases, kept under its visitor workspace:
/// `visitor_workspaces/{businessId}/cases/{caseId}`, and one event per save under the case,
/// `.../events/{revision}` (the revision as decimal text). Only the owner writes them.
namespace VisitorCaseSchema {

inline constexpr QStringView casesCollection = u"cases";
inline constexpr QStringView eventsCollection = u"events";
inline constexpr qint64 kSchemaVersion = 1;

namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView category = u"category";
inline constexpr QStringView referenceId = u"referenceId";
inline constexpr QStringView queueId = u"queueId";
inline constexpr QStringView tokenId = u"tokenId";
inline constexpr QStringView tokenNumber = u"tokenNumber";
inline constexpr QStringView visitorName = u"visitorName";
inline constexpr QStringView visitorNameSearch = u"visitorNameSearch";
inline constexpr QStringView visitorPhone = u"visitorPhone";
inline constexpr QStringView visitorPhoneSearch = u"visitorPhoneSearch";
inline constexpr QStringView visitorAddress = u"visitorAddress";
inline constexpr QStringView subject = u"subject";
inline constexpr QStringView description = u"description";
inline constexpr QStringView department = u"department";
inline constexpr QStringView assignedTo = u"assignedTo";
inline constexpr QStringView status = u"status";
inline constexpr QStringView dueAt = u"dueAt";
inline constexpr QStringView reminderPriority = u"reminderPriority";
inline constexpr QStringView resolutionNote = u"resolutionNote";
inline constexpr QStringView revision = u"revision";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView createdBy = u"createdBy";
inline constexpr QStringView updatedAt = u"updatedAt";
inline constexpr QStringView updatedBy = u"updatedBy";
inline constexpr QStringView resolvedAt = u"resolvedAt";
} // namespace Field

/// The event document's own keys (besides "revision", "status", "dueAt" and "createdAt").
namespace EventField {
inline constexpr QStringView note = u"note";
inline constexpr QStringView actorUid = u"actorUid";
} // namespace EventField

/// The stored texts of the reminder priority.
inline constexpr QStringView normalPriority = u"normal";
inline constexpr QStringView importantPriority = u"important";

/// A business id that may name the workspace: not blank once trimmed, no "/".
bool isValidBusinessId(const QString &businessId);
/// "visitor_workspaces/{businessId}/cases".
QString casesPath(const QString &businessId);
/// "visitor_workspaces/{businessId}/cases/{caseId}".
QString casePath(const QString &businessId, const QString &caseId);
/// "visitor_workspaces/{businessId}/cases/{caseId}/events".
QString eventsPath(const QString &businessId, const QString &caseId);
/// "visitor_workspaces/{businessId}/cases/{caseId}/events/{revision}".
QString eventPath(const QString &businessId, const QString &caseId, qint64 revision);

} // namespace VisitorCaseSchema

/// The texts every visitor-office screen shows for the register's failures.
namespace VisitorCaseText {
inline const QString conflict = QStringLiteral(
    "यह रिकॉर्ड किसी दूसरी स्क्रीन से बदल गया है। आपका लिखा विवरण सुरक्षित है। नवीनतम रिकॉर्ड "
    "खोलकर बदलाव मिलाएँ।");
inline const QString access = QStringLiteral(
    "इस कार्य का एक्सेस उपलब्ध नहीं है। कार्यालय के मालिक के खाते से लॉगिन करके फिर कोशिश करें।");
inline const QString setup
    = QStringLiteral("सूची का सर्वर सेटअप अभी उपलब्ध नहीं है। व्यवस्थापक से संपर्क करें।");
inline const QString failed = QStringLiteral("डेटा सेव / लोड नहीं हो सका। इंटरनेट जाँचकर फिर कोशिश करें।");
inline const QString invalidBusiness = QStringLiteral("Invalid business.");
inline const QString invalidToken = QStringLiteral("Invalid visitor token.");
inline const QString invalidVisit = QStringLiteral("Invalid visitor registration.");
inline const QString invalidStatus = QStringLiteral("Invalid visitor case status.");
inline const QString invalidCase = QStringLiteral("Invalid visitor case.");
inline const QString invalidChanges = QStringLiteral("Invalid visitor case access or changes.");
inline const QString invalidQueueReference = QStringLiteral("Invalid visitor queue reference.");
inline const QString pastDue = QStringLiteral("रिमाइंडर के लिए आगे का समय चुनें।");
inline const QString nameLimit = QStringLiteral("विजिटर का नाम भरें; अधिकतम 200 अक्षर।");
inline const QString phoneLength = QStringLiteral("मोबाइल नंबर अधिकतम 30 अक्षर।");
inline const QString phoneForm = QStringLiteral("सही मोबाइल / संपर्क नंबर भरें।");
inline const QString invalidPriority = QStringLiteral("Invalid reminder priority.");
inline const QString resolutionLimit = QStringLiteral("समाधान / कार्रवाई विवरण अधिकतम 4000 अक्षर।");
inline const QString resolutionMissing = QStringLiteral("समाधान का विवरण भरें।");
inline const QString addressLimit = QStringLiteral("पता अधिकतम 500 अक्षर।");
inline const QString subjectLimit = QStringLiteral("समस्या / काम का विषय भरें; अधिकतम 200 अक्षर।");
inline const QString descriptionLimit = QStringLiteral("समस्या विवरण अधिकतम 4000 अक्षर।");
inline const QString departmentLimit = QStringLiteral("विभाग / विषय अधिकतम 160 अक्षर।");
inline const QString assignedLimit = QStringLiteral("जिम्मेदार व्यक्ति अधिकतम 160 अक्षर।");
} // namespace VisitorCaseText

/// The stored case changed since it was loaded: the save wrote nothing.
class VisitorCaseConflict final : public StateError
{
public:
    VisitorCaseConflict()
        : StateError(VisitorCaseText::conflict)
    { }
};

enum class VisitorCaseStatus { open, inProgress, resolved };

/// The statuses in their order, with their stored texts and labels.
struct VisitorCaseStatusInfo
{
    VisitorCaseStatus status;
    QStringView stored;
    QStringView label;
};
inline constexpr std::array<VisitorCaseStatusInfo, 3> visitorCaseStatuses = {{
    {VisitorCaseStatus::open, u"open", u"नया / लंबित"},
    {VisitorCaseStatus::inProgress, u"in_progress", u"कार्य जारी"},
    {VisitorCaseStatus::resolved, u"resolved", u"समाधान हो गया"},
}};
QString visitorCaseStatusText(VisitorCaseStatus status);
QString visitorCaseStatusLabel(VisitorCaseStatus status);
/// The status whose stored text is `value`; FormatError "Invalid visitor case status."
/// for anything else, a value that is not a text included.
VisitorCaseStatus parseVisitorCaseStatus(const Value &value);

/// The register's list filters, in the order the list offers them.
enum class VisitorCaseFilter { pending, overdue, important, resolved, all };
struct VisitorCaseFilterInfo
{
    VisitorCaseFilter filter;
    QStringView label;
};
inline constexpr std::array<VisitorCaseFilterInfo, 5> visitorCaseFilters = {{
    {VisitorCaseFilter::pending, u"लंबित"},
    {VisitorCaseFilter::overdue, u"रिमाइंडर देय"},
    {VisitorCaseFilter::important, u"महत्वपूर्ण"},
    {VisitorCaseFilter::resolved, u"समाधान हुए"},
    {VisitorCaseFilter::all, u"सभी"},
}};
QString visitorCaseFilterLabel(VisitorCaseFilter filter);

/// The editable part of a case, as typed (texts untrimmed).
struct VisitorCaseDraft
{
    QString visitorName;
    QString visitorPhone;
    QString visitorAddress;
    QString subject;
    QString description;
    QString department;
    QString assignedTo;
    QString resolutionNote;
    VisitorCaseStatus status = VisitorCaseStatus::open;
    /// The follow-up reminder's local date and time; none without one.
    std::optional<QDateTime> dueAt;
    QString reminderPriority = VisitorCaseSchema::normalPriority.toString();

    /// The 13 draft keys of the case document, after the checks in their fixed order: the
    /// first failing one is a FormatError with its text. Lengths count UTF-16 units of the
    /// trimmed texts.
    ValueMap toFields() const;

    bool operator==(const VisitorCaseDraft &) const = default;
};

/// One stored case, read once where it is loaded.
class VisitorCase final
{
public:
    QString id;
    QString category;
    QString referenceId;
    QString queueId;
    QString tokenId;
    qint64 revision = 1;
    qint64 tokenNumber = 0;
    VisitorCaseDraft draft;

    /// Reads the document `id` holds; the first refusal in the fixed order is a FormatError
    /// with its text. A stored case that breaks one of the draft's limits cannot be read.
    static VisitorCase fromData(const QString &id, const Value &data);

    /// Not resolved, with a due time that is not after `now`.
    bool isDue(const QDateTime &now) const;
};

/// "Politician" and "Office" exactly, as given (callers pass a normalised category).
bool isVisitorCategory(QStringView category);

/// The text less every character that is not an ASCII digit.
QString normalizeVisitorPhone(const QString &text);

/// The case of an office token: "q_" and the hex SHA-256 of the queue id, a NUL and the token
/// id. FormatError "Invalid visitor token." when either is blank or holds "/".
QString visitorCaseIdForToken(const QString &queueId, const QString &tokenId);
/// The case of a politician visit: "visit_" and the hex SHA-256 of the visit id.
/// FormatError "Invalid visitor registration." when it is blank or holds "/".
QString visitorCaseIdForVisit(const QString &visitId);
/// "VK-" and the first 12 hex digits of the SHA-256 of the case id, in upper case.
QString visitorCaseReference(const QString &caseId);

/// Whether the owner's profile `users/{businessId}` may keep visitor cases: an active owner
/// in good standing whose category, once normalised, uses the visitor workflow. The same
/// rule the store's access rules apply to every case write.
bool evaluateVisitorCaseAccess(const std::optional<Value> &businessProfile);

/// The user text of any failure of the register: a conflict's text, a FormatError's own
/// message, the access and setup texts for the store's "permission-denied" and
/// "failed-precondition", and the fixed retry text for everything else.
QString visitorCaseError(std::exception_ptr error);

/// A case time as every register screen shows it, in the device's own time:
/// "dd/MM/yyyy · hh:mm AM".
QString visitorCaseTime(const QDateTime &dateTime);
/// A stored timestamp as a local date and time; none for anything else.
std::optional<QDateTime> visitorCaseDate(const Value &value);

} // namespace parvelo
