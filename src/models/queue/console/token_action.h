#pragma once

namespace parvelo {

/// What a press on a token of the console asks for. The current token's card and the rows
/// below it offer different sets, but a press means the same from either, so the console
/// answers both through one dispatcher.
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
    claim,
    skip,
    next,
};

} // namespace parvelo
