#pragma once

#include "ui/pharmacy/connected_care_workspace.h"

#include <QDialog>

#include <QCoroTask>

#include <optional>

namespace parvelo {

/// Asks which side of connected care to open, over the navigator that holds `context`, and
/// with an answer pushes a page holding the workspace of that side on it. Completes when that
/// page is closed, or at once without an answer or when `context` went meanwhile.
QCoro::Task<> openConnectedCareEntry(QWidget *context, ConnectedCareWorkspaceDeps deps);

/// The choice between the medical store's side and the lab's: "मेडिकल" accepts with false,
/// "पैथोलॉजी" with true; "बंद करें", Esc and closing the window reject it without a choice.
class ConnectedCareEntry final : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectedCareEntry(QWidget *parent = nullptr);

    /// True for the lab; none until a side is chosen.
    std::optional<bool> choice() const { return _choice; }

    /// Shows the dialog without blocking; the chosen side, or none.
    static QCoro::Task<std::optional<bool>> ask(QWidget *parent);

private:
    std::optional<bool> _choice;
};

} // namespace parvelo
