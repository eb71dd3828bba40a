/*
 * Keeps the state of one case being edited and runs the flows around it, without touching a
 * widget. load() fixes the case id, reads the case and fills the texts; edits then mark the state
 * dirty and pass through _notify(), which records the private draft and emits changed(). save()
 * checks the required fields, sends one request through _submit(), completes the draft and ends in
 * saved(), while leave() ends in left(). The flags _loading, _saving, _filling, _asking and
 * _leaving keep these flows from running into each other, so the order in which they are set
 * before a signal matters. load(), save() and leave() hold a QPointer to the controller and stop
 * after an await once it is gone.
 */
#include "ui/visitors/cases/visitor_case_editor_controller.h"

#include "models/drafts/private_draft_scope.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "services/visitors/visitor_case_service.h"
#include "ui/drafts/private_draft_panel.h"

#include <QPointer>
#include <QStringList>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_case_editor_controller {
namespace {

const QString kMissing = u"यह कार्य रिकॉर्ड उपलब्ध नहीं है।"_s;

/// The draft's key of each field, in the fields' order.
const std::array<QString, visitorCaseFieldCount> kDraftKeys = {
    u"name"_s,       u"phone"_s,    u"address"_s,    u"subject"_s,  u"description"_s,
    u"department"_s, u"assigned"_s, u"resolution"_s, u"progress"_s,
};

// The enum's value is the index into _texts and kDraftKeys: `name` is 0 and `progress` is 8. A new
// field has to go to the same place in the enum and the keys, and visitorCaseFieldCount has to
// grow with it.
std::size_t slot(VisitorCaseField field)
{
    return std::size_t(field);
}

} // namespace
} // namespace visitor_case_editor_controller

using namespace visitor_case_editor_controller;

