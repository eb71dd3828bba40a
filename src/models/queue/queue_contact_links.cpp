#include "models/queue/queue_contact_links.h"

// Placeholder until the links land.
namespace parvelo {

std::optional<QUrl> phoneCallUrl(const QString &)
{
    return std::nullopt;
}

std::optional<QUrl> whatsAppChatUrl(const QUrl &, const QString &, const Value &, const Value &)
{
    return std::nullopt;
}

} // namespace parvelo
