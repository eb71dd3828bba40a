#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QEvent;
class QWidget;

namespace parvelo {

/// Tells a page that speaks aloud when the program went out of sight: hidden or suspended as
/// the desktop reports it, or the page's window hidden or minimised (X11 reports neither of the
/// first two for a minimised window). A window that only lost the focus is still in sight: a
/// counter's staff often type in another program while the console calls.
class OutOfSightWatch final : public QObject
{
    Q_OBJECT

public:
    /// `gone` runs each time the page goes out of sight. The page's window is known only once
    /// the page shows in it, so the watch follows the page's show events.
    OutOfSightWatch(QWidget *page, std::function<void()> gone);
    ~OutOfSightWatch() override;

    /// Whether the program and the page's window are in sight now.
    bool inSight() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _followWindow();

    QWidget *_page;
    std::function<void()> _gone;
    QPointer<QWidget> _window;
};

} // namespace parvelo
