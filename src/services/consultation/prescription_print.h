#pragma once

#include "models/payments/token_print_document.h"
#include "models/queue/queue_day.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace parvelo {

class Firestore;
class TimerFactory;

/// Reads the clinic's profile document users/{businessId}: its data, or none when there is
/// none. Its failure matters only when the clinic's or the doctor's name must come from it.
using PrescriptionProfileLoader = std::function<QCoro::Task<std::optional<Value>>()>;

/// The console's loader: users/{businessId} read from the server, waiting at most `limit`
/// (StateError when it passes). `firestore` and `timers` must outlive every call.
PrescriptionProfileLoader
serverClinicProfileLoader(Firestore &firestore, TimerFactory &timers, QString businessId,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

/// The A4 prescription of a saved visit from the token as it was stored with the visit. The
/// header (clinic, doctor, degree, registration number) and the validity come from the
/// token's own copies, so that a reprint shows them as they were; the profile is read only
/// for what the token lacks.
///
/// Fails with StateError "The saved token number is invalid." or "The queue does not belong
/// to this clinic.", with the loader's error when the clinic's or the doctor's name needs it,
/// and with FormatError when a field read as text holds a boolean, a list, a map or another
/// kind that is neither text nor a number (a number is read as its decimal text).
/// `day` is the day of the queue the token belongs to: none when the console's queue id named
/// no day of this clinic, which only a token that carries its own date can print without.
QCoro::Task<TokenPrintDocument> preparePrescriptionPrint(PrescriptionProfileLoader loadProfile,
                                                         std::optional<QueueDay> day, Value token);

} // namespace parvelo
