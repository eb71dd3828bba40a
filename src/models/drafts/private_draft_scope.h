#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace parvelo {

/// The forms that keep a private draft, as stored in a scope's kind.
namespace PrivateDraftKind {
inline constexpr QStringView prescription = u"prescription";
inline constexpr QStringView staffBooking = u"staff_booking";
inline constexpr QStringView visitorBooking = u"visitor_booking";
inline constexpr QStringView visitorCase = u"visitor_case";
} // namespace PrivateDraftKind

/// Every secure-storage key of a private draft starts with this; other entries are not ours.
inline constexpr QStringView kPrivateDraftKeyPrefix = u"rq57_private_draft_v1_";

/// Whose draft it is: one form's record for one user of one business, at the revision of the
/// server record that the draft was started from.
class PrivateDraftScope final
{
public:
    static constexpr QStringView invalidMessage = u"Invalid draft identity.";
    /// Longest identity text, in UTF-16 code units.
    static constexpr qsizetype maxIdentityLength = 600;

    PrivateDraftScope(QString uid, QString businessId, QString kind, QString documentId,
                      qint64 baseRevision);

    const QString &uid() const { return _uid; }
    const QString &businessId() const { return _businessId; }
    const QString &kind() const { return _kind; }
    const QString &documentId() const { return _documentId; }
    qint64 baseRevision() const { return _baseRevision; }

    /// [uid, businessId, kind, documentId]: which record, whatever its revision.
    QStringList identity() const;
    /// The prefix and the SHA-256 of the compact JSON of the identity and the revision: 86
    /// characters, different for every revision of the same record.
    QString key() const;
    /// Throws FormatError(invalidMessage) unless every identity text has 1 to 600 characters
    /// and the revision is at least 0.
    void validate() const;
    bool sameDocument(const PrivateDraftScope &other) const;
    PrivateDraftScope withRevision(qint64 revision) const;

    bool operator==(const PrivateDraftScope &) const = default;

private:
    QString _uid;
    QString _businessId;
    QString _kind;
    QString _documentId;
    qint64 _baseRevision;
};

} // namespace parvelo
