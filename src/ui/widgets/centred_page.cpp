#include "ui/widgets/centred_page.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace parvelo {

namespace {

// A centred item gets the width of its size hint, while the page works out its height for
// the page's full width. This column keeps both at the same capped width, so that wrapped
// text is not given the height of fewer lines and cut off.
class CentredColumn : public QWidget
{
public:
    CentredColumn(QWidget *content, int maxWidth)
        : _content(content)
        , _maxWidth(maxWidth)
    {
        content->setParent(this);
        setMaximumWidth(maxWidth);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {_maxWidth, heightForWidth(_maxWidth)}; }
    QSize minimumSizeHint() const override { return _content->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const int capped = std::min(width, _maxWidth);
        const int height = _content->hasHeightForWidth() ? _content->heightForWidth(capped) : -1;
        return height >= 0 ? height : _content->sizeHint().height();
    }

protected:
    void resizeEvent(QResizeEvent *) override { _content->setGeometry(rect()); }

    bool event(QEvent *event) override
    {
        // The content asks its parent to lay out again when its text changes.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }

private:
    QWidget *_content;
    int _maxWidth;
};

} // namespace

QWidget *centredColumn(QWidget *content, int maxWidth)
{
    return new CentredColumn(content, maxWidth);
}

QScrollArea *centredScrollPage(QWidget *content, int maxWidth)
{
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);

    auto *viewport = new QWidget;
    auto *layout = new QVBoxLayout(viewport);
    layout->addStretch();
    layout->addWidget(centredColumn(content, maxWidth), 0, Qt::AlignHCenter);
    layout->addStretch();
    page->setWidget(viewport);

    // A field the program focuses (the next one after Enter, the first invalid one) comes
    // into view as it would by Tab: the scroll area itself follows only Tab.
    QObject::connect(qApp, &QApplication::focusChanged, page, [page](QWidget *, QWidget *now) {
        if (now && page->widget() && page->widget()->isAncestorOf(now))
            page->ensureWidgetVisible(now);
    });
    return page;
}

} // namespace parvelo
