#pragma once

#include "services/business/admin_notice_service.h"
#include "ui/business/access/business_unavailable_page.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class UrlOpener;

/// The page that the owner's "Login & security" entries open.
QWidget *makeAccountSecurityPage();

/// The access page's actions: the administrator's contact (contactSupport), the
/// application's sign-out and the owner's account page. `urls` must outlive them.
BusinessAccessActions businessAccessActions(AdminNoticeService notices, UrlOpener &urls,
                                            std::function<QCoro::Task<>()> signOut);

} // namespace parvelo
