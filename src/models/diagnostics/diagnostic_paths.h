#pragma once

#include "models/queue/token_schema.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// Where a clinic's diagnostic documents live. Every id passed here must already have been
/// checked by the caller (no blank, no "/"), so that a path always names the document meant.
namespace DiagnosticPaths {

inline constexpr QStringView clinicsCollection = u"diagnostic_clinics";

/// diagnostic_clinics/{businessId}
QString clinic(const QString &businessId);
/// diagnostic_clinics/{businessId}/orders
QString orders(const QString &businessId);
/// diagnostic_clinics/{businessId}/orders/{orderId}
QString order(const QString &businessId, const QString &orderId);
/// diagnostic_clinics/{businessId}/bills
QString bills(const QString &businessId);
/// diagnostic_clinics/{businessId}/bills/{orderId}: a bill has its referral's id.
QString bill(const QString &businessId, const QString &orderId);
/// diagnostic_clinics/{businessId}/settings/catalog
QString catalog(const QString &businessId);
/// diagnostic_clinics/{businessId}/staff
QString staffCollection(const QString &businessId);
/// diagnostic_clinics/{businessId}/staff/{phoneE164}
QString staff(const QString &businessId, const QString &phoneE164);
/// diagnostic_clinics/{businessId}/runtime/counter
QString counterRuntime(const QString &businessId);
/// diagnostic_clinics/{businessId}/print_jobs/{orderId}
QString printJob(const QString &businessId, const QString &orderId);

} // namespace DiagnosticPaths

/// The id of a token's referral: the queue id, the token number and the token's referral
/// revision (1 for the first) joined by "_". Retrying a lost write reuses the same id, so a
/// referral is never written twice.
QString diagnosticOrderId(const QString &queueId, qint64 tokenNumber, qint64 revision);

/// The fields that link a queue token to its latest referral; absent on a token never referred.
namespace DiagnosticTokenFields {
inline constexpr QStringView orderId = TokenSchema::Field::diagnosticOrderId;
inline constexpr QStringView revision = TokenSchema::Field::diagnosticRevision;
inline constexpr QStringView status = TokenSchema::Field::diagnosticStatus;
} // namespace DiagnosticTokenFields

/// The `status` of a referral and the `diagnosticStatus` of its token.
namespace DiagnosticStatus {
inline constexpr QStringView awaitingTests = TokenDiagnosticStatus::awaitingTests;
inline constexpr QStringView returned = TokenDiagnosticStatus::returned;
} // namespace DiagnosticStatus

} // namespace parvelo
