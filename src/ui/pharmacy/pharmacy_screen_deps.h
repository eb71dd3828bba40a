#pragma once

#include "services/shell/session_context.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class PharmacyReaderController;

/// What the medical store's home works with besides the session.
struct PharmacyScreenDeps
{
    SessionContext session;
    /// A new "Login & security" page for the signed-in operator: the screen opener's account
    /// security page in the program.
    std::function<QWidget *()> accountSecurity;
    /// A new page of clinic `businessId`'s medicine list over the home's reader, which takes
    /// the operator's session as the reader has it at the press: PharmacyMedicineCatalogScreen
    /// in the program. The page is pushed over the home, which keeps the reader alive beneath
    /// it.
    std::function<QWidget *(PharmacyReaderController &reader, const QString &businessId)>
        medicineCatalog;
    /// The payment account of visit `encounterId` of clinic `businessId` in the operator's own
    /// ledger, against the visit's latest bill: openPaymentAccount with PaymentTarget::pharmacy
    /// in the program. Completes when that page closes.
    std::function<QCoro::Task<>(QWidget *from, QString businessId, QString encounterId,
                                QString pharmacyUid)>
        openPaymentAccount = {};
    /// "भुगतान / कैश मिलान": the operator's own day ledger without a target, pushed over
    /// `from`. Completes when that page closes.
    std::function<QCoro::Task<>(QWidget *from, QString pharmacyUid)> openLedger = {};
};

} // namespace parvelo
