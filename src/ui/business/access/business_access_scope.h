#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace parvelo {

class BusinessAccessController;

/// Hands the business access controller to every screen below the access gate. Screens that
/// follow the decision connect to BusinessAccessController::accessChanged().
class BusinessAccessScope final : public QWidget
{
    Q_OBJECT

public:
    /// `controller` must outlive the scope.
    explicit BusinessAccessScope(BusinessAccessController &controller, QWidget *parent = nullptr);

    BusinessAccessController &controller() const { return _controller; }

    /// The controller of the nearest scope that holds `widget` (a dialog counts as held by its
    /// parent). Throws StateError when there is none.
    static BusinessAccessController &of(const QWidget *widget);
    /// The same controller, or null for a widget outside every scope (a page not yet on its
    /// navigator).
    static BusinessAccessController *find(const QWidget *widget);

    /// The controller's write check for the screen that holds `widget`; afterwards the screen
    /// must still be open. Throws StateError with the text to show; store failures pass
    /// through. Every business write is preceded by this call.
    static QCoro::Task<> requireMutation(QWidget *widget, QString businessId,
                                         bool ownerOnly = false);

    /// requireMutation() as a yes or no: a refusal is shown in a snack bar while the screen is
    /// still open.
    static QCoro::Task<bool> checkMutation(QWidget *widget, QString businessId,
                                           bool ownerOnly = false);

    /// Whether the screen that holds `widget` is still open: every page on its way up to the
    /// scope is still on its navigator.
    static bool isScreenOpen(const QWidget *widget);

private:
    BusinessAccessController &_controller;
};

} // namespace parvelo
