/*
 * Shows one checkable chip for each medicine form and reports clicks through the chosen signal,
 * leaving _form alone; only setChosen changes it. The constructor creates no chips, so the owner
 * has to call setWide before there is anything to pick. Each further call discards the chips,
 * builds new ones and applies the kept choice to them.
 */
#include "ui/consultation/medicine_form_chips.h"

#include "models/consultation/medicine_form.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/flow_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace parvelo {

using namespace Qt::StringLiterals;

MedicineFormChips::MedicineFormChips(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"prescriptionForms"_s);
    auto *host = new QVBoxLayout(this);
    host->setContentsMargins(0, 0, 0, 0);
}

void MedicineFormChips::setWide(bool wide)
{
    QLayout *host = layout();
    // takeAt gives up the layout item but not its widget, so both need disposal. The widget is
    // hidden at once and deleted later from the event loop, so that a relayout started by a chip's
    // own click does not destroy the chip while it is still emitting.
    while (QLayoutItem *item = host->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _chips = new QWidget;
    _chips->setObjectName(u"prescriptionFormChips"_s);
    QLayout *chipLayout = nullptr;
    if (wide) {
        chipLayout = new FlowLayout(_chips, 8);
    } else {
        auto *row = new QHBoxLayout(_chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        chipLayout = row;
    }
    for (const QString &form : medicineForms()) {
        auto *chip = new QPushButton(form);
        chip->setObjectName(u"prescriptionFormChip"_s);
        chip->setAutoDefault(false);
        chip->setProperty("form", form);
        chip->setCheckable(true);
        setButtonLook(chip, ButtonLook::Chip);
        // The click has already toggled the chip by itself, so its check mark agrees with _form
        // again only after setChosen runs.
        connect(chip, &QPushButton::clicked, this, [this, form] { emit chosen(form); });
        chipLayout->addWidget(chip);
    }
    QScrollArea *scroll = nullptr;
    if (wide) {
        host->addWidget(_chips);
    } else {
        static_cast<QHBoxLayout *>(chipLayout)->addStretch();
        scroll = new QScrollArea;
        scroll->setObjectName(u"prescriptionFormScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setWidget(_chips);
        // Room for the horizontal bar is added so that it does not cover the chips: chips 32 high
        // and a bar 14 high give 46.
        scroll->setFixedHeight(_chips->sizeHint().height()
                               + scroll->horizontalScrollBar()->sizeHint().height());
        host->addWidget(scroll);
    }
    // Widgets added to a parent already on screen start hidden; before the first show they simply
    // appear with the parent.
    if (isVisible())
        (scroll ? static_cast<QWidget *>(scroll) : _chips)->show();
    setChosen(_form);
}

// Before the first layout only the value is kept, and setWide applies it later. setChecked does
// not emit clicked, so no chosen signal goes back to the owner from here.
void MedicineFormChips::setChosen(const std::optional<QString> &form)
{
    _form = form;
    if (!_chips)
        return;
    for (QPushButton *chip : _chips->findChildren<QPushButton *>(u"prescriptionFormChip"_s)) {
        const bool on = _form && chip->property("form").toString() == *_form;
        chip->setChecked(on);
        // The qualification is needed because the member function of the same name hides the look
        // helper.
        parvelo::setChosen(chip, on);
    }
}

QPushButton *MedicineFormChips::firstChip() const
{
    return _chips ? _chips->findChild<QPushButton *>(u"prescriptionFormChip"_s) : nullptr;
}

} // namespace parvelo
