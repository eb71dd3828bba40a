#pragma once

#include <QStringList>
#include <QStringView>

#include <array>

namespace parvelo {

/// Common laboratory and imaging test names offered while a test name is typed. They are
/// suggestions only; any typed name is accepted. Order matters: suggestions follow it.
extern const std::array<QStringView, 267> kSuggestedTests;

/// Every name of kSuggestedTests that contains `typed`, ignoring case, in list order; nothing
/// for an empty text.
QStringList suggestTestNames(QStringView typed);

} // namespace parvelo
