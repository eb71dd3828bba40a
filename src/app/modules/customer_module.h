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

/// The customer feature's parts that staff pages embed: the button that adds a token to the
/// patient's customer app, asked for embedded with the token (a ConsoleToken); nothing is
/// built for any other request.
void registerCustomerPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
