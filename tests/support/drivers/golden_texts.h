#pragma once

#include <QString>

#include <gtest/gtest.h>

class QWidget;

namespace parvelo::test {

/// The user-visible texts of `root` and its visible descendants, one per line in the order of
/// the widget tree: window title, labels, buttons, check boxes, line-edit placeholders and tool
/// tips, each after its objectName.
QString visibleTexts(const QWidget &root);

/// Compares visibleTexts(root) with tests/data/golden/<name>.txt and shows the differing lines.
/// With PARVELO_UPDATE_GOLDEN=1 in the environment it writes the file instead.
testing::AssertionResult matchesGolden(const QWidget &root, const QString &name);

} // namespace parvelo::test
