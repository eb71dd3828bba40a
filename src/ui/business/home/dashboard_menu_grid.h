#pragma once

#include "models/business/dashboard_menu.h"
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

private:
    void _layOut();

    QGridLayout *_grid;
    QList<QAbstractButton *> _tiles;
    bool _wide = false;
};

/// The sign of a menu entry; the emergency tile of a business that serves visitors, not
/// patients, gets a plain priority mark.
Sign dashboardTileSign(DashboardTile tile, bool clinical);
/// The colour of a menu entry, by what it is about.
ColourRole dashboardTileColour(DashboardTile tile);

} // namespace parvelo
