#pragma once

#include "services/shell/session_context.h"

#include <QString>

#include <functional>

class QWidget;

namespace parvelo {

class ScreenOpener;
struct PathologyScreenDeps;

/// The diagnostics feature's pages: the test counter and the tests with their prices. Every
/// reference of `session` must outlive the pages.
void registerDiagnosticsPages(ScreenOpener &screens, const SessionContext &session);

/// The lab home's deps over `session`: its bill pages share one billing service, print through
/// the session's timers and save PDFs in the Documents folder. `accountSecurity` builds the
/// "Login & security" page.
PathologyScreenDeps pathologyScreenDeps(const SessionContext &session,
                                        std::function<QWidget *()> accountSecurity);
/// A new lab operator's home over `session`; "Login & security" opens the account security
/// page registered on `screens`. Both must outlive the page; the caller takes ownership.
QWidget *newPathologyScreen(const SessionContext &session, const ScreenOpener &screens);
/// Builds the clinic owner's page of linked pathology labs for a clinic's business id, for the
/// clinic team hub. Every reference of `session` must outlive the pages.
std::function<QWidget *(const QString &businessId)>
pathologyManagementPages(const SessionContext &session);

} // namespace parvelo
