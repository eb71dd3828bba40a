#pragma once

#include <QStringView>

#include <algorithm>

namespace parvelo {

/// The store's order of texts: by code point, as UTF-8 bytes compare, which the client's queries
/// and the server's indexes must agree on. Negative, zero or positive as `a` sorts before, with
/// or after `b`.
inline int compareText(QStringView a, QStringView b)
{
    // UTF-16 order differs from code point order above the surrogates; shifting the units
    // restores code point (and so UTF-8 byte) order.
    const auto fix = [](char16_t c) -> int {
        if (c >= 0xE000)
            return c - 0x800;
        if (c >= 0xD800)
            return c + 0x2000;
        return c;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace parvelo
