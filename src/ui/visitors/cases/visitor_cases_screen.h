#pragma once

#include "models/visitors/visitor_case.h"
#include "platform/store/snapshots.h"
#include "services/shell/session_context.h"
#include "services/visitors/visitor_case_service.h"
#include "ui/widgets/screen_guard.h"
#include "ui/widgets/window/later_pass.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <cstddef>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class VisitorCaseCard;

/// The register of one office's visitor cases: a search by the start of a name, a whole
/// mobile number or a "VK-" reference, or one of the filters, 30 cases a page from the
/// server, each opening in the case editor; "नया कार्य" starts a new case. It only reads; the
/// store's refusal shows as the register's access text. Only the newest load changes what it
/// shows, and a failed load keeps the cases already listed.
class VisitorCasesScreen final : public QWidget
{
    Q_OBJECT

public:
    /// How long one pass of the event loop may spend making cards.
    static constexpr qint64 kCardBatchMs = 1;

    /// `category` is the business's normalised category; `businessName` may be empty. The
    /// session's clients and clock must outlive the screen.
    VisitorCasesScreen(const SessionContext &session, QString businessId, QString businessName,
                       QString category, VisitorCaseFilter filter, QWidget *parent = nullptr);
    ~VisitorCasesScreen() override;

    const QString &businessId() const { return _businessId; }
    const QString &category() const { return _category; }
    VisitorCaseFilter filter() const { return _filter; }
    /// The search the list shows, as last run; typing alone does not change it.
    const QString &appliedSearch() const { return _search; }
    /// The cases loaded, in list order.
    const std::vector<VisitorCase> &cases() const { return _cases; }
    bool loading() const { return _loading; }
    /// Cards of loaded cases are still being made, a few on each pass of the event loop.
    bool filling() const { return std::size_t(_cards.size()) < _cases.size(); }
    bool hasMore() const { return _more; }
    /// The text of the last failed load; none after a load that succeeded.
    const std::optional<QString> &error() const { return _error; }

private:
    QCoro::Task<> _load(bool nextPage);
    void _find();
    QCoro::Task<> _edit(std::optional<VisitorCase> visitorCase);
    void _choose(VisitorCaseFilter filter);
    /// Makes the cards of the cases that have none yet, the rest on later passes.
    void _fillCards();
    void _clearCards();
    void _refresh();

    SessionContext _session;
    VisitorCaseService _service;
    QString _businessId;
    QString _category;
    VisitorCaseFilter _filter;
    QString _search;
    std::vector<VisitorCase> _cases;
    std::optional<DocumentSnapshot> _cursor;
    std::optional<QString> _error;
    bool _loading = true;
    bool _more = false;
    Generation _loads;

    QPushButton *_reload;
    QPushButton *_add;
    QLineEdit *_searchField;
    QPushButton *_clearSearch;
    QPushButton *_runSearch;
    QLabel *_searchNote;
    QWidget *_chipRow;
    QList<QPushButton *> _chips;
    QProgressBar *_progress;
    QWidget *_errorBanner;
    QLabel *_errorText;
    QVBoxLayout *_cardColumn;
    QList<VisitorCaseCard *> _cards;
    LaterPass _nextFill {this, [this] { _fillCards(); }};
    QPushButton *_nextPage;
    QLabel *_closingLine;
};

} // namespace parvelo
