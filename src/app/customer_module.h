#pragma once

#include "services/shell/session_context.h"

class QWidget;

namespace parvelo {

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

} // namespace parvelo
