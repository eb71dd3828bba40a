/*
 * Builds the small widgets that screens share: labels, busy pages, buttons and the bar over a
 * pushed page. Each builder returns a widget without a parent, so the caller must place it in a
 * layout or give it an owner. The back arrow of a page bar looks for its navigator only when
 * clicked, and then asks it to pop.
 */
#include "ui/widgets/page_parts.h"

#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/navigator.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace parvelo {

namespace {

/// A word-wrapped line that remembers its height for the width last asked. A layout asks each
/// label again and again while it settles, and every answer shapes the whole text anew: on a
/// page of live cards that shaping was most of what each update cost the UI thread.
class WrappedLine final : public QLabel
{
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        const Measure asked {width, text(), font(), contentsMargins(), margin(), indent()};
        // Only the last answer is kept, so going back to an earlier width measures again.
        // `_height` counts only while `_measured` holds a value.
        if (!_measured || !(*_measured == asked)) {
            _height = QLabel::heightForWidth(width);
            _measured = asked;
        }
        return _height;
    }

private:
    /// Everything a plain-text label's height for a width depends on.
    struct Measure
    {
        // A label setting that changes the height but is not listed here would leave the old
        // height in use. The text format is left out because wrappedLine() fixes it to plain text.
        int width;
        QString text;
        QFont font;
        QMargins contents;
        int margin;
        int indent;
        bool operator==(const Measure &) const = default;
    };
    mutable std::optional<Measure> _measured;
    mutable int _height = 0;
};

} // namespace

QLabel *wrappedLine(const QString &text, const QString &objectName, std::optional<ColourRole> tone)
{
    auto *label = new WrappedLine(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (tone)
        setTone(label, *tone);
    return label;
}

QLabel *errorLineLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    setTone(label, ColourRole::Danger);
    // Hidden explicitly, so showing the parent does not show the line; the caller must call
    // show().
    label->hide();
    return label;
}

void setTitleFont(QLabel &label, double scale)
{
    // Starts from the label's present font, so a second call scales again: 10 pt becomes 13 at
    // 1.3, then 16.9.
    QFont font = label.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label.setFont(font);
}

QProgressBar *busyIndicator()
{
    auto *progress = new BusyBar;
    progress->setFixedWidth(200);
    return progress;
}

QWidget *busyPage(const QString &pageName, const QString &indicatorName)
{
    auto *page = new QWidget;
    page->setObjectName(pageName);
    auto *layout = new QVBoxLayout(page);
    QProgressBar *progress = busyIndicator();
    progress->setObjectName(indicatorName);
    layout->addStretch();
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

void replaceStackedPage(QStackedLayout &stack, QWidget *old, QWidget *page)
{
    // Goes in before `old` leaves: taking the current page out first would make the layout switch
    // to a neighbouring page.
    stack.addWidget(page);
    stack.setCurrentWidget(page);
    if (old) {
        // This takes `old` out of the layout only: it stays a child of its parent widget until the
        // event loop deletes it, so it must be hidden too.
        stack.removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

QPushButton *barIconButton(const QString &name, Sign sign, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::OnAccent)));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    setButtonLook(button, ButtonLook::Primary);
    button->setMinimumSize(40, 36);
    button->setAutoDefault(true);
    return button;
}

PageBar pageBar(QWidget *page, const QString &prefix, const QString &title, ColourRole colour)
{
    PageBar parts;
    parts.bar = new QWidget;
    parts.bar->setObjectName(prefix + QStringLiteral("Bar"));
    parts.bar->setAttribute(Qt::WA_StyledBackground);
    setBandFill(parts.bar, colour);
    parts.row = new QHBoxLayout(parts.bar);
    parts.row->setContentsMargins(8, 6, 16, 6);
    parts.back = new QPushButton(QStringLiteral("←"));
    parts.back->setObjectName(prefix + QStringLiteral("Back"));
    parts.back->setToolTip(QStringLiteral("Back"));
    parts.back->setAccessibleName(QStringLiteral("Back"));
    setButtonLook(parts.back, ButtonLook::Primary, colour);
    // Enter on the focused arrow goes back, as a click does.
    parts.back->setAutoDefault(true);
    // With `page` as the context the connection ends when the page is deleted. The lookup waits
    // for the click, so the bar can be built before the page is pushed.
    QObject::connect(parts.back, &QPushButton::clicked, page, [page] {
        if (Navigator *navigator = Navigator::of(page))
            navigator->requestPop();
    });
    parts.row->addWidget(parts.back);
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(prefix + QStringLiteral("Title"));
    setTone(label, ColourRole::OnAccent);
    setTitleFont(*label, 1.3);
    // The title takes the spare width, which keeps buttons added later at the right end.
    parts.row->addWidget(label, 1);
    return parts;
}

void pressButtonsWithEnter(QWidget *widget)
{
    // Reaches buttons at any depth, but only those that exist now, so call it once the widget is
    // built.
    for (QPushButton *button : widget->findChildren<QPushButton *>())
        button->setAutoDefault(true);
}

} // namespace parvelo
