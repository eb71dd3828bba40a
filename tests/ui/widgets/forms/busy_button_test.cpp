// The main action's busy look: the bar alone in place of the label, or with a busy label the
// bar beside that text in place of the label and icon, which come back afterwards.

#include "ui/widgets/forms/busy_button.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::busy_button_test {
namespace {

QIcon anIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(BusyButton, ShowsTheBarAloneOrBesideTheBusyLabelAndComesBack)
{
    struct Case
    {
        const char *name;
        QString busyLabel;
        bool iconWhileBusy;
    };
    const Case cases[] = {
        {"no busy label: the bar alone, as before", {}, true},
        {"a busy label: the bar beside it", u"पर्चा भेज रहे हैं…"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BusyButton button(u"टेस्ट के लिए भेजें"_s);
        button.setObjectName(u"send"_s);
        button.setIcon(anIcon());
        if (!c.busyLabel.isEmpty())
            button.setBusyLabel(c.busyLabel);
        button.show();
        const int idleWidth = button.sizeHint().width();

        button.setBusy(true);
        EXPECT_EQ(button.text(), QString());
        EXPECT_TRUE(button.progress()->isVisible());
        EXPECT_EQ(button.progress()->objectName(), u"sendProgress"_s);
        EXPECT_EQ(button.busyText()->isVisible(), !c.busyLabel.isEmpty());
        EXPECT_EQ(button.busyText()->text(), c.busyLabel);
        EXPECT_EQ(button.busyText()->objectName(), u"sendBusyLabel"_s);
        EXPECT_EQ(!button.icon().isNull(), c.iconWhileBusy);
        // The busy content fits inside the button as laid out when idle.
        EXPECT_EQ(button.sizeHint().width(), idleWidth);
        if (!c.busyLabel.isEmpty()) {
            EXPECT_LE(button.progress()->width() + button.busyText()->sizeHint().width(),
                      button.width());
        }

        button.setBusy(false);
        EXPECT_EQ(button.text(), u"टेस्ट के लिए भेजें"_s);
        EXPECT_FALSE(button.progress()->isVisible());
        EXPECT_FALSE(button.busyText()->isVisible());
        EXPECT_FALSE(button.icon().isNull());
    }
}

} // namespace
} // namespace parvelo::busy_button_test
