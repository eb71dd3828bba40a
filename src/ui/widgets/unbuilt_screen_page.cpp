/*
 * Builds a placeholder page from a title, a message and a Back button, centred in a scroll area;
 * the button pops the navigator that holds the page, if there is one.
 */
#include "ui/widgets/unbuilt_screen_page.h"

#include "ui/widgets/centred_page.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace parvelo {

UnbuiltScreenPage::UnbuiltScreenPage(const QString &screenName, QWidget *parent)
    : QWidget(parent)
    , _screenName(screenName)
{
    setObjectName(QStringLiteral("unbuiltScreenPage"));

    // Has no parent yet: the scroll area made below takes it in, and the layout then makes that
    // area a child of this page.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(16);

    auto *title = new QLabel(screenName);
    // Without this, a name holding markup such as `<b>` would be taken for rich text.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("unbuiltScreenTitle"));
    title->setWordWrap(true);
    setTitleFont(*title);
    column->addWidget(title);

    auto *message = new QLabel(tr("This screen is not available in this version yet."));
    message->setObjectName(QStringLiteral("unbuiltScreenMessage"));
    message->setWordWrap(true);
    column->addWidget(message);

    auto *back = _back = new QPushButton(tr("Back"));
    back->setObjectName(QStringLiteral("unbuiltScreenBack"));
    back->setDefault(true);
    connect(back, &QPushButton::clicked, this, [this] {
        // Looked up at the click, because the page is not yet inside a navigator while it is being
        // constructed.
        if (auto *navigator = Navigator::of(this))
            navigator->pop();
    });
    column->addWidget(back, 0, Qt::AlignLeft);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(centredScrollPage(content));
    setFocusProxy(back);
}

void UnbuiltScreenPage::hideBackButton()
{
    _back->hide();
    // A hidden button cannot take the focus, so the page must stop passing its own on to it.
    setFocusProxy(nullptr);
}

} // namespace parvelo
