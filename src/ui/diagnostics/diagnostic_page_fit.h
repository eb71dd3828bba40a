#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace parvelo {

/// Keeps a page that the counter opens as a window of its own inside the free area of its
/// screen: no larger than that area, its frame and title bar included, and moved back into it
/// when placed partly outside. The page's own body scrolls for what no longer fits.
class DiagnosticPageFit final : public QObject
{
    Q_OBJECT

public:
    /// Fits `page` now and whenever it is shown, moved or resized; once per page.
    static void keep(QWidget *page);

    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DiagnosticPageFit(QWidget *page);

    QPointer<QWidget> _page;
    bool _fitting = false;
    bool _painted = false;
};

} // namespace parvelo
