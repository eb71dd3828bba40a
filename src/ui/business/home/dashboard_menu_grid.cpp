/*
 * Lays out and paints a menu of clickable tiles, and maps each menu entry to its sign and colour.
 * addTile and setWide both end in _layOut, which puts all tiles back into the grid for the current
 * column count. The tiles hold a reference to the grid's _wide flag, so the grid's columns and the
 * tiles' shape change together. The two mapping functions keep no state and are meant to feed
 * addTile.
 */
#include "ui/business/home/dashboard_menu_grid.h"

#include <QAbstractButton>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kSpacing = 12;
constexpr int kSignSize = 36;
constexpr int kSignGap = 4;
constexpr int kLabelPixels = 13;
constexpr double kTileRadius = 15;
constexpr double kWideAspect = 1.5;

/// One menu entry: the label is the button's text, painted under the sign.
class MenuTile final : public QAbstractButton
{
public:
    // `wide` is kept as a reference, not copied: it must be a flag that lives as long as the tile,
    // such as the grid's member, and never a temporary.
    MenuTile(Sign sign, const QString &label, ColourRole colour, const bool &wide)
        : _wide(wide)
        , _colour(paletteColour(colour))
        , _sign(signPixmap(sign, _colour, kSignSize))
    {
        setText(label);
        setAccessibleName(label);
        setToolTip(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Without this flag in the policy a layout would not ask heightForWidth, and the tiles
        // would lose their proportions.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Square on a narrow window; half again as wide as high on a wide one.
    int heightForWidth(int width) const override
    {
        // A tile 150 pixels wide becomes 100 high on a wide window and 150 on a narrow one.
        return int(std::lround(_wide ? width / kWideAspect : width));
    }
    QSize sizeHint() const override { return {96, 96}; }
    QSize minimumSizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 3 pixel focus pen falls outside the path it follows, so an inset of 1.5
        // keeps the whole ring inside the widget.
        const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath shape;
        shape.addRoundedRect(area, kTileRadius, kTileRadius);
        painter.fillPath(shape,
                         isDown() ? paletteColour(ColourRole::Track)
                                  : paletteColour(ColourRole::Surface));
        QColor border = _colour;
        border.setAlphaF(0.2);
        painter.setPen(hasFocus() ? QPen(paletteColour(ColourRole::FocusRing), 3)
                                  : QPen(border, 1));
        painter.drawPath(shape);

        QFont labelFont = font();
        labelFont.setPixelSize(kLabelPixels);
        labelFont.setBold(true);
        const QFontMetrics metrics(labelFont);
        // The sign and the label (one or two lines) sit together in the middle of the tile.
        const QRect textArea(6, 0, width() - 12, metrics.lineSpacing() * 2);
        const QRect textBounds = metrics.boundingRect(
            textArea, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
        // A label that wraps to more than two lines counts as two, and drawText clips the rest at
        // the bottom of its rectangle.
        const int textHeight = std::min(textBounds.height(), textArea.height());
        const int blockHeight = kSignSize + kSignGap + textHeight;
        // With a tile 120 high and one text line of 16 the block is 36 + 4 + 16 = 56, so the sign
        // starts at 32 and the label at 72. On a very low tile the block starts at 2 and never
        // above the edge.
        const int top = std::max(2, (height() - blockHeight) / 2);
        painter.drawPixmap(QPoint((width() - kSignSize) / 2, top), _sign);
        painter.setFont(labelFont);
        painter.setPen(paletteColour(ColourRole::SecondaryText));
        painter.drawText(textArea.translated(0, top + kSignSize + kSignGap),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // QAbstractButton handles Space itself; Return and Enter are added here. animateClick
        // shows the pressed look first and sends clicked a moment later, so the action does not
        // run inside this handler.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    const bool &_wide;
    // Must stay declared before _sign: members are initialised in this order, and the sign is
    // painted in this colour.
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
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DashboardMenuGrid::addTile(Sign sign, const QString &label, ColourRole colour,
                                std::function<void()> onTap)
{
    // Made without a parent; the grid layout gives it one when _layOut adds it.
    auto *tile = new MenuTile(sign, label, colour, _wide);
    tile->setObjectName(u"dashboardTile"_s);
    // An empty `onTap` is allowed and makes a tile that does nothing when clicked.
    connect(tile, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    _tiles.append(tile);
    _layOut();
}

void DashboardMenuGrid::setWide(bool wide)
{
    if (wide == _wide)
        return;
    // Set before the layout runs, since columnCount and each tile's height read it.
    _wide = wide;
    _layOut();
}

void DashboardMenuGrid::_layOut()
{
    // This only empties the cells; the tiles remain children of the grid and are placed again
    // below.
    for (QAbstractButton *tile : std::as_const(_tiles))
        _grid->removeWidget(tile);
    // Stretches of columns left over from the other width would squeeze the tiles.
    for (int column = 0; column < kWideColumns; ++column)
        _grid->setColumnStretch(column, column < columnCount() ? 1 : 0);
    // Rows fill from the left in menu order. The seventh tile, index 6, lands in row 1, column 0
    // with six columns and in row 2, column 0 with three.
    const int columns = columnCount();
    for (qsizetype index = 0; index < _tiles.size(); ++index)
        _grid->addWidget(_tiles[index], int(index / columns), int(index % columns));
    // The tiles' heights follow the new width: the layout must ask them again.
    for (QAbstractButton *tile : std::as_const(_tiles))
        tile->updateGeometry();
    _grid->invalidate();
}

Sign dashboardTileSign(DashboardTile tile, bool clinical)
{
    // There is no default case, so a compiler that checks switches can point out an entry added
    // without a sign. The return after the switch serves values outside the enumeration.
    switch (tile) {
    case DashboardTile::WalkIn:
        return Sign::PersonAdd;
    case DashboardTile::VipToken:
        return Sign::Star;
    case DashboardTile::Emergency:
        return clinical ? Sign::MedicalServices : Sign::PriorityHigh;
    case DashboardTile::Timing:
        return Sign::Clock;
    case DashboardTile::Staff:
        return Sign::ManageAccounts;
    case DashboardTile::ConnectedCare:
        return Sign::Inbox;
    case DashboardTile::TestCounter:
        return Sign::Flask;
    case DashboardTile::TestPrices:
        return Sign::Microscope;
    case DashboardTile::VisitorCases:
        return Sign::Clipboard;
    case DashboardTile::DailyReport:
        return Sign::BarChart;
    case DashboardTile::Reminders:
        return Sign::Bell;
    case DashboardTile::ClinicQr:
        return Sign::QrCode;
    case DashboardTile::LoginSecurity:
        return Sign::Shield;
    }
    return Sign::Shield;
}

ColourRole dashboardTileColour(DashboardTile tile)
{
    // Related entries share a colour, so a colour does not identify a tile; a new entry needs a
    // case here as well as in dashboardTileSign.
    switch (tile) {
    case DashboardTile::WalkIn:
    case DashboardTile::VisitorCases:
        return ColourRole::MenuBooking;
    case DashboardTile::VipToken:
    case DashboardTile::Reminders:
        return ColourRole::MenuPriority;
    case DashboardTile::Emergency:
        return ColourRole::MenuUrgent;
    case DashboardTile::Timing:
    case DashboardTile::TestCounter:
        return ColourRole::MenuSettings;
    case DashboardTile::Staff:
    case DashboardTile::TestPrices:
        return ColourRole::MenuPeople;
    case DashboardTile::ConnectedCare:
        return ColourRole::MenuCare;
    case DashboardTile::DailyReport:
        return ColourRole::MenuReports;
    case DashboardTile::ClinicQr:
    case DashboardTile::LoginSecurity:
        return ColourRole::MenuAccount;
    }
    return ColourRole::MenuAccount;
}

} // namespace parvelo
