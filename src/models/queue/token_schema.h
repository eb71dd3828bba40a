#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The `status` texts of a token document.
namespace TokenStatus {
inline constexpr QStringView pendingApproval = u"pending_approval";
inline constexpr QStringView waiting = u"waiting";
inline constexpr QStringView skipped = u"skipped";
inline constexpr QStringView completed = u"completed";
inline constexpr QStringView cancelled = u"cancelled";
} // namespace TokenStatus

/// The `diagnosticStatus` texts of a token sent for tests, which its referral's `status`
/// shares.
namespace TokenDiagnosticStatus {
inline constexpr QStringView awaitingTests = u"awaiting_tests";
inline constexpr QStringView returned = u"returned";
} // namespace TokenDiagnosticStatus

/// The token's `tokenNumber` when it is a whole number from 1 to kMaxJsonInteger (7 and 7.0
/// both give 7); none for anything else, including texts and larger numbers.
std::optional<qint64> tokenNumberOf(const Value &token);

/// The tokens of a day queue, `daily_queues/{queueId}/tokens/{n}`: a token's id is its
/// number in decimal.
namespace TokenSchema {

inline constexpr QStringView collection = u"tokens";

namespace Field {
inline constexpr QStringView tokenNumber = u"tokenNumber";
inline constexpr QStringView status = u"status";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView queueId = u"queueId";
inline constexpr QStringView queueDate = u"queueDate";
inline constexpr QStringView timestamp = u"timestamp";
inline constexpr QStringView category = u"category";
inline constexpr QStringView billing = u"billing";
inline constexpr QStringView isFollowUp = u"isFollowUp";
inline constexpr QStringView paymentStatus = u"paymentStatus";
inline constexpr QStringView onlinePaymentStatus = u"onlinePaymentStatus";
inline constexpr QStringView onlinePaymentIntentId = u"onlinePaymentIntentId";
inline constexpr QStringView consultationFeeFinalized = u"consultationFeeFinalized";
inline constexpr QStringView bookedByCustomer = u"bookedByCustomer";
inline constexpr QStringView customerUid = u"customerUid";
inline constexpr QStringView patientId = u"patientId";
inline constexpr QStringView customerName = u"customerName";
inline constexpr QStringView customerPhone = u"customerPhone";
/// "+91" and the customer's phone, once an OTP of that number proved it the customer's own.
inline constexpr QStringView customerVerifiedPhone = u"customerVerifiedPhone";
inline constexpr QStringView age = u"age";
inline constexpr QStringView gender = u"gender";
inline constexpr QStringView address = u"address";
inline constexpr QStringView weight = u"weight";
inline constexpr QStringView bp = u"bp";
inline constexpr QStringView pulse = u"pulse";
inline constexpr QStringView spo2 = u"spo2";
inline constexpr QStringView bloodSugar = u"bloodSugar";
inline constexpr QStringView rbs = u"rbs";
inline constexpr QStringView symptoms = u"symptoms";
inline constexpr QStringView tests = u"tests";
inline constexpr QStringView isVip = u"isVip";
inline constexpr QStringView isEmergency = u"isEmergency";
inline constexpr QStringView addedBy = u"addedBy";
inline constexpr QStringView actionBy = u"actionBy";
inline constexpr QStringView recalledBy = u"recalledBy";
inline constexpr QStringView diagnosticStatus = u"diagnosticStatus";
inline constexpr QStringView diagnosticOrderId = u"diagnosticOrderId";
inline constexpr QStringView diagnosticRevision = u"diagnosticRevision";
inline constexpr QStringView prescribedMedicines = u"prescribedMedicines";
inline constexpr QStringView businessName = u"businessName";
inline constexpr QStringView ownerName = u"ownerName";
inline constexpr QStringView doctorDegree = u"doctorDegree";
inline constexpr QStringView doctorRegistrationNumber = u"doctorRegistrationNumber";
inline constexpr QStringView professionalDesignation = u"professionalDesignation";
} // namespace Field

/// The decimal id of token `number`.
QString tokenId(qint64 number);

/// The number a token id names; none unless it is the exact decimal form of a number from 1
/// to kMaxJsonInteger, so "04", "+4" and "4/x" are all refused.
std::optional<qint64> parseTokenId(QStringView tokenId);

/// "daily_queues/{queueId}/tokens".
QString collectionPath(const QString &queueId);

/// "daily_queues/{queueId}/tokens/{number}".
QString path(const QString &queueId, qint64 number);

} // namespace TokenSchema

} // namespace parvelo
