#pragma once

#include <QString>

#include <chrono>

#include <gtest/gtest.h>

class QLineEdit;

namespace parvelo {

class SearchableListDialog;

namespace test {

/// The choice dialog shown now in any window; null when none is. A closed one lingers, hidden,
/// until its deferred deletion.
SearchableListDialog *shownChoiceDialog();

/// The search field of a choice dialog.
QLineEdit *searchFieldOf(const SearchableListDialog *dialog);

/// Takes `item` in the choice dialog shown within `wait`, as a keyboard user does: its row made
/// current, then Enter in the search. On failure it says what happened instead: no dialog came,
/// the dialog offered no such row, or it closed without taking the row (rejected, or destroyed
/// with its parent).
testing::AssertionResult chooseByKeyboard(const QString &item,
                                          std::chrono::milliseconds wait = std::chrono::seconds(5));

} // namespace test
} // namespace parvelo
