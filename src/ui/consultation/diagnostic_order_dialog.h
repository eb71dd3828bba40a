#pragma once

#include "models/consultation/diagnostic_order_rules.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "platform/value.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QCompleter;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStandardItemModel;
class QVBoxLayout;

namespace parvelo {

class BusyButton;

/// The clinic's priced tests, checked: maps of "testName" and "pricePaise".
using DiagnosticCatalogLoad = std::function<QCoro::Task<ValueList>()>;
/// Sends the order: the test names as chosen, the trimmed instructions and the catalogue the
/// prices were shown from. A StateError's text is shown; any other failure the general text.
using DiagnosticOrderSave = std::function<QCoro::Task<DiagnosticReferral>(
    QStringList tests, QString instructions, ValueList catalog)>;

/// The doctor's lab test order for one token: tests picked from the clinic's priced catalogue,
/// from the built-in names or typed, optional instructions, and the send. It reads and writes
/// nothing itself; the catalogue and the sending are the opener's callbacks. Closes with the
/// referral once sent; a failed send keeps everything typed.
class DiagnosticOrderDialog final : public QDialog
{
    Q_OBJECT

public:
    DiagnosticOrderDialog(qint64 tokenNumber, QString customerName,
                          DiagnosticCatalogLoad loadCatalog, DiagnosticOrderSave onSave,
                          QWidget *parent = nullptr);
    ~DiagnosticOrderDialog() override;

    qint64 tokenNumber() const { return _tokenNumber; }
    const QString &customerName() const { return _customerName; }
    const QStringList &tests() const { return _tests; }
    const ValueList &catalog() const { return _catalog; }
    bool loading() const { return _loading; }
    bool catalogLoaded() const { return _catalogLoaded; }
    bool saving() const { return _saving; }
    const std::optional<QString> &error() const { return _error; }
    /// What the send button's state follows: not sending, not loading, the catalogue loaded and
    /// at least one test chosen.
    bool canSend() const;
    /// The referral once sent.
    const std::optional<DiagnosticReferral> &referral() const { return _referral; }
    /// What the suggestion list offers for the test field's text now.
    const std::vector<DiagnosticTestSuggestion> &suggestions() const { return _suggestions; }
    QCompleter *completer() const { return _completer; }

    QLineEdit *testField() const { return _testController; }
    QPlainTextEdit *instructionsField() const { return _instructionsController; }
    QPushButton *addButton() const { return _addButton; }
    QPushButton *reloadButton() const { return _reloadButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    BusyButton *sendButton() const { return _sendButton; }

    /// "रद्द करें", Escape and the window's close button end here; ignored while sending.
    void reject() override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Still open: every wait ends by checking it before touching anything.
    bool _shown() const { return !_closed; }
    QCoro::Task<> _load();
    std::optional<qint64> _price(const QString &name) const;
    void _add(const QString &text);
    void _remove(QWidget *row);
    QCoro::Task<> _save();

    QWidget *_buildTestRow();
    QWidget *_testRow(const QString &name);
    void _updateSuggestions();
    void _refresh();
    void _refreshPrices();
    void _fitSize();

    const qint64 _tokenNumber;
    const QString _customerName;
    const DiagnosticCatalogLoad _loadCatalog;
    const DiagnosticOrderSave _onSave;

    QStringList _tests;
    ValueList _catalog;
    /// _catalog prepared for prices and suggestions.
    DiagnosticOrderCatalog _prepared;
    bool _loading = true;
    bool _catalogLoaded = false;
    bool _saving = false;
    std::optional<QString> _error;
    std::optional<DiagnosticReferral> _referral;
    std::vector<DiagnosticTestSuggestion> _suggestions;
    bool _closed = false;

    QWidget *_window = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QProgressBar *_loadingBar = nullptr;
    /// Items shown once the catalogue is in: the test field, the chosen tests, the summary
    /// and the instructions. Hidden, never rebuilt, during a reload.
    QWidget *_form = nullptr;
    QLineEdit *_testController = nullptr;
    QPushButton *_addButton = nullptr;
    QVBoxLayout *_testRows = nullptr;
    QLabel *_summary = nullptr;
    QPlainTextEdit *_instructionsController = nullptr;
    QLabel *_errorLine = nullptr;
    QPushButton *_reloadButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    BusyButton *_sendButton = nullptr;
    QCompleter *_completer = nullptr;
    QStandardItemModel *_suggestionModel = nullptr;
    QIcon _removeIcon;
};

/// Opens the dialog window-modal over `parent` without blocking: the referral once sent, none
/// when it was cancelled.
QCoro::Task<std::optional<DiagnosticReferral>>
showDiagnosticOrderDialog(QWidget *parent, qint64 tokenNumber, QString customerName,
                          DiagnosticCatalogLoad loadCatalog, DiagnosticOrderSave onSave);

} // namespace parvelo
