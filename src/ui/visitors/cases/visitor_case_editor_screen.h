#pragma once

#include "models/visitors/visitor_case.h"
#include "platform/value.h"
#include "services/shell/session_context.h"
#include "ui/widgets/forms/form_text_field.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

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
class VisitorCaseService;

/// What a caller knows of the case it opens. A case opened for a visit or a token has a
/// derived id, so opening it again finds the same case; the visitor's texts only fill a case
/// not yet stored.
struct VisitorCaseEditorValues
{
    std::optional<QString> caseId = std::nullopt;
    /// The office token's day queue and number as text; empty for a case without a token.
    QString queueId = {};
    QString tokenId = {};
    qint64 tokenNumber = 0;
    std::optional<QString> visitId = std::nullopt;
    QString visitorName = {};
    QString visitorPhone = {};
    QString visitorAddress = {};
    QString visitorSubject = {};
    QString visitorDescription = {};
};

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

    const QString &businessId() const { return _businessId; }
    const QString &category() const { return _category; }
    const VisitorCaseEditorValues &values() const { return _values; }
    /// The case id, once the first load has fixed it.
    const std::optional<QString> &caseId() const { return _fixedId; }
    const std::optional<VisitorCase> &loadedCase() const { return _loaded; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool dirty() const { return _dirty; }
    bool conflict() const { return _conflict; }
    const std::optional<QDateTime> &dueAt() const { return _due; }
    PrivateDraftController *draftController() const { return _draftController.get(); }

    /// The data this editor keeps in its private draft.
    ValueMap draftData() const;
    /// What "मेरा मसौदा कॉपी करें" puts on the clipboard.
    QString draftText() const;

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
        bool required = false;
        bool phone = false;
    };

    void _build();
    TextField _field(const QString &key, const QString &label, FieldOptions options);
    void _refresh();
    void _fill(const std::optional<VisitorCase> &stored);
    void _edited();
    bool _validate();

    QCoro::Task<> _load();
    /// The id a first load fixes: the caller's case, the visit's, the token's or a new one.
    QString _openingId() const;
    void _initDraft();
    void _recordDraft();
    void _restoreDraft(const ValueMap &stored);
    QCoro::Task<> _pickDue();
    QCoro::Task<> _save();
    /// The access check, then the save as the signed-in owner: the case as saved, or none
    /// when nobody is signed in or the editor went meanwhile.
    QCoro::Task<std::optional<VisitorCase>> _submit();
    QCoro::Task<> _leave();
    void _closeAfterFrame(std::optional<VisitorCase> result);
    void _openLatest();
    void _openTimeline();
    QDateTime _now() const;

    SessionContext _session;
    const QString _businessId;
    const QString _category;
    const VisitorCaseEditorValues _values;
    std::unique_ptr<VisitorCaseService> _service;

    // The case id, fixed on first use (moc takes the shorter name).
    std::optional<QString> _fixedId;
    std::optional<VisitorCase> _loaded;
    VisitorCaseStatus _status = VisitorCaseStatus::open;
    std::optional<QDateTime> _due;
    QString _priority;
    std::optional<QString> _error;
    bool _loading = true;
    bool _saving = false;
    bool _dirty = false;
    bool _leaving = false;
    bool _conflict = false;
    bool _asking = false;
    bool _filling = false;
    bool _draftStarted = false;
    std::unique_ptr<PrivateDraftController> _draftController;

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
