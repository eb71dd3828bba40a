#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// What a spoken call needs of the business profile `users/{businessId}`.
struct QueueAnnouncementProfile
{
    std::optional<QString> name; ///< the owner's name, spoken as the doctor's
    std::optional<QString> voiceAnnouncementTemplate;
    std::optional<QString> category;

    /// Each field taken when it holds text; null gives the empty profile.
    static QueueAnnouncementProfile fromMap(const Value &data);
};

/// Why the business's own call template cannot be used, or none when it can.
std::optional<QString> voiceAnnouncementTemplateError(const QString &templateText,
                                                      const Value &category);

/// The template trimmed; throws an invalid-argument error with the check's text when refused.
QString normalizeVoiceAnnouncementTemplate(const QString &templateText, const Value &category);

/// The sentence that calls `token` in Hindi.
QString queueAnnouncementText(const Value &token, const QString &doctorName, const Value &category,
                              const std::optional<QString> &templateText);

} // namespace parvelo
