#pragma once

#include "models/visitors/politician_visit.h"
#include "platform/subscription.h"
#include "services/shell/session_context.h"
#include "services/visitors/politician_visit_service.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class PoliticianVisitCard;

/// Who looks at a politician's reception, as the office's access check decided it.
struct PoliticianReceptionAccess
{
    QString businessId;
    /// The office's name from its profile; "" when it has none.
    QString businessName;
    /// The owner, or staff whose visitor grant lets them call visitors in and turn them away.
    bool mayControl = false;
    bool owner = false;
    /// Whether the access still holds; asked before every action and again after every wait.
    std::function<bool()> holds;
};

/// The console of a politician's office for one business day: who is inside now, the day's
/// visits by status a page at a time, and the changes of a visit for a user who may control
/// visits. Everything it shows follows the store; every change goes through
/// PoliticianVisitService's transaction, and the screen writes nothing else. The day shown
/// changes only by the user; once it is not today, the list is a record to read (only the
/// visitor left inside may still be completed).
class PoliticianReception final : public QWidget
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

    /// A case's subject from a visit's reason: its first 200 UTF-16 units, one fewer where the
    /// 200th would split a surrogate pair.
    static QString caseSubject(const QString &reason);

    PoliticianReception(SessionContext session, PoliticianReceptionAccess access,
                        QWidget *parent = nullptr);
    ~PoliticianReception() override;

    QDate shownDate() const { return _date; }
    const QString &filter() const { return _filter; }
    bool busy() const { return _busy; }
    /// The cards of the list, in order (the visitor inside is not among them).
    QList<PoliticianVisitCard *> listCards() const;
    /// The visitor inside's card, when one is shown.
    PoliticianVisitCard *currentCard() const;

private:
    bool _today() const;
    bool _holds() const;
    void _bindDay();
    void _bindCurrent(const QString &visitId, int dayGeneration);
    void _bindPage();
    void _chooseFilter(const QString &key);
    void _showDay(QDate date);
    void _setBusy(bool busy);
    void _render();
    void _renderCurrent();
    void _renderList();
    PoliticianVisitCard *_card(const PoliticianVisit &visit, bool callingAllowed);

    QCoro::Task<> _change(PoliticianVisit visit, PoliticianVisitAction action);
    QCoro::Task<> _case(PoliticianVisit visit);
    QCoro::Task<> _details(PoliticianVisit visit);
    QCoro::Task<> _chooseDate();

    SessionContext _session;
    PoliticianReceptionAccess _access;
    std::unique_ptr<PoliticianVisitService> _service;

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

    QPushButton *_refresh = nullptr;
    QPushButton *_dateButton = nullptr;
    QPushButton *_todayButton = nullptr;
    QLabel *_pastNote = nullptr;
    QList<QPushButton *> _chips;
    QVBoxLayout *_currentColumn = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QPushButton *_previous = nullptr;
    QLabel *_pageNumber = nullptr;
    QPushButton *_next = nullptr;
    QList<PoliticianVisitCard *> _listCards;
    PoliticianVisitCard *_currentCard = nullptr;
};

} // namespace parvelo
