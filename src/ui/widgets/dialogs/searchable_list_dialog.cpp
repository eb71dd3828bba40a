/*
 * Shows a list of texts under a search field and gives back the one the user takes. Typing runs
 * _filter, which hides rows; the event filter on the search field catches the movement and Enter
 * keys and passes them to _moveSelection or _chooseFromKeyboard. Mouse and keyboard choices both
 * end in _choose, which stores the text in _chosen and accepts the dialog.
 * showSearchableListDialog reads that stored text when the dialog reports its acceptance.
 */
#include "ui/widgets/dialogs/searchable_list_dialog.h"

#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/page_parts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Draws a small forward arrow at the end of each row: choosing a row goes on.
class ForwardArrowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem text = option;
        // For a row whose right edge is at 479, the text ends at 455 and the arrow covers 461 to
        // 470, so a long text is cut short before it can run under the arrow.
        text.rect.setRight(option.rect.right() - kArrowSpace);
        QStyledItemDelegate::paint(painter, text, index);

        QStyleOption arrow;
        // initFrom fills state, rectangle and palette from the whole list widget, so the row's own
        // values have to be set after it.
        arrow.initFrom(option.widget);
        arrow.state = option.state;
        arrow.rect = QRect(option.rect.right() - kArrowSpace + 6,
                           option.rect.center().y() - kArrowSize / 2, kArrowSize, kArrowSize);
        arrow.palette = option.palette;
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter, option.widget);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The width grows by the same space that paint takes away from the text, and 32 is the
        // least row height.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += kArrowSpace;
        size.setHeight(std::max(size.height(), 32));
        return size;
    }

private:
    static constexpr int kArrowSpace = 24;
    static constexpr int kArrowSize = 10;
};

} // namespace

SearchableListDialog::SearchableListDialog(const QString &title, const QStringList &items,
                                           QWidget *parent)
    : QDialog(parent)
    , _search(new QLineEdit)
    , _list(new QListWidget)
{
    setObjectName(u"searchableListDialog"_s);
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);

    auto *heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(u"searchableListTitle"_s);
    setTitleFont(*heading, 1.1);
    layout->addWidget(heading);

    _search->setObjectName(u"searchableListSearch"_s);
    _search->setPlaceholderText(u"Type here to search..."_s);
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(36);
    // The filter sees each key before the line edit does, which lets the list be driven while the
    // focus stays in the search field.
    _search->installEventFilter(this);
    layout->addWidget(_search);

    _list->setObjectName(u"searchableListItems"_s);
    _list->setItemDelegate(new ForwardArrowDelegate(_list));
    // The list may then reuse one row's size for all the others, which suits rows of one short
    // text each; rows of differing heights would be laid out wrongly.
    _list->setUniformItemSizes(true);
    _list->addItems(items);
    layout->addWidget(_list, 1);

    // The list is long (hundreds of tehsils): a tall dialog, but never taller than the screen.
    const QScreen *screen = parent ? parent->screen() : QApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 800;
    // Multiplying first matters in whole numbers, since 55 / 100 alone is 0. A height of 1080
    // gives 594, and the fallback of 800 gives 440.
    resize(480, screenHeight * 55 / 100);

    connect(_search, &QLineEdit::textChanged, this, &SearchableListDialog::_filter);
    connect(_list, &QListWidget::itemClicked, this, &SearchableListDialog::_choose);
    connect(_list, &QListWidget::itemActivated, this, &SearchableListDialog::_choose);
    _search->setFocus(Qt::OtherFocusReason);
}

bool SearchableListDialog::matches(const QString &item, const QString &search)
{
    return item.contains(search, Qt::CaseInsensitive);
}

QStringList SearchableListDialog::visibleItems() const
{
    QStringList shown;
    for (int row = 0; row < _list->count(); ++row) {
        if (!_list->item(row)->isHidden())
            shown.append(_list->item(row)->text());
    }
    return shown;
}

bool SearchableListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            _moveSelection(key);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key is consumed even when no row gets chosen, so Enter on an undecided list
            // leaves the dialog open.
            _chooseFromKeyboard();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rows are hidden, not removed, so they keep their order and a shorter search text brings them
// back.
void SearchableListDialog::_filter(const QString &search)
{
    for (int row = 0; row < _list->count(); ++row) {
        QListWidgetItem *item = _list->item(row);
        item->setHidden(!matches(item->text(), search));
    }
    // A hidden row must not stay chosen: Enter would take a row the user cannot see.
    if (QListWidgetItem *current = _list->currentItem(); current && current->isHidden()) {
        _list->setCurrentItem(nullptr);
        _list->clearSelection();
    }
}

void SearchableListDialog::_choose(QListWidgetItem *item)
{
    // A click can also count as an activation: the first one decides.
    if (!item || item->isHidden() || _chosen)
        return;
    // The text must be stored before accept(), because accepting emits finished, and the waiting
    // task reads chosen() during that signal.
    _chosen = item->text();
    accept();
}

// A visible, selected current row is taken first. Without one, Enter works only if a single row is
// left: among Agra, Akola and Surat, "su" leaves Surat and takes it, while "a" leaves all three
// and the loop gives up at the second.
void SearchableListDialog::_chooseFromKeyboard()
{
    QListWidgetItem *current = _list->currentItem();
    if (current && current->isSelected() && !current->isHidden()) {
        _choose(current);
        return;
    }
    QListWidgetItem *only = nullptr;
    for (int row = 0; row < _list->count(); ++row) {
        QListWidgetItem *item = _list->item(row);
        if (item->isHidden())
            continue;
        if (only)
            return; // more than one left: the user has not chosen yet
        only = item;
    }
    // This is null when the search has hidden every row, and _choose ignores null.
    _choose(only);
}

void SearchableListDialog::_moveSelection(int key)
{
    // The list moves its own selection, past hidden rows, while the search keeps the keyboard.
    if (!_list->currentItem() || !_list->currentItem()->isSelected()) {
        // With nothing selected yet, any of the four keys, even Up, selects the first visible row
        // instead of moving. If no row is visible, nothing happens.
        for (int row = 0; row < _list->count(); ++row) {
            if (!_list->item(row)->isHidden()) {
                _list->setCurrentRow(row);
                return;
            }
        }
        return;
    }
    // The event can live on the stack because sendEvent delivers it before returning. Modifiers
    // are dropped, so Shift+Down moves like Down.
    QKeyEvent forwarded(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(_list, &forwarded);
}

QCoro::Task<std::optional<QString>> showSearchableListDialog(QWidget *parent, QString title,
                                                             QStringList items)
{
    auto *dialog = new SearchableListDialog(title, items, parent);
    return openDialog<QString>(dialog, [dialog] { return dialog->chosen(); });
}

} // namespace parvelo
