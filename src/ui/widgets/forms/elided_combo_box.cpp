#include "ui/widgets/forms/elided_combo_box.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace parvelo {

ElidedComboBox::ElidedComboBox(QWidget *parent)
    : QComboBox(parent)
{ }

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    int room
        = style()
              ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
              .width();
    // The style draws the entry's icon inside the same field, before the text.
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, qMax(0, room));
}

void ElidedComboBox::setChoices(const QStringList &labels, const QStringList &ids,
                                const std::optional<QString> &selected)
{
    QStringList shownLabels;
    QStringList shownIds;
    for (int index = 0; index < count(); ++index) {
        shownLabels.append(itemText(index));
        shownIds.append(itemData(index).toString());
    }
    const QSignalBlocker quiet(this);
    if (labels != shownLabels || ids != shownIds) {
        clear();
        for (qsizetype index = 0; index < labels.size() && index < ids.size(); ++index) {
            addItem(labels[index], ids[index]);
            setItemData(int(index), labels[index], Qt::ToolTipRole);
        }
    }
    setCurrentIndex(selected ? int(ids.indexOf(*selected)) : -1);
}

void ElidedComboBox::paintEvent(QPaintEvent *event)
{
    // An editable box draws its text in its line edit, and an empty one its placeholder.
    if (isEditable() || currentIndex() < 0) {
        QComboBox::paintEvent(event);
        return;
    }
    // As QComboBox draws itself, with the label's text shortened to the field.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace parvelo
