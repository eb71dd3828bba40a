#include "ui/widgets/forms/busy_button.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace parvelo {

namespace {

constexpr QSize kBarAlone {96, 6};
constexpr QSize kBarBesideText {28, 6};
/// The room the button's frame and padding take around its busy content.
constexpr int kBusyPadding = 28;

} // namespace

BusyButton::BusyButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent)
    , _label(label)
    , _progress(new QProgressBar(this))
    , _busyText(new QLabel(this))
{
    setMinimumHeight(40);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedSize(kBarAlone);
    setBusyOnAccentLook(_progress);
    _progress->hide();
    layout->addWidget(_progress, 0, Qt::AlignVCenter);
    setTone(_busyText, ColourRole::OnAccent);
    // Only the weight is the label's own: size and family follow the button's.
    QFont bold;
    bold.setBold(true);
    _busyText->setFont(bold);
    _busyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    _busyText->hide();
    layout->addWidget(_busyText, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    connect(this, &QObject::objectNameChanged, _progress, [this](const QString &name) {
        _progress->setObjectName(name + QStringLiteral("Progress"));
        _busyText->setObjectName(name + QStringLiteral("BusyLabel"));
    });
}

void BusyButton::setBusy(bool busy)
{
    // The button keeps its idle size while its label is gone, so nothing beside it moves.
    if (busy && !_busy)
        _idleHint = QPushButton::sizeHint();
    if (busy != _busy && !_busyLabel.isEmpty()) {
        // The busy label stands where the icon and label were; the icon comes back after.
        if (busy) {
            _idleIcon = icon();
            setIcon(QIcon());
        } else {
            setIcon(_idleIcon);
        }
    }
    _busy = busy;
    refresh();
}

void BusyButton::setLabel(const QString &label)
{
    _label = label;
    refresh();
}

void BusyButton::setBusyLabel(const QString &busyLabel)
{
    const bool wasBusy = _busy;
    if (wasBusy)
        setBusy(false);
    _busyLabel = busyLabel;
    _busyText->setText(busyLabel);
    if (wasBusy)
        setBusy(true);
    updateGeometry();
}

QSize BusyButton::sizeHint() const
{
    QSize hint = _busy ? _idleHint : QPushButton::sizeHint();
    if (!_busyLabel.isEmpty()) {
        const int busyWidth = kBarBesideText.width() + 8
            + _busyText->fontMetrics().horizontalAdvance(_busyLabel) + kBusyPadding;
        hint.setWidth(std::max(hint.width(), busyWidth));
    }
    return hint;
}

QSize BusyButton::minimumSizeHint() const
{
    QSize hint = QPushButton::minimumSizeHint();
    if (!_busyLabel.isEmpty())
        hint.setWidth(std::max(hint.width(), sizeHint().width()));
    return hint;
}

void BusyButton::refresh()
{
    const bool withText = _busy && !_busyLabel.isEmpty();
    setText(_busy ? QString() : _label);
    _progress->setFixedSize(withText ? kBarBesideText : kBarAlone);
    _progress->setVisible(_busy);
    _busyText->setVisible(withText);
}

} // namespace parvelo
