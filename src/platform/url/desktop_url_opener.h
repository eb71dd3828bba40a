#pragma once

#include "platform/url/url_opener.h"

#include <chrono>

namespace parvelo {

/// Opens links through the desktop's own handlers.
///
/// On Linux the link goes to the system's opener (xdg-open) as its one argument, and the
/// answer is its exit status: it starts the handler and then exits, with a failure when no
/// program takes the link. An opener still running after `answerWithin` is taken as a handler
/// that opened (some run the browser in the foreground) and is left to run.
class DesktopUrlOpener final : public UrlOpener
{
public:
    explicit DesktopUrlOpener(std::chrono::milliseconds answerWithin = std::chrono::seconds(10));

    QCoro::Task<bool> open(QUrl url) override;

private:
    [[maybe_unused]] std::chrono::milliseconds _answerWithin;
};

} // namespace parvelo
