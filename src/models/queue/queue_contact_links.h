#pragma once

#include "platform/value.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace parvelo {

/// The "tel:" link that dials `phone`; none unless it is a valid Indian mobile number.
std::optional<QUrl> phoneCallUrl(const QString &phone);

/// The chat link that greets the patient with their token number on `chatHost`; none unless
/// `phone` is a valid Indian mobile number.
std::optional<QUrl> whatsAppChatUrl(const QUrl &chatHost, const QString &phone,
                                    const Value &customerName, const Value &tokenNumber);

} // namespace parvelo
