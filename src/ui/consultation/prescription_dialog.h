#pragma once

#include "models/booking/patient_selection.h"
#include "models/queue/token_address.h"
#include "platform/value.h"
#include "services/shell/session_context.h"
#include "ui/consultation/patient_history_panel.h"
#include "ui/consultation/prescription_controller.h"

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
/// The dialog shows and forwards; its PrescriptionController holds the prescription and runs
/// every flow, and goes with the dialog.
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
    qint64 savedRevision() const { return _controller->savedRevision(); }
    const QStringList &prescribedMedicines() const { return _controller->prescribedMedicines(); }
    const QStringList &doctorMedicines() const { return _controller->doctorMedicines(); }
    const std::optional<QString> &category() const { return _controller->category(); }
    const std::optional<QString> &formError() const { return _controller->formError(); }
    bool saving() const { return _controller->saving(); }
    bool printing() const { return _controller->printing(); }
    bool loadingMedicines() const { return _controller->loadingMedicines(); }
    bool medicinesFailed() const { return _controller->medicinesFailed(); }
    /// Two columns (history beside the editing area) rather than stacked.
    bool wideLayout() const { return _wide; }
    PrivateDraftController *draftController() const { return _controller->draft(); }
    PatientHistoryPanel *historyPanel() const { return _history; }
    /// The suggestions the search field offers for its current text.
    QStringList suggestions() const;
    /// The data kept in the private draft.
    ValueMap draftData() const { return _controller->draftData(); }

    /// "Close", Escape and the window's close button end here; refused while saving or
    /// printing.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildEditingArea();
    void _applyLayout();
    void _refresh();

    QCoro::Task<> _loadMedicines();
    void _selectCategory(const QString &form);
    QCoro::Task<> _addMedicine(QString name, std::optional<QString> form);

    void _initDraft();
    void _restoreDraft(const ValueMap &stored);

    PrescriptionDialogSetup _setup;
    std::unique_ptr<PrescriptionController> _controller;
    bool _wide = false;
    bool _laidOut = false;
    bool _firstShow = true;
    QPointer<QWidget> _window;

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
