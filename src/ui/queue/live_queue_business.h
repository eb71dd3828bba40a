#pragma once

#include "platform/value.h"

class QWidget;

namespace parvelo {

/// What the access decision and the business profile say about the business of a console.
/// Read anew on every use: either changes while the console is open.
struct LiveQueueBusiness
{
    bool allowed = false;
    bool politician = false;
    bool clinical = false;
    bool visitorWorkflow = false;
    bool canControlQueue = false;
    bool canManagePayments = false;
    Value category;
    Value profile;
};

/// The business of the console that holds `widget`; nothing is allowed outside an access scope.
LiveQueueBusiness liveQueueBusiness(const QWidget *widget);

} // namespace parvelo
