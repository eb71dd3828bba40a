/*
 * Arranges painted button tiles in a grid whose column count follows the wide flag. Adding a tile
 * or changing the flag runs _layOut(), which places all tiles again and ends in _fitHeights(). A
 * resize needs only _fitHeights(), since the cells depend on the flag and not on the width.
 */
#include "ui/business/dashboard_menu_grid.h"

#include <QAbstractButton>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kSpacing = 12;
constexpr int kSignSize = 36;
constexpr double kRadius = 15;
constexpr double kWideAspect = 1.5;

/// One menu entry: the label is the button's text, painted under the sign.
class MenuTile final : public QAbstractButton
{
public:
    // `_sign` is drawn with `_colour`, so `_colour` must stay declared first to be initialised
    // first.
    MenuTile(Sign sign, const QString &label, ColourRole colour)
        : _colour(paletteColour(colour))
        , _sign(signPixmap(sign, _colour, kSignSize))
    {
        setText(label);
        setAccessibleName(label);
        setToolTip(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {96, 96}; }
    QSize minimumSizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset is half of the 3-wide focus pen, which keeps the whole ring inside the widget.
        const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath shape;
        shape.addRoundedRect(area, kRadius, kRadius);
        painter.fillPath(shape,
                         isDown() ? paletteColour(ColourRole::Track)
                                  : paletteColour(ColourRole::Surface));
        QColor border = _colour;
        border.setAlphaF(0.2);
        painter.setPen(hasFocus() ? QPen(paletteColour(ColourRole::FocusRing), 3)
                                  : QPen(border, 1));
        painter.drawPath(shape);

        QFont labelFont = font();
        labelFont.setPointSize(12);
        labelFont.setBold(true);
        const QFontMetrics metrics(labelFont);
        const QRectF textArea(6, 0, width() - 12, metrics.height() * 2 + 2);
        const double blockHeight = kSignSize + 6 + textArea.height();
        // The sign and two text lines are centred as one block, at least 4 from the top. With a
        // text area 42 high the block is 36 + 6 + 42 = 84: a tile 120 high starts it at 18, while
        // one 80 high would give -2 and uses 4.
        const double top = std::max(4.0, (height() - blockHeight) / 2);
        painter.drawPixmap(QPointF((width() - kSignSize) / 2.0, top), _sign);
        painter.setFont(labelFont);
        painter.setPen(paletteColour(ColourRole::SecondaryText));
        painter.drawText(textArea.translated(0, top + kSignSize + 6),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // QAbstractButton clicks on Space by itself but not on Enter; animateClick() shows the
        // press and emits clicked().
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QColor _colour;
    QPixmap _sign;
};

} // namespace

DashboardMenuGrid::DashboardMenuGrid(QWidget *parent)
    : QWidget(parent)
    , _grid(new QGridLayout(this))
{
    setObjectName(u"dashboardMenu"_s);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(kSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DashboardMenuGrid::addTile(Sign sign, const QString &label, ColourRole colour,
                                std::function<void()> onTap)
{
    auto *tile = new MenuTile(sign, label, colour);
    tile->setObjectName(u"dashboardTile"_s);
    connect(tile, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    _tiles.append(tile);
    _layOut();
}

void DashboardMenuGrid::setWide(bool wide)
{
    // An unchanged flag needs no new layout, so callers may set it repeatedly at no cost.
    if (wide == _wide)
        return;
    _wide = wide;
    _layOut();
}

void DashboardMenuGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Setting the heights can cause another resize, but they depend on the width alone, so a pass
    // at the same width changes nothing and the sequence ends.
    _fitHeights();
}

void DashboardMenuGrid::_layOut()
{
    // This takes the tiles out of the layout only; they remain children of the grid and are added
    // again below.
    for (QAbstractButton *tile : std::as_const(_tiles))
        _grid->removeWidget(tile);
    // Stretches of columns left over from the other width would squeeze the tiles.
    for (int column = 0; column < kWideColumns; ++column)
        _grid->setColumnStretch(column, column < columnCount() ? 1 : 0);
    const int columns = columnCount();
    // Tiles fill the rows from left to right: with 3 columns, index 7 goes to row 2, column 1.
    for (qsizetype index = 0; index < _tiles.size(); ++index)
        _grid->addWidget(_tiles[index], int(index / columns), int(index % columns));
    _fitHeights();
}

void DashboardMenuGrid::_fitHeights()
{
    // Rows are as tall as the tiles are wide (or two thirds of it on a wide window), so the
    // grid knows its height only once it knows its width.
    const int columns = columnCount();
    // The gaps are taken off before dividing: 324 wide with 3 columns gives (324 - 24) / 3 = 100.
    // The lower bound of 1 covers a grid narrower than its gaps.
    const int tileWidth = std::max(1, (width() - kSpacing * (columns - 1)) / columns);
    // A tile 100 wide becomes 67 high in the wide layout and 100 otherwise.
    const int tileHeight = int(std::lround(_wide ? tileWidth / kWideAspect : tileWidth));
    for (QAbstractButton *tile : std::as_const(_tiles))
        tile->setFixedHeight(tileHeight);
    // The division rounds up so that a partly filled row counts: 7 tiles in 3 columns make 9 / 3 =
    // 3 rows.
    const int rows = int((_tiles.size() + columns - 1) / columns);
    // Three rows of 67 need 201 + 24 = 225. Without tiles the formula would give -12, hence the
    // separate zero.
    setFixedHeight(rows == 0 ? 0 : rows * tileHeight + (rows - 1) * kSpacing);
}

} // namespace parvelo
