/*
 * Draws the medicines of a prescription as rows with a remove button, or a note when there are
 * none. The widget keeps no copy of the list: setMedicines() rebuilds the rows from what it is
 * given, and a click on remove only emits the position. Whoever owns the list has to change it and
 * call setMedicines() again before a row disappears.
 */
#include "ui/consultation/prescription_lines.h"

#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace { } // namespace

// A `pixels` value of 0 or less keeps the font size that wrappedLine() gave the label.
QLabel *prescriptionText(const QString &text, const QString &objectName, int pixels, bool bold)
{
    QLabel *label = wrappedLine(text, objectName);
    QFont font = label->font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

PrescriptionLines::PrescriptionLines(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"prescriptionBox"_s);
    setMinimumHeight(140);
    setSurface(this, SurfaceLook::FramedPanel);
    _rows = layout::set(this, layout::column({}));
}

void PrescriptionLines::setMedicines(const QStringList &medicines)
{
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The row is hidden now because deleteLater() acts only later. Deleting it directly
            // would be wrong when the call comes from removeRequested, as the clicked button is
            // then still emitting.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (medicines.isEmpty()) {
        auto *icon = new QLabel;
        icon->setPixmap(signPixmap(Sign::Clipboard, paletteColour(ColourRole::MutedText), 32));
        QLabel *text = prescriptionText(u"No medicine added to prescription yet"_s,
                                        u"prescriptionEmptyText"_s);
        text->setAlignment(Qt::AlignCenter);
        setTone(text, ColourRole::MutedText);
        QWidget *empty
            = layout::panel(u"prescriptionEmpty"_s,
                            layout::column({layout::Item(icon).aligned(Qt::AlignHCenter), text}));
        _rows->addWidget(empty, 1, Qt::AlignCenter);
    } else {
        for (qsizetype index = 0; index < medicines.size(); ++index) {
            auto *icon = new QLabel;
            icon->setPixmap(
                signPixmap(Sign::MedicalServices, paletteColour(ColourRole::Accent), 20));
            auto *remove = new QPushButton;
            remove->setObjectName(u"prescriptionRemoveLine"_s);
            remove->setAutoDefault(false);
            remove->setIcon(signIcon(Sign::Close, paletteColour(ColourRole::Danger)));
            remove->setToolTip(u"Remove"_s);
            remove->setAccessibleName(u"Remove"_s);
            setButtonLook(remove, ButtonLook::Link);
            // The index is the position at the time of this call. After a removal it is out of
            // date for the rows below, which is why all rows are made anew.
            connect(remove, &QPushButton::clicked, this,
                    [this, index] { emit removeRequested(index); });
            _rows->addWidget(layout::panel(
                u"prescriptionLine"_s,
                layout::row({icon,
                             layout::Item(prescriptionText(medicines.at(index),
                                                           u"prescriptionLineText"_s, 13, true))
                                 .stretched(1),
                             remove},
                            {.spacing = {}, .margins = QMargins()})));
        }
    }
    // On a widget that is already visible the new rows are shown at once; otherwise they appear
    // when it does.
    if (isVisible()) {
        for (int i = 0; i < _rows->count(); ++i) {
            if (QWidget *widget = _rows->itemAt(i)->widget())
                widget->show();
        }
    }
}

} // namespace parvelo
