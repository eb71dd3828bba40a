/*
 * Takes a stored visit from the load to afterSaved, refusing one whose patient id differs from the
 * id given at construction. Both entry points run authorization, then the load, then the isCurrent
 * check, then the patient check. They are coroutines on a QObject that may be deleted while they
 * wait, so each keeps a QPointer to itself and tests it after an await before it touches a member
 * again.
 */
#include "ui/consultation/saved_visit_printer.h"

#include "models/queue/token_document.h"
#include "platform/errors.h"

#include <QPointer>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kVisitOfOtherPatient = u"This visit belongs to another patient."_s;

} // namespace

SavedVisitPrinter::SavedVisitPrinter(Actions actions, QString patientId, QObject *parent)
    : QObject(parent)
    , _actions(std::move(actions))
    , _patientId(std::move(patientId))
{ }

bool SavedVisitPrinter::_active() const
{
    return _actions.isCurrent && _actions.isCurrent();
}

QCoro::Task<bool> SavedVisitPrinter::printSaved(QString queueId, qint64 tokenNumber)
{
    QPointer<SavedVisitPrinter> guard {this};
    auto authorizing = _actions.authorize();
    co_await authorizing;
    if (!guard)
        co_return false;
    auto loading = _actions.loadSavedVisit(queueId, tokenNumber);
    const Value loaded = co_await loading;
    if (!guard)
        co_return false;
    // A console that moved on skips the hand-over without an error, and the result is still true:
    // false stands for a destroyed printer.
    if (_active()) {
        if (TokenDocument::fromMap(loaded).patientId() != Value(_patientId))
            throw StateError(kVisitOfOtherPatient);
        auto sharing = _actions.afterSaved(loaded);
        co_await sharing;
        if (!guard)
            co_return false;
    }
    co_return true;
}

QCoro::Task<> SavedVisitPrinter::reprint(PatientHistoryRecord record)
{
    QPointer<SavedVisitPrinter> guard {this};
    auto authorizing = _actions.authorize();
    co_await authorizing;
    if (!guard)
        co_return;
    if (!record.queueId || !record.tokenNumber)
        throw FormatError(u"The saved visit record is incomplete."_s);
    auto loading = _actions.loadSavedVisit(*record.queueId, *record.tokenNumber);
    const Value loaded = co_await loading;
    if (!guard || !_active())
        co_return;
    if (TokenDocument::fromMap(loaded).patientId() != Value(_patientId))
        throw StateError(kVisitOfOtherPatient);
    // The loaded token is copied so that its queueDate can come from the history record; a record
    // without a date puts a default Value there.
    ValueMap copy = loaded.map();
    copy.insert(u"queueDate"_s, record.date ? Value(*record.date) : Value());
    auto sharing = _actions.afterSaved(Value(std::move(copy)));
    co_await sharing;
}

} // namespace parvelo
