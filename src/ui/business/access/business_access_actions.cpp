/*
 * Bundles the access page's actions. The contact action starts contactSupport() as a detached
 * task, so the caller does not wait for the dialog; it holds its own copy of `notices` but only a
 * reference to `urls`.
 */
#include "ui/business/access/business_access_actions.h"

#include "platform/async/detach.h"
#include "ui/business/access/admin_contact_dialog.h"

namespace parvelo {

BusinessAccessActions businessAccessActions(AdminNoticeService notices, UrlOpener &urls,
                                            std::function<QCoro::Task<>()> signOut,
                                            std::function<QWidget *()> accountSecurityPage)
{
    BusinessAccessActions actions;
    actions.contactSupport
        = [notices, &urls](QWidget *context) { detach(contactSupport(context, notices, urls)); };
    actions.signOut = std::move(signOut);
    actions.accountSecurityPage = std::move(accountSecurityPage);
    return actions;
}

} // namespace parvelo
