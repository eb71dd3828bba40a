#pragma once

#include "ui/customer/customer_screen_deps.h"
#include "ui/customer/customer_tracker.h"

#include <QString>

#include <QCoroTask>

class QWidget;

namespace parvelo {

/// A booking asked for from one of the finder's queues: a politician's office is turned away,
/// a clinic or hospital first chooses between paying at the clinic and the online payment page,
/// and the booking dialog sends the request. A booking made hands its receipt to `record` while
/// the account that started the flow is still signed in. `dateKey` is the finder's business
/// date, which the payment page is opened for; `finder` shows the messages and owns the
/// dialogs, and the flow ends quietly once it is gone.
QCoro::Task<> runCustomerBookingFlow(QWidget *finder, CustomerScreenDeps deps,
                                     CustomerTracker::Record record, QString dateKey,
                                     QString businessId, QString businessName, QString category);

} // namespace parvelo
