#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

namespace parvelo {

/// A progress bar whose indeterminate form draws itself as a block sliding along a track. The
/// platform style's busy animation repaints antialiased slanted stripes on every frame, which
/// took several milliseconds of the UI thread per frame while a page loaded behind it. With a
/// range it is an ordinary progress bar.
class BusyBar final : public QProgressBar
{
public:
    explicit BusyBar(QWidget *parent = nullptr);

    bool busy() const { return minimum() == 0 && maximum() == 0; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _frames;
    QElapsedTimer _clock;
};

} // namespace parvelo
