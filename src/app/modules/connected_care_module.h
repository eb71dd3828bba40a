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
    };

    explicit ConnectedCareModule(Deps deps);

    /// The homes; the caller takes ownership.
    QWidget *pharmacyHome() const;
    QWidget *pathologyHome() const;

private:
    Deps _deps;
};

/// The connected-care feature's pages that the business home opens: the clinic's connected
/// care.
void registerConnectedCarePages(ScreenOpener &screens);

} // namespace parvelo
