#pragma once

#include "platform/value.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace parvelo {

/// The "tel:" link that dials `phone` (its ten digits); none unless `phone` is a valid mobile
/// number (isValidPhone: ten digits, so "+91" or inner spaces give none).
std::optional<QUrl> phoneCallUrl(const QString &phone);

/// The chat link that greets the patient with their token number on `chatHost`
/// (AppCapabilities::whatsAppChatHost()): path "/91" and the ten digits, the greeting in the
/// query's "text". None unless `phone` is a valid mobile number and `chatHost` names a host.
std::optional<QUrl> whatsAppChatUrl(const QUrl &chatHost, const QString &phone,
                                    const Value &customerName, const Value &tokenNumber);

} // namespace parvelo
