#pragma once

#include "models/booking/patient_selection.h"
#include "models/queue/token_address.h"
#include "platform/value.h"
#include "services/shell/session_context.h"
#include "ui/consultation/patient_history_panel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace parvelo {

class MedicineFormChips;
class MedicineSearchRow;
class PrescriptionLines;
class PrivateDraftController;
class PrivateDraftPanel;
class SavedVisitPrinter;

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

/// What the dialog shows and works on. Everything referenced must outlive the dialog.
struct PrescriptionDialogSetup
{
    /// The token of the open queue day whose visit the dialog writes.
    TokenAddress address;
    /// The resolved patient: its id, name and phone are used.
    PatientSelection patient;
    /// The token as loaded from the server.
    Value token;
    PrescriptionActions actions;
    /// The built-in medicine names (MedicineData::medicineTemplates).
    QStringList medicineTemplates;
    /// The signed-in account is the clinic's owner, whose saves reach the linked medicals.
    bool canShareWithMedicals = false;
    /// Whose private draft it is (the session's account), kept in the session's drafts.
    SessionContext session;
};

/// "🩺 Checkup": the doctor's working dialog for one token. It shows the patient's last saved
/// visits, builds the prescription line by line (form, name, dosage), saves the visit with or
/// without medicines and prints the saved prescription. Unsaved work is kept as a private
/// draft on this device, so a closed dialog can be restored for the same token and patient.
///
/// Opened over the console, which must sit below a BusinessAccessScope for the draft.
class PrescriptionDialog final : public QDialog
{
    Q_OBJECT

public:
    /// StateError for a token whose saved visit version is invalid.
    PrescriptionDialog(PrescriptionDialogSetup setup, QWidget *parent);
    ~PrescriptionDialog() override;

    const PatientSelection &patient() const { return _setup.patient; }
    const QString &phone() const { return _setup.patient.phone(); }
    qint64 savedRevision() const { return _savedRevision; }
    const QStringList &prescribedMedicines() const { return _prescribedMedicines; }
    const QStringList &doctorMedicines() const { return _doctorMedicines; }
    const std::optional<QString> &category() const { return _category; }
    const std::optional<QString> &formError() const { return _formError; }
    bool saving() const { return _saving; }
    bool printing() const { return _printing; }
    bool loadingMedicines() const { return _loadingMedicines; }
    bool medicinesFailed() const { return _medicinesFailed; }
    /// Two columns (history beside the editing area) rather than stacked.
    bool wideLayout() const { return _wide; }
    PrivateDraftController *draftController() const { return _draft.get(); }
    PatientHistoryPanel *historyPanel() const { return _history; }
    /// The suggestions the search field offers for its current text.
    QStringList suggestions() const;
    /// The data kept in the private draft.
    ValueMap draftData() const { return _draftData(); }

    /// "Close", Escape and the window's close button end here; refused while saving or
    /// printing.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    /// The visit's token moved on while the dialog was open.
    static inline const QString kQueueChanged
        = QStringLiteral("The queue changed. Close and reopen this visit.");

    bool _active() const;
    bool _draftWaiting() const;
    QWidget *_buildEditingArea();
    void _applyLayout();
    void _refresh();

    QCoro::Task<> _loadMedicines();
    void _selectCategory(const QString &form);
    QCoro::Task<> _addMedicine(QString name, std::optional<QString> form);
    QCoro::Task<> _rememberMedicine(QString named);
    QCoro::Task<> _saveVisit(bool printAfterSaving = false);
    /// Saves the visit; true when the saved visit is to be printed now.
    QCoro::Task<bool> _save(QStringList medicines, qint64 revision, bool printAfterSaving);
    QCoro::Task<> _printSaved();
    QCoro::Task<> _reprint(Value record);
    QCoro::Task<> _authorize();
    void _error(std::exception_ptr error, const QString &fallback);

    void _initDraft();
    ValueMap _draftData() const;
    void _recordDraft();
    void _restoreDraft(const ValueMap &stored);

    PrescriptionDialogSetup _setup;
    qint64 _savedRevision = 0;
    QStringList _prescribedMedicines;
    QStringList _doctorMedicines;
    bool _saving = false;
    bool _printing = false;
    bool _loadingMedicines = true;
    bool _medicinesFailed = false;
    std::optional<QString> _category;
    std::optional<QString> _formError;
    std::unique_ptr<PrivateDraftController> _draft;
    bool _draftStarted = false;
    bool _wide = false;
    bool _laidOut = false;
    bool _restoring = false;
    bool _firstShow = true;
    QPointer<QWidget> _window;
    SavedVisitPrinter *_printer = nullptr;

    QLabel *_title = nullptr;
    QLabel *_phoneLine = nullptr;
    QWidget *_box = nullptr;
    QBoxLayout *_boxLayout = nullptr;
    QWidget *_historyColumn = nullptr;
    QFrame *_divider = nullptr;
    PatientHistoryPanel *_history = nullptr;
    PrivateDraftPanel *_draftPanel = nullptr;
    QWidget *_editing = nullptr;
    MedicineFormChips *_formChips = nullptr;
    QPushButton *_retryMedicines = nullptr;
    QLabel *_loadingLine = nullptr;
    MedicineSearchRow *_searchRow = nullptr;
    QLineEdit *_search = nullptr;
    PrescriptionLines *_lines = nullptr;
    QPushButton *_close = nullptr;
    QPushButton *_saveButton = nullptr;
    QPushButton *_savePrint = nullptr;
    QPushButton *_printSavedButton = nullptr;
};

/// Opens the dialog over `parent` (the console) without blocking; completes once it closed.
/// The dialog is modal and a click beside it does not close it.
QCoro::Task<> showPrescriptionDialog(QWidget *parent, PrescriptionDialogSetup setup);

} // namespace parvelo
