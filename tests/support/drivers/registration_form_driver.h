#pragma once

// Drives the directory and category pickers of the business registration page the way a user
// does: the picker control opens a searchable list, the user searches and takes a row.

#include "support/drivers/choice_dialog_driver.h"

#include <QString>

class QWidget;

namespace parvelo {

class BusinessRegistrationScreen;
class SearchableListDialog;

namespace test {

/// A choice from a picker: what the user types into its search, and the row taken.
struct RegistrationChoice
{
    QString search;
    QString row;
};

/// What the owner enters on the registration page; an empty degree is left untyped.
struct RegistrationEntries
{
    RegistrationChoice category;
    QString name;
    QString degree;
    QString businessName;
    RegistrationChoice state;
    RegistrationChoice district;
    RegistrationChoice tehsil;
    QString address;
};

/// Fills the registration form as the owner does: every choice through its picker, every text
/// typed; then checks that the form holds what was entered.
void fillRegistration(BusinessRegistrationScreen *screen, const RegistrationEntries &entries);

/// The picker dialog titled `title` open over `screen`, once it shows; null, with a test
/// failure, when none shows in time.
SearchableListDialog *pickerDialog(const QWidget *screen, const QString &title);

/// Whether any picker dialog is open over `screen`.
bool anyPickerOpen(const QWidget *screen);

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
