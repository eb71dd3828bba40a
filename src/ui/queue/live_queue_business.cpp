/*
 * Gathers in one plain struct what a queue screen needs to know of its business: the access
 * controller found from the widget supplies the rights and the profile, and the profile's category
 * decides the kind of workflow. The struct is a snapshot and does not follow later changes.
 */
#include "ui/queue/live_queue_business.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_category.h"
#include "services/business/business_access_controller.h"
#include "ui/business/access/business_access_scope.h"

namespace parvelo {

LiveQueueBusiness liveQueueBusiness(const QWidget *widget)
{
    LiveQueueBusiness business;
    const BusinessAccessController *controller = BusinessAccessScope::find(widget);
    // Without a scope the untouched defaults are returned: every flag false, both values at their
    // default.
    if (!controller)
        return business;
    const BusinessAccess &access = controller->access();
    business.allowed = access.allowed();
    business.profile = controller->businessProfile();
    // Read before the three category tests below, which all work on this value.
    business.category = business.profile[UserSchema::Field::category];
    business.politician = BusinessCategory::isPolitician(business.category);
    business.clinical = BusinessCategory::isClinical(business.category);
    business.visitorWorkflow = BusinessCategory::usesVisitorWorkflow(business.category);
    business.canControlQueue = access.canControlQueue();
    business.canManagePayments = access.canManagePayments();
    return business;
}

} // namespace parvelo
