#pragma once

#include "ui/visitors/politician_reception_controller.h"
#include "ui/widgets/window/later_pass.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class PoliticianVisitCard;
struct PoliticianVisitCardRights;

/// The console of a politician's office for one business day, over its controller: who is
/// inside now, the day's visits by status a page at a time, the changes of a visit for a user
/// who may control visits, the spoken call, and the way to register a new visitor. Everything
/// it shows follows the store; every change goes through PoliticianVisitService's transaction.
///
/// Must sit on a navigator; the visitor form it opens also needs a BusinessAccessScope above.
class PoliticianReception final : public QWidget
{
    Q_OBJECT

public:
    using Filter = PoliticianReceptionController::Filter;
    /// How long one pass of the event loop may spend making a page's cards. A card takes longer
    /// than that to make, so in effect each pass makes one: showing it and painting the page
    /// again cost several times as much on the same pass.
    static constexpr qint64 kCardBatchMs = 1;
    static const std::vector<Filter> &filters() { return PoliticianReceptionController::filters(); }

    /// A case's subject from a visit's reason: its first 200 UTF-16 units, one fewer where the
    /// 200th would split a surrogate pair.
    static QString caseSubject(const QString &reason);

    /// `setup.inSight` is the reception's own; any given is ignored. `withBack`: a bar with
    /// the way back, for a reception pushed on its own rather than held by another page.
    PoliticianReception(PoliticianReceptionSetup setup, QString businessName, bool withBack = false,
                        QWidget *parent = nullptr);
    ~PoliticianReception() override;

    PoliticianReceptionController *controller() const { return _controller; }
    QDate shownDate() const { return _controller->shownDate(); }
    const QString &filter() const { return _controller->filter(); }
    bool busy() const { return _controller->busy(); }
    /// The cards of the list, in order (the visitor inside is not among them).
    QList<PoliticianVisitCard *> listCards() const { return _listCards; }
    /// The visitor inside's card, when one is shown.
    PoliticianVisitCard *currentCard() const { return _currentCard; }
    /// The page's cards are still being made, a few on each pass of the event loop.
    bool filling() const { return _filling; }

    /// The office's decision changed without changing who looks at the reception.
    void update(bool mayControl, const QString &businessName);

private:
    void _render();
    void _renderCurrent();
    void _renderList();
    PoliticianVisitCardRights _rights(const PoliticianVisit &visit, bool callingAllowed) const;
    PoliticianVisitCard *_card(const PoliticianVisit &visit, bool callingAllowed);

    QCoro::Task<> _change(PoliticianVisit visit, PoliticianVisitAction action);
    QCoro::Task<> _case(PoliticianVisit visit);
    QCoro::Task<> _details(PoliticianVisit visit);
    QCoro::Task<> _chooseDate();
    QCoro::Task<> _add();

    PoliticianReceptionController *_controller = nullptr;

    QPushButton *_refresh = nullptr;
    QLabel *_businessName = nullptr;
    QPushButton *_dateButton = nullptr;
    QPushButton *_todayButton = nullptr;
    QLabel *_pastNote = nullptr;
    QLabel *_noControlNote = nullptr;
    QList<QPushButton *> _chips;
    QVBoxLayout *_currentColumn = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QPushButton *_previous = nullptr;
    QLabel *_pageNumber = nullptr;
    QPushButton *_next = nullptr;
    QPushButton *_addButton = nullptr;
    QList<PoliticianVisitCard *> _listCards;
    PoliticianVisitCard *_currentCard = nullptr;
    bool _filling = false;
    LaterPass _nextFill {this, [this] { _renderList(); }};
};

} // namespace parvelo
