#pragma once

#include "services/shell/session_context.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace parvelo {

class ScreenOpener;
class SecureStorage;

/// What the customer's screens are built over: the session and the customer side's extras.
/// Everything referenced must outlive the screens.
struct CustomerScreenDeps
{
    SessionContext session;
    ScreenOpener &screens;
    /// Where booking requests keep their idempotency keys.
    SecureStorage &secureStorage;
    /// The folder of the per-account receipts files.
    QString receiptsFolder;
    /// The site of the browser sign-in page; its "/pay.html" takes online payments.
    std::function<QUrl()> paySite;
};

} // namespace parvelo
