#pragma once

#include "models/business/dashboard_screens.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace parvelo {

/// The entries of the business home's menu. What a tile does is the screen's business; which
/// tiles a business gets, and which of them refuse staff, is decided here.
enum class DashboardTile {
    WalkIn,
    VipToken,
    Emergency,
    Timing,
    Staff,
    ConnectedCare,
    TestCounter,
    TestPrices,
    VisitorCases,
    DailyReport,
    Reminders,
    ClinicQr,
    LoginSecurity,
};

struct DashboardMenuEntry
{
    DashboardTile tile;
    QString label;

    bool operator==(const DashboardMenuEntry &) const = default;
};

/// The menu of a business of the stored `category` for `role` ("owner" or "staff"), in the
/// order shown (left to right, row by row).
std::vector<DashboardMenuEntry> dashboardMenu(const Value &category, QStringView role);

/// The refusal that `role` gets on `tile`; none when the tile may be used. Only tiles shown to
/// staff and reserved to the owner refuse.
std::optional<QString> dashboardTileRefusal(DashboardTile tile, QStringView role);

/// Where a tile leads: a screen, with the first filter of the visitor case list.
struct DashboardTileTarget
{
    DashboardScreen screen;
    QString filter;

    bool operator==(const DashboardTileTarget &) const = default;
};

/// The screen that `tile` opens for a business that is `clinical` or not; none for the
/// clinic QR tile, which shows a dialog over the home instead.
std::optional<DashboardTileTarget> dashboardTileTarget(DashboardTile tile, bool clinical);

/// The tiles that issue a token, and so need the right to change the queue.
bool dashboardTileBooks(DashboardTile tile);

} // namespace parvelo
