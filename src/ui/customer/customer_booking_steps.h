#pragma once

#include "platform/value.h"
#include "services/shell/session_context.h"

#include <QDate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace parvelo {

class SecureStorage;

/// The two ways a clinic or hospital takes a booking.
enum class PaymentChoice { atClinic, online };

/// The chooser between paying at the clinic and the online page; none when it is closed.
QCoro::Task<std::optional<PaymentChoice>> choosePayment(QWidget *parent);

/// The booking request of the account `uid` only: another account signed in fails with
/// CustomerBookingRemote::sessionChangedMessage before anything is sent.
QCoro::Task<qint64> bookFor(SessionContext session, SecureStorage *secureStorage, QString uid,
                            QString businessId, QDate date, ValueMap fields);

/// The online payment page on `site`: "/pay.html" with "clinicId" and "date", each one encoded
/// query value.
QUrl payPageUrl(QUrl site, const QString &businessId, const QString &dateKey);

} // namespace parvelo
