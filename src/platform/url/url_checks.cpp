#include "platform/url/url_checks.h"

#include <QRegularExpression>

namespace parvelo {

namespace {

// Browsers drop tabs and line breaks inside an address and render some format characters
// invisibly, so such a text may open something other than what the user read.
bool hasHiddenOrBlankCharacter(const QString &text)
{
    for (const QChar ch : text) {
        const auto category = ch.category();
        if (ch.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

bool isNumberSeparator(QChar ch)
{
    return ch == u'(' || ch == u')' || ch.category() == QChar::Separator_Space || ch == u'\t'
        || ch.category() == QChar::Punctuation_Dash;
}

constexpr qsizetype kMinTelephoneDigits = 3;
// The longest number the international plan allows.
constexpr qsizetype kMaxTelephoneDigits = 15;

} // namespace

std::optional<QUrl> webAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || hasHiddenOrBlankCharacter(trimmed))
        return std::nullopt;
    // Strict parsing refuses what tolerant parsing would quietly repair into some other address.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return std::nullopt;
    // "https://bank.example@evil.example" reads as the bank but opens the other host.
    if (url.host().isEmpty() || !url.userInfo().isNull())
        return std::nullopt;
    return url;
}

std::optional<QUrl> telephoneUrl(const QString &number)
{
    QString digits;
    digits.reserve(number.size());
    for (const QChar ch : number) {
        if (isNumberSeparator(ch))
            continue;
        const bool leadingPlus = ch == u'+' && digits.isEmpty();
        if (!leadingPlus && (ch < u'0' || ch > u'9'))
            return std::nullopt;
        digits.append(ch);
    }
    const qsizetype count = digits.startsWith(u'+') ? digits.size() - 1 : digits.size();
    if (count < kMinTelephoneDigits || count > kMaxTelephoneDigits)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(digits);
    return url;
}

std::optional<QUrl> mailtoUrl(const QString &address)
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s:/?#]+@[^@\\s:/?#]+")));
    if (!plain.match(address).hasMatch())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    return url;
}

} // namespace parvelo
