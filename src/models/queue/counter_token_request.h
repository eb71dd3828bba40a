#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// The checks of a counter token request that the issuing client makes before it sends and
/// the back end repeats before it issues, so both refuse with the same texts.

/// Not blank after trimming and without "/"; else an ArgumentError
/// "The business identifier is invalid. Search again.".
void validateQueueOwnerId(const QString &businessId);

/// 16 to 100 letters, digits, "_" or "-".
bool isValidIdempotencyKey(QStringView key);

/// Name and phone, gender, address (at most 300 characters after trimming) and, unless
/// `visitorBooking`, a patient id. ArgumentErrors, except the missing patient record, which
/// is a StateError since the form must create or select one first.
void validateTokenData(const ValueMap &tokenData, bool visitorBooking);

/// The keys a request may carry into the token, in their sending order: the patient fields
/// or, for visitor tokens, only the six that an office's register uses. Present keys are kept
/// with their values (null included); every other key is dropped.
ValueMap allowedTokenFields(const ValueMap &tokenData, bool visitorBooking);

} // namespace parvelo
