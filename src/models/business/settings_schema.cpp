/*
 * Reads the published settings documents into what the app shows, with an empty result when there
 * is nothing to show. The readers differ in strictness: the notice card and the phone treat wrong
 * types as absent, while the global message throws.
 */
#include "models/business/settings_schema.h"

#include "platform/errors.h"

namespace parvelo {

namespace SettingsSchema {

namespace {

QString textOrEmpty(const Value &document, QStringView field)
{
    return document[field].toText().value_or(QString());
}

} // namespace

std::optional<NoticeCard> noticeCard(const std::optional<Value> &document)
{
    // Tested before any field is read, since the document is dereferenced from here on.
    if (!document || !(*document)[u"isActive"].isTrue())
        return std::nullopt;
    NoticeCard card;
    card.imageUrl = textOrEmpty(*document, u"imageUrl");
    card.title = textOrEmpty(*document, u"title");
    card.description = textOrEmpty(*document, u"description");
    card.actionLink = textOrEmpty(*document, u"actionLink");
    card.youtubeLink = textOrEmpty(*document, u"youtubeLink");
    return card;
}

std::optional<QString> globalMessage(const std::optional<Value> &document)
{
    if (!document)
        return std::nullopt;
    // Both type checks come before the active test, so even a switched-off notice with a numeric
    // message throws.
    const Value &active = (*document)[u"isActive"];
    const Value &message = (*document)[u"message"];
    // The administrators' tools write these by hand; a wrong type is a broken notice, which
    // the home reports in its log rather than guessing at.
    if (!active.isNull() && !active.isBool())
        throw FormatError(QStringLiteral("settings/global_message: isActive is not a boolean."));
    if (!message.isNull() && !message.isText())
        throw FormatError(QStringLiteral("settings/global_message: message is not a text."));
    // A null message gets past the type check and counts as empty here.
    if (!active.isTrue() || message.text().isEmpty())
        return std::nullopt;
    return message.text();
}

std::optional<QString> adminContactPhone(const std::optional<Value> &document)
{
    if (!document)
        return std::nullopt;
    const std::optional<QString> phone = (*document)[u"phone"].toText();
    if (!phone || phone->trimmed().isEmpty())
        return std::nullopt;
    // Trimming serves only the blank test; surrounding blanks stay in the result.
    return phone;
}

} // namespace SettingsSchema

} // namespace parvelo
