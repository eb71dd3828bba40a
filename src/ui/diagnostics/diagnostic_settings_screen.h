#pragma once

#include "platform/value.h"
#include "services/diagnostics/diagnostic_staff_session.h"
#include "services/shell/session_context.h"
#include "ui/widgets/screen_guard.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace parvelo {

class BusyBar;
class DiagnosticCatalogRows;
class DiagnosticCatalogService;
class DiagnosticReferralService;
class PageStates;
class SwitchTile;

/// The doctor's page for the clinic's side of test referrals, in two tabs: the tests the
/// clinic performs itself with one price each (the catalogue the counter bills from), and one
/// switch per staff member that lets the member work at the test counter.
///
/// Only the clinic's own account uses it: every other account reads a fixed line in place of
/// both tabs, and every write asks the owner-only access check again. The catalogue tab shows
/// the list of the last load or save, which a save must still find stored; the staff tab is
/// live. One busy flag holds both tabs while a save or a grant write runs; a write that is
/// still running when the page closes finishes in the store, but changes nothing on the page.
class DiagnosticSettingsScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `businessId` is the clinic owner's uid. Everything `session` references must outlive
    /// the page.
    DiagnosticSettingsScreen(SessionContext session, QString businessId, QWidget *parent = nullptr);
    ~DiagnosticSettingsScreen() override;

    const QString &businessId() const { return _businessId; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    /// The catalogue as last loaded or saved: maps of `testName` and `pricePaise`.
    const ValueList &items() const { return _items; }
    /// The name of the entry being edited; none while adding.
    const std::optional<QString> &editedName() const { return _editedName; }
    const std::optional<QString> &errorText() const { return _errorText; }
    /// Made when the tabs first show; null before and for another account.
    DiagnosticStaffSession *staffSession() const { return _staff; }

private:
    QWidget *_buildCatalogTab();
    QWidget *_buildStaffTab();
    SwitchTile *_buildStaffRow(const DiagnosticStaffRow &row);
    void _refresh();
    void _showItems();
    void _showStaff();
    void _focusFirstField();
    bool _owner() const;
    /// The widget of this page that has the keyboard focus; null when another has it.
    QWidget *_ownFocus() const;
    void _takeBackFocus(const QPointer<QWidget> &focused);

    QCoro::Task<> _load();
    void _add();
    void _edit(const Value &item);
    void _cancelEdit();
    void _remove(const QString &testName);
    QCoro::Task<> _saveItems(ValueList items);
    QCoro::Task<> _setStaff(QString phoneE164, bool enabled);

    SessionContext _session;
    const QString _businessId;
    std::shared_ptr<DiagnosticReferralService> _service;
    std::shared_ptr<DiagnosticCatalogService> _catalog;
    DiagnosticStaffSession *_staff = nullptr;

    ValueList _items;
    bool _loading = true;
    bool _busy = false;
    std::optional<QString> _errorText;
    std::optional<QString> _editedName;
    Generation _loads;

    PageStates *_states = nullptr;
    QTabWidget *_tabs = nullptr;
    QLineEdit *_name = nullptr;
    QLabel *_nameCounter = nullptr;
    QLineEdit *_price = nullptr;
    QPushButton *_save = nullptr;
    QPushButton *_cancel = nullptr;
    BusyBar *_catalogBusy = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_reload = nullptr;
    QLabel *_heading = nullptr;
    QLabel *_empty = nullptr;
    DiagnosticCatalogRows *_catalogRows = nullptr;
    PageStates *_staffStates = nullptr;
    QWidget *_staffList = nullptr;
    QLabel *_noStaff = nullptr;
    QVBoxLayout *_staffRows = nullptr;
    BusyBar *_staffBusy = nullptr;
    std::vector<DiagnosticStaffRow> _shownStaff;
    std::vector<SwitchTile *> _staffTiles;
    bool _tabsShown = false;
};

} // namespace parvelo
