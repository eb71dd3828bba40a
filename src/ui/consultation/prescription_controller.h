#pragma once

#include "models/consultation/patient_history_record.h"
#include "models/queue/token_address.h"
#include "platform/value.h"
#include "services/shell/session_context.h"
#include "ui/consultation/patient_history_panel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace parvelo {

class PrivateDraftController;

/// Everything the prescription dialog does to the outside world. The dialog holds no database,
/// access or print code of its own.
struct PrescriptionActions
{
    /// Completes when the signed-in user may still change this business; throws otherwise
    /// (a StateError's text is shown). Given the dialog as the context of the check.
    std::function<QCoro::Task<>(QWidget *context)> authorize;
    /// Saves the visit as one change guarded by `savedRevision`; gives the token as written,
    /// carrying its new `encounterRevision`.
    std::function<QCoro::Task<Value>(QStringList medicines, qint64 savedRevision)> save;
    /// The token as the last saved visit stored it, with "queueId" added; carries "patientId".
    std::function<QCoro::Task<Value>(QString queueId, qint64 tokenNumber)> loadSavedVisit;
    /// The patient's last five visit records, newest first, with metadata changes.
    PatientHistoryStream recentVisits;
    /// Shares (owner only) and prints a saved visit; print failures are the opener's to report.
    std::function<QCoro::Task<>(Value token)> afterSaved;
    /// The clinic's medicine suggestions.
    std::function<QCoro::Task<QStringList>()> loadDoctorMedicines;
    /// Puts the name first in the clinic's catalogue.
    std::function<QCoro::Task<>(QString name)> rememberMedicine;
    /// False once the console that opened the dialog is gone or on another queue session.
    std::function<bool()> isCurrent;
};

/// The prescription of one token as the checkup dialog edits it, without its widgets: the
/// lines, the chosen form, the clinic's medicine names, the saved visit's revision and the
/// private draft; and every flow that reaches out: the access check before each change, the
/// save, the print of the saved visit and of a history row, and the medicine names remembered.
///
/// Nothing runs once the console moved on (isCurrent false). Work that resumes after the
/// controller is gone ends there. Failures the user should read come as failed(); a save
/// that is not followed by a print says so with saved().
class PrescriptionController final : public QObject
{
    Q_OBJECT

public:
    /// The access check, bound by the dialog to its own place below the business scope;
    /// completes when the signed-in user may still change this business, throws otherwise.
    using Authorize = std::function<QCoro::Task<>()>;

    struct Setup
    {
        /// The token of the open queue day whose visit is written.
        TokenAddress address;
        QString patientId;
        /// The token as loaded from the server.
        Value token;
        PrescriptionActions actions;
        /// The names suggested until the clinic's own list has loaded.
        QStringList medicineTemplates;
        /// Saves reach the linked medicals.
        bool canShareWithMedicals = false;
    };

    /// The visit's token moved on while the dialog was open.
    static inline const QString kQueueChanged
        = QStringLiteral("The queue changed. Close and reopen this visit.");

    /// StateError for a token whose saved visit version is invalid. `session` keeps the
    /// drafts; everything it references must outlive the controller.
    PrescriptionController(Setup setup, Authorize authorize, SessionContext session,
                           QObject *parent = nullptr);
    ~PrescriptionController() override;

    qint64 savedRevision() const { return _savedRevision; }
    const QStringList &prescribedMedicines() const { return _prescribedMedicines; }
    const QStringList &doctorMedicines() const { return _doctorMedicines; }
    const std::optional<QString> &category() const { return _category; }
    const std::optional<QString> &formError() const { return _formError; }
    bool saving() const { return _saving; }
    bool printing() const { return _printing; }
    bool busy() const { return _saving || _printing; }
    bool loadingMedicines() const { return _loadingMedicines; }
    bool medicinesFailed() const { return _medicinesFailed; }
    /// The console that opened the visit still shows it.
    bool active() const;
    PrivateDraftController *draft() const { return _draft.get(); }
    /// The data kept in the private draft.
    ValueMap draftData() const;

    /// Starts the private draft of `uid`, kept while `accessGuard` holds; none when the draft
    /// store refuses the identity, and the prescription is then written without one.
    PrivateDraftController *startDraft(const QString &uid, std::function<bool()> accessGuard);
    /// Writes what waits for the draft's debounce and ends the draft.
    void disposeDraft();
    /// Puts a stored draft back; gives the search text it held, or none when it is not this
    /// visit's.
    std::optional<QString> restoreDraft(const ValueMap &stored);

    /// Loads the clinic's medicine names; on failure none are suggested.
    QCoro::Task<> loadMedicines();
    void selectCategory(const QString &form);
    /// What is typed into the search field, kept in the draft.
    void setSearch(const QString &text);
    /// The catalogue's name for `name` in `form`, to ask its dosage for; none when a line may
    /// not be added now, or the name is refused (formError() says why).
    std::optional<QString> medicineToAdd(const QString &name, const std::optional<QString> &form);
    /// Appends a line and starts the next one; false when the visit moved on meanwhile.
    bool addLine(const QString &line);
    void removeLine(qsizetype index);
    /// Adds `named` to the clinic's names when they do not hold it yet.
    QCoro::Task<> rememberMedicine(QString named);

    /// Saves the visit and, with `printAfterSaving`, prints it as saved.
    QCoro::Task<> saveVisit(bool printAfterSaving = false);
    /// Prints the visit last saved on this token.
    QCoro::Task<> printSaved();
    /// Prints a visit of the patient's history again; throws what the print refused.
    QCoro::Task<> reprint(Value record);

Q_SIGNALS:
    /// After every change of what the dialog shows.
    void changed();
    /// The clinic's medicine names changed.
    void suggestionsChanged();
    void failed(const QString &text);
    void saved(const QString &text);

private:
    void _notify();
    bool _draftWaiting() const;
    void _error(const std::exception_ptr &error, const QString &fallback);
    /// Completes while the visit may still be changed; throws kQueueChanged otherwise.
    QCoro::Task<> _checkAccess();
    QCoro::Task<> _remember(QString named);
    /// Saves the visit; true when the saved visit is to be printed now.
    QCoro::Task<bool> _save(QStringList medicines, qint64 revision, bool printAfterSaving);
    /// Prints the visit saved on token `tokenNumber` of queue day `queueId`; false when the
    /// controller went away meanwhile.
    QCoro::Task<bool> _printSavedVisit(QString queueId, qint64 tokenNumber);
    QCoro::Task<> _reprintVisit(PatientHistoryRecord record);

    Setup _setup;
    Authorize _authorize;
    SessionContext _session;
    qint64 _savedRevision = 0;
    QStringList _prescribedMedicines;
    QStringList _doctorMedicines;
    QString _search;
    std::optional<QString> _category;
    std::optional<QString> _formError;
    bool _saving = false;
    bool _printing = false;
    bool _loadingMedicines = true;
    bool _medicinesFailed = false;
    std::unique_ptr<PrivateDraftController> _draft;
};

} // namespace parvelo
