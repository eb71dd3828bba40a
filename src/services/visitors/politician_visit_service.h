#pragma once

#include "models/visitors/politician_visit.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "services/api/secure_api.h"
#include "services/shell/live_source.h"

#include <QDate>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;

/// One page of a day's visits, in query order.
struct PoliticianVisitPage
{
    std::vector<PoliticianVisit> visits {};
    /// The page's last document: where the next page starts; none for an empty page.
    std::optional<DocumentSnapshot> last {};
    /// Exactly a full page came: the next one may hold more (or nothing).
    bool hasMore = false;
};

/// What a live stream of the visits follows and how each snapshot reads; hand both to a
/// LiveStream (or LiveStream::follow). Nothing is followed before the stream starts.
template<typename Snapshot, typename T>
struct PoliticianVisitFeed
{
    LiveSource<Snapshot> source;
    std::function<T(const Snapshot &)> read;
};

/// The one way the reception and the visitor form read and change a politician's visits.
/// Visits are created only by the back end ("registerPoliticianVisit"); every status change
/// is one transaction over the office's profile, the changer's visitor grant, the visit and
/// the day's session, or nothing.
/// Failures are FormatError (checks before anything is read or sent), StateError (the office
/// or the changer may not change visits), PoliticianVisitConflict, StoreException and
/// SecureApiException, passed on unchanged.
/// The firestore, the auth client and the clock must outlive the service and its tasks; the
/// secure action call is copied.
class PoliticianVisitService final
{
public:
    using SessionFeed
        = PoliticianVisitFeed<DocumentSnapshot, std::optional<PoliticianVisitSession>>;
    using VisitFeed = PoliticianVisitFeed<DocumentSnapshot, std::optional<PoliticianVisit>>;
    using PageFeed = PoliticianVisitFeed<QuerySnapshot, PoliticianVisitPage>;

    PoliticianVisitService(SecureActionCall secureAction, Firestore &firestore, AuthClient &auth,
                           const Clock &clock);

    PoliticianVisitService(const PoliticianVisitService &) = delete;
    PoliticianVisitService &operator=(const PoliticianVisitService &) = delete;

    /// The session of the business day `date` (without metadata-only changes); none while
    /// nobody was ever called in that day.
    SessionFeed watchSession(QDate date, const QString &businessId) const;
    /// One visit (without metadata-only changes); none when it is missing.
    VisitFeed watchVisit(const QString &businessId, const QString &visitId) const;
    /// Up to kPageSize visits of the day after `cursor` (none for the first page), oldest
    /// first, of `statuses` when given (an empty list is a FormatError at once). One
    /// unreadable visit makes the whole snapshot unreadable.
    PageFeed watchPage(std::optional<DocumentSnapshot> cursor, QDate date,
                       const QString &businessId,
                       std::optional<std::vector<PoliticianVisitStatus>> statuses) const;

    /// Changes one visit's status and, moving it into or out of called, the day's session;
    /// answers the visit as written. The actor must be the signed-in account: the office's
    /// owner, or staff whose visitor grant lets them control visits, read on every attempt.
    /// Only today's visits change, except that the visitor left inside on an earlier day may
    /// still be completed, which frees that day's session.
    QCoro::Task<PoliticianVisit> transition(PoliticianVisitTransition request) const;

    /// Checks the registration in its fixed order, sends "registerPoliticianVisit" and
    /// answers the new visit's id. An answer without a usable id is a SecureApiException
    /// without a code: the outcome is unknown and the caller keeps its key for a retry.
    QCoro::Task<QString> registerVisit(PoliticianVisitRegistration registration) const;

private:
    DocumentReference _workspace(const QString &businessId) const;

    SecureActionCall _secureAction;
    Firestore &_firestore;
    AuthClient &_auth;
    const Clock &_clock;
};

} // namespace parvelo
