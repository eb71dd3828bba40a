/*
 * Keeps each key and value in a sealed file of its own, named by a keyed hash of the key. Every
 * operation first goes through prepare(), which loads or creates one master key and derives from
 * it a key for names and a key for sealing; fileId() and readFile() rely on both being set.
 * Writing packs length, key and value, encrypts them with the file's id as associated data and
 * swaps the file in as a whole; reading undoes this and reports a mismatch as damage. The
 * coroutines await nothing, so the file work runs on the calling thread.
 */
#include "platform/secure_storage/encrypted_file_secure_storage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtEndian>

#include <sodium.h>

#include <algorithm>
#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: dpapi.h relies on its types.
#include <dpapi.h>
#else
#include <unistd.h>
#endif

namespace parvelo {

namespace {

// Five bytes, the escape counting as one. They start each entry file and are also authenticated
// with it, so changing them makes existing entries unreadable.
constexpr QByteArrayView kMagic("PVSE\x01");
// The KDF reads exactly eight context bytes; the ninth element only holds the literal's
// terminator. This context and the two subkey numbers determine the derived keys, so changing one
// of them cuts off the entries already stored.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "PVstore1";
constexpr std::uint64_t kNameSubkey = 1;
constexpr std::uint64_t kSealSubkey = 2;
constexpr qsizetype kIdBytes = 32;
const QString kEntrySuffix = QStringLiteral(".entry");
const QString kKeyFileName = QStringLiteral("storage.key");

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

SecureStorageError unavailable(const QString &message)
{
    return SecureStorageError(SecureStorageError::Kind::Unavailable, message);
}

SecureStorageError writeFailed()
{
    return SecureStorageError(SecureStorageError::Kind::WriteFailed,
                              QStringLiteral("The secure storage file could not be written."));
}

SecureStorageError damaged()
{
    return SecureStorageError(SecureStorageError::Kind::Damaged,
                              QStringLiteral("A secure storage file is damaged."));
}

// Zeroes the buffer before letting it go; sodium_memzero is used because a compiler may drop a
// plain memset on memory that is not read again. data() detaches a shared buffer first, so only
// this object's copy is erased.
void wipe(QByteArray &data)
{
    if (!data.isEmpty())
        sodium_memzero(data.data(), static_cast<std::size_t>(data.size()));
    data.clear();
}

#ifdef Q_OS_WIN
// DPAPI ties the sealing key to this Windows account's credentials, so a copied folder or a
// stolen disk does not open. Untested on Linux builds.
QByteArray protectKey(QByteArray raw)
{
    DATA_BLOB in {static_cast<DWORD>(raw.size()), bytes(raw)};
    DATA_BLOB out {};
    const bool ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out);
    // bytes(raw) has already detached `raw` from the caller's array, so this clears the local copy
    // and the caller can still return its own master key.
    wipe(raw);
    if (!ok)
        throw unavailable(QStringLiteral("The secure storage key could not be protected."));
    QByteArray sealed(reinterpret_cast<const char *>(out.pbData),
                      static_cast<qsizetype>(out.cbData));
    // The blob was allocated by DPAPI and belongs to the caller, so it is freed once copied.
    LocalFree(out.pbData);
    return sealed;
}

QByteArray unprotectKey(QByteArray stored)
{
    DATA_BLOB in {static_cast<DWORD>(stored.size()), bytes(stored)};
    DATA_BLOB out {};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        throw damaged();
    QByteArray raw(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    // This blob holds the key in the clear, so it is erased before its memory goes back to the
    // system.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return raw;
}
#else
// Elsewhere the key file is protected only by its mode (0600 in a 0700 folder): it keeps
// values out of clear text and detects tampering, but the same user (or root) can read it.
QByteArray protectKey(QByteArray raw)
{
    return raw;
}

QByteArray unprotectKey(QByteArray stored)
{
    return stored;
}
#endif

// On Windows the user's application-data folder is already private to the account, and Qt
// maps these permissions only to the read-only attribute.
bool restrictToOwner(QFileDevice &file, QFileDevice::Permissions permissions)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file)
    Q_UNUSED(permissions)
    return true;
#else
    return file.setPermissions(permissions);
#endif
}

