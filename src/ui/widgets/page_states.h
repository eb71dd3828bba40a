#pragma once

#include "ui/theme/palette.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace parvelo {

/// The object names and texts of one screen's PageStates. Tests find the parts by these
/// names, so each screen keeps its own; an empty name leaves its part unnamed.
struct PageStateNames
{
    /// The loading page and the busy indicator on it.
    QString loadingPage {};
    QString loadingIndicator {};
    /// The page of the message and of the retry state, and the message label on it.
    QString messagePage {};
    QString message {};
    /// The Retry button, shown only in the retry state.
    QString retryButton {};
    QString retryText = QStringLiteral("Retry");
    /// The colour of the message; none keeps the window's text colour.
    std::optional<ColourRole> messageColour {};
};

/// The pages a screen shows around its own while its data loads: a busy indicator, a message
/// (a failure, a record that is gone) and the same message with a Retry button. The screen's
/// own pages are added beside them, and one page at a time fills the widget.
class PageStates final : public QWidget
{
    Q_OBJECT

public:
    enum class State { loading, message, retry, page };

    explicit PageStates(PageStateNames names, QWidget *parent = nullptr);

    /// Adds one of the screen's own pages, which the widget then owns; showPage() shows it.
    void addPage(QWidget *page);

    void showLoading();
    /// Shows `text` alone: nothing to retry.
    void showMessage(const QString &text);
    /// Shows `text` with the Retry button; a click emits retryRequested().
    void showRetry(const QString &text);
    /// Shows a page given to addPage().
    void showPage(QWidget *page);

    State state() const { return _state; }
    /// The page shown now: one of the screen's own, or the loading or message page.
    QWidget *currentPage() const;
    QString messageText() const;

signals:
    void retryRequested();

private:
    void _show(State state, QWidget *page);

    PageStateNames _names;
    QStackedLayout *_stack;
    QWidget *_loadingPage;
    QWidget *_messagePage;
    QVBoxLayout *_column;
    QLabel *_message;
    QPushButton *_retry = nullptr;
    State _state = State::loading;
};

} // namespace parvelo
