#pragma once

#include "platform/store/snapshots.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class VisitorCaseService;

/// The history of one visitor case: one line per saved update, newest first, a page of
/// events at a time, older pages on request.
class VisitorTimelineDialog final : public QDialog
{
    Q_OBJECT

public:
    /// `service` must outlive the dialog.
    VisitorTimelineDialog(const VisitorCaseService &service, QString businessId, QString caseId,
                          QWidget *parent = nullptr);

    int eventCount() const { return int(_events.size()); }
    bool loading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }
    bool more() const { return _more; }

private:
    QCoro::Task<> _loadMore();
    QWidget *_eventLine(const DocumentSnapshot &event) const;
    void _refresh();

    const VisitorCaseService &_service;
    const QString _businessId;
    const QString _caseId;
    std::vector<DocumentSnapshot> _events;
    std::optional<QString> _error;
    bool _loading = false;
    bool _more = false;

    QVBoxLayout *_list;
    QProgressBar *_progress;
    QLabel *_errorLine;
    QPushButton *_next;
};

/// Opens the history of case `caseId` over `parent`, without blocking; completes when it
/// closes. `service` must outlive the dialog, which is a child of `parent`.
QCoro::Task<> showVisitorTimeline(QWidget *parent, const VisitorCaseService *service,
                                  QString businessId, QString caseId);

} // namespace parvelo