bool restrictFolderToOwner(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder)
    return true;
#else
    return QFile::setPermissions(folder, kOwnerFolder);
#endif
}

// False when a step fails. flush() hands Qt's buffer to the system; outside Windows, fsync() then
// waits until the system has passed the data on to the device.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return true;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Accepts exactly what entryPath() produces: 64 lowercase hex digits and the six characters of the
// suffix, 70 in all. Uppercase digits are refused.
bool isEntryFileName(const QString &name)
{
    if (name.size() != kIdBytes * 2 + kEntrySuffix.size() || !name.endsWith(kEntrySuffix))
        return false;
    return std::all_of(name.cbegin(), name.cbegin() + kIdBytes * 2, [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// Separates "not there" from "there but unusable": only a file that does not exist sets `missing`
// and gives an empty result, while other failures throw. Callers must look at `missing`, since an
// existing empty file also gives empty data.
QByteArray readSmallFile(const QString &path, bool *missing)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *missing = !file.exists();
        if (*missing)
            return {};
        throw unavailable(QStringLiteral("A secure storage file could not be opened."));
    }
    *missing = false;
    // Checked before readAll(), so an oversized file is never loaded into memory. A file of
    // exactly 8388608 bytes still passes.
    if (file.size() > EncryptedFileSecureStorage::kMaxFileSize)
        throw damaged();
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw unavailable(QStringLiteral("A secure storage file could not be read."));
    return data;
}

// Magic and id, 37 bytes, fed to both encryption and decryption but not stored as such. A file
// renamed to another id is checked against different bytes and fails authentication.
QByteArray associatedData(const QByteArray &id)
{
    return kMagic.toByteArray() + id;
}

} // namespace

EncryptedFileSecureStorage::EncryptedFileSecureStorage(QString folder)
    : _folder(std::move(folder))
{ }

EncryptedFileSecureStorage::~EncryptedFileSecureStorage()
{
    wipe(_nameKey);
    wipe(_sealKey);
}

// Runs its work once; a filled _sealKey marks it as done. Both keys are assigned only at the very
// end, so a call that throws leaves the object unprepared and the next one tries again.
void EncryptedFileSecureStorage::prepare()
{
    if (!_sealKey.isEmpty())
        return;
    // A positive result means the library was already initialised, so only a negative one is a
    // failure.
    if (sodium_init() < 0)
        throw unavailable(QStringLiteral("The encryption library could not start."));
    if (!QDir().mkpath(_folder) || !restrictFolderToOwner(_folder))
        throw unavailable(QStringLiteral("The secure storage folder could not be made."));

    QByteArray master = loadOrCreateMasterKey();
    QByteArray nameKey(crypto_generichash_KEYBYTES, '\0');
    QByteArray sealKey(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, '\0');
    // Different subkey numbers give unrelated keys from the same master, so the names on disk
    // reveal nothing about the sealing key.
    crypto_kdf_derive_from_key(bytes(nameKey), static_cast<std::size_t>(nameKey.size()),
                               kNameSubkey, kKdfContext, bytes(master));
    crypto_kdf_derive_from_key(bytes(sealKey), static_cast<std::size_t>(sealKey.size()),
                               kSealSubkey, kKdfContext, bytes(master));
    wipe(master);
    _nameKey = std::move(nameKey);
    _sealKey = std::move(sealKey);
}

