/*
 * Decides which tiles the business home shows, which of them refuse staff and which screen each
 * one opens. dashboardMenu() derives a few flags from category and role and lists the tiles in
 * display order. The other functions take a single tile and do not check whether the menu would
 * show it, so tile rules are spread over several functions that must stay in step.
 */
#include "models/business/dashboard_menu.h"

#include "models/business/business_category.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

bool isOwner(QStringView role)
{
    // Letter case counts, and any other role text gets the treatment of staff.
    return role == u"owner";
}

} // namespace

std::vector<DashboardMenuEntry> dashboardMenu(const Value &category, QStringView role)
{
    const bool owner = isOwner(role);
    // `clinical` and `visitor` are never both true, but both are false for "Medical", "Salon" or
    // "Other". An empty category is clinical.
    const bool clinical = BusinessCategory::isClinical(category);
    const bool visitor = BusinessCategory::usesVisitorWorkflow(category);
    const bool politician = BusinessCategory::isPolitician(category);

    std::vector<DashboardMenuEntry> menu;
    // Tiles are appended as the calls run, so the order of the calls below is the order on screen.
    const auto add = [&menu](bool shown, DashboardTile tile, QString label) {
        if (shown)
            menu.push_back({tile, std::move(label)});
    };
    // Staff of a "Politician" business get four tiles: WalkIn, Timing, Staff and LoginSecurity.
    add(true, DashboardTile::WalkIn, politician ? u"विजिटर रजिस्ट्रेशन"_s : u"Walk-in Entry"_s);
    add(!politician, DashboardTile::VipToken, u"VIP Token"_s);
    add(!politician, DashboardTile::Emergency, clinical ? u"Emergency"_s : u"Urgent visit"_s);
    add(true, DashboardTile::Timing, u"Timing"_s);
    add(true, DashboardTile::Staff, clinical ? u"Staff / Medical / Pathology"_s : u"Staff"_s);
    add(clinical, DashboardTile::ConnectedCare, u"मिले पर्चे / बिल"_s);
    add(clinical, DashboardTile::TestCounter, u"टेस्ट काउंटर"_s);
    // Tiles tied to `owner` are left out for staff. Timing, Staff and DailyReport stay visible to
    // them and refuse in dashboardTileRefusal() instead.
    add(clinical && owner, DashboardTile::TestPrices, u"टेस्ट / कीमतें"_s);
    add(visitor && owner, DashboardTile::VisitorCases, u"विजिटर / काम"_s);
    add(!visitor, DashboardTile::DailyReport, u"Daily Report"_s);
    add(visitor && owner, DashboardTile::Reminders, u"रिमाइंडर"_s);
    add(clinical, DashboardTile::ClinicQr, u"Clinic QR"_s);
    add(true, DashboardTile::LoginSecurity, u"Login & Security"_s);
    return menu;
}

std::optional<QString> dashboardTileRefusal(DashboardTile tile, QStringView role)
{
    if (isOwner(role))
        return std::nullopt;
    switch (tile) {
    case DashboardTile::Timing:
        return u"Only the Owner can change Timings!"_s;
    case DashboardTile::Staff:
        return u"Only the Owner can manage Staff and Medical access!"_s;
    case DashboardTile::DailyReport:
        return u"Only the Owner can view Reports!"_s;
    default:
        // Tiles hidden from staff, such as TestPrices, also end here, so no refusal does not mean
        // that the tile is on the menu.
        return std::nullopt;
    }
}

std::optional<DashboardTileTarget> dashboardTileTarget(DashboardTile tile, bool clinical)
{
    // Without a default case, compilers can warn when a new tile is not handled here.
    switch (tile) {
    case DashboardTile::WalkIn:
        return DashboardTileTarget {DashboardScreen::WalkIn, {}};
    case DashboardTile::VipToken:
        return DashboardTileTarget {DashboardScreen::VipToken, {}};
    case DashboardTile::Emergency:
        return DashboardTileTarget {DashboardScreen::Emergency, {}};
    case DashboardTile::Timing:
        return DashboardTileTarget {DashboardScreen::Timing, {}};
    case DashboardTile::Staff:
        // The one tile whose screen depends on `clinical`.
        return DashboardTileTarget {
            clinical ? DashboardScreen::ClinicTeam : DashboardScreen::StaffManagement, {}};
    case DashboardTile::ConnectedCare:
        return DashboardTileTarget {DashboardScreen::ConnectedCare, {}};
    case DashboardTile::TestCounter:
        return DashboardTileTarget {DashboardScreen::DiagnosticCounter, {}};
    case DashboardTile::TestPrices:
        return DashboardTileTarget {DashboardScreen::DiagnosticSettings, {}};
    case DashboardTile::VisitorCases:
        return DashboardTileTarget {DashboardScreen::VisitorCases, u"pending"_s};
    case DashboardTile::DailyReport:
        return DashboardTileTarget {DashboardScreen::DailyReport, {}};
    case DashboardTile::Reminders:
        // Shares its screen with the VisitorCases tile; only the initial filter differs.
        return DashboardTileTarget {DashboardScreen::VisitorCases, u"overdue"_s};
    case DashboardTile::ClinicQr:
        return std::nullopt;
    case DashboardTile::LoginSecurity:
        return DashboardTileTarget {DashboardScreen::AccountSecurity, {}};
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here.
    return std::nullopt;
}

bool dashboardTileBooks(DashboardTile tile)
{
    // A new tile that issues tokens must be added here, or it is not reported as needing the right
    // to change the queue.
    return tile == DashboardTile::WalkIn || tile == DashboardTile::VipToken
        || tile == DashboardTile::Emergency;
}

} // namespace parvelo
