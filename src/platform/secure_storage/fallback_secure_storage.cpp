/*
 * Combines two stores: requests go to the primary until it first throws a SecureStorageError, and
 * from then on to the fallback alone. The fallback also holds tagged overlay entries that outrank
 * the primary, and one reserved mark saying that the primary has held data. Reads consult the
 * overlay, then the primary, and use the mark to choose between "absent" and an error. Each public
 * operation holds a turn of _queue until it ends, so its steps on both stores are not interleaved
 * with another's; the private helpers take no turn because their callers already hold one.
 */
#include "platform/secure_storage/fallback_secure_storage.h"

#include <QLoggingCategory>

#include <map>

namespace parvelo {

namespace {

Q_LOGGING_CATEGORY(lcSecureStorage, "parvelo.securestorage")

// Overlay entries in the file store: "v" and the value, or "x" for a removal.
constexpr QChar kValueTag = u'v';
const QString kRemovedMark = QStringLiteral("x");

struct Overlay
{
    bool removed = false;
    QString value;
};

// Nullopt means that the overlay has no say and the primary decides. "vabc" gives the value "abc",
// a lone "v" gives an empty value, "x" gives a removal, and text such as "xyz" throws Damaged.
std::optional<Overlay> decodeOverlay(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    if (*stored == kRemovedMark)
        return Overlay {true, {}};
    if (stored->startsWith(kValueTag))
        return Overlay {false, stored->mid(1)};
    throw SecureStorageError(SecureStorageError::Kind::Damaged,
                             QStringLiteral("A secure storage file is damaged."));
}

} // namespace

FallbackSecureStorage::FallbackSecureStorage(std::unique_ptr<SecureStorage> primary,
                                             std::unique_ptr<SecureStorage> fallback)
    : _primary(std::move(primary))
    , _fallback(std::move(fallback))
{ }

FallbackSecureStorage::~FallbackSecureStorage() = default;

QString FallbackSecureStorage::keychainHoldsDataKey()
{
    return kSecureStorageReservedPrefix.toString() + QStringLiteral("keychain-holds-data");
}

SecureStorageError FallbackSecureStorage::keychainOutOfReach()
{
    return SecureStorageError(SecureStorageError::Kind::Unavailable,
                              QStringLiteral("The system keychain cannot be reached."));
}

// Only the first failure is logged. Nothing here resets _primaryDown, so the switch lasts as long
// as this object.
void FallbackSecureStorage::notePrimaryFailure(const SecureStorageError &error)
{
    if (_primaryDown)
        return;
    _primaryDown = true;
    qCWarning(lcSecureStorage).noquote()
        << "Secure storage falls back to the encrypted file store for this run:" << error.message();
}

// Reads the mark from the fallback once and remembers the answer; if that read throws, nothing is
// remembered and the next call asks again.
QCoro::Task<bool> FallbackSecureStorage::keychainMayHoldData()
{
    if (!_keychainHoldsData) {
        const auto mark = co_await _fallback->read(keychainHoldsDataKey());
        _keychainHoldsData = mark.has_value();
    }
    co_return bool(*_keychainHoldsData);
}

QCoro::Task<> FallbackSecureStorage::markKeychainHoldsData()
{
    const bool marked = co_await keychainMayHoldData();
    if (marked)
        co_return;
    co_await _fallback->write(keychainHoldsDataKey(), QStringLiteral("1"));
    // Set only after the mark is stored, so a failed write is tried again on the next change.
    _keychainHoldsData = true;
}

QCoro::Task<std::optional<QString>> FallbackSecureStorage::read(QString key)
{
    checkCallerSecureStorageKey(key);
    const auto turn = co_await _queue.acquire();
    const auto stored = co_await _fallback->read(key);
    if (const auto overlay = decodeOverlay(stored)) {
        if (overlay->removed)
            co_return std::nullopt;
        co_return overlay->value;
    }
    // Any SecureStorageError, whatever its kind, takes the primary out of use; other exceptions
    // pass through to the caller.
    if (!_primaryDown) {
        std::optional<SecureStorageError> failure;
        try {
            auto value = co_await _primary->read(key);
            co_return value;
        } catch (const SecureStorageError &error) {
            failure = error;
        }
        notePrimaryFailure(*failure);
    }
    const bool mayHoldData = co_await keychainMayHoldData();
    if (mayHoldData)
        throw keychainOutOfReach();
    co_return std::nullopt;
}

QCoro::Task<> FallbackSecureStorage::write(QString key, QString value)
{
    checkCallerSecureStorageKey(key);
    const auto turn = co_await _queue.acquire();
    if (!_primaryDown) {
        // C++ forbids co_await inside a catch handler, so the error is carried out of it and the
        // awaiting steps follow below.
        std::optional<SecureStorageError> failure;
        try {
            co_await _primary->write(key, value);
        } catch (const SecureStorageError &error) {
            failure = error;
        }
        if (!failure) {
            // Marked before the overlay goes, so a later run without the keychain never
            // answers "absent" for a value that only the keychain holds.
            co_await markKeychainHoldsData();
            co_await _fallback->remove(key);
            co_return;
        }
        notePrimaryFailure(*failure);
        // A timed-out write can still land in the keychain later.
        if (failure->kind() == SecureStorageError::Kind::TimedOut)
            co_await markKeychainHoldsData();
    }
    // Reached only when the primary is out of use. The tag keeps a value of "x" apart from a
    // removal mark, as it is stored as "vx".
    co_await _fallback->write(key, kValueTag + value);
}

// After the primary removes the key, the overlay entry must go too, or read() would still answer
// from it.
QCoro::Task<> FallbackSecureStorage::remove(QString key)
{
    checkCallerSecureStorageKey(key);
    const auto turn = co_await _queue.acquire();
    if (!_primaryDown) {
        std::optional<SecureStorageError> failure;
        try {
            co_await _primary->remove(key);
        } catch (const SecureStorageError &error) {
            failure = error;
        }
        if (!failure) {
            co_await _fallback->remove(key);
            co_return;
        }
        notePrimaryFailure(*failure);
    }
    // Without a removal mark the keychain's older value would come back once it answers.
    const bool mayHoldData = co_await keychainMayHoldData();
    // With no mark the primary has nothing to hide, so the overlay entry is simply deleted and no
    // removal marks pile up.
    if (mayHoldData)
        co_await _fallback->write(key, kRemovedMark);
    else
        co_await _fallback->remove(key);
}

// Merges both stores, with the overlay on top. For example, a=1 and b=2 in the primary with a="x"
// and c="v3" in the overlay give b=2 and c=3.
QCoro::Task<std::vector<SecureStorageEntry>> FallbackSecureStorage::readAll()
{
    const auto turn = co_await _queue.acquire();
    const auto overlay = co_await _fallback->readAll();
    std::map<QString, QString> merged;
    bool keychainRead = false;
    if (!_primaryDown) {
        std::optional<SecureStorageError> failure;
        try {
            auto entries = co_await _primary->readAll();
            for (auto &entry : entries)
                merged.insert_or_assign(std::move(entry.key), std::move(entry.value));
            keychainRead = true;
        } catch (const SecureStorageError &error) {
            failure = error;
        }
        if (failure)
            notePrimaryFailure(*failure);
    }
    // The overlay alone would be an incomplete list that looks complete, so the call fails if the
    // primary may hold more.
    if (!keychainRead) {
        const bool mayHoldData = co_await keychainMayHoldData();
        if (mayHoldData)
            throw keychainOutOfReach();
    }
    for (const auto &entry : overlay) {
        // The mark lives among the overlay entries but carries no tag, so decoding it would throw
        // Damaged.
        if (entry.key.startsWith(kSecureStorageReservedPrefix))
            continue;
        // Always engaged, since a present string either decodes or throws.
        const auto decoded = decodeOverlay(entry.value);
        if (decoded->removed)
            merged.erase(entry.key);
        else
            merged.insert_or_assign(entry.key, decoded->value);
    }
    std::vector<SecureStorageEntry> entries;
    entries.reserve(merged.size());
    // The map iterates in key order, so the result is sorted.
    for (auto &[key, value] : merged)
        entries.push_back({key, std::move(value)});
    co_return entries;
}

} // namespace parvelo