VisitorCaseEditorController::VisitorCaseEditorController(SessionContext session, QString businessId,
                                                         QString category,
                                                         VisitorCaseEditorValues values,
                                                         Hooks hooks, QObject *parent)
    : QObject(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _category(std::move(category))
    , _values(std::move(values))
    , _hooks(std::move(hooks))
    , _service(
          std::make_unique<VisitorCaseService>(_session.firestore, _session.auth, _session.clock))
    , _priority(VisitorCaseSchema::normalPriority.toString())
{ }

VisitorCaseEditorController::~VisitorCaseEditorController()
{
    // The screen calls disposeDraft() itself before it drops the controller, so dispose() can run
    // twice on the same draft.
    disposeDraft();
}

qint64 VisitorCaseEditorController::tokenNumber() const
{
    // A stored case answers with its own number even if that is 0; the caller's number counts as
    // long as no stored case was found.
    return _loaded ? _loaded->tokenNumber : _values.tokenNumber;
}

const QString &VisitorCaseEditorController::text(VisitorCaseField field) const
{
    return _texts.at(slot(field));
}

bool VisitorCaseEditorController::required(VisitorCaseField field) const
{
    switch (field) {
    case VisitorCaseField::name:
    case VisitorCaseField::subject:
        return true;
    case VisitorCaseField::resolution:
        // Depends on the status, so a change of status alone can make a blank resolution hold back
        // the save.
        return _status == VisitorCaseStatus::resolved;
    default:
        return false;
    }
}

QList<VisitorCaseField> VisitorCaseEditorController::blankRequired() const
{
    QList<VisitorCaseField> blank;
    // Has to name each field for which required() can say true, in the form's order: the screen
    // focuses the first blank one.
    for (const VisitorCaseField field :
         {VisitorCaseField::name, VisitorCaseField::subject, VisitorCaseField::resolution}) {
        if (required(field) && text(field).trimmed().isEmpty())
            blank.append(field);
    }
    return blank;
}

// Writes the keys that restoreDraft() reads, so the two have to change together. The id is empty
// until a load has fixed it, and restoreDraft() skips an empty one.
ValueMap VisitorCaseEditorController::draftData() const
{
    ValueMap fields;
    for (std::size_t at = 0; at < visitorCaseFieldCount; ++at)
        fields.insert(kDraftKeys.at(at), _texts.at(at));
    fields.insert(u"documentId"_s, _fixedId.value_or(QString()));
    fields.insert(u"status"_s, visitorCaseStatusText(_status));
    // Local time without an offset, which restoreDraft() parses as local time again; a null value
    // stands for no reminder.
    fields.insert(u"dueAt"_s,
                  _due ? Value(_due->toLocalTime().toString(Qt::ISODateWithMs)) : Value());
    fields.insert(u"priority"_s, _priority);
    return fields;
}

QString VisitorCaseEditorController::draftText() const
{
    using enum VisitorCaseField;
    QStringList lines {
        u"संदर्भ: "_s + (_fixedId ? visitorCaseReference(*_fixedId) : QString()),
        u"विजिटर: "_s + text(name),
        u"संपर्क: "_s + text(phone),
        u"पता: "_s + text(address),
        u"विषय: "_s + text(subject),
        text(description),
        u"विभाग: "_s + text(department),
        u"जिम्मेदार: "_s + text(assigned),
        u"स्थिति: "_s + visitorCaseStatusLabel(_status),
        u"प्राथमिकता: "_s + _priority,
    };
    // Blank fields keep their line in the copied text, but the follow-up line appears just when a
    // reminder is set.
    if (_due)
        lines.append(u"फॉलो-अप: "_s + visitorCaseTime(*_due));
    lines.append(text(resolution));
    lines.append(text(progress));
    return lines.join(u'\n');
}

bool VisitorCaseEditorController::mayClose() const
{
    // _leaving comes first because _dirty is still true after the user agreed to drop the changes,
    // and the close must then go through. A running save blocks closing even without new typing.
    return _leaving || (!_dirty && !_saving);
}

VisitorCaseEditorController::DueRange VisitorCaseEditorController::dueRange() const
{
    const QDateTime now = _now();
    const QDate today = now.date();
    // Starts at the reminder already set while that still lies ahead, otherwise at the present
    // moment. The last day is 31 December ten years on, whatever today's day and month are.
    return {.start = _due && *_due > now ? *_due : now,
            .first = today,
            .last = QDate(today.year() + 10, 12, 31)};
}

void VisitorCaseEditorController::_notify()
{
    // No recording while the texts are being replaced by a load or a restored draft, nor once the
    // editor is leaving: save() sets _leaving before its last call here, so nothing is recorded
    // into a draft already completed.
    if (_draft && !_loading && !_leaving && !_filling)
        _draft->record(draftData());
    Q_EMIT changed();
}

void VisitorCaseEditorController::_edited()
{
    // While filled() runs, the screen hands each text back through edit(). That must update _texts
    // but not count as typing, or a freshly loaded case would be dirty at once.
    if (_filling)
        return;
    _dirty = true;
    _notify();
}

void VisitorCaseEditorController::edit(VisitorCaseField field, const QString &text)
{
    _texts.at(slot(field)) = text;
    _edited();
}

void VisitorCaseEditorController::setStatus(VisitorCaseStatus status)
{
    _status = status;
    _edited();
}

void VisitorCaseEditorController::setPriority(const QString &priority)
{
    _priority = priority;
    _edited();
}

bool VisitorCaseEditorController::chooseDue(const QDateTime &chosen)
{
    // A time equal to now is refused too. The clock is read here again, as time has passed since
    // the pickers opened.
    if (chosen <= _now())
        return false;
    _due = chosen;
    _edited();
    return true;
}

void VisitorCaseEditorController::clearDue()
{
    if (_saving)
        return;
    _due.reset();
    _edited();
}

QDateTime VisitorCaseEditorController::_now() const
{
    return _session.clock.now().toDateTime().toLocalTime();
}

void VisitorCaseEditorController::_fill(const std::optional<VisitorCase> &stored)
{
    using enum VisitorCaseField;
    // Stays on across filled(), which works because the screen answers that signal before it
    // returns.
    _filling = true;
    const VisitorCaseDraft *draft = stored ? &stored->draft : nullptr;
    _texts.at(slot(name)) = draft ? draft->visitorName : _values.visitorName;
    _texts.at(slot(phone)) = draft ? draft->visitorPhone : _values.visitorPhone;
    _texts.at(slot(address)) = draft ? draft->visitorAddress : _values.visitorAddress;
    _texts.at(slot(subject)) = draft ? draft->subject : _values.visitorSubject;
    _texts.at(slot(description)) = draft ? draft->description : _values.visitorDescription;
    _texts.at(slot(department)) = draft ? draft->department : QString();
    _texts.at(slot(assigned)) = draft ? draft->assignedTo : QString();
    _texts.at(slot(resolution)) = draft ? draft->resolutionNote : QString();
    // The follow-up note belongs to the update being written, so it starts blank even for a stored
    // case.
    _texts.at(slot(progress)).clear();
    _status = draft ? draft->status : VisitorCaseStatus::open;
    _due = draft ? draft->dueAt : std::nullopt;
    _priority = draft ? draft->reminderPriority : VisitorCaseSchema::normalPriority.toString();
    Q_EMIT filled();
    _filling = false;
}

QCoro::Task<> VisitorCaseEditorController::load()
{
    // A reload now would replace the texts that are being saved.
    if (_saving)
        co_return;
    const QPointer<VisitorCaseEditorController> guard(this);
    _loading = true;
    _error.reset();
    _notify();
    Q_EMIT loadChanged();
    // Every failure of the read, or of the id it reads, is shown in place of the form, with
    // its retry.
    auto reading = attempt([this] {
        // Fixed on the first call and kept, so a retry reads the same id instead of drawing
        // another new one.
        if (!_fixedId)
            _fixedId = _openingId();
        return _service->get(_businessId, *_fixedId);
    });
    const Outcome<std::optional<VisitorCase>> read = co_await reading;
    if (!guard)
        co_return;
    // A derived id without a stored case is a new case; an id the caller chose must exist.
    const bool missing = read && _values.caseId && !read.value();
    if (!read || missing) {
        // A missing case is a successful read without a value, so there is no read error to
        // translate.
        _error = missing ? kMissing : visitorCaseError(read.error());
        _opened = false;
        _loading = false;
        _notify();
        Q_EMIT loadChanged();
        co_return;
    }
    const std::optional<VisitorCase> &stored = read.value();
    _loaded = stored;
    _fill(stored);
    _dirty = false;
    // Both flags are set before loadChanged(), because the screen answers it with startDraft(),
    // which refuses while _loading is on or _opened is off.
    _opened = true;
    _loading = false;
    _notify();
    Q_EMIT loadChanged();
}

bool VisitorCaseEditorController::_named() const
{
    return _values.caseId || _values.visitId || !_values.queueId.isEmpty();
}

// The most specific source wins: the caller's case, then the visit, then the token, and a new id
// when none is given. _named() has to test the same sources.
QString VisitorCaseEditorController::_openingId() const
{
    if (_values.caseId)
        return *_values.caseId;
    if (_values.visitId)
        return visitorCaseIdForVisit(*_values.visitId);
    if (!_values.queueId.isEmpty())
        return visitorCaseIdForToken(_values.queueId, _values.tokenId);
    return _service->newId(_businessId);
}

PrivateDraftController *VisitorCaseEditorController::startDraft(QWidget *page)
{
    if (_draftStarted || _loading || !_opened)
        return nullptr;
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!uid)
        return nullptr;
    // Set before the attempt, so a refusal by the draft store is not tried again; without a
    // signed-in user the flag stays off and a later call may still start the draft. The controller
    // owns the result and the caller just borrows it.
    _draftStarted = true;
    // A case the caller named (by id, visit or token) keeps its draft under the id the load
    // fixed; a new case's draft is "new".
    _draft = startPrivateDraft(page, _session,
                               {.uid = *uid,
                                .businessId = _businessId,
                                .kind = PrivateDraftKind::visitorCase.toString(),
                                .documentId = _named() ? *_fixedId : u"new"_s,
                                .baseRevision = _loaded ? _loaded->revision : 0,
                                .ownerOnly = true},
                               draftData());
    if (!_draft)
        return nullptr;
    // Announced before its load begins, so the screen's panel already holds the draft when the
    // stored data arrives.
    Q_EMIT draftStarted(_draft.get());
    detach(_draft->load());
    return _draft.get();
}

