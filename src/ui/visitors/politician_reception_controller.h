#pragma once

#include "models/visitors/politician_visit.h"
#include "platform/subscription.h"
#include "services/queue/queue_session_factory.h"
#include "services/shell/session_context.h"
#include "services/visitors/politician_visit_service.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class QueueAnnouncementSession;

/// What one politician's reception works with.
struct PoliticianReceptionSetup
{
    SessionContext session;
    QString businessId;
    /// The owner, or staff whose visitor grant lets them call visitors in and turn them away.
    bool mayControl = false;
    bool owner = false;
    /// Whether the office's access still holds; asked before every action and after every wait.
    std::function<bool()> hasAccess;
    /// Speaks the calls; without it calls are silent.
    QueueSessionFactory announcements;
    /// Whether the reception is in sight; a call is spoken only then. None: always.
    std::function<bool()> inSight;
};

/// The state and the work of a politician's reception for one business day, without its
/// widgets: who is inside now and the day's visits by status a page at a time (three live
/// reads, each with a generation so that a late answer of an older binding is dropped), the
/// changes of a visit through PoliticianVisitService's transaction, and the spoken call of a
/// visitor. The day shown changes only by the user; once it is not today, the visits are a
/// record to read (only the visitor left inside may still be completed).
///
/// Emits changed() after every change of what the reception shows, and notice() with a text
/// for the snack bar.
class PoliticianReceptionController final : public QObject
{
    Q_OBJECT

public:
    /// The status filters in the order of their chips.
    struct Filter
    {
        QString key;
        QString label;
        /// None: every status.
        std::optional<std::vector<PoliticianVisitStatus>> statuses;
    };
    static const std::vector<Filter> &filters();

    /// What the reception says when a call was made but could not be spoken.
    static const QString voiceFailedText;

    /// Binds today at once.
    explicit PoliticianReceptionController(PoliticianReceptionSetup setup,
                                           QObject *parent = nullptr);
    ~PoliticianReceptionController() override;

    const QString &businessId() const { return _setup.businessId; }
    const SessionContext &session() const { return _setup.session; }
    bool mayControl() const { return _setup.mayControl; }
    bool owner() const { return _setup.owner; }
    bool hasAccess() const;

    QDate shownDate() const { return _date; }
    /// Whether the day shown is today's business day.
    bool today() const;
    const QString &filter() const { return _filter; }
    bool busy() const { return _busy; }

    bool sessionLoaded() const { return _sessionLoaded; }
    const QString &currentVisitId() const { return _currentVisitId; }
    /// The visit the session names, once read.
    const std::optional<PoliticianVisit> &current() const { return _current; }
    const std::optional<QString> &sessionError() const { return _sessionError; }
    const std::optional<PoliticianVisitPage> &page() const { return _page; }
    const std::optional<QString> &pageError() const { return _pageError; }
    /// 1 for the first page.
    int pageNumber() const { return static_cast<int>(_cursors.size()); }
    bool hasPreviousPage() const { return _cursors.size() > 1; }
    bool hasNextPage() const { return _page && _page->hasMore && _page->last; }
    /// Whether a visitor may be called in: the session arrived, without error, with nobody
    /// inside.
    bool callingAllowed() const;
    /// Whether a visit's private details may show: always for the owner; for staff only while
    /// the server last confirmed an enabled grant.
    bool detailsAllowed() const;
    /// Whether `action` may start on `visit` now: not busy, a user who may control visits, a
    /// change the shown day offers, and the access holding.
    bool mayChange(const PoliticianVisit &visit, PoliticianVisitAction action) const;

    /// Binds the shown day again: its session, the visitor inside and the first page.
    void bindDay();
    void showDay(QDate date);
    void showToday();
    void chooseFilter(const QString &key);
    void previousPage();
    void nextPage();
    /// The grant changed under the open reception; a withdrawn right stops a call that plays.
    void setMayControl(bool mayControl);

    /// Changes a visit through the transaction and speaks a call; a failure is a notice.
    QCoro::Task<> change(PoliticianVisit visit, PoliticianVisitAction action);
    /// Speaks the call of the visitor inside again, once the server confirms both the right
    /// and that the visitor is still called.
    QCoro::Task<> repeat();
    /// Stops a call that plays; completes once it stopped.
    QCoro::Task<> quiet();
    /// Stops a call that plays without waiting.
    void cancelAnnouncement();

Q_SIGNALS:
    void changed();
    void notice(const QString &text, bool error);

private:
    void _bindCurrent(const QString &visitId, int dayGeneration);
    void _bindPage();
    void _followDetailAccess();
    void _setBusy(bool busy);
    QCoro::Task<> _announce(PoliticianVisit visit);
    /// Reads the staff grant and the visitor inside from the server; the visit to speak again,
    /// or none when there is nothing to say.
    QCoro::Task<std::optional<PoliticianVisit>> _confirmRepeat(QString visitId);

    PoliticianReceptionSetup _setup;
    std::unique_ptr<PoliticianVisitService> _service;
    std::shared_ptr<QueueAnnouncementSession> _announcement;

    QDate _date;
    QString _filter;
    bool _busy = false;
    bool _sessionLoaded = false;
    QString _currentVisitId;
    std::optional<PoliticianVisit> _current;
    std::optional<QString> _sessionError;
    /// The start of every page shown so far; the last is the current page's.
    std::vector<std::optional<DocumentSnapshot>> _cursors;
    std::optional<PoliticianVisitPage> _page;
    std::optional<QString> _pageError;
    int _dayGeneration = 0;
    int _pageGeneration = 0;
    int _currentGeneration = 0;
    Subscription _sessionWatch;
    Subscription _currentWatch;
    Subscription _pageWatch;
    /// For staff: whether the grant as the server last confirmed it lets private details show.
    std::optional<bool> _detailsConfirmed;
    Subscription _detailWatch;
};

} // namespace parvelo
