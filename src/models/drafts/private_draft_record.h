#pragma once

#include "models/drafts/private_draft_scope.h"
#include "platform/value.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>

namespace parvelo {

/// One stored draft: whose it is, when it was written and the form's data.
class PrivateDraftRecord final
{
public:
    static constexpr QStringView tooLargeMessage = u"Draft too large.";
    static constexpr QStringView invalidMessage = u"Invalid draft.";
    /// Largest stored value, in bytes of UTF-8; larger ones are never written nor read.
    static constexpr qsizetype maxEncodedBytes = 65536;
    /// Drafts older than this, or dated further ahead of the clock, are deleted when read.
    static constexpr std::chrono::seconds maxAge {604800};
    static constexpr std::chrono::seconds maxAhead {300};
    /// Only this many of the newest drafts are kept on the device.
    static constexpr int maxKept = 32;

    /// Keeps its own copy of `data` as it reads back from JSON; data that JSON cannot hold
    /// (bytes, timestamps, non-finite numbers) is a FormatError.
    PrivateDraftRecord(const ValueMap &data, PrivateDraftScope scope, Timestamp updatedAt);

    const PrivateDraftScope &scope() const { return _scope; }
    Timestamp updatedAt() const { return _updatedAt; }
    const ValueMap &data() const { return _data; }

    /// The stored value: compact UTF-8 JSON of version, scope, updatedAt and data, in that
    /// order.
    QByteArray toJson() const;
    /// Rebuilds a record from a stored value. Throws FormatError for a value that is too
    /// large, not JSON, of another version or shape, or of an invalid scope.
    static PrivateDraftRecord decode(QStringView text);

    /// updatedAt as stored: UTC with milliseconds, microseconds only where they are not zero.
    static QString formatUpdatedAt(Timestamp updatedAt);

private:
    PrivateDraftScope _scope;
    Timestamp _updatedAt;
    ValueMap _data;
};

} // namespace parvelo
