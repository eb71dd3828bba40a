#pragma once

#include "ui/booking/staff_booking_form.h"

#include <QString>
#include <QWidget>

namespace parvelo {

/// The dashboard's page for a VIP token: the staff booking form of one business, nothing more.
class VipTokenScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `screens` must outlive the screen.
    VipTokenScreen(SessionContext session, const ScreenOpener &screens, QString businessId,
                   QWidget *parent = nullptr);

    StaffBookingForm *form() const { return _form; }

private:
    StaffBookingForm *_form;
};

} // namespace parvelo
