#pragma once

#include "ui/booking/staff_booking_form.h"

#include <QString>
#include <QWidget>

namespace parvelo {

/// The dashboard's page for a walk-in token: the staff booking form of one business, nothing more.
class WalkInScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `screens` must outlive the screen.
    WalkInScreen(SessionContext session, const ScreenOpener &screens, QString businessId,
                 QWidget *parent = nullptr);

    StaffBookingForm *form() const { return _form; }

private:
    StaffBookingForm *_form;
};

} // namespace parvelo
