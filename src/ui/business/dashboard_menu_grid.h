#pragma once

#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QGridLayout;

namespace parvelo {

/// The business home's menu: tiles of a sign above a label in a grid of fixed column count,
/// six tiles half again as wide as high on a wide window, else three square ones. The grid is
/// as tall as its rows.
class DashboardMenuGrid final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWideColumns = 6;
    static constexpr int kNarrowColumns = 3;

    explicit DashboardMenuGrid(QWidget *parent = nullptr);

    /// A tile after the last one; `onTap` runs on a click, Enter, Return or Space.
    void addTile(Sign sign, const QString &label, ColourRole colour, std::function<void()> onTap);

    void setWide(bool wide);
    bool isWide() const { return _wide; }
    int columnCount() const { return _wide ? kWideColumns : kNarrowColumns; }
    /// The tiles in menu order.
    const QList<QAbstractButton *> &tiles() const { return _tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layOut();
    void _fitHeights();

    QGridLayout *_grid;
    QList<QAbstractButton *> _tiles;
    bool _wide = false;
};

} // namespace parvelo
