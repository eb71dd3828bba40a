#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace parvelo {

/// What a press on a token of the console asks for. The current token's card and the rows
/// below it offer different sets, but a press means the same from either, so the console
/// answers both through one dispatcher. The queue's moves, the calls and the pages are the
/// console's own; the clinical actions are registered by their features on the ScreenOpener.
enum class TokenAction {
    payments,
    recall,
    complete,
    cancel,
    phone,
    whatsApp,
    editDetails,
    visitorCase,
    visitorSlip,
    prescription,
    testCounter,
    testOrder,
    skip,
    next,
};

struct TokenActionName
{
    TokenAction action;
    /// How failures and traces name the action.
    QStringView name;
};

/// Every token action with its name: the one list of what a press on a token can ask for.
inline constexpr std::array<TokenActionName, 14> kTokenActions = {{
    {TokenAction::payments, u"payments"},
    {TokenAction::recall, u"recall"},
    {TokenAction::complete, u"complete"},
    {TokenAction::cancel, u"cancel"},
    {TokenAction::phone, u"phone"},
    {TokenAction::whatsApp, u"whatsApp"},
    {TokenAction::editDetails, u"editDetails"},
    {TokenAction::visitorCase, u"visitorCase"},
    {TokenAction::visitorSlip, u"visitorSlip"},
    {TokenAction::prescription, u"prescription"},
    {TokenAction::testCounter, u"testCounter"},
    {TokenAction::testOrder, u"testOrder"},
    {TokenAction::skip, u"skip"},
    {TokenAction::next, u"next"},
}};

QString tokenActionName(TokenAction action);

} // namespace parvelo
