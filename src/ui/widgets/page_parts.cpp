#include "ui/widgets/page_parts.h"

#include "ui/theme/style_sheet.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace parvelo {

QLabel *errorLineLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(textStyle(ColourRole::Danger));
    label->hide();
    return label;
}

void setTitleFont(QLabel &label, double scale)
{
    QFont font = label.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label.setFont(font);
}

QProgressBar *busyIndicator()
{
    auto *progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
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
    stack.addWidget(page);
    stack.setCurrentWidget(page);
    if (old) {
        stack.removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

} // namespace parvelo
