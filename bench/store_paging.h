#pragma once

#include <QString>

namespace parvelo::bench {

/// Pages through 50,000 patients ordered by `phone`, 100 a page, each page starting after the
/// last document of the one before, through the store client; prints the time of every ten
/// pages beside raw SQLite reading the same order through an index. Builds its data under
/// `folder`.
void printLinearPaging(const QString &folder);

} // namespace parvelo::bench
