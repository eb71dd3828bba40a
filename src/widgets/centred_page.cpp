/*
 * Wraps a widget in a resizable scroll area, limited in width and centred both ways.
 */
#include "widgets/centred_page.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace parvelo {

QScrollArea *centredScrollPage(QWidget *content, int maxWidth)
{
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);

    auto *viewport = new QWidget;
    auto *layout = new QVBoxLayout(viewport);
    // This stretch and the equal one below share the spare height, which centres the content
    // vertically; content taller than the page scrolls instead.
    layout->addStretch();
    content->setMaximumWidth(maxWidth);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch();
    page->setWidget(viewport);
    return page;
}

} // namespace parvelo
