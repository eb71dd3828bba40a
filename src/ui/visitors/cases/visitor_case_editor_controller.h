#pragma once

#include "models/visitors/visitor_case.h"
#include "platform/value.h"
#include "services/shell/session_context.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace parvelo {

class PrivateDraftController;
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

/// The case editor's text fields, in the form's order.
enum class VisitorCaseField {
    name,
    phone,
    address,
    subject,
    description,
    department,
    assigned,
    resolution,
    progress,
};
inline constexpr std::size_t visitorCaseFieldCount = 9;

/// One visitor case as the editor edits it, without its widgets: the case loaded from the
/// server, the typing, the status, reminder and priority, the private draft of this device,
/// and every flow that reaches out: the load, the access check and the save, the conflict it
/// may meet, and whether the editor may be left.
///
/// Work that resumes after the controller is gone ends there. The screen shows what changed()
/// and the other signals tell and forwards the user's input.
class VisitorCaseEditorController final : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        /// The owner-only write check, bound by the screen to its place below the business
        /// scope: completes while the signed-in owner may still change the business, throws
        /// the refusal otherwise. Without it nothing is sent.
        std::function<QCoro::Task<>()> authorize;
        /// Asks whether unsaved changes may be dropped; true leaves. Without it the typing
        /// stays.
        std::function<QCoro::Task<bool>()> askLeave;
    };

    /// Where the reminder's pickers start and what they allow.
    struct DueRange
    {
        QDateTime start;
        QDate first;
        QDate last;
    };

    /// `session` and everything it references must outlive the controller. Call load() to
    /// read the case.
    VisitorCaseEditorController(SessionContext session, QString businessId, QString category,
                                VisitorCaseEditorValues values, Hooks hooks,
                                QObject *parent = nullptr);
    ~VisitorCaseEditorController() override;

    const SessionContext &session() const { return _session; }
    const QString &businessId() const { return _businessId; }
    const QString &category() const { return _category; }
    const VisitorCaseEditorValues &values() const { return _values; }
    /// The case id, once the first load has fixed it.
    const std::optional<QString> &caseId() const { return _fixedId; }
    const std::optional<VisitorCase> &loadedCase() const { return _loaded; }
    /// The token the case belongs to, as stored or as the caller gave it; 0 without one.
    qint64 tokenNumber() const;
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool dirty() const { return _dirty; }
    bool conflict() const { return _conflict; }
    /// The text of the last failed load or save.
    const std::optional<QString> &error() const { return _error; }
    const QString &text(VisitorCaseField field) const;
    VisitorCaseStatus status() const { return _status; }
    const std::optional<QDateTime> &dueAt() const { return _due; }
    const QString &priority() const { return _priority; }
    VisitorCaseService *service() const { return _service.get(); }
    PrivateDraftController *draft() const { return _draft.get(); }

    /// The required fields left blank (spaces count as blank), in the form's order.
    QList<VisitorCaseField> blankRequired() const;
    bool required(VisitorCaseField field) const;
    /// The data kept in the private draft.
    ValueMap draftData() const;
    /// What "मेरा मसौदा कॉपी करें" puts on the clipboard.
    QString draftText() const;
    /// Nothing typed is lost by closing now.
    bool mayClose() const;
    bool mayPickDue() const { return !_saving && !_loading; }
    DueRange dueRange() const;

    /// Reads the case, fixing its id on the first call.
    QCoro::Task<> load();
    /// What the user typed into `field`.
    void edit(VisitorCaseField field, const QString &text);
    void setStatus(VisitorCaseStatus status);
    void setPriority(const QString &priority);
    /// Takes `chosen` as the reminder's time; false for a time not after now.
    bool chooseDue(const QDateTime &chosen);
    void clearDue();

    /// Starts the private draft of the signed-in user once the case has loaded, kept while
    /// `page` lives below its business scope; none when already started, when nobody is
    /// signed in or when the draft store refuses the identity.
    PrivateDraftController *startDraft(QWidget *page);
    /// Writes what waits for the draft's debounce and ends the draft.
    void disposeDraft();
    /// Puts a stored draft back; a new case takes the id the draft was written under.
    void restoreDraft(const ValueMap &stored);

    /// The save of a case that loaded: the required fields first, then the access check and
    /// one change guarded by the loaded revision. Nothing goes out while a draft waits for
    /// the user's decision.
    QCoro::Task<> save();
    /// Leaves at once without changes, and after askLeave() agrees with them.
    QCoro::Task<> leave();

Q_SIGNALS:
    /// After every change of what the screen shows.
    void changed();
    /// The texts were replaced by a load or a restored draft; the screen puts them into its
    /// fields and hands each back through edit() before this returns.
    void filled();
    /// A load began or ended: loading(), and after a failed one error(), say how it stands.
    /// A case the caller named that does not exist fails the load.
    void loadChanged();
    void draftStarted(parvelo::PrivateDraftController *draft);
    /// A save was pressed: blankRequired() tells which fields hold it back.
    void checked();
    /// The save is going out: the typing stops here.
    void saveStarted();
    /// The save failed; error() and conflict() say how.
    void saveFailed();
    void saved(const parvelo::VisitorCase &saved);
    /// The editor is to be left without a save.
    void left();

private:
    void _notify();
    void _edited();
    void _fill(const std::optional<VisitorCase> &stored);
    /// The id a first load fixes: the caller's case, the visit's, the token's or a new one.
    QString _openingId() const;
    bool _named() const;
    bool _draftWaiting() const;
    QDateTime _now() const;
    /// The access check, then the save as the signed-in owner: the case as saved, or none
    /// when nobody is signed in or the controller went meanwhile.
    QCoro::Task<std::optional<VisitorCase>> _submit();

    SessionContext _session;
    const QString _businessId;
    const QString _category;
    const VisitorCaseEditorValues _values;
    Hooks _hooks;
    std::unique_ptr<VisitorCaseService> _service;

    std::optional<QString> _fixedId;
    std::optional<VisitorCase> _loaded;
    std::array<QString, visitorCaseFieldCount> _texts;
    VisitorCaseStatus _status = VisitorCaseStatus::open;
    std::optional<QDateTime> _due;
    QString _priority;
    std::optional<QString> _error;
    bool _loading = true;
    bool _saving = false;
    bool _dirty = false;
    bool _leaving = false;
    bool _conflict = false;
    /// The last load found the case, or that it is new.
    bool _opened = false;
    bool _asking = false;
    bool _filling = false;
    bool _draftStarted = false;
    std::unique_ptr<PrivateDraftController> _draft;
};

} // namespace parvelo
