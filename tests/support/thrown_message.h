#pragma once

#include <QString>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace parvelo::test {

/// A thrown error's message, comparable with the QString and UTF-8 literals that tests expect.
class ThrownMessage
{
public:
    explicit ThrownMessage(QString text)
        : _text(std::move(text))
    { }
    const QString &text() const { return _text; }

    friend bool operator==(const ThrownMessage &a, const ThrownMessage &b) = default;
    friend bool operator==(const ThrownMessage &a, const QString &b) { return a._text == b; }
    friend bool operator==(const ThrownMessage &a, const char *utf8)
    {
        return a._text == QString::fromUtf8(utf8);
    }
    friend bool operator==(const ThrownMessage &a, const std::string &utf8)
    {
        return a._text == QString::fromStdString(utf8);
    }
    friend void PrintTo(const ThrownMessage &m, std::ostream *os)
    {
        *os << '"' << m._text.toStdString() << '"';
    }

private:
    QString _text;
};

/// What thrownMessage() gives when the call returned.
inline const QString kNothingThrown = QStringLiteral("<nothing thrown>");

/// The `Error` that `call` throws, or nothing when it returns. Any other exception escapes and
/// fails the test, so a failure of the wrong type is never taken for the expected one.
template<typename Error, typename F>
std::optional<Error> thrownBy(F &&call)
{
    try {
        std::forward<F>(call)();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

/// The message of the `Error` that `call` throws, or kNothingThrown.
template<typename Error, typename F>
ThrownMessage thrownMessage(F &&call)
{
    const std::optional<Error> error = thrownBy<Error>(std::forward<F>(call));
    return ThrownMessage(error ? error->message() : kNothingThrown);
}

} // namespace parvelo::test
