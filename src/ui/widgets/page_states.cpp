/*
 * Keeps a loading page, a message page and the screen's own pages in one stack. The methods that
 * show a message set the text and the button first, then go through _show() like the others, which
 * changes the state and the page together. A message and a retry share one page, so state() tells
 * them apart where currentPage() cannot.
 */
#include "ui/widgets/page_states.h"

#include "ui/theme/look.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace parvelo {

// The later initialisers read `_names`, as `names` has been moved from; this relies on `_names`
// being declared first in the class.
PageStates::PageStates(PageStateNames names, QWidget *parent)
    : QWidget(parent)
    , _names(std::move(names))
    , _stack(new QStackedLayout(this))
    , _loadingPage(busyPage(_names.loadingPage, _names.loadingIndicator))
    , _messagePage(new QWidget)
    , _column(new QVBoxLayout(_messagePage))
    , _message(new QLabel)
{
    _stack->addWidget(_loadingPage);

    _messagePage->setObjectName(_names.messagePage);
    _column->addStretch();
    _message->setObjectName(_names.message);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    if (_names.messageColour)
        setTone(_message, *_names.messageColour);
    _column->addWidget(_message);
    _column->addStretch();
    _stack->addWidget(_messagePage);

    _stack->setCurrentWidget(_loadingPage);
}

void PageStates::addPage(QWidget *page)
{
    _stack->addWidget(page);
}

void PageStates::showLoading()
{
    _show(State::loading, _loadingPage);
}

void PageStates::showMessage(const QString &text)
{
    _message->setText(text);
    // An earlier showRetry() may have left the button showing on this shared page.
    if (_retry)
        _retry->hide();
    _show(State::message, _messagePage);
}

void PageStates::showRetry(const QString &text)
{
    _message->setText(text);
    // Built on the first failure: a screen that never fails has no hidden button to tab to.
    if (!_retry) {
        _retry = new QPushButton(_names.retryText);
        _retry->setObjectName(_names.retryButton);
        setButtonLook(_retry, ButtonLook::Outlined);
        connect(_retry, &QPushButton::clicked, this, &PageStates::retryRequested);
        // The column holds a stretch, the message and a stretch: the message is at 1, so the
        // button goes in at 2, above the lower stretch.
        _column->insertWidget(_column->indexOf(_message) + 1, _retry, 0, Qt::AlignHCenter);
    }
    _retry->show();
    _show(State::retry, _messagePage);
}

void PageStates::showPage(QWidget *page)
{
    Q_ASSERT(_stack->indexOf(page) >= 0);
    _show(State::page, page);
}

QWidget *PageStates::currentPage() const
{
    return _stack->currentWidget();
}

QString PageStates::messageText() const
{
    return _message->text();
}

void PageStates::_show(State state, QWidget *page)
{
    _state = state;
    if (_stack->currentWidget() != page)
        _stack->setCurrentWidget(page);
}

} // namespace parvelo
