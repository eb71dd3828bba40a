#pragma once

#include "platform/errors.h"

#include <QString>

#include <exception>

namespace parvelo {

/// A slip cannot be built or laid out; the message is shown to the user as it stands.
class PrintDocumentException : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

/// Thrown only from a document callback handed to the printing service, to make it abandon a
/// job whose screen or session is gone. It never reaches the screens.
class PrintRequestExpired : public std::exception
{
public:
    const char *what() const noexcept override;
};

enum class PrintJobStatus { submitted, cancelled, unavailable, failed };

/// How a print request ended; every print entry point returns one and never throws.
struct PrintJobResult
{
    PrintJobStatus status = PrintJobStatus::failed;
    QString message;

    static PrintJobResult submitted();
    static PrintJobResult cancelled();
    /// The printing platform failed or timed out, or the session ended after the document had
    /// been handed over: the slip may or may not have printed.
    static PrintJobResult failed();
    static PrintJobResult busy();
    static PrintJobResult cannotPrint();
    static PrintJobResult permissionDenied();
    static PrintJobResult bluetoothUnavailable();
    static PrintJobResult fromDocumentException(const PrintDocumentException &error);

    friend bool operator==(const PrintJobResult &, const PrintJobResult &) = default;
};

enum class PrintPlatform { windows };

/// What the running platform can print. Nothing decides on its fields on the desktop.
struct PrintCapabilities
{
    PrintPlatform platform = PrintPlatform::windows;
    bool directThermal = false;

    static PrintCapabilities current() { return {}; }
};

} // namespace parvelo
