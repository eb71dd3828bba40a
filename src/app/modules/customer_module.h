#pragma once

#include "services/shell/session_context.h"

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace parvelo {

class ScreenOpener;
class SecureStorage;

/// The customer feature's pages: the home of customer accounts.
class CustomerModule final
{
public:
    struct Deps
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
