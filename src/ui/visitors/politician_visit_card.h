#pragma once

#include "models/visitors/politician_visit.h"

#include <QFrame>

#include <array>

class QPushButton;

namespace parvelo {

class FlowLayout;

/// What the reception lets a visit's card offer.
struct PoliticianVisitCardRights
{
    /// The user may control visits (owner, or staff whose grant allows it).
    bool mayControl = false;
    /// The day shown is today's business date; any other day is a record to read.
    bool shownDayIsToday = true;
    /// An action is running: every change waits for it.
    bool busy = false;
    /// Nobody is inside and the session is known: a visitor may be called in.
    bool callingAllowed = false;
    /// "फिर से घोषणा" is offered (the visitor inside, for a user who may act).
    bool repeatOffered = false;
    /// "कार्य / फॉलो-अप" is offered (the owner, while nothing runs).
    bool caseOffered = false;
};

/// One visit of the reception: the visitor's name, the status, the reason in at most three
/// lines with "पूरा विवरण देखें" for the whole of it, the mobile and the address, then the
/// changes the visit's status allows. A change is enabled only for a user who may control
/// visits while nothing runs, on today's list; on another day only the visitor left inside may
/// still be completed. The card decides nothing else: the reception acts on its signals.
class PoliticianVisitCard final : public QFrame
{
    Q_OBJECT

public:
    PoliticianVisitCard(PoliticianVisit visit, const PoliticianVisitCardRights &rights,
                        QWidget *parent = nullptr);

    const PoliticianVisit &visit() const { return _visit; }
    /// Offers the changes by new rights: the reception keeps a card whose visit is unchanged
    /// rather than building it again.
    void setRights(const PoliticianVisitCardRights &rights);

    /// The button of `action`, or none when the visit's status does not offer it.
    QPushButton *actionButton(PoliticianVisitAction action) const;

signals:
    void actionRequested(parvelo::PoliticianVisitAction action);
    void repeatRequested();
    void caseRequested();
    void detailsRequested();

private:
    QPushButton *addActionButton(PoliticianVisitAction action);

    PoliticianVisit _visit;
    QPushButton *_repeat = nullptr;
    QPushButton *_case = nullptr;
    FlowLayout *_buttons = nullptr;
    /// By the action's place in PoliticianVisitAction; none where the status offers nothing.
    std::array<QPushButton *, politicianVisitActions.size()> _actions {};
};

} // namespace parvelo
