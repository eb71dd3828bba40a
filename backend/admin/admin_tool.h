#pragma once

#include "backend/auth/account_store.h"
#include "backend/host/local_cloud.h"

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
/// same files as the local cloud): accounts, local Google identities, business profiles, staff
/// grants, mails and texts.
/// Every operation throws ArgumentError with a user text for bad input, checked before any
/// file is opened. Files are opened on first use; only createAccount makes an installation
/// (both databases and the signing key) where there is none, and a look-up opens none.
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

    /// The notice card settings/main_ad; empty texts are left out of the document.
    struct NoticeCard
    {
        QString title;
        QString description;
        QString imageUrl;
        QString actionLink;
        QString youtubeLink;
    };

    explicit AdminTool(Settings settings);
    ~AdminTool();

    /// A new account; `verifiedPhone`, "+91" and ten digits, is linked as verified. A refusal
    /// (a taken address or phone number among them) leaves no account.
    Account createAccount(const QString &email, const QString &password,
                          const std::optional<QString> &verifiedPhone);
    /// A Google identity of local mode, which the sign-in page proves with this password.
    /// Returns its address as kept. A refusal makes nothing.
    QString createGoogleIdentity(const QString &email, const QString &password);
    /// Makes the account's users/{uid} a registered, active business; other fields stay.
    QString seedBusiness(const BusinessSeed &seed);
    void grantStaff(const QString &ownerEmail, const QString &phoneE164, bool canControlQueue,
                    bool canManagePayments);
    void revokeStaff(const QString &ownerEmail, const QString &phoneE164);
    void setBlocked(const QString &email, bool blocked);
    void setDeactivated(const QString &email, bool deactivated);
    /// Accepts the owner's request to close the business account, as the administrators do:
    /// in one commit the valid "pending" request of `email`'s account becomes "accepted" and
    /// its profile gets `accountDeactivated` true. Any other request (none, damaged, accepted
    /// already) or a profile that is no longer the owner's is refused and nothing is written.
    void acceptDeletion(const QString &email);
    void setAdminContact(const QString &phone);
    /// Mints a long claim code for token `tokenId` of the day queue `queueId`: a fresh secret
    /// whose hash replaces the token's `claimSecretHash` in one commit. Returns the code, the
    /// only place the secret is ever written; an earlier long code of the token stops working.
    QString mintClaimLink(const QString &queueId, const QString &tokenId);
    /// Replaces the notice card with `card`, shown to every business from now on.
    void publishNoticeCard(const NoticeCard &card);
    /// Hides the notice card; its texts stay for the record.
    void withdrawNoticeCard();
    /// The one-time notice settings/global_message, shown once per home while it is active.
    void publishNoticeMessage(const QString &message);
    void withdrawNoticeMessage();
    std::vector<OutboxMail> mails();
    /// Throws ArgumentError when no mail has this number.
    OutboxMail mail(qint64 id);
    /// The text messages the auth server sent, newest first.
    std::vector<OutboxText> texts();

    /// What a mail's link asks for, read from the link itself.
    struct MailLink
    {
        enum class Mode { VerifyEmail, ResetPassword, ChangeEmail };
        Mode mode = Mode::VerifyEmail;
        QString code;
    };
    /// Throws ArgumentError for a mail whose link is not one of the auth server's.
    static MailLink linkOf(const OutboxMail &mail);

    // Following a link goes through the auth server's own rules (single use, expiry, the
    // code's kind, password length), as the REST paths do; a refusal is an ArgumentError.

    /// Returns the address that is now verified.
    QString verifyEmail(const MailLink &link);
    /// Makes the link's new address the account's login email; returns it.
    QString changeEmail(const MailLink &link);
    /// Returns the address a reset link belongs to, without using the link.
    QString checkPasswordReset(const MailLink &link);
    /// Sets the new password and signs the account out everywhere; returns the address.
    QString resetPassword(const MailLink &link, const QString &newPassword);

private:
    AuthServer &auth();
    /// Null while the data folder has no account database.
    AccountStore *existingAccounts();
    SqliteDocumentServer &store();
    QString uidOf(const QString &email);
    void setFlag(const QString &email, const QString &field, bool value);

    Settings _settings;
    std::unique_ptr<AuthServer> _auth;
    std::shared_ptr<SqliteDocumentServer> _store;
};

/// Runs one admin command line (without "serve", which needs an event loop and lives in the
/// program's main). Without --data it works on appDataFolder(); every command but
/// create-account needs that folder to exist already. Returns the exit code; results
/// go to `out`, errors to `err`. A password is read from `passwordInput` (one line), never from the
/// command line. `clock` is the system clock when null.
int runAdminCommand(const QStringList &arguments, QTextStream &passwordInput, QTextStream &out,
                    QTextStream &err, const Clock *clock = nullptr);

} // namespace parvelo
