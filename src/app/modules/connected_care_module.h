#pragma once

#include "services/shell/session_context.h"

class QWidget;

namespace parvelo {

class ScreenOpener;
struct ConnectedCareWorkspaceDeps;
struct PharmacyScreenDeps;

/// The connected-care feature's pages: the homes of the older pharmacy and lab operator
/// accounts, which upgrade themselves in the background around the connected-care workspace.
class ConnectedCareModule final
{
public:
    struct Deps
    {
        /// Its secure action sends the account upgrade.
        SessionContext session;
        /// The homes open their account security page here.
        const ScreenOpener &screens;
    };

    explicit ConnectedCareModule(Deps deps);

    /// The homes; the caller takes ownership.
    QWidget *pharmacyHome() const;
    QWidget *pathologyHome() const;

private:
    Deps _deps;
};

/// The workspace's homes and probes over `session`; the homes open their account security
/// page registered on `screens`. Both must outlive the workspaces.
ConnectedCareWorkspaceDeps connectedCareWorkspaceDeps(const SessionContext &session,
                                                      const ScreenOpener &screens);

/// A medical store home's deps over `session`: "Login & security" from `screens`, the medicine
/// list, and the ledger doors into the operator's own payment ledger. Both must outlive the
/// home.
PharmacyScreenDeps pharmacyScreenDeps(const SessionContext &session, const ScreenOpener &screens);

/// The connected-care feature's pages that the business home opens: a provider dashboard
/// embeds the workspace (the lab side for every category but "Medical"); a clinic's menu
/// entry asks which side first. Every reference of `session` must outlive the pages.
void registerConnectedCarePages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
