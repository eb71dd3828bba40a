#pragma once

#include "services/shell/session_context.h"

class QWidget;

namespace parvelo {

class ScreenOpener;

/// The customer feature's pages: the home of customer accounts.
class CustomerModule final
{
public:
    struct Deps
    {
        SessionContext session;
    };

    explicit CustomerModule(Deps deps);

    /// The customer home; the caller takes ownership.
    QWidget *home() const;

private:
    Deps _deps;
};

/// The customer feature's pages that the console opens: adding a token to the patient's
/// customer app.
void registerCustomerPages(ScreenOpener &screens);

} // namespace parvelo
