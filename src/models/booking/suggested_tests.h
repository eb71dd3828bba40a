#pragma once

#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace parvelo {

/// Common laboratory and imaging test names offered while a test name is typed. They are
/// suggestions only; any typed name is accepted. Order matters: suggestions follow it.
extern const std::array<QStringView, 267> kSuggestedTests;

/// Every name of kSuggestedTests that contains `typed`, ignoring case, in list order; nothing
/// for an empty text. With a `limit`, only the first that many of them.
QStringList suggestTestNames(QStringView typed, std::optional<qsizetype> limit = std::nullopt);

} // namespace parvelo
