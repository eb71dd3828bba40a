#include "ui/widgets/snack_bar.h"

#include "platform/clock.h"
#include "ui/theme/look.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <optional>

namespace parvelo {

namespace {

TimerFactory *g_timers = nullptr;

TimerFactory &snackBarTimers()
{
    static SystemTimerFactory systemTimers;
    return g_timers ? *g_timers : systemTimers;
}

ColourRole fillFor(SnackBarKind kind)
{
    switch (kind) {
    case SnackBarKind::Success:
        return ColourRole::SuccessFill;
    case SnackBarKind::Error:
        return ColourRole::DangerFill;
    case SnackBarKind::Info:
        break;
    }
    return ColourRole::InverseSurface;
}

constexpr int kMargin = 16;
constexpr int kMaxWidth = 600;
/// The room left between the bar and a button it keeps clear of.
constexpr int kButtonGap = 8;

/// Where the buttons of `window` that the user can see lie, in its coordinates: a button's
/// part outside a scroll area's view or another clipping parent is not seen. Buttons of the
/// snack bar and of other windows do not count.
QList<QRect> seenButtons(const QWidget *window, const QWidget *snackBar)
{
    QList<QRect> seen;
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->window() != window || snackBar->isAncestorOf(button))
            continue;
        QRect box(button->mapTo(window, QPoint(0, 0)), button->size());
        for (const QWidget *outer = button->parentWidget(); outer && outer != window;
             outer = outer->parentWidget())
            box &= QRect(outer->mapTo(window, QPoint(0, 0)), outer->size());
        if (!box.isEmpty())
            seen.append(box);
    }
    return seen;
}

/// `bar` moved up (or down) past the buttons it covers until it covers none, while it stays
/// within `room`; none when it runs out of room.
std::optional<QRect> clearPlace(QRect bar, const QList<QRect> &buttons, const QRect &room,
                                bool upwards)
{
    while (room.contains(bar)) {
        const QRect *hit = nullptr;
        for (const QRect &button : buttons) {
            if (!button.intersects(bar))
                continue;
            // Past the highest button hit going up, the lowest going down.
            if (!hit || (upwards ? button.top() < hit->top() : button.bottom() > hit->bottom()))
                hit = &button;
        }
        if (!hit)
            return bar;
        if (upwards)
            bar.moveBottom(hit->top() - kButtonGap);
        else
            bar.moveTop(hit->bottom() + kButtonGap);
    }
    return std::nullopt;
}

} // namespace

void setSnackBarTimers(TimerFactory *timers)
{
    g_timers = timers;
}

void showSnackBar(QWidget *widget, const QString &text, SnackBarKind kind,
                  std::chrono::milliseconds duration, std::optional<SnackBarAction> action)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    while (SnackBar *shown = SnackBar::current(window))
        shown->dismiss();
    const bool persistent = action && action->persistent;
    std::unique_ptr<SnackBar> snackBar(new SnackBar(window, text, kind, std::move(action)));
    if (!persistent)
        snackBar->start(duration); // refuses a duration that no timer takes
    snackBar->place();
    snackBar->show();
    [[maybe_unused]] SnackBar *const owned = snackBar.release(); // the window owns it now
}

SnackBar::SnackBar(QWidget *window, const QString &text, SnackBarKind kind,
                   std::optional<SnackBarAction> action)
    : QFrame(window)
    , _kind(kind)
    , _label(new QLabel(text, this))
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setMessageBarFill(this, fillFor(kind));
    _label->setObjectName(QStringLiteral("snackBarText"));
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    setTone(_label, ColourRole::OnInverse);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 12);
    layout->addWidget(_label, 1);
    if (action) {
        auto *button = new QPushButton(action->label, this);
        button->setObjectName(QStringLiteral("snackBarAction"));
        button->setFlat(true);
        setButtonLook(button, ButtonLook::MessageAction);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, trigger = std::move(action->trigger)] {
            // The trigger may delete the window, and with it this snack bar and its button.
            const std::function<void()> run = trigger;
            dismiss();
            if (run)
                run();
        });
        if (action->persistent) {
            auto *close = new QPushButton(QStringLiteral("✕"), this);
            close->setObjectName(QStringLiteral("snackBarClose"));
            close->setToolTip(QStringLiteral("Dismiss"));
            close->setAccessibleName(QStringLiteral("Dismiss"));
            close->setFlat(true);
            setButtonLook(close, ButtonLook::MessageAction);
            layout->addWidget(close);
            connect(close, &QPushButton::clicked, this, &SnackBar::dismiss);
        }
    }
    window->installEventFilter(this);
}

SnackBar *SnackBar::current(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const auto shown = widget->window()->findChildren<SnackBar *>(Qt::FindDirectChildrenOnly);
    const auto live = std::find_if(shown.begin(), shown.end(),
                                   [](const SnackBar *snackBar) { return !snackBar->_dismissed; });
    return live == shown.end() ? nullptr : *live;
}

QString SnackBar::text() const
{
    return _label->text();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    // The window's buttons take their places once it is shown and laid out.
    if (watched == parentWidget()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::start(std::chrono::milliseconds duration)
{
    _timer = snackBarTimers().createTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, &SnackBar::dismiss);
    _timer->start(duration);
}

void SnackBar::dismiss()
{
    if (_dismissed)
        return;
    _dismissed = true;
    if (_timer)
        _timer->stop();
    hide();
    deleteLater();
}

void SnackBar::place()
{
    const QWidget *window = parentWidget();
    const int width = std::max(std::min(window->width() - 2 * kMargin, kMaxWidth), 120);
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    const QRect bottom((window->width() - width) / 2, window->height() - height - kMargin, width,
                       height);
    // The bar never hides an action of its window: above the lowest buttons it would cover,
    // else below the highest ones at the top, else at the bottom as before.
    const QList<QRect> buttons = seenButtons(window, this);
    const QRect room = window->rect();
    std::optional<QRect> spot = clearPlace(bottom, buttons, room, true);
    if (!spot)
        spot = clearPlace(bottom.translated(0, kMargin - bottom.top()), buttons, room, false);
    setGeometry(spot.value_or(bottom));
    raise();
}

} // namespace parvelo
