/*
 * Builds the scrolled content and the denied line once and keeps both in a stack, so switching
 * between them leaves the content's state alone. The content shows first, because a stacked layout
 * makes the first widget it receives the current one.
 */
#include "ui/widgets/layouts/guarded_page_body.h"

#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>

namespace parvelo {

GuardedPageBody::GuardedPageBody(QWidget *content, const QString &listName,
                                 const QString &deniedText, const QString &deniedName,
                                 QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
    , _list(new QScrollArea)
    , _denied(wrappedLine(deniedText, deniedName))
{
    _list->setObjectName(listName);
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setWidget(content);
    _denied->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_list);
    _stack->addWidget(_denied);
}

void GuardedPageBody::setDenied(bool denied)
{
    // The cast gives both branches one pointer type.
    _stack->setCurrentWidget(denied ? static_cast<QWidget *>(_denied) : _list);
}

} // namespace parvelo