// Returns the stored key, or makes one when the file is missing. The first pass normally settles
// it; the second is for the case that another program put its key in place between the read and
// the rename.
QByteArray EncryptedFileSecureStorage::loadOrCreateMasterKey()
{
    const QString keyPath = QDir(_folder).filePath(kKeyFileName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool missing = false;
        QByteArray stored = readSmallFile(keyPath, &missing);
        if (!missing) {
            // A lost or altered key must not be replaced: every sealed entry depends on it.
            QByteArray master = unprotectKey(std::move(stored));
            // The derivation reads a fixed number of bytes, so a shorter key would be read past
            // its end.
            if (master.size() != crypto_kdf_KEYBYTES) {
                wipe(master);
                throw damaged();
            }
            return master;
        }

        QByteArray master(crypto_kdf_KEYBYTES, '\0');
        randombytes_buf(master.data(), static_cast<std::size_t>(master.size()));
        const QByteArray sealed = protectKey(master);
        QTemporaryFile temp(keyPath + QStringLiteral(".XXXXXX"));
        // The mode is set before the first key byte is written, and the content is synced before
        // the rename, so that the final name does not appear ahead of its bytes.
        if (!temp.open() || !restrictToOwner(temp, kOwnerFile)
            || temp.write(sealed) != sealed.size() || !syncToDisk(temp)) {
            wipe(master);
            throw unavailable(QStringLiteral("The secure storage key could not be written."));
        }
        temp.close();
        // rename() never replaces an existing file, so of two programs that start at once
        // only one key wins and the other reads it on the next pass.
        if (QFile::rename(temp.fileName(), keyPath)) {
            // Automatic removal stays on until the rename succeeds, so a pass that fails has its
            // temporary file deleted along with `temp`.
            temp.setAutoRemove(false);
            return master;
        }
        wipe(master);
    }
    throw unavailable(QStringLiteral("The secure storage key could not be written."));
}

// Needs _nameKey, so prepare() must have run. The same key gives the same 32 bytes within one
// installation, while without _nameKey nobody can test a guessed key against the file names.
QByteArray EncryptedFileSecureStorage::fileId(const QString &key) const
{
    const QByteArray utf8 = key.toUtf8();
    QByteArray id(kIdBytes, '\0');
    crypto_generichash(bytes(id), static_cast<std::size_t>(id.size()), bytes(utf8),
                       static_cast<unsigned long long>(utf8.size()), bytes(_nameKey),
                       static_cast<std::size_t>(_nameKey.size()));
    return id;
}

// Not const, because the first call may create the folder and the master key. The key is checked
// before anything on disk is touched.
QString EncryptedFileSecureStorage::entryPath(const QString &key)
{
    checkSecureStorageKey(key);
    prepare();
    return QDir(_folder).filePath(QString::fromLatin1(fileId(key).toHex()) + kEntrySuffix);
}

// Decrypts one file and splits it into key and value. Only a missing file gives nullopt; a wrong
// size, magic, id or sealing key throws Damaged. The caller still has to compare the returned key
// with the one it expects.
std::optional<SecureStorageEntry> EncryptedFileSecureStorage::readFile(const QString &path,
                                                                       const QByteArray &id) const
{
    bool missing = false;
    const QByteArray sealed = readSmallFile(path, &missing);
    if (missing)
        return std::nullopt;
    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // The smallest valid size is 5 + 24 + 16 = 45 bytes: magic, nonce and tag around an empty
    // text. The check keeps the subtractions below from going negative.
    if (sealed.size() < kMagic.size() + nonceBytes + tagBytes || !sealed.startsWith(kMagic))
        throw damaged();

    const QByteArray ad = associatedData(id);
    const auto *nonce = bytes(sealed) + kMagic.size();
    const auto *cipher = nonce + nonceBytes;
    // Still includes the tag. A 54-byte file has 25 bytes here and 9 bytes of plain text.
    const auto cipherBytes = sealed.size() - kMagic.size() - nonceBytes;
    QByteArray plain(cipherBytes - tagBytes, '\0');
    unsigned long long plainBytes = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            bytes(plain), &plainBytes, nullptr, cipher,
            static_cast<unsigned long long>(cipherBytes), bytes(ad),
            static_cast<unsigned long long>(ad.size()), nonce, bytes(_sealKey))
        != 0)
        throw damaged();

    // Authenticated, so the layout is ours; still check it rather than trust lengths.
    if (plain.size() < 4) {
        wipe(plain);
        throw damaged();
    }
    const auto keyBytes = static_cast<qsizetype>(qFromBigEndian<quint32>(plain.constData()));
    // Compared by subtracting from the known size, so a huge stored length cannot overflow a sum.
    // With 9 plain bytes, a key length of 3 leaves 2 for the value, while 6 exceeds the 5
    // available and is refused.
    if (keyBytes > plain.size() - 4) {
        wipe(plain);
        throw damaged();
    }
    SecureStorageEntry entry {
        QString::fromUtf8(plain.constData() + 4, keyBytes),
        QString::fromUtf8(plain.constData() + 4 + keyBytes, plain.size() - 4 - keyBytes)};
    wipe(plain);
    return entry;
}

