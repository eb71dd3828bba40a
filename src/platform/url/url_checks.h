#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace parvelo {

/// The web address in `text` when it is an absolute http or https address with a host and no
/// user name or password; surrounding blanks are ignored, anything else inside refuses it.
std::optional<QUrl> webAddress(const QString &text);

/// A "tel:" link for `number` when, after the blanks, dashes and parentheses a user may have
/// typed are removed, it is 3 to 15 digits with an optional leading "+".
std::optional<QUrl> telephoneUrl(const QString &number);

/// A "mailto:" link for `address` when it is one plain address: a name, "@" and a domain, with
/// no blanks and none of ":/?#" that would add a header or another recipient.
std::optional<QUrl> mailtoUrl(const QString &address);

} // namespace parvelo
