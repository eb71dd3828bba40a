#pragma once

#include "platform/url/url_opener.h"

#include <vector>

namespace parvelo::test {

/// A URL opener for tests: records every link asked for and answers as set, later on the
/// event loop, as a system that hands the link to another program would.
class FakeUrlOpener final : public UrlOpener
{
public:
    QCoro::Task<bool> open(QUrl url) override;

    /// What later calls answer: false plays a computer with no program for the link.
    void setOpens(bool opens) { _opens = opens; }
    /// Every link asked for, in order, whether or not it opened.
    const std::vector<QUrl> &requested() const { return _requested; }

private:
    bool _opens = true;
    std::vector<QUrl> _requested;
};

} // namespace parvelo::test
