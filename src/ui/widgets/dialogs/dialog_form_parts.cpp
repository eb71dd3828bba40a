/*
 * Builds two unconnected pieces for a dialog: a scroll area around given content, and a row with
 * the Cancel and Save buttons. Nothing is wired here, so the caller places the returned parts and
 * connects the buttons' signals.
 */
#include "ui/widgets/dialogs/dialog_form_parts.h"

#include "ui/theme/look.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>

namespace parvelo {

QScrollArea *formScrollArea(const QString &objectName, QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area becomes the owner of the content, but has no parent itself until the caller
    // places it.
    scroll->setWidget(content);
    return scroll;
}

CancelSaveRow cancelSaveRow(const QString &prefix)
{
    CancelSaveRow parts;
    parts.row = new QHBoxLayout;
    // The stretch goes in before the buttons, so it takes the spare width on their left.
    parts.row->addStretch();
    parts.cancel = new QPushButton(QStringLiteral("Cancel"));
    parts.cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    setButtonLook(parts.cancel, ButtonLook::Outlined);
    parts.cancel->setMinimumSize(96, 36);
    parts.row->addWidget(parts.cancel);
    parts.save = new QPushButton(QStringLiteral("Save"));
    parts.save->setObjectName(prefix + QStringLiteral("Save"));
    setButtonLook(parts.save, ButtonLook::Primary);
    parts.save->setMinimumSize(110, 36);
    parts.row->addWidget(parts.save);
    for (QPushButton *button : {parts.cancel, parts.save}) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }
    return parts;
}

} // namespace parvelo
