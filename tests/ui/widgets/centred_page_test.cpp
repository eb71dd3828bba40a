#include "ui/widgets/centred_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::centred_page_test {
namespace {

// A column whose widest child is narrower than its wrapped text: the layout must give the
// text the height it needs at the width it actually gets, or the first and last lines are
// cut off (Devanagari's head line first).
TEST(CentredScrollPage, WrappedTextGetsTheHeightItNeedsAtItsWidth)
{
    const QString message
        = QStringLiteral("इस क्लीनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें। "
                         "This clinic was blocked for now by the administrator.");
    for (const QSize window : {QSize(1024, 720), QSize(360, 640), QSize(2000, 400)}) {
        SCOPED_TRACE(
            QStringLiteral("%1x%2").arg(window.width()).arg(window.height()).toStdString());
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *label = new QLabel(message);
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addWidget(new QPushButton(QStringLiteral("Retry")));

        const std::unique_ptr<QScrollArea> page(centredScrollPage(content));
        page->resize(window);
        page->show();
        QApplication::processEvents();

        EXPECT_LE(label->width(), kCentredColumnWidth);
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_LE(content->geometry().right(), page->viewport()->width());
    }
}

// Enter moves the focus by program, not by Tab: the field it lands on must still come into
// view on a window shorter than the form.
TEST(CentredScrollPage, AFieldFocusedByTheProgramScrollsIntoView)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    QLineEdit *first = nullptr;
    QLineEdit *last = nullptr;
    for (int row = 0; row < 40; ++row) {
        auto *field = new QLineEdit;
        layout->addWidget(field);
        (row == 0 ? first : last) = field;
    }
    const std::unique_ptr<QScrollArea> page(centredScrollPage(content));
    page->resize(400, 300);
    page->show();
    QApplication::setActiveWindow(page.get());
    first->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(page->verticalScrollBar()->value(), 0);

    last->setFocus();
    QApplication::processEvents();
    const QRect shown(last->mapTo(page->widget(), QPoint(0, 0)), last->size());
    const QRect viewport(QPoint(0, page->verticalScrollBar()->value()), page->viewport()->size());
    EXPECT_TRUE(viewport.contains(shown));
}

} // namespace
} // namespace parvelo::centred_page_test
