#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

class DocumentSnapshot;

/// A day queue document, read once where it arrives. Keeps every key it was read with, so
/// toMap() gives back what was stored.
class QueueDocument final
{
public:
    QueueDocument() = default;
    /// Never fails: anything but a map reads as a queue with no fields.
    static QueueDocument fromMap(const Value &data);
    /// A missing document reads as a queue with no fields.
    static QueueDocument fromSnapshot(const DocumentSnapshot &snapshot);

    /// The counters as QueueSchema::counterOf reads them: 0 when absent or null, none when
    /// damaged.
    std::optional<qint64> currentToken() const { return _currentToken; }
    std::optional<qint64> totalIssued() const { return _totalIssued; }
    std::optional<qint64> completedTokens() const { return _completedTokens; }
    std::optional<qint64> transitionRevision() const { return _transitionRevision; }

    /// "active" when the queue has no status, the text when it has one, and empty for a
    /// status of another type, which no control takes as running.
    const QString &status() const { return _status; }
    bool isClosed() const;

    /// False when a stored business id or date names another queue; a queue written before
    /// either was copied onto it is taken as this one.
    bool belongsTo(const QString &businessId, const QString &dateKey) const;

    ValueMap toMap() const { return _stored.map(); }

private:
    Value _stored = Value(ValueMap {});
    std::optional<qint64> _currentToken;
    std::optional<qint64> _totalIssued;
    std::optional<qint64> _completedTokens;
    std::optional<qint64> _transitionRevision;
    QString _status;
};

} // namespace parvelo
