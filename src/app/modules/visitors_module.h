#pragma once

#include "services/queue/queue_session_factory.h"
#include "ui/business/home/business_home.h"

namespace parvelo {

class ScreenOpener;
struct SessionContext;

/// The visitor office's pages: the visitor cases, a politician's reception (which speaks its
/// calls through `announcements`; none: the program's voice), the console's visitor slip, and
/// the visitor form that the console and the counter's token screens show.
void registerVisitorsPages(ScreenOpener &screens, const SessionContext &session,
                           QueueSessionFactory announcements = {});

/// The owner's reminder banner that the business home shows for a visitor office.
VisitorReminderBannerBuilder visitorReminderBannerBuilder(const SessionContext &session);

} // namespace parvelo
