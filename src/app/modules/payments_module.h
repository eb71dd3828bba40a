#pragma once

#include "services/shell/session_context.h"

#include <QString>

#include <QCoroTask>

class QWidget;

namespace parvelo {

class ScreenOpener;
struct PaymentLedgerDeps;

/// What a payment ledger screen of the program works with: a ledger service over `session`'s
/// store, sign-in and secure actions, the booking forms' patient choice and the Documents
/// folder of the report saver. Every reference of `session` must outlive the screens.
PaymentLedgerDeps paymentLedgerDeps(const SessionContext &session);

/// The day view of `ownerId`'s ledger (a medical store's when `pharmacy`), without a target,
/// pushed over `from`: the lab counter's and the medical store's "cash count" door. Completes
/// when the page closes.
QCoro::Task<> openLedgerDayView(QWidget *from, PaymentLedgerDeps deps, QString ownerId,
                                bool pharmacy);

/// The payments feature's pages: the console's and the report's cash count (the ledger's day
/// view) and a token's payments.
void registerPaymentsPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
