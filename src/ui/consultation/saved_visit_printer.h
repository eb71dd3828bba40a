#pragma once

#include "models/consultation/patient_history_record.h"
#include "platform/value.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace parvelo {

/// Prints a visit the doctor saved earlier: authorizes, reads the visit as stored, refuses one
/// that belongs to another patient and hands it to the print (and, for the owner, the share).
/// Nothing is handed on once the console moved on (isCurrent false).
class SavedVisitPrinter final : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        /// Completes when the visit may still be printed; throws otherwise.
        std::function<QCoro::Task<>()> authorize;
        /// The token as its last saved visit stored it, with "queueId" added.
        std::function<QCoro::Task<Value>(QString queueId, qint64 tokenNumber)> loadSavedVisit;
        /// Shares and prints a saved visit.
        std::function<QCoro::Task<>(Value token)> afterSaved;
        /// False once the console that opened the visit is gone or on another queue session.
        std::function<bool()> isCurrent;
    };

    SavedVisitPrinter(Actions actions, QString patientId, QObject *parent);

    /// Prints the visit saved on token `tokenNumber` of queue day `queueId`; false when the
    /// printer went away meanwhile.
    QCoro::Task<bool> printSaved(QString queueId, qint64 tokenNumber);
    /// Prints again a visit of the patient's history.
    QCoro::Task<> reprint(PatientHistoryRecord record);

private:
    bool _active() const;

    Actions _actions;
    QString _patientId;
};

} // namespace parvelo
