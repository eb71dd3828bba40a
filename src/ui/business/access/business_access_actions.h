#pragma once

#include "services/business/admin_notice_service.h"
#include "ui/business/access/business_unavailable_page.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class UrlOpener;

/// The access page's actions: the administrator's contact (contactSupport), the
/// application's sign-out and the owner's account page, which `accountSecurityPage` builds.
/// `urls` must outlive them.
BusinessAccessActions businessAccessActions(AdminNoticeService notices, UrlOpener &urls,
                                            std::function<QCoro::Task<>()> signOut,
                                            std::function<QWidget *()> accountSecurityPage);

} // namespace parvelo
