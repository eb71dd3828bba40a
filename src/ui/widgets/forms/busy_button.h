#pragma once

#include <QPushButton>
#include <QString>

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
    /// The moving bar; its objectName is the button's followed by "Progress".
    QProgressBar *progress() const { return _progress; }

private:
    void refresh();

    QString _label;
    QProgressBar *_progress;
    bool _busy = false;
};

} // namespace parvelo
