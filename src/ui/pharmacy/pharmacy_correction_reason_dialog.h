#pragma once

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace parvelo {

/// "नया संशोधित बिल": why a saved bill is being corrected. Answers the trimmed reason, at most
/// 300 characters; its save does nothing while the trimmed text is empty.
class PharmacyCorrectionReasonDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxLength = 300;

    explicit PharmacyCorrectionReasonDialog(QWidget *parent);
    ~PharmacyCorrectionReasonDialog() override;

    /// The reason the dialog closed with; none before it did.
    const std::optional<QString> &answer() const { return _answer; }

private:
    void _limit();
    void _submit();

    std::optional<QString> _answer;
    QPlainTextEdit *_reason;
    QLabel *_counter;
    QPushButton *_back;
    QPushButton *_save;
};

/// Opens the dialog over `parent` without blocking: the reason, or none when it was closed
/// without one ("वापस", Esc or the window's close).
QCoro::Task<std::optional<QString>> showPharmacyCorrectionReasonDialog(QWidget *parent);

} // namespace parvelo
