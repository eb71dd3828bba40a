#pragma once

#include "services/business/admin_notice_service.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class UrlOpener;

/// The dialog "Administrator contact" over `parent`: the phone as stored, selectable, with
/// "Close" and "Call administrator"; the task ends when it closes. `urls` must outlive it.
QCoro::Task<> showAdminContactDialog(QWidget *parent, QString phone,
                                     std::reference_wrapper<UrlOpener> urls);

/// The contact-support action of the business side: reads the administrator's phone
/// (`settings/admin_contact`) and shows it on the window of `context`, or, when there is no
/// phone to show, the snack bar "Could not load administrator contact. Check your connection
/// and retry.". Nothing happens once the page of `context` has closed.
QCoro::Task<> contactSupport(QWidget *context, AdminNoticeService notices,
                             std::reference_wrapper<UrlOpener> urls);

} // namespace parvelo
