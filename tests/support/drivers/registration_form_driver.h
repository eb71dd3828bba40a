#pragma once

// Drives the directory and category pickers of the business registration page the way a user
// does: the picker control opens a searchable list, the user searches and takes a row.

#include <QString>

class QLineEdit;
class QWidget;

namespace parvelo {

class SearchableListDialog;

namespace test {

/// The picker dialog titled `title` open over `screen`, once it shows; null, with a test
/// failure, when none shows in time.
SearchableListDialog *pickerDialog(const QWidget *screen, const QString &title);

/// Whether any picker dialog is open over `screen`.
bool anyPickerOpen(const QWidget *screen);

/// The search field of a picker dialog.
QLineEdit *searchFieldOf(const SearchableListDialog *dialog);

/// Picks `item` in the dialog titled `title`: searches for its whole text, then Enter.
void pick(const QWidget *screen, const QString &title, const QString &item);

/// Picks `item` in the dialog titled `title` as a user does: types `fragment` into the search
/// key by key (Hindi included) and clicks the row of `item` among those left.
void pickRow(const QWidget *screen, const QString &title, const QString &fragment,
             const QString &item);

/// Taps the picker control named `pickerName` on `screen` and picks `item` in the dialog
/// titled `title` with its whole text.
void choose(const QWidget *screen, const QString &pickerName, const QString &title,
            const QString &item);

} // namespace test
} // namespace parvelo
