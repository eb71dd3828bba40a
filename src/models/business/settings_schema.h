#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// What the notice card of `settings/main_ad` shows. Every field that is missing or not a
/// text counts as empty.
struct NoticeCard
{
    QString imageUrl;
    QString title;
    QString description;
    /// Opened by "Click Here".
    QString actionLink;
    /// Opened by "Watch Video".
    QString youtubeLink;

    /// The title and description block; the buttons belong to it.
    bool hasTextBlock() const { return !title.isEmpty() || !description.isEmpty(); }
    bool showsActionButton() const { return hasTextBlock() && !actionLink.isEmpty(); }
    bool showsVideoButton() const { return hasTextBlock() && !youtubeLink.isEmpty(); }

    bool operator==(const NoticeCard &) const = default;
};

/// The app-wide documents that the administrators publish in `settings` and the app only
/// reads. A missing document means that nothing is published.
namespace SettingsSchema {

inline constexpr QStringView collection = u"settings";
/// The notice card on every business home.
inline const QString mainAdPath = QStringLiteral("settings/main_ad");
/// The notice shown once per home.
inline const QString globalMessagePath = QStringLiteral("settings/global_message");
/// The administrator's phone number.
inline const QString adminContactPath = QStringLiteral("settings/admin_contact");

/// The card to show for `settings/main_ad`; none when the document is missing or its
/// `isActive` is not the boolean true.
std::optional<NoticeCard> noticeCard(const std::optional<Value> &document);

/// The message of `settings/global_message` to show; none when the document is missing, not
/// active or its message is empty. A FormatError when `isActive` is not a boolean or `message`
/// not a text.
std::optional<QString> globalMessage(const std::optional<Value> &document);

/// The administrator's phone of `settings/admin_contact` as stored; none when the document or
/// the phone is missing, the phone is not a text or only blanks.
std::optional<QString> adminContactPhone(const std::optional<Value> &document);

} // namespace SettingsSchema

} // namespace parvelo
