#pragma once

#include "platform/value.h"

#include <QString>

#include <exception>
#include <optional>

namespace parvelo {

/// 48 lower-case hexadecimal characters from the operating system's secure random source.
QString newBookingRequestId();

/// Makes one booking retry-safe: from the first send on, every retry carries the same frozen
/// request under the same idempotency key, so the back end answers with the token it already
/// issued instead of issuing another.
///
/// Owned by exactly one form and used on the UI thread only; the form's busy flag keeps
/// attempts from overlapping.
class BookingSubmission final
{
public:
    BookingSubmission();

    const QString &requestId() const { return _requestId; }
    bool uncertain() const { return _uncertain; }

    /// Freezes `request` on first use and returns it with "idempotencyKey" added. While a
    /// request is frozen, the same details (in any key order) give the frozen request again;
    /// other details fail with a StateError and change nothing. A request that is not JSON
    /// fails with the encoder's FormatError.
    ValueMap prepare(const ValueMap &request);

    /// Takes every failure of the owning form's submit path. A definite refusal of a request
    /// whose outcome was never unknown frees the form (new key, nothing frozen); anything else
    /// keeps the request and its key for recovery. Never fails.
    void rejected(std::exception_ptr error) noexcept;

    /// Takes the token that the frozen request was issued: the form is free again, and a
    /// next booking gets a new key (the old one would answer with this token once more).
    void succeeded() noexcept;

    /// The frozen request without the key, or none.
    std::optional<ValueMap> pendingPayload() const { return _payload; }

    /// {"id", "uncertain", "payload" (only when frozen)} for the form's private draft.
    ValueMap toDraft() const;

    /// Takes a state back from a draft. An unusable value changes nothing. A request found in
    /// a draft always counts as having an unknown outcome.
    void restore(const Value &value);

private:
    QString _requestId;
    std::optional<ValueMap> _payload;
    bool _uncertain = false;
};

} // namespace parvelo
