#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QBoxLayout;

namespace parvelo {

/// Scrolls every scroll area around `widget`, innermost first, until `widget` is in view.
/// Layouts still waiting to place a widget that was just shown or moved are settled first.
void scrollIntoView(QWidget *widget);

/// A form's one error line. An error about a field shows right under that field, which is
/// marked invalid; any other error shows where the form placed the line. reveal() brings the
/// line into view and gives the field the keyboard focus, so the user reads the error and
/// types the correction without looking for either.
class FieldErrorLine final : public QLabel
{
    Q_OBJECT

public:
    explicit FieldErrorLine(const QString &objectName, QWidget *parent = nullptr);

    /// Shows `text` under `field`, or at the line's own place when `field` is null.
    void showError(const QString &text, QWidget *field = nullptr);
    /// Hides the line, back at its own place, and clears the field's mark.
    void clearError();
    /// Scrolls the field and the line into view and focuses the field when it takes input.
    void reveal();

    /// The field the error shown is about, or null.
    QWidget *field() const { return _field; }

private:
    void _moveUnder(QWidget *field);
    void _goHome();

    QPointer<QWidget> _field;
    /// Where the form placed the line, taken when it first moves to a field.
    QPointer<QBoxLayout> _home;
    int _homeIndex = -1;
};

} // namespace parvelo
