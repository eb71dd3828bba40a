/*
 * Hosts a single staff booking form, created with the VIP kind, that fills the page to its edges.
 */
#include "ui/booking/vip_token_screen.h"

#include <QVBoxLayout>

#include <utility>

namespace parvelo {

VipTokenScreen::VipTokenScreen(SessionContext session, const ScreenOpener &screens,
                               QString businessId, QWidget *parent)
    : QWidget(parent)
    , _form(new StaffBookingForm(std::move(session), screens, std::move(businessId),
                                 StaffBookingKind::vip))
{
    setObjectName(QStringLiteral("vipTokenScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_form);
    // Focus set on the page goes to the form, so callers can focus the screen itself.
    setFocusProxy(_form);
}

} // namespace parvelo
