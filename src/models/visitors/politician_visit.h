#pragma once

#include "platform/errors.h"
#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace parvelo {

/// A politician's office keeps its visits per business day under its visitor workspace:
/// `visitor_workspaces/{businessId}/visits/{visitId}`, created only by the back end, and one
/// session per day that ever had a visitor called in, `.../sessions/{yyyy-MM-dd}`, naming the
/// one visitor inside.
namespace PoliticianVisitSchema {

inline constexpr QStringView visitsCollection = u"visits";
inline constexpr QStringView sessionsCollection = u"sessions";
/// Written on every session document; its reader does not check it.
inline constexpr qint64 kSessionSchemaVersion = 1;
/// Visits per page of a day's list; a page that is exactly full offers a next one.
inline constexpr int kPageSize = 50;

namespace Field {
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView date = u"date";
inline constexpr QStringView name = u"name";
inline constexpr QStringView phone = u"phone";
inline constexpr QStringView address = u"address";
inline constexpr QStringView reason = u"reason";
inline constexpr QStringView status = u"status";
inline constexpr QStringView revision = u"revision";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView updatedAt = u"updatedAt";
inline constexpr QStringView updatedBy = u"updatedBy";
} // namespace Field

/// The session document's keys (besides "businessId", "date", "revision", "updatedAt" and
/// "updatedBy", spelled as the visit's).
namespace SessionField {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView currentVisitId = u"currentVisitId";
} // namespace SessionField

/// The keys of the "registerPoliticianVisit" request, in their sending order.
namespace RequestField {
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView date = u"date";
inline constexpr QStringView idempotencyKey = u"idempotencyKey";
inline constexpr QStringView name = u"name";
inline constexpr QStringView phone = u"phone";
inline constexpr QStringView address = u"address";
inline constexpr QStringView reason = u"reason";
} // namespace RequestField

inline constexpr QStringView registerAction = u"registerPoliticianVisit";
/// The reply's one key.
inline constexpr QStringView visitIdField = u"visitId";

/// "visitor_workspaces/{businessId}".
QString workspacePath(const QString &businessId);
/// "visitor_workspaces/{businessId}/visits".
QString visitsPath(const QString &businessId);
/// "visitor_workspaces/{businessId}/visits/{visitId}".
QString visitPath(const QString &businessId, const QString &visitId);
/// "visitor_workspaces/{businessId}/sessions".
QString sessionsPath(const QString &businessId);
/// "visitor_workspaces/{businessId}/sessions/{dateKey}".
QString sessionPath(const QString &businessId, const QString &dateKey);

} // namespace PoliticianVisitSchema

/// The texts of the visits' failures, as the reception, the form and the back end show them.
namespace PoliticianVisitText {
inline const QString invalidIdentity = QStringLiteral("Invalid visit identity.");
inline const QString invalidStatus = QStringLiteral("Invalid visit status.");
inline const QString chooseStatus = QStringLiteral("Choose a visit status.");
inline const QString inactiveOffice = QStringLiteral("इस कार्यालय की सक्रिय पहुँच उपलब्ध नहीं है।");
inline const QString changed = QStringLiteral("इस विजिटर की स्थिति बदल गई है। सूची दोबारा देखें।");
inline const QString someoneInside
    = QStringLiteral("पहले अंदर बुलाए गए विजिटर की मुलाकात पूरी करें या उन्हें बाद में बुलाने के लिए रखें।");
inline const QString notAvailable = QStringLiteral("यह बदलाव अब उपलब्ध नहीं है। सूची दोबारा देखें।");
inline const QString nameLimit = QStringLiteral("नाम भरें (अधिकतम 200 अक्षर)।");
inline const QString phoneLimit = QStringLiteral("मोबाइल नंबर भरें (अधिकतम 30 अक्षर)।");
inline const QString addressLimit = QStringLiteral("पता भरें (अधिकतम 500 अक्षर)।");
inline const QString reasonLimit = QStringLiteral("मिलने का कारण भरें (अधिकतम 2000 अक्षर)।");
inline const QString phoneForm = QStringLiteral("सही 10 अंकों का मोबाइल नंबर भरें।");
inline const QString invalidRequest = QStringLiteral("Invalid booking request. Reopen the form.");
inline const QString unconfirmed = QStringLiteral(
    "The visit response could not be confirmed. Retry with the same details to recover it.");
inline const QString keyReused
    = QStringLiteral("This visitor request was already used for other details. Reopen the form.");
inline const QString dateChanged
    = QStringLiteral("तारीख बदल गई है। फॉर्म दोबारा खोलकर विजिटर रजिस्टर करें।");
inline const QString notAuthorised
    = QStringLiteral("विजिटर रजिस्टर करने के लिए अधिकृत डैशबोर्ड दोबारा खोलें।");
} // namespace PoliticianVisitText

