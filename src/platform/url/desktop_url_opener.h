#pragma once

#include "platform/url/url_opener.h"

namespace parvelo {

/// Opens links through the desktop's own handlers.
class DesktopUrlOpener final : public UrlOpener
{
public:
    QCoro::Task<bool> open(QUrl url) override;
};

} // namespace parvelo
