/*
 * Takes a row from the visible choice dialog by sending it a key event. chooseByKeyboard polls
 * shownChoiceDialog until a dialog is up, finds the row by its exact text, makes it current, sends
 * Enter to the field from searchFieldOf and waits for the dialog to go. Each failure returns as a
 * worded AssertionResult, so the calling test decides whether to stop.
 */
#include "support/drivers/choice_dialog_driver.h"

#include "support/async/wait_until.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::test {

SearchableListDialog *shownChoiceDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<SearchableListDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QLineEdit *searchFieldOf(const SearchableListDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(u"searchableListSearch"_s);
}

testing::AssertionResult chooseByKeyboard(const QString &item, std::chrono::milliseconds wait)
{
    if (!waitUntil([] { return shownChoiceDialog() != nullptr; }, wait))
        return testing::AssertionFailure()
            << "no choice dialog was shown to take \"" << item.toStdString() << "\"";
    // The dialog can be destroyed while events run below; the QPointer then turns null instead of
    // dangling. The title is copied now because the failure messages need it after that.
    const QPointer<SearchableListDialog> dialog = shownChoiceDialog();
    const std::string title = dialog->windowTitle().toStdString();
    auto *list = dialog->findChild<QListWidget *>(u"searchableListItems"_s);
    const QList<QListWidgetItem *> found = list->findItems(item, Qt::MatchExactly);
    if (found.isEmpty())
        return testing::AssertionFailure()
            << "\"" << title << "\" offers no \"" << item.toStdString() << "\"";

    // How the dialog ended: a wait that only sees it gone cannot tell a choice from a dialog
    // destroyed with its parent.
    std::optional<int> result;
    // The lambda writes to a local variable, so the connection must be cut before this function
    // returns, on every path below.
    const QMetaObject::Connection watch = QObject::connect(dialog, &QDialog::finished, dialog,
                                                           [&result](int code) { result = code; });
    list->setCurrentItem(found.front());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(searchFieldOf(dialog), &enter);
    const bool closed = waitUntil([&] { return !dialog || !dialog->isVisible(); }, wait);
    QObject::disconnect(watch);
    if (!closed)
        return testing::AssertionFailure()
            << "\"" << title << "\" stayed open after Enter on \"" << item.toStdString() << "\"";
    // An empty optional also differs from Accepted, so a dialog destroyed without finishing lands
    // here together with a rejected one.
    if (result != QDialog::Accepted)
        return testing::AssertionFailure()
            << "\"" << title << "\" closed without taking \"" << item.toStdString()
            << "\": " << (result ? "rejected" : "destroyed before it finished");
    return testing::AssertionSuccess();
}

} // namespace parvelo::test