/// The requested change no longer fits the stored state; nothing was written.
class PoliticianVisitConflict final : public StateError
{
public:
    using StateError::StateError;
};

enum class PoliticianVisitStatus { waiting, called, held, declined, completed };

/// The statuses in their declaration order, with their stored texts and labels.
struct PoliticianVisitStatusInfo
{
    PoliticianVisitStatus status;
    QStringView stored;
    QStringView label;
};
inline constexpr std::array<PoliticianVisitStatusInfo, 5> politicianVisitStatuses = {{
    {PoliticianVisitStatus::waiting, u"waiting", u"प्रतीक्षा में"},
    {PoliticianVisitStatus::called, u"called", u"अंदर बुलाया गया"},
    {PoliticianVisitStatus::held, u"held", u"बाद में बुलाएँ"},
    {PoliticianVisitStatus::declined, u"declined", u"प्रवेश नहीं देना"},
    {PoliticianVisitStatus::completed, u"completed", u"मुलाकात पूरी"},
}};
QString politicianVisitStatusText(PoliticianVisitStatus status);
QString politicianVisitStatusLabel(PoliticianVisitStatus status);
/// The first status whose stored text is `value`; FormatError "Invalid visit status." for
/// anything else, a value that is not a text included.
PoliticianVisitStatus parsePoliticianVisitStatus(const Value &value);
/// The distinct stored texts of `statuses` in their given order, for the day list's status
/// filter; FormatError "Choose a visit status." for an empty list.
QStringList politicianVisitStatusFilter(const std::vector<PoliticianVisitStatus> &statuses);

/// The changes a user may ask for, in declaration order.
enum class PoliticianVisitAction { call, hold, decline, complete, wait };
inline constexpr std::array<PoliticianVisitAction, 5> politicianVisitActions
    = {PoliticianVisitAction::call, PoliticianVisitAction::hold, PoliticianVisitAction::decline,
       PoliticianVisitAction::complete, PoliticianVisitAction::wait};

/// The status `action` leads to from `status`; PoliticianVisitConflict "यह बदलाव अब उपलब्ध
/// नहीं है। सूची दोबारा देखें।" for a change the status does not allow. Declined and completed
/// are final.
PoliticianVisitStatus politicianVisitNextStatus(PoliticianVisitStatus status,
                                                PoliticianVisitAction action);

/// Whether the reception offers `action` on a visit of `status` at all: every change the
/// status allows on today's list; on any other day only completing the visitor who was left
/// inside, so that a day closed with someone called does not keep them inside for good.
bool politicianVisitChangeOpen(PoliticianVisitAction action, PoliticianVisitStatus status,
                               bool shownDayIsToday);

/// An id that names a document: not empty, equal to itself trimmed and free of "/";
/// otherwise FormatError "Invalid visit identity.".
void checkPoliticianVisitId(const QString &id);

/// One visit as the screens use it.
class PoliticianVisit final
{
public:
    QString id;
    /// "yyyy-MM-dd".
    QString date;
    QString name;
    QString phone;
    QString address;
    QString reason;
    PoliticianVisitStatus status = PoliticianVisitStatus::waiting;
    qint64 revision = 0;

    /// Reads a visit document: `businessId` must be a text (not kept), `date`, `name`,
    /// `phone`, `address` and `reason` are taken as texts, `status` parsed, `revision` an
    /// integer; the first that fails, in that order, is a FormatError.
    static PoliticianVisit fromData(const QString &id, const Value &data);

    bool operator==(const PoliticianVisit &) const = default;
};

