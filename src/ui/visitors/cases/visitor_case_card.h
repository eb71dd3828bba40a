#pragma once

#include "models/visitors/visitor_case.h"

#include "ui/widgets/cards/pressable_card.h"

#include <QDateTime>

namespace parvelo {

/// One case in the register: a round badge (the token number, or a sign of the case's
/// state), the visitor's name, the subject in at most two lines, the reference, the status and
/// the priority, and the follow-up time, in the error colour once it is due at `now`. A click,
/// Enter or Space on the card says opened(); the register decides what that does.
class VisitorCaseCard final : public PressableCard
{
    Q_OBJECT

public:
    VisitorCaseCard(VisitorCase visitorCase, const QDateTime &now, QWidget *parent = nullptr);

    const VisitorCase &visitorCase() const { return _case; }

private:
    VisitorCase _case;
};

} // namespace parvelo
