/*
 * Hosts a single staff booking form, created with the walk-in kind, that fills the page to its
 * edges.
 */
#include "ui/booking/walk_in_screen.h"

#include <QVBoxLayout>

#include <utility>

namespace parvelo {

WalkInScreen::WalkInScreen(SessionContext session, const ScreenOpener &screens, QString businessId,
                           QWidget *parent)
    : QWidget(parent)
    , _form(new StaffBookingForm(std::move(session), screens, std::move(businessId),
                                 StaffBookingKind::walkIn))
{
    setObjectName(QStringLiteral("walkInScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_form);
    // Focus set on the page goes to the form, so callers can focus the screen itself.
    setFocusProxy(_form);
}

} // namespace parvelo