/// The day's session as the reception uses it.
class PoliticianVisitSession final
{
public:
    /// "" when nobody is inside.
    QString currentVisitId;

    /// `currentVisitId` a text, `revision` an integer (not kept); else a FormatError.
    static PoliticianVisitSession fromData(const Value &data);

    bool operator==(const PoliticianVisitSession &) const = default;
};

/// Whether `users/{businessId}` is a politician's office that may keep visits: an active
/// owner, neither deactivated nor blocked, whose category is "Politician". A missing profile
/// is not.
bool isActivePoliticianOffice(const std::optional<Value> &businessProfile);

/// Whether a visitor grant `visitor_workspaces/{b}/staff/{phoneE164}` as stored counts: it
/// exists, `enabled` is true and its `phoneE164` is the number it was read for.
bool isEnabledVisitorGrant(const std::optional<Value> &grant, const QString &phoneE164);
/// An enabled grant whose `canControlVisits` is true as well.
bool visitorGrantControlsVisits(const std::optional<Value> &grant, const QString &phoneE164);

/// One registration as typed; the client checks it before sending and the back end checks
/// the request it receives with the same rules.
struct PoliticianVisitRegistration
{
    /// Who registers; the business id stands in when none is given. Never sent.
    std::optional<QString> actorUid;
    QString businessId;
    QDate date;
    QString idempotencyKey;
    QString name;
    QString phone;
    QString address;
    QString reason;

    /// The request payload in its sending order, with the four texts trimmed, after the
    /// checks in their fixed order: the actor's (or business's) id, name, phone length,
    /// address, reason, phone form, business id, key. The first failing check is a
    /// FormatError with its text. Lengths count UTF-16 units of the trimmed texts.
    ValueMap toPayload() const;
};

/// The visit the request of `uid` under `idempotencyKey` creates: "v_" and the hex SHA-256
/// of the business id, a NUL, the uid, a NUL and the key (UTF-8), so that a retry finds the
/// visit of its first attempt even after the back end forgot its reply.
QString politicianVisitId(const QString &businessId, const QString &uid,
                          const QString &idempotencyKey);

/// The visit document the back end creates for a checked payload (see
/// PoliticianVisitRegistration::toPayload): waiting, revision 1, created and updated at the
/// commit time by `uid`.
ValueMap newPoliticianVisitData(const ValueMap &payload, const QString &uid);

/// Whether an existing visit document records the same registration as `payload`: equal
/// `businessId`, `date`, `name`, `phone`, `address` and `reason`, the request's texts trimmed.
bool recordsPoliticianVisit(const Value &visit, const ValueMap &payload);

/// One requested status change.
struct PoliticianVisitTransition
{
    PoliticianVisitAction action = PoliticianVisitAction::call;
    QString actorUid;
    qint64 expectedRevision = 0;
    QString businessId;
    QString visitId;

    /// The visit id, the actor uid and the business id, each as checkPoliticianVisitId().
    void checkIds() const;
};

/// What a status change writes, every document whole.
struct PoliticianVisitChange
{
    /// The visit as read with the new `status`, `revision` + 1, `updatedAt` the server time
    /// and `updatedBy` the actor.
    ValueMap visit;
    /// The day's session, when the visit moves into or out of called; none otherwise.
    std::optional<ValueMap> session;
    /// The visit as written.
    PoliticianVisit result;
};

/// The stored visit a change may act on: it exists, belongs to the business and is at the
/// expected revision, else PoliticianVisitConflict "इस विजिटर की स्थिति बदल गई है। सूची
/// दोबारा देखें।"; its status must allow the action (politicianVisitNextStatus()). Its `date`
/// names the session to read next.
PoliticianVisit politicianVisitToChange(const PoliticianVisitTransition &transition,
                                        const std::optional<Value> &visitData);

/// The writes of one change, from the visit and the day's session (none when missing) as
/// read in the change's transaction. Refuses, writing nothing, as politicianVisitToChange()
/// does, a call while the session names anyone, and a change out of called of a visit the
/// session does not name.
PoliticianVisitChange planPoliticianVisitChange(const PoliticianVisitTransition &transition,
                                                const std::optional<Value> &visitData,
                                                const std::optional<Value> &sessionData);

} // namespace parvelo
