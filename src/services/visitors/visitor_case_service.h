#pragma once

#include "models/visitors/visitor_case.h"
#include "models/visitors/visitor_reminder_summary.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;

/// One page of the register, in query order.
struct VisitorCasePage
{
    std::vector<VisitorCase> cases {};
    /// The page's last document: where the next page starts; none for an empty page.
    std::optional<DocumentSnapshot> cursor {};
    /// Exactly a full page came: the next one may hold more (or nothing).
    bool more = false;
};

/// What one save of a case is given.
struct VisitorCaseSave
{
    QString actorUid {};
    QString businessId {};
    /// The business's normalised category.
    QString category {};
    QString caseId {};
    /// This update's note for the case's history.
    QString followUpNote {};
    /// The office token's day queue and number as text; both empty for a case without one.
    QString queueId {};
    QString tokenId {};
    VisitorCaseDraft draft {};
    /// The revision the editor loaded; 0 for a case not yet saved.
    qint64 expectedRevision = 0;
    qint64 tokenNumber = 0;
};

/// The owner's register of visitor cases over the store. Reads always go to the server, never
/// the cache; a save is one transaction that writes the case and one event, or nothing.
/// Failures are FormatError (every check of the register, before anything is written),
/// VisitorCaseConflict and StoreException; screens show them through visitorCaseError().
/// The firestore, the auth client and the clock must outlive the service and its tasks.
class VisitorCaseService final
{
public:
    static constexpr int kPageSize = 30;
    static constexpr int kEventPageSize = 20;
    /// Each reminder query reads as many as the banner counts before it says "+".
    static constexpr int kReminderLimit = VisitorReminderSummary::kSaturated;

    VisitorCaseService(Firestore &firestore, AuthClient &auth, const Clock &clock);

    VisitorCaseService(const VisitorCaseService &) = delete;
    VisitorCaseService &operator=(const VisitorCaseService &) = delete;

    /// A page of at most kPageSize cases after `cursor`. A search (trimmed) replaces the filter:
    /// a "VK-" reference in any letter case, a whole phone number by its digits, else the start
    /// of a name in any letter case. One unreadable case fails the page.
    QCoro::Task<VisitorCasePage> list(std::optional<DocumentSnapshot> cursor, QString businessId,
                                      VisitorCaseFilter filter, QString search) const;
    /// The stored case; none when there is no such document.
    QCoro::Task<std::optional<VisitorCase>> get(QString businessId, QString caseId) const;
    /// At most kEventPageSize event documents of the case, highest revision first, after
    /// `after` when given.
    QCoro::Task<std::vector<DocumentSnapshot>> events(QString businessId, QString caseId,
                                                      std::optional<DocumentSnapshot> after) const;
    /// A fresh automatic id in the business's cases; nothing is written.
    QString newId(const QString &businessId) const;

    /// The open and in-progress cases due at or before `time`, earliest first, at most
    /// kReminderLimit; not run.
    Query dueQuery(const QString &businessId, Timestamp time) const;
    /// The open and in-progress cases due after `now` and at most one day after it, earliest
    /// first, at most kReminderLimit; not run.
    Query upcomingQuery(const QString &businessId, Timestamp now) const;

    /// Saves the case and its next event in one transaction and returns the case as stored.
    /// The acting uid must be the signed-in owner of the business, whose profile is read
    /// first in the transaction; a profile that may not keep cases is refused as the store's
    /// access rules refuse it ("permission-denied").
    QCoro::Task<VisitorCase> save(VisitorCaseSave request) const;

private:
    Firestore &_firestore;
    AuthClient &_auth;
    const Clock &_clock;
};

} // namespace parvelo
