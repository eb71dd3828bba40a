/*
 * Gives answers that do not depend on the token, category or profile data: an empty profile, no
 * template error, the template trimmed without a check, and an empty sentence to speak.
 */
#include "models/queue/queue_announcement.h"

// Placeholder until the announcement texts land.
namespace parvelo {

QueueAnnouncementProfile QueueAnnouncementProfile::fromMap(const Value &)
{
    return {};
}

std::optional<QString> voiceAnnouncementTemplateError(const QString &, const Value &)
{
    return std::nullopt;
}

QString normalizeVoiceAnnouncementTemplate(const QString &templateText, const Value &)
{
    return templateText.trimmed();
}

QString queueAnnouncementText(const Value &, const QString &, const Value &,
                              const std::optional<QString> &)
{
    return {};
}

} // namespace parvelo
