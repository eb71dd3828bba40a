#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace parvelo {

/// A list to pick one text from, with a search field above it that keeps the keyboard: typing
/// filters the rows, Up and Down move through them, Enter takes the chosen row (or the only one
/// left), Esc closes without a choice.
class SearchableListDialog final : public QDialog
{
    Q_OBJECT

public:
    SearchableListDialog(const QString &title, const QStringList &items, QWidget *parent = nullptr);

    /// An item stays while its lower-case form contains the lower-case search text; the text is
    /// not trimmed, and an empty one shows every item.
    static bool matches(const QString &item, const QString &search);

    /// The rows shown now, in the given order.
    QStringList visibleItems() const;
    /// The row taken, once the dialog is accepted.
    const std::optional<QString> &chosen() const { return _chosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _filter(const QString &search);
    void _choose(QListWidgetItem *item);
    void _chooseFromKeyboard();
    void _moveSelection(int key);

    QLineEdit *_search;
    QListWidget *_list;
    std::optional<QString> _chosen;
};

/// Opens a SearchableListDialog over `parent`: the chosen item, or none when it was closed
/// without one.
QCoro::Task<std::optional<QString>> showSearchableListDialog(QWidget *parent, QString title,
                                                             QStringList items);

} // namespace parvelo
