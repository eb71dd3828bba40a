#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace parvelo {

/// Base of the failures that carry the text shown to the user. `what()` gives the same
/// text as UTF-8; `message()` gives it as a QString for screens.
class UserFacingError : public std::exception
{
public:
    explicit UserFacingError(QString message)
        : _message(std::move(message))
        , _utf8(_message.toUtf8())
    { }

    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

/// The operation is not possible in the current state (the data or the session refuses it).
class StateError : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

/// A caller passed a value that the operation does not accept.
class ArgumentError : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

/// Stored or received data does not have the expected form.
class FormatError : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

} // namespace parvelo
