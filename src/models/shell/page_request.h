#pragma once

#include "models/booking/staff_booking_kind.h"
#include "models/business/dashboard_screens.h"
#include "models/queue/console/console_pages.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_address.h"
#include "models/queue/token_document.h"

#include <QString>

#include <optional>
#include <variant>

namespace parvelo {

/// Every page that one feature opens from another: the dashboard's screens and the console's
/// pages, in one registry.
using PageKey = std::variant<DashboardScreen, ConsolePage>;

/// What the user reads on the page while it is not in this version.
QString pageName(const PageKey &page);

/// Who and where every page is opened for.
struct PageScope
{
    QString businessId = {};
    /// "owner" or "staff".
    QString role = {};
    /// The normalised category, or the stored one where a screen takes it as stored.
    QString category = {};
    QString businessName = {};
    /// The page fills part of the asking page instead of being pushed on a navigator, so it
    /// offers no way back of its own.
    bool embedded = false;
};

/// The token that a console page is opened for.
struct ConsoleToken
{
    TokenAddress address;
    TokenDocument document;
};

/// The visitor case list's first filter: "pending" or "overdue".
struct VisitorCasesOpening
{
    QString filter;
};

/// The kind of token the visitor form issues: the counter's token screens pass their own.
struct VisitorBookingOpening
{
    StaffBookingKind kind = StaffBookingKind::walkIn;
};

/// The login settings' suggestions: the contact email and phone saved in the profile.
struct LoginSuggestions
{
    std::optional<QString> email = std::nullopt;
    std::optional<QString> phone = std::nullopt;
};

/// What one screen is opened for besides its scope: the queue's day for the live queue and
/// the reception, a token for the console's token pages, the case list's filter, the visitor
/// form's kind, the login settings' suggestions; nothing for the rest.
using PageArguments = std::variant<std::monostate, QueueDay, ConsoleToken, VisitorCasesOpening,
                                   VisitorBookingOpening, LoginSuggestions>;

/// A page to open: its key, its scope and its own arguments.
struct PageRequest
{
    PageKey page = {};
    PageScope scope = {};
    PageArguments arguments = {};

    /// The arguments when they are of type `T`; null otherwise.
    template<typename T>
    const T *argument() const
    {
        return std::get_if<T>(&arguments);
    }
};

} // namespace parvelo
