/*
 * Sends one-time codes to phone numbers and checks them. send() stores a keyed hash of a new code
 * together with the text message that carries it; check() hashes the code it is given in the same
 * way, compares the two and returns the number. A successful check() changes nothing, so the
 * caller must follow it with consume(), which lets a verification serve once.
 */
#include "backend/auth/phone_verification.h"

#include "backend/auth/account_store.h"
#include "backend/auth/auth_server.h"
#include "backend/auth/id_token.h"
#include "backend/auth/sodium_init.h"

#include <QRegularExpression>

#include <sodium.h>

namespace parvelo {

namespace {

qint64 millis(std::chrono::seconds duration)
{
    return qint64(duration.count()) * 1000;
}

QString newVerificationId()
{
    return QString::fromLatin1(randomBase64Url(32));
}

QString newCode()
{
    // Padded with zeros to six digits, so a draw of 42 becomes "000042".
    return QStringLiteral("%1").arg(randombytes_uniform(1'000'000), 6, 10, QLatin1Char('0'));
}

} // namespace

PhoneVerification::PhoneVerification(AccountStore &accounts, QByteArray codeKey, Settings settings)
    : _accounts(accounts)
    , _codeKey(std::move(codeKey))
    , _settings(settings)
{ }

bool PhoneVerification::isPhoneNumber(const QString &phoneNumber)
{
    // anchoredPattern (\A…\z): "$" would also take a final line break, and the number with it
    // would be texted, sign in a second account and count against a send limit of its own.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\+[1-9][0-9]{7,14}")));
    // One digit from 1 to 9 and then 7 to 14 more make 8 to 15 digits after the plus sign.
    return pattern.match(phoneNumber).hasMatch();
}

// A keyed BLAKE2b hash. The same id, code and key always give the same bytes, which is what
// check() relies on; with another key, codes already sent no longer match.
QByteArray PhoneVerification::codeHash(const QString &id, const QString &code) const
{
    // Bound to the verification: one code sent twice hashes differently.
    const QByteArray message = id.toUtf8() + '\n' + code.toUtf8();
    QByteArray hash(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), size_t(hash.size()),
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<unsigned long long>(message.size()),
                       reinterpret_cast<const unsigned char *>(_codeKey.constData()),
                       size_t(_codeKey.size()));
    return hash;
}

QString PhoneVerification::send(const QString &phoneNumber, Timestamp now)
{
    if (!isPhoneNumber(phoneNumber))
        throw AuthServerError("INVALID_PHONE_NUMBER");
    const qint64 nowMs = now.msecs();
    const qint64 windowStart = nowMs - millis(_settings.sendWindow);
    QString id;
    // Counting and adding share one transaction, so that concurrent sends cannot both take the
    // last place under a limit.
    _accounts.transaction([&] {
        // The counts cover earlier sends: with a limit of 5, counts 0 to 4 pass and the sixth send
        // within the window is refused.
        if (_accounts.phoneVerificationsSince(windowStart, phoneNumber) >= _settings.sendsPerNumber
            || _accounts.phoneVerificationsSince(windowStart) >= _settings.sendsOverall)
            throw AuthServerError("TOO_MANY_ATTEMPTS_TRY_LATER");
        id = newVerificationId();
        const QString code = newCode();
        PhoneVerificationRecord verification;
        verification.id = id;
        // The id is part of the hashed message, so it has to be drawn before this.
        verification.codeHash = codeHash(id, code);
        verification.phoneNumber = phoneNumber;
        verification.createdAt = nowMs;
        verification.expiresAt = nowMs + millis(_settings.codeLifetime);
        OutboxText text;
        text.to = phoneNumber;
        text.body = QStringLiteral("Your Parvelo verification code is %1. It expires in 5 minutes.")
                        .arg(code);
        text.createdAt = nowMs;
        // Kept while it still counts against the limits or could be used.
        const qint64 forgetBefore
            = nowMs - millis(std::max(_settings.sendWindow, _settings.codeLifetime));
        // With the default settings the longer span is the send window, so forgetBefore lies
        // 3,600,000 ms before now.
        _accounts.addPhoneVerification(verification, text, forgetBefore);
    });
    return id;
}

// Tests whether the verification can still be used before looking at the code, so even the right
// code fails once it is used, expired or out of tries. An empty id counts as unknown without a
// lookup.
QString PhoneVerification::check(const QString &id, const QString &code, Timestamp now)
{
    const std::optional<PhoneVerificationRecord> verification
        = id.isEmpty() ? std::nullopt : _accounts.phoneVerification(id);
    if (!verification)
        throw AuthServerError("INVALID_SESSION_INFO");
    if (verification->used || verification->wrongTries >= _settings.maxWrongTries
        || verification->expiresAt <= now.msecs())
        throw AuthServerError("SESSION_EXPIRED");
    const QByteArray given = codeHash(id, code);
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must agree first.
    // Its running time does not depend on where the bytes differ.
    if (verification->codeHash.size() != given.size()
        || sodium_memcmp(given.constData(), verification->codeHash.constData(),
                         size_t(given.size()))
            != 0) {
        // Counted before the throw. With 5 tries allowed, the fifth wrong code still gets
        // INVALID_CODE, and later calls get SESSION_EXPIRED.
        _accounts.countWrongTry(id);
        throw AuthServerError("INVALID_CODE");
    }
    return verification->phoneNumber;
}

// Passes the try limit and the time along again, because the verification may have been used, have
// expired or have run out of tries since check().
void PhoneVerification::consume(const QString &id, Timestamp now)
{
    if (!_accounts.consumePhoneVerification(id, _settings.maxWrongTries, now.msecs()))
        throw AuthServerError("SESSION_EXPIRED");
}

} // namespace parvelo