QCoro::Task<std::optional<QString>> EncryptedFileSecureStorage::read(QString key)
{
    // Must come before fileId(), as it is entryPath() that prepares the name key.
    const QString path = entryPath(key);
    auto entry = readFile(path, fileId(key));
    if (!entry)
        co_return std::nullopt;
    if (entry->key != key)
        throw damaged();
    co_return std::move(entry->value);
}

// Replaces the entry under `key` or creates it. The plain text is a four-byte big-endian key
// length, the key and then the value: key "abc" with value "hi" takes 4 + 3 + 2 = 9 bytes and
// makes a 54-byte file.
QCoro::Task<> EncryptedFileSecureStorage::write(QString key, QString value)
{
    const QString path = entryPath(key);
    const QByteArray id = fileId(key);
    const QByteArray keyUtf8 = key.toUtf8();
    QByteArray plain(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(keyUtf8.size()), plain.data());
    plain += keyUtf8;
    plain += value.toUtf8();

    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // The same limit that readSmallFile() applies, so what is accepted here can be read back. It
    // leaves 8388559 bytes of UTF-8 for key and value together.
    if (kMagic.size() + nonceBytes + plain.size() + tagBytes > kMaxFileSize) {
        wipe(plain);
        throw ArgumentError(QStringLiteral("The value is too large for secure storage."));
    }
    QByteArray sealed = kMagic.toByteArray();
    sealed.resize(kMagic.size() + nonceBytes + plain.size() + tagBytes);
    auto *nonce = bytes(sealed) + kMagic.size();
    // Each write needs a new nonce, since reusing one with the same key breaks the cipher. At 24
    // bytes, random nonces are long enough not to repeat in practice.
    randombytes_buf(nonce, nonceBytes);
    const QByteArray ad = associatedData(id);
    unsigned long long cipherBytes = 0;
    // The ciphertext goes right behind the nonce, with the tag appended to it, which fills
    // `sealed` to its last byte.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + nonceBytes, &cipherBytes, bytes(plain),
        static_cast<unsigned long long>(plain.size()), bytes(ad),
        static_cast<unsigned long long>(ad.size()), nullptr, nonce, bytes(_sealKey));
    wipe(plain);

    // QSaveFile writes beside the target and takes its place only in commit(), so a failure before
    // that leaves the previous entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file, kOwnerFile)
        || file.write(sealed) != sealed.size() || !file.commit())
        throw writeFailed();
    co_return;
}

QCoro::Task<> EncryptedFileSecureStorage::remove(QString key)
{
    QFile file(entryPath(key));
    // Removing an entry that does not exist succeeds: remove() returns false, but then so does
    // exists().
    if (!file.remove() && file.exists())
        throw writeFailed();
    co_return;
}

// Lists all entries or throws: a single damaged file fails the whole call instead of being left
// out.
QCoro::Task<std::vector<SecureStorageEntry>> EncryptedFileSecureStorage::readAll()
{
    prepare();
    const QDir folder(_folder);
    std::vector<SecureStorageEntry> entries;
    const auto names = folder.entryList({QStringLiteral("*") + kEntrySuffix}, QDir::Files);
    for (const auto &name : names) {
        if (!isEntryFileName(name))
            continue;
        const QByteArray id = QByteArray::fromHex(name.left(kIdBytes * 2).toLatin1());
        auto entry = readFile(folder.filePath(name), id);
        if (!entry)
            continue; // removed since the listing
        // The name is hashed again from the decrypted key, so an entry is listed only under the
        // name that read() would look for.
        if (fileId(entry->key) != id)
            throw damaged();
        entries.push_back(std::move(*entry));
    }
    // The folder lists files by their hashed names, which say nothing about key order.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.key < b.key; });
    co_return entries;
}

} // namespace parvelo