void VisitorCaseEditorController::disposeDraft()
{
    if (_draft)
        _draft->dispose();
}

bool VisitorCaseEditorController::_draftWaiting() const
{
    return _draft && _draft->settling();
}

void VisitorCaseEditorController::restoreDraft(const ValueMap &stored)
{
    if (!_named()) {
        const std::optional<QString> id = stored.value(u"documentId"_s).toText();
        // A new case takes over the draft's id in place of the one load() drew, so a save goes to
        // the document the draft was written for. A slash is refused because it would split a
        // Firestore document path.
        if (id && !id->isEmpty() && !id->contains(u'/'))
            _fixedId = *id;
    }
    _filling = true;
    const auto text
        = [&stored](const QString &key) { return stored.value(key).toText().value_or(QString()); };
    for (std::size_t at = 0; at < visitorCaseFieldCount; ++at)
        _texts.at(at) = text(kDraftKeys.at(at));
    // Stays open if the stored text matches no known status.
    _status = VisitorCaseStatus::open;
    for (const VisitorCaseStatusInfo &info : visitorCaseStatuses) {
        if (info.stored == text(u"status"_s))
            _status = info.status;
    }
    _due.reset();
    if (const std::optional<QString> due = stored.value(u"dueAt"_s).toText()) {
        const QDateTime parsed = QDateTime::fromString(*due, Qt::ISODateWithMs);
        // Text that does not parse leaves the case without a reminder.
        if (parsed.isValid())
            _due = parsed.toLocalTime();
    }
    _priority = text(u"priority"_s) == VisitorCaseSchema::importantPriority
        ? VisitorCaseSchema::importantPriority.toString()
        : VisitorCaseSchema::normalPriority.toString();
    Q_EMIT filled();
    _filling = false;
    // A restored draft counts as unsaved typing, so closing asks first.
    _dirty = true;
    _notify();
}

