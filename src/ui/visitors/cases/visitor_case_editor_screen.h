#pragma once

#include "models/visitors/visitor_case.h"
#include "platform/value.h"
#include "services/shell/session_context.h"
#include "ui/visitors/cases/visitor_case_editor_controller.h"
#include "ui/widgets/forms/form_text_field.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

namespace parvelo {

class BusyButton;
class HomeActionCard;
class PageStates;
class PrivateDraftController;
class PrivateDraftPanel;

/// Pushes the case editor on the navigator that holds `context` and completes with the case
/// as saved, or none when the editor is left without saving (or there is no navigator).
/// `category` is the business's normalised category.
QCoro::Task<std::optional<VisitorCase>> showVisitorCaseEditor(QWidget *context,
                                                              SessionContext session,
                                                              QString businessId, QString category,
                                                              VisitorCaseEditorValues values);

/// The one page where the owner creates and updates a visitor case: loads the stored case
/// from the server, keeps a private draft of the typing on this device, saves through
/// VisitorCaseService (one change, one history entry) and refuses to be left with unsaved
/// changes without asking. Pops with the saved VisitorCase.
///
/// Must sit below a BusinessAccessScope on a navigator.
class VisitorCaseEditorScreen final : public QWidget
{
    Q_OBJECT

public:
    VisitorCaseEditorScreen(SessionContext session, QString businessId, QString category,
                            VisitorCaseEditorValues values, QWidget *parent = nullptr);
    ~VisitorCaseEditorScreen() override;

    const QString &businessId() const { return _controller->businessId(); }
    const QString &category() const { return _controller->category(); }
    const VisitorCaseEditorValues &values() const { return _controller->values(); }
    /// The case id, once the first load has fixed it.
    const std::optional<QString> &caseId() const { return _controller->caseId(); }
    const std::optional<VisitorCase> &loadedCase() const { return _controller->loadedCase(); }
    bool loading() const { return _controller->loading(); }
    bool saving() const { return _controller->saving(); }
    bool dirty() const { return _controller->dirty(); }
    bool conflict() const { return _controller->conflict(); }
    const std::optional<QDateTime> &dueAt() const { return _controller->dueAt(); }
    PrivateDraftController *draftController() const { return _controller->draft(); }

    /// The data this editor keeps in its private draft.
    ValueMap draftData() const { return _controller->draftData(); }
    /// What "मेरा मसौदा कॉपी करें" puts on the clipboard.
    QString draftText() const { return _controller->draftText(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using TextField = FormTextField;
    struct FieldOptions
    {
        int lines = 1;
        int max = 200;
        bool phone = false;
    };

    void _build();
    TextField _field(VisitorCaseField which, const QString &key, const QString &label,
                     FieldOptions options);
    /// The text fields with what each edits.
    std::array<std::pair<TextField *, VisitorCaseField>, visitorCaseFieldCount> _fields();
    void _refresh();
    /// Puts the controller's texts into the fields.
    void _fill();
    /// Shows the required fields a save found blank and focuses the first.
    void _showRefused();
    /// Shows the load's state in place of the form; the draft starts once the form shows.
    void _showLoad();
    void _initDraft();
    QCoro::Task<> _pickDue();
    void _closeAfterFrame(std::optional<VisitorCase> result);
    void _openLatest();
    void _openTimeline();

    std::unique_ptr<VisitorCaseEditorController> _controller;

    QLabel *_title = nullptr;
    QPushButton *_history = nullptr;
    PageStates *_states = nullptr;
    PrivateDraftPanel *_panel = nullptr;
    QWidget *_form = nullptr;
    QWidget *_referenceRow = nullptr;
    QLabel *_reference = nullptr;
    QLabel *_tokenLine = nullptr;
    QWidget *_contactRow = nullptr;
    TextField _name;
    TextField _phone;
    TextField _address;
    TextField _subject;
    TextField _description;
    TextField _department;
    TextField _assigned;
    TextField _resolution;
    TextField _progress;
    QComboBox *_statusList = nullptr;
    QLabel *_resolvedNote = nullptr;
    QWidget *_reminderPanel = nullptr;
    QComboBox *_priorityList = nullptr;
    HomeActionCard *_reminder = nullptr;
    QPushButton *_clearDue = nullptr;
    QLabel *_saveError = nullptr;
    QWidget *_conflictRow = nullptr;
    QPushButton *_copyDraft = nullptr;
    QPushButton *_openLatestButton = nullptr;
    BusyButton *_saveButton = nullptr;
};

} // namespace parvelo
