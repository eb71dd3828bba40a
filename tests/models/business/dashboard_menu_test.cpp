/*
 * Table-driven checks of the business dashboard: which tiles a category and role see, which tiles
 * turn staff away, and where a tile leads. The menu test compares visible labels, while the other
 * two address tiles through DashboardTile. Being listed for staff does not mean staff may use a
 * tile: their menus show Timing, yet dashboardTileRefusal answers it with a message. The label
 * lists at the top are shared expectations, so an edit can change several rows at once;
 * clinicOwner alone serves six.
 */
#include "models/business/dashboard_menu.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::dashboard_menu_test {
namespace {

// Reduces a menu to its labels in menu order, so that one list comparison catches a missing,
// extra, renamed or moved tile. Other fields of an entry are not compared.
QStringList labels(const std::vector<DashboardMenuEntry> &menu)
{
    QStringList result;
    for (const DashboardMenuEntry &entry : menu)
        result << entry.label;
    return result;
}

const QStringList clinicOwner = {
    u"Walk-in Entry"_s,
    u"VIP Token"_s,
    u"Emergency"_s,
    u"Timing"_s,
    u"Staff / Medical / Pathology"_s,
    u"मिले पर्चे / बिल"_s,
    u"टेस्ट काउंटर"_s,
    u"टेस्ट / कीमतें"_s,
    u"Daily Report"_s,
    u"Clinic QR"_s,
    u"Login & Security"_s,
};
// Same order as clinicOwner without u"टेस्ट / कीमतें", so ten labels instead of eleven.
const QStringList clinicStaff = {
    u"Walk-in Entry"_s,
    u"VIP Token"_s,
    u"Emergency"_s,
    u"Timing"_s,
    u"Staff / Medical / Pathology"_s,
    u"मिले पर्चे / बिल"_s,
    u"टेस्ट काउंटर"_s,
    u"Daily Report"_s,
    u"Clinic QR"_s,
    u"Login & Security"_s,
};
// Expected for staff and owners alike: the table uses it for Medical staff and for a Salon owner.
const QStringList plainBusiness = {
    u"Walk-in Entry"_s, u"VIP Token"_s,    u"Urgent visit"_s,     u"Timing"_s,
    u"Staff"_s,         u"Daily Report"_s, u"Login & Security"_s,
};
const QStringList officeOwner = {
    u"Walk-in Entry"_s, u"VIP Token"_s,    u"Urgent visit"_s, u"Timing"_s,
    u"Staff"_s,         u"विजिटर / काम"_s, u"रिमाइंडर"_s,      u"Login & Security"_s,
};
// Drops the visitor and reminder labels of officeOwner, which leaves six of eight. Neither office
// list has Daily Report, unlike plainBusiness.
const QStringList officeStaff = {
    u"Walk-in Entry"_s, u"VIP Token"_s, u"Urgent visit"_s,
    u"Timing"_s,        u"Staff"_s,     u"Login & Security"_s,
};
const QStringList politicianOwner = {
    u"विजिटर रजिस्ट्रेशन"_s, u"Timing"_s,  u"Staff"_s,
    u"विजिटर / काम"_s,    u"रिमाइंडर"_s, u"Login & Security"_s,
};
const QStringList politicianStaff = {
    u"विजिटर रजिस्ट्रेशन"_s,
    u"Timing"_s,
    u"Staff"_s,
    u"Login & Security"_s,
};

TEST(DashboardMenuTest, TilesFollowTheCategoryAndTheRole)
{
    const struct
    {
        // A Value rather than a QString, so that a row can also pass no category at all. That row
        // and the empty text both expect the clinic menu, while an unlisted text such as Dental
        // lab gets plainBusiness.
        Value category;
        const char *role;
        QStringList expected;
    } cases[] = {
        {u"Clinic"_s, "owner", clinicOwner},
        {u"Clinic"_s, "staff", clinicStaff},
        {u"Hospital"_s, "owner", clinicOwner},
        // Care providers reach this menu through their own centre counter.
        {u"Pathology"_s, "owner", clinicOwner},
        {u"Sonography"_s, "staff", clinicStaff},
        {u""_s, "owner", clinicOwner},
        {Value(), "owner", clinicOwner},
        // The stored text is normalised before the menu is chosen.
        {u" clinic "_s, "owner", clinicOwner},
        {u"Medical"_s, "staff", plainBusiness},
        {u"Salon"_s, "owner", plainBusiness},
        {u"Other"_s, "owner", plainBusiness},
        {u"Dental lab"_s, "owner", plainBusiness},
        {u"Office"_s, "owner", officeOwner},
        {u"Office"_s, "staff", officeStaff},
        {u"Politician"_s, "owner", politicianOwner},
        {u"POLITICIAN"_s, "staff", politicianStaff},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.debugString().toStdString() + " " + c.role);
        EXPECT_EQ(labels(dashboardMenu(c.category, QString::fromLatin1(c.role))), c.expected);
    }
}

