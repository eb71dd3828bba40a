#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace parvelo {

/// The screens that the business home opens as pages on its navigator. Each is built by the
/// module of its feature and opened through the program's ScreenOpener.
enum class DashboardScreen {
    WalkIn,
    VipToken,
    Emergency,
    Timing,
    ClinicTeam,
    StaffManagement,
    ConnectedCare,
    DiagnosticCounter,
    DiagnosticSettings,
    VisitorCases,
    DailyReport,
    AccountSecurity,
    LiveQueue,
    PoliticianReception,
    OnlineBookingReport,
};

struct DashboardScreenName
{
    DashboardScreen screen;
    /// What the user reads on the page while the screen is not in this version.
    QStringView name;
};

/// Every screen of the business home with its name, in menu order: the one list of what the
/// home can open.
inline constexpr std::array<DashboardScreenName, 15> kDashboardScreens = {{
    {DashboardScreen::WalkIn, u"Walk-in Entry"},
    {DashboardScreen::VipToken, u"VIP Token"},
    {DashboardScreen::Emergency, u"Emergency"},
    {DashboardScreen::Timing, u"Timing"},
    {DashboardScreen::ClinicTeam, u"Staff / Medical / Pathology"},
    {DashboardScreen::StaffManagement, u"Staff management"},
    {DashboardScreen::ConnectedCare, u"Connected care"},
    {DashboardScreen::DiagnosticCounter, u"Test counter"},
    {DashboardScreen::DiagnosticSettings, u"Tests and prices"},
    {DashboardScreen::VisitorCases, u"Visitor cases"},
    {DashboardScreen::DailyReport, u"Daily Report"},
    {DashboardScreen::AccountSecurity, u"Login & security"},
    {DashboardScreen::LiveQueue, u"Live Queue"},
    {DashboardScreen::PoliticianReception, u"Live visitor list"},
    {DashboardScreen::OnlineBookingReport, u"Online bookings and clinic payments"},
}};

QString dashboardScreenName(DashboardScreen screen);

} // namespace parvelo
