#pragma once

#include "backend/auth/account_store.h"
#include "backend/local_cloud.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class AuthServer;
class Clock;
class SqliteDocumentServer;

/// The administrator's side of the local back end, working directly on a data folder (the
/// same files as the local cloud): accounts, business profiles, staff grants and mails.
/// Every operation throws ArgumentError with a user text for bad input.
class AdminTool
{
public:
    /// The same data folder and auth settings as the program's local cloud (the port is unused).
    using Settings = LocalCloud::Settings;

    struct BusinessSeed
    {
        QString email; ///< the owner's account
        QString category;
        QString name;
        QString businessName;
        QString feeRupees; ///< as typed, e.g. "300" or "250.50"
        QString address;
        QString state;
        QString district;
        QString tehsil;
    };

    explicit AdminTool(Settings settings);
    ~AdminTool();

    /// A new account; `verifiedPhone` in E.164 form is linked as verified.
    Account createAccount(const QString &email, const QString &password,
                          const std::optional<QString> &verifiedPhone);
    /// Makes the account's users/{uid} a registered, active business; other fields stay.
    QString seedBusiness(const BusinessSeed &seed);
    void grantStaff(const QString &ownerEmail, const QString &phoneE164, bool canControlQueue,
                    bool canManagePayments);
    void revokeStaff(const QString &ownerEmail, const QString &phoneE164);
    void setBlocked(const QString &email, bool blocked);
    void setDeactivated(const QString &email, bool deactivated);
    void setAdminContact(const QString &phone);
    std::vector<OutboxMail> mails() const;

private:
    QString uidOf(const QString &email) const;
    void setFlag(const QString &email, const QString &field, bool value);

    Settings _settings;
    std::unique_ptr<AuthServer> _auth;
    std::shared_ptr<SqliteDocumentServer> _store;
};

/// Runs one admin command line (without "serve", which needs an event loop and lives in the
/// program's main). Returns the exit code; results go to `out`, errors to `err`. A password
/// is read from `passwordInput` (one line), never from the command line.
int runAdminCommand(const QStringList &arguments, QTextStream &passwordInput, QTextStream &out,
                    QTextStream &err);

} // namespace parvelo