TEST(DashboardMenuTest, OnlyTheOwnerTilesRefuseStaff)
{
    const struct
    {
        DashboardTile tile;
        // No value means staff may go on. Otherwise the whole message is compared, so rewording it
        // in the model means changing it here too.
        std::optional<QString> staffRefusal;
    } cases[] = {
        {DashboardTile::WalkIn, std::nullopt},
        {DashboardTile::VipToken, std::nullopt},
        {DashboardTile::Emergency, std::nullopt},
        {DashboardTile::Timing, u"Only the Owner can change Timings!"_s},
        {DashboardTile::Staff, u"Only the Owner can manage Staff and Medical access!"_s},
        {DashboardTile::ConnectedCare, std::nullopt},
        {DashboardTile::TestCounter, std::nullopt},
        {DashboardTile::DailyReport, u"Only the Owner can view Reports!"_s},
        {DashboardTile::ClinicQr, std::nullopt},
        {DashboardTile::LoginSecurity, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.tile));
        EXPECT_EQ(dashboardTileRefusal(c.tile, u"staff"), c.staffRefusal);
        // Asking again as owner catches a refusal that ignores the role, which would show up for
        // Timing, Staff and DailyReport.
        EXPECT_EQ(dashboardTileRefusal(c.tile, u"owner"), std::nullopt);
    }
}

TEST(DashboardMenuTest, EachTileLeadsToItsScreenAndOnlyTokenTilesBook)
{
    using S = DashboardScreen;
    const struct
    {
        DashboardTile tile;
        // Expected when the second argument of dashboardTileTarget is true; the next field is for
        // false. Staff is the one row where they differ, ClinicTeam against StaffManagement.
        // ClinicQr has no target in either case. In the rows the outer braces build the optional
        // and the inner ones the target. VisitorCases and Reminders share a screen and are told
        // apart by the text pending or overdue.
        std::optional<DashboardTileTarget> clinical;
        std::optional<DashboardTileTarget> other;
        bool books;
    } cases[] = {
        {DashboardTile::WalkIn, {{S::WalkIn, {}}}, {{S::WalkIn, {}}}, true},
        {DashboardTile::VipToken, {{S::VipToken, {}}}, {{S::VipToken, {}}}, true},
        {DashboardTile::Emergency, {{S::Emergency, {}}}, {{S::Emergency, {}}}, true},
        {DashboardTile::Timing, {{S::Timing, {}}}, {{S::Timing, {}}}, false},
        {DashboardTile::Staff, {{S::ClinicTeam, {}}}, {{S::StaffManagement, {}}}, false},
        {DashboardTile::ConnectedCare, {{S::ConnectedCare, {}}}, {{S::ConnectedCare, {}}}, false},
        {DashboardTile::TestCounter,
         {{S::DiagnosticCounter, {}}},
         {{S::DiagnosticCounter, {}}},
         false},
        {DashboardTile::TestPrices,
         {{S::DiagnosticSettings, {}}},
         {{S::DiagnosticSettings, {}}},
         false},
        {DashboardTile::VisitorCases,
         {{S::VisitorCases, u"pending"_s}},
         {{S::VisitorCases, u"pending"_s}},
         false},
        {DashboardTile::DailyReport, {{S::DailyReport, {}}}, {{S::DailyReport, {}}}, false},
        {DashboardTile::Reminders,
         {{S::VisitorCases, u"overdue"_s}},
         {{S::VisitorCases, u"overdue"_s}},
         false},
        {DashboardTile::ClinicQr, std::nullopt, std::nullopt, false},
        {DashboardTile::LoginSecurity,
         {{S::AccountSecurity, {}}},
         {{S::AccountSecurity, {}}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.tile));
        EXPECT_EQ(dashboardTileTarget(c.tile, true), c.clinical);
        EXPECT_EQ(dashboardTileTarget(c.tile, false), c.other);
        // Three rows expect true and ten false, so a tile that starts booking by mistake fails as
        // well as one that stops.
        EXPECT_EQ(dashboardTileBooks(c.tile), c.books);
    }
}

} // namespace
} // namespace parvelo::dashboard_menu_test
