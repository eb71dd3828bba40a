/*
 * Checks and takes apart slash-separated paths, and makes random ids for new names. split passes
 * each segment through checkId before it looks at their number, so an empty path fails as an
 * invalid id. parentOf and idOf check nothing and simply cut at the last slash.
 */
#include "platform/store/store_path.h"

#include "platform/store/store_exception.h"

#include <QRandomGenerator>

namespace parvelo::storepath {

void checkId(QStringView id)
{
    if (id.isEmpty() || id.contains(u'/') || id == u"." || id == u"..")
        throw StoreException(
            storecode::invalidArgument,
            QStringLiteral("Invalid document or collection id: \"%1\"").arg(id.toString()));
}

QStringList split(QStringView path, bool document)
{
    const QStringList segments = path.toString().split(u'/');
    for (const QString &segment : segments)
        checkId(segment);
    // "a/b" has two segments and passes only as a document path, "a/b/c" has three and passes only
    // as a collection path.
    if ((segments.size() % 2 == 0) != document)
        throw StoreException(
            storecode::invalidArgument,
            QStringLiteral("\"%1\" is not a %2 path")
                .arg(path.toString(),
                     document ? QStringLiteral("document") : QStringLiteral("collection")));
    return segments;
}

QString parentOf(QStringView documentPath)
{
    const auto slash = documentPath.lastIndexOf(u'/');
    return slash < 0 ? QString() : documentPath.left(slash).toString();
}

QString idOf(QStringView documentPath)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return documentPath.mid(documentPath.lastIndexOf(u'/') + 1).toString();
}

QString autoId()
{
    static constexpr char16_t alphabet[]
        = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(20);
    auto *random = QRandomGenerator::system();
    // Five words fill the id when no byte is dropped; dropped bytes make the loop draw more.
    while (id.size() < 20) {
        const quint32 word = random->generate();
        for (int shift = 0; shift < 32 && id.size() < 20; shift += 8) {
            const quint32 byte = (word >> shift) & 0xFF;
            // Bytes from 248 up are dropped so that every letter is equally likely.
            if (byte < 248)
                id.append(QChar(alphabet[byte % 62]));
        }
    }
    return id;
}

} // namespace parvelo::storepath
