/*
 * Works the searchable picker dialogs over a screen and fills the registration form through them.
 * A click on a picker control leads to a dialog that pickerDialog waits for by title; pick then
 * searches the whole text and presses Enter, while pickRow types a fragment and clicks the row.
 * Both finish by waiting for the dialog to close, so the next step does not meet it still open. A
 * fatal assertion leaves only the helper it stands in, which is why fillRegistration wraps its
 * pickRow calls in ASSERT_NO_FATAL_FAILURE.
 */
#include "support/drivers/registration_form_driver.h"

#include "support/async/wait_until.h"
#include "support/drivers/typing.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"
#include "ui/widgets/forms/picker_field.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::test {

namespace {

// A closed dialog lingers until its deferred deletion: only a visible one is open.
SearchableListDialog *openDialogTitled(const QWidget *screen, const QString &title)
{
    for (auto *dialog : screen->findChildren<SearchableListDialog *>()) {
        if (dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    }
    return nullptr;
}

// A null pointer counts as closed, since the dialog may be deleted before the wait looks at it
// again.
void waitUntilClosed(const QPointer<SearchableListDialog> &dialog)
{
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
}

} // namespace

SearchableListDialog *pickerDialog(const QWidget *screen, const QString &title)
{
    SearchableListDialog *found = nullptr;
    waitUntil([&] {
        found = openDialogTitled(screen, title);
        return found != nullptr;
    });
    // ASSERT macros need a void function, so a missing dialog is recorded here without stopping;
    // callers must check for null before using the result.
    EXPECT_TRUE(found) << title.toStdString();
    return found;
}

bool anyPickerOpen(const QWidget *screen)
{
    for (auto *dialog : screen->findChildren<SearchableListDialog *>()) {
        if (dialog->isVisible())
            return true;
    }
    return false;
}

void pick(const QWidget *screen, const QString &title, const QString &item)
{
    const QPointer<SearchableListDialog> dialog = pickerDialog(screen, title);
    ASSERT_TRUE(dialog);
    searchFieldOf(dialog)->setText(item);
    // Enter goes out only when the search has left exactly this one row, so a second match fails
    // here instead of letting another row be taken.
    ASSERT_EQ(dialog->visibleItems(), QStringList {item});
    QTest::keyClick(searchFieldOf(dialog), Qt::Key_Return);
    waitUntilClosed(dialog);
}

void pickRow(const QWidget *screen, const QString &title, const QString &fragment,
             const QString &item)
{
    const QPointer<SearchableListDialog> dialog = pickerDialog(screen, title);
    ASSERT_TRUE(dialog);
    typeText(searchFieldOf(dialog), fragment);
    // A fragment may leave several rows, so it is enough that the wanted one is among them; the
    // message lists what was left.
    ASSERT_TRUE(dialog->visibleItems().contains(item))
        << "left: " << dialog->visibleItems().join(u", "_s).toStdString();
    auto *list = dialog->findChild<QListWidget *>(u"searchableListItems"_s);
    ASSERT_TRUE(list);
    const QList<QListWidgetItem *> rows = list->findItems(item, Qt::MatchExactly);
    // The exact text must name a single row, or the click below could land on the wrong duplicate.
    ASSERT_EQ(rows.size(), 1);
    // visualItemRect is in viewport coordinates, so a row scrolled out of view would put the click
    // outside the viewport. Scrolling has to come before the rectangle is read.
    list->scrollToItem(rows.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(rows.front()).center());
    waitUntilClosed(dialog);
}

// A missing picker control ends this before any dialog is awaited. Failures inside pick are
// recorded but do not stop the caller, which needs ASSERT_NO_FATAL_FAILURE for that.
void choose(const QWidget *screen, const QString &pickerName, const QString &title,
            const QString &item)
{
    auto *picker = screen->findChild<PickerField *>(pickerName);
    ASSERT_TRUE(picker) << pickerName.toStdString();
    picker->click();
    pick(screen, title, item);
}

void fillRegistration(BusinessRegistrationScreen *screen, const RegistrationEntries &entries)
{
    // The assertion inside returns from the lambda only; filling then goes on to pickRow, which
    // stops it if the expected dialog does not appear.
    const auto tap = [screen](const char16_t *pickerName) {
        auto *picker = screen->findChild<PickerField *>(QString::fromUtf16(pickerName));
        ASSERT_TRUE(picker);
        picker->click();
    };
    // Looks the field up as a plain QWidget because the targets differ in type: the owner name is
    // a QLineEdit, the address a QPlainTextEdit.
    const auto typeInto = [screen](const char16_t *fieldName, const QString &text) {
        auto *field = screen->findChild<QWidget *>(QString::fromUtf16(fieldName));
        ASSERT_TRUE(field);
        typeText(field, text);
    };
    tap(u"registrationCategoryPicker");
    ASSERT_NO_FATAL_FAILURE(pickRow(screen, u"Select Business Category"_s, entries.category.search,
                                    entries.category.row));
    typeInto(u"registration-owner-name", entries.name);
    if (!entries.degree.isEmpty())
        typeInto(u"registrationDegree", entries.degree);
    typeInto(u"registrationBusinessName", entries.businessName);
    // A new state leads on through the district picker to the tehsil picker by itself.
    tap(u"registrationStatePicker");
    ASSERT_NO_FATAL_FAILURE(
        pickRow(screen, u"Select State"_s, entries.state.search, entries.state.row));
    ASSERT_NO_FATAL_FAILURE(
        pickRow(screen, u"Select District"_s, entries.district.search, entries.district.row));
    ASSERT_NO_FATAL_FAILURE(
        pickRow(screen, u"Select Tehsil"_s, entries.tehsil.search, entries.tehsil.row));
    typeInto(u"registrationAddress", entries.address);

    // EXPECT lets one run report every mismatch. Choices are compared with the row taken, not the
    // typed fragment: searching "raj" and taking "Rajasthan" must leave "Rajasthan" selected.
    EXPECT_EQ(screen->selectedCategory(), entries.category.row);
    EXPECT_EQ(screen->selectedState(), entries.state.row);
    EXPECT_EQ(screen->selectedDistrict(), entries.district.row);
    EXPECT_EQ(screen->selectedTehsil(), entries.tehsil.row);
    EXPECT_EQ(screen->findChild<QLineEdit *>(u"registration-owner-name"_s)->text(), entries.name);
    EXPECT_EQ(screen->findChild<QPlainTextEdit *>(u"registrationAddress"_s)->toPlainText(),
              entries.address);
}

} // namespace parvelo::test