QCoro::Task<std::optional<VisitorCase>> VisitorCaseEditorController::_submit()
{
    const QPointer<VisitorCaseEditorController> guard(this);
    // Without its access check a save is not sent at all.
    if (!_hooks.authorize)
        co_return std::nullopt;
    auto checking = _hooks.authorize();
    co_await checking;
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!guard || !uid)
        co_return std::nullopt;
    using enum VisitorCaseField;
    VisitorCaseSave request;
    request.actorUid = *uid;
    request.businessId = _businessId;
    // Category, queue and token stay as stored for an existing case; the caller's values serve a
    // case not yet stored, whose expected revision is 0.
    request.category = _loaded ? _loaded->category : _category;
    request.caseId = *_fixedId;
    request.followUpNote = text(progress);
    request.queueId = _loaded ? _loaded->queueId : _values.queueId;
    request.tokenId = _loaded ? _loaded->tokenId : _values.tokenId;
    request.tokenNumber = tokenNumber();
    request.expectedRevision = _loaded ? _loaded->revision : 0;
    request.draft.visitorName = text(name);
    request.draft.visitorPhone = text(phone);
    request.draft.visitorAddress = text(address);
    request.draft.subject = text(subject);
    request.draft.description = text(description);
    request.draft.department = text(department);
    request.draft.assignedTo = text(assigned);
    request.draft.resolutionNote = text(resolution);
    request.draft.status = _status;
    request.draft.dueAt = _due;
    request.draft.reminderPriority = _priority;
    auto saving = _service->save(std::move(request));
    VisitorCase stored = co_await saving;
    co_return stored;
}

QCoro::Task<> VisitorCaseEditorController::save()
{
    // A case that did not load is not written: the id the caller named may not exist.
    if (_loading || _saving || _leaving || _draftWaiting() || !_opened)
        co_return;
    // Emitted even when nothing is blank, so that the screen also takes back the marks of an
    // earlier refusal.
    Q_EMIT checked();
    if (!blankRequired().isEmpty())
        co_return;
    const QPointer<VisitorCaseEditorController> guard(this);
    _saving = true;
    _error.reset();
    _conflict = false;
    // Has to come before _notify(), whose changed() makes the screen disable its fields.
    Q_EMIT saveStarted();
    _notify();

    // Every failure of the save is shown under the form, which keeps the typing.
    auto submitting = attempt(_submit());
    const Outcome<std::optional<VisitorCase>> submitted = co_await submitting;
    if (!guard)
        co_return;
    if (!submitted) {
        _error = visitorCaseError(submitted.error());
        _conflict = failureAs<VisitorCaseConflict>(submitted.error()).has_value();
        _saving = false;
        // Before saveFailed(), so the error line and the conflict buttons are already shown when
        // the screen scrolls to them.
        _notify();
        Q_EMIT saveFailed();
        co_return;
    }
    // Nobody signed in any more: nothing was sent.
    if (!submitted.value()) {
        _saving = false;
        _notify();
        co_return;
    }
    const VisitorCase stored = *submitted.value();
    // The draft is completed after the server has taken the case; a failed save returns above and
    // leaves it in place.
    if (_draft) {
        auto completing = _draft->complete();
        co_await completing;
    }
    if (!guard)
        co_return;
    _saving = false;
    _dirty = false;
    _leaving = true;
    _notify();
    Q_EMIT saved(stored);
}

QCoro::Task<> VisitorCaseEditorController::leave()
{
    // _asking keeps a second attempt to close from opening a second question.
    if (_saving || _leaving || _asking)
        co_return;
    const QPointer<VisitorCaseEditorController> guard(this);
    if (_dirty) {
        // Without anyone to ask, the typing stays.
        if (!_hooks.askLeave)
            co_return;
        _asking = true;
        auto asking = _hooks.askLeave();
        const bool leaving = co_await asking;
        if (!guard)
            co_return;
        _asking = false;
        // A save may have begun while the question was open, and it then decides how the editor
        // ends.
        if (!leaving || _saving)
            co_return;
    }
    _leaving = true;
    Q_EMIT left();
}

} // namespace parvelo
