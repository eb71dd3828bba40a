#pragma once

#include "services/shell/session_context.h"

class QWidget;

namespace parvelo {

class ScreenOpener;

/// The connected-care feature's pages: the homes of the older pharmacy and lab operator
/// accounts, which upgrade themselves in the background.
class ConnectedCareModule final
{
public:
    struct Deps
    {
        /// Its secure action sends the account upgrade.
        SessionContext session;
        /// The lab home opens its account security page here.
        const ScreenOpener &screens;
    };

    explicit ConnectedCareModule(Deps deps);

    /// The homes; the caller takes ownership.
    QWidget *pharmacyHome() const;
    QWidget *pathologyHome() const;

private:
    Deps _deps;
};

/// The connected-care feature's pages that the business home opens: a provider dashboard's
/// workspace. A laboratory's (any category but "Medical") is the lab home over `session`;
/// the rest are not built yet. Every reference of `session` must outlive the pages.
void registerConnectedCarePages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
