/*
 * Identifies a private draft by four texts and a revision, and derives its storage key from all
 * five. The constructor and withRevision() accept any values; validate() is the separate step that
 * enforces the limits. identity() leaves the revision out, so sameDocument() matches drafts of one
 * record across revisions, while key() and == tell them apart.
 */
#include "models/drafts/private_draft_scope.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "platform/value.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace parvelo {

PrivateDraftScope::PrivateDraftScope(QString uid, QString businessId, QString kind,
                                     QString documentId, qint64 baseRevision)
    : _uid(std::move(uid))
    , _businessId(std::move(businessId))
    , _kind(std::move(kind))
    , _documentId(std::move(documentId))
    , _baseRevision(baseRevision)
{ }

QStringList PrivateDraftScope::identity() const
{
    return {_uid, _businessId, _kind, _documentId};
}

// Quoting inside one JSON array keeps neighbouring texts apart: "a", "bc" and "ab", "c" give
// different keys, which plain joining would not. Reordering the list would change the stored keys.
QString PrivateDraftScope::key() const
{
    // Keys written by earlier installs must still match: the hashed text is compact JSON with
    // only the escapes JSON requires, and the revision as a plain integer.
    const QByteArray json
        = encodeJson(Value(ValueList {_uid, _businessId, _kind, _documentId, _baseRevision}));
    const QByteArray digest = QCryptographicHash::hash(json, QCryptographicHash::Sha256);
    return kPrivateDraftKeyPrefix.toString() + QString::fromLatin1(digest.toHex());
}

void PrivateDraftScope::validate() const
{
    for (const QString &text : identity()) {
        if (text.isEmpty() || text.size() > maxIdentityLength)
            throw FormatError(invalidMessage.toString());
    }
    if (_baseRevision < 0)
        throw FormatError(invalidMessage.toString());
}

bool PrivateDraftScope::sameDocument(const PrivateDraftScope &other) const
{
    return identity() == other.identity();
}

PrivateDraftScope PrivateDraftScope::withRevision(qint64 revision) const
{
    PrivateDraftScope copy = *this;
    copy._baseRevision = revision;
    return copy;
}

} // namespace parvelo
