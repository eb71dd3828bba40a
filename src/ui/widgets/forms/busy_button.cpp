#include "ui/widgets/forms/busy_button.h"

#include "ui/theme/style_sheet.h"

#include <QHBoxLayout>
#include <QProgressBar>

namespace parvelo {

BusyButton::BusyButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent)
    , _label(label)
    , _progress(new QProgressBar(this))
{
    setMinimumHeight(40);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedSize(96, 6);
    _progress->setStyleSheet(busyBarOnAccentStyle());
    _progress->hide();
    layout->addWidget(_progress, 0, Qt::AlignCenter);
    connect(this, &QObject::objectNameChanged, _progress, [this](const QString &name) {
        _progress->setObjectName(name + QStringLiteral("Progress"));
    });
}

void BusyButton::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void BusyButton::setLabel(const QString &label)
{
    _label = label;
    refresh();
}

void BusyButton::refresh()
{
    setText(_busy ? QString() : _label);
    _progress->setVisible(_busy);
}

} // namespace parvelo
