#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace parvelo {

/// The pages that the live queue console's actions open besides the dashboard's screens (the
/// test counter and the visitor cases open as DashboardScreen). Each is built by the module of
/// its feature and opened through the program's ScreenOpener.
enum class ConsolePage {
    /// The bar's payments and cash count.
    CashCount,
    /// A token's payments and dues.
    TokenPayments,
    /// Adding a token to the patient's customer app.
    CustomerAppClaim,
    /// A visitor's token slip.
    VisitorSlip,
    /// The walk-in form of a business of the visitor workflow; the counter's token screens
    /// show it in place of their own form.
    VisitorBooking,
    /// A visitor token's case in the office's register.
    VisitorCase,
};

struct ConsolePageName
{
    ConsolePage page;
    /// What the user reads on the page while it is not in this version.
    QStringView name;
};

/// Every page of the console's actions with its name: the one list of what the console opens
/// outside the dashboard's screens.
inline constexpr std::array<ConsolePageName, 6> kConsolePages = {{
    {ConsolePage::CashCount, u"भुगतान / कैश मिलान"},
    {ConsolePage::TokenPayments, u"भुगतान / बकाया"},
    {ConsolePage::CustomerAppClaim, u"मरीज की ऐप में टोकन जोड़ें"},
    {ConsolePage::VisitorSlip, u"विजिटर टोकन प्रिंट"},
    {ConsolePage::VisitorBooking, u"Visitor token form"},
    {ConsolePage::VisitorCase, u"समस्या / काम / रिमाइंडर"},
}};

QString consolePageName(ConsolePage page);

} // namespace parvelo
