#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace parvelo {

/// The age input of every patient form: whole years, Devanagari digits turned into ASCII as
/// they are typed, checked by the age rule only when the form asks. The form reads the text
/// when it submits; the field keeps nothing else.
class PatientAgeField final : public QWidget
{
    Q_OBJECT

public:
    explicit PatientAgeField(bool required = true, QWidget *parent = nullptr);

    /// The line edit, named "patient-age".
    QLineEdit *input() const { return _input; }
    QString text() const;
    void setText(const QString &text);

    bool isRequired() const { return _required; }
    void setRequired(bool required);

    /// Called on Enter; without one, Enter moves the focus on to the next field.
    void setOnSubmitted(std::function<void()> onSubmitted);

    /// The age rule's message for the current text, or none.
    std::optional<QString> check() const;
    /// Runs check() and shows its message under the field; true when the age passes.
    bool validate();
    /// The message shown under the field; empty when none.
    QString errorText() const;
    void clearError();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _showError(const std::optional<QString> &error);

    bool _required;
    std::function<void()> _onSubmitted;
    QLabel *_label;
    QLineEdit *_input;
    QLabel *_error;
};

} // namespace parvelo
