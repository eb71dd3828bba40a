#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

class QLabel;
class QProgressBar;

namespace parvelo {

/// The main action of a form, which can show a small moving bar in place of its label while
/// the work it started runs. The caller decides when it is enabled.
class BusyButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit BusyButton(const QString &label, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    /// The label shown while idle.
    void setLabel(const QString &label);
    const QString &label() const { return _label; }
    /// A text shown beside a smaller moving bar while busy, in place of the label and icon
    /// (none: the bar alone).
    void setBusyLabel(const QString &busyLabel);
    const QString &busyLabel() const { return _busyLabel; }
    /// The moving bar; its objectName is the button's followed by "Progress".
    QProgressBar *progress() const { return _progress; }
    /// The busy label's text beside the bar; its objectName is the button's followed by
    /// "BusyLabel".
    QLabel *busyText() const { return _busyText; }

    /// Wide enough for the busy label too; while busy, the size it had when idle.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void refresh();

    QString _label;
    QString _busyLabel;
    QProgressBar *_progress;
    QLabel *_busyText;
    /// The icon to put back when the busy label goes.
    QIcon _idleIcon;
    QSize _idleHint;
    bool _busy = false;
};

} // namespace parvelo
