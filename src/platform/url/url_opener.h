#pragma once

#include <QUrl>

#include <QCoroTask>

namespace parvelo {

/// Hands a link to the program the user chose for it (a browser, a dialler).
///
/// The opener checks nothing: callers pass only addresses that a validator in
/// platform/url/url_checks.h built, so that no text the user or a document supplied can reach
/// the system as a "file:" or script link.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    /// True when the system took the link; false when nothing on this computer opens it.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

/// Opens `url` with nobody waiting for the answer: for links that do nothing when this
/// computer cannot open them. `opener` must outlive the call.
void openInBackground(UrlOpener &opener, QUrl url);

} // namespace parvelo
