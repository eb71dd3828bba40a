#pragma once

#include "platform/value.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace parvelo {

class AccountStore;

/// Proves phone numbers with one-time codes sent by text, for the auth server.
///
/// A code is 6 digits from a secure random source, kept only as a hash keyed by this
/// installation's secret and bound to its verification, so that the database alone does not
/// give codes away. It never appears in a reply or a log line: only in the text message.
class PhoneVerification
{
public:
    struct Settings
    {
        std::chrono::seconds codeLifetime {5 * 60};
        /// The last allowed wrong try ends the verification.
        int maxWrongTries = 5;
        /// Sends allowed within `sendWindow` (rolling), to one number and to all together.
        int sendsPerNumber = 5;
        int sendsOverall = 100;
        std::chrono::seconds sendWindow {3600};
    };

    /// `codeKey`: 32 secret bytes of this installation. `accounts` must outlive this.
    PhoneVerification(AccountStore &accounts, QByteArray codeKey, Settings settings);

    /// Whether `phoneNumber` is one that codes are sent to: "+", then 8 to 15 digits, the
    /// first not 0.
    static bool isPhoneNumber(const QString &phoneNumber);

    /// Sends a code to the number: the verification and its text are stored in one commit.
    /// Returns the verification's id. Throws AuthServerError INVALID_PHONE_NUMBER or
    /// TOO_MANY_ATTEMPTS_TRY_LATER.
    QString send(const QString &phoneNumber, Timestamp now);

    /// The number that `code` proves for the verification `id`, which stays unused: consume()
    /// uses it up in the caller's commit. Throws AuthServerError INVALID_SESSION_INFO (unknown
    /// id), SESSION_EXPIRED (expired, used, or out of tries) or INVALID_CODE (a wrong try,
    /// counted at once).
    QString check(const QString &id, const QString &code, Timestamp now);

    /// Uses up a checked verification; throws AuthServerError SESSION_EXPIRED when it can no
    /// longer be used (another request used it meanwhile).
    void consume(const QString &id, Timestamp now);

private:
    QByteArray codeHash(const QString &id, const QString &code) const;

    AccountStore &_accounts;
    QByteArray _codeKey;
    Settings _settings;
};

} // namespace parvelo
