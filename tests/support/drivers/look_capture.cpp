/*
 * Saves a picture and a layout listing of the windows painted while a test runs.
 * captureLooksWhenAsked registers one LookCapture twice: as a googletest listener it learns the
 * running test's name, and as an application event filter it sees paint events and queues a grab
 * of the painted window. Later grabs of the same name overwrite earlier ones, so the last look
 * remains. The QApplication must exist before the call.
 */
#include "support/drivers/look_capture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace parvelo::test {

namespace {

using namespace Qt::StringLiterals;

// An empty _test means no test is running, and the filter then ignores paints.
class LookCapture final : public QObject, public testing::EmptyTestEventListener
{
public:
    explicit LookCapture(QString folder)
        : _folder(std::move(folder))
    { }

    void OnTestStart(const testing::TestInfo &info) override
    {
        // A slash in the case name would act as a folder separator in the file path, so Adds/0
        // becomes Adds_0.
        _test = QString::fromUtf8(info.test_suite_name()) + u'.'
            + QString::fromUtf8(info.name()).replace(u'/', u'_');
    }

    void OnTestEnd(const testing::TestInfo &) override
    {
        // A grab still queued from this test later finds a different _test and saves nothing, so
        // it cannot be filed under the next test.
        _pending.clear();
        _test.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // grab() itself makes widgets paint; without _grabbing each grab would queue another one
        // without end. Every path returns false, so the widgets still receive their events.
        if (event->type() != QEvent::Paint || _grabbing || _test.isEmpty()
            || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *window = widget->window();
        if (!window->isVisible() || _pending.contains(window))
            return false;
        // Many widgets of one window paint in the same round; the set reduces them to one grab.
        _pending.insert(window);
        // After this round of painting ends: a grab from inside a paint would recurse.
        QTimer::singleShot(0, window, [this, window, test = _test] {
            _pending.remove(window);
            if (test == _test && window->isVisible())
                keep(window);
        });
        return false;
    }

private:
    void keep(QWidget *window)
    {
        _grabbing = true;
        const QPixmap look = window->grab();
        _grabbing = false;
        // Colons are replaced in the class name used for an unnamed window: ns::Page becomes
        // ns_Page. Unnamed windows of one class share a file within a test.
        const QString name = window->objectName().isEmpty()
            ? QString::fromUtf8(window->metaObject()->className()).replace(u"::"_s, u"_"_s)
            : window->objectName();
        const QString stem = _folder + u'/' + _test + u'.' + name;
        look.save(stem + u".png"_s);
        // Where every part sits, to tell a moved part from a repainted one.
        QFile places(stem + u".txt"_s);
        if (places.open(QIODevice::WriteOnly | QIODevice::Truncate))
            describe(places, window, 0);
    }

    static void describe(QFile &out, const QWidget *widget, int depth)
    {
        const QRect box = widget->geometry();
        const QFont font = widget->font();
        // A bold 11 point QLabel named title, one level down at 8,4 and sized 120x20, gives "
        // QLabel title 8,4 120x20 11 bold". Positions of child widgets are relative to their
        // parent.
        out.write(QStringLiteral("%1%2 %3 %4,%5 %6x%7 %8%9%10\n")
                      .arg(QString(depth * 2, u' '),
                           QString::fromUtf8(widget->metaObject()->className()),
                           widget->objectName())
                      .arg(box.x())
                      .arg(box.y())
                      .arg(box.width())
                      .arg(box.height())
                      .arg(font.pointSizeF())
                      .arg(font.bold() ? u" bold"_s : QString(),
                           widget->isVisible() ? QString() : u" hidden"_s)
                      .toUtf8());
        for (const QObject *child : widget->children())
            if (child->isWidgetType())
                describe(out, static_cast<const QWidget *>(child), depth + 1);
    }

    QString _folder;
    QString _test;
    QSet<QWidget *> _pending;
    bool _grabbing = false;
};

} // namespace

void captureLooksWhenAsked()
{
    const QString folder = qEnvironmentVariable("PARVELO_LOOK_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // A blinking text cursor would make two runs of one test differ.
    QApplication::setCursorFlashTime(0);
    auto *capture = new LookCapture(folder);
    qApp->installEventFilter(capture);
    // The listener list owns it from here.
    testing::UnitTest::GetInstance()->listeners().Append(capture);
}

} // namespace parvelo::test
