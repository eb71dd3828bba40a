#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QGridLayout;
class QLineEdit;

namespace parvelo {

/// Four optional vital signs, stored as typed: pulse (whole numbers), SpO2, blood sugar and
/// RBS (decimals allowed). Two in a row where there is room, else one under another.
class PatientVitalsFields final : public QWidget
{
    Q_OBJECT

public:
    /// What Enter in the last input does when the form gave no callback for it.
    enum class LastAction { Next, Done };

    /// From this width on the inputs stand two in a row.
    static constexpr int twoColumnWidth = 340;
    static constexpr int inputLimit = 32;

    explicit PatientVitalsFields(QWidget *parent = nullptr);

    /// Named "patient-pulse", "patient-spo2", "patient-blood-sugar" and "patient-rbs".
    QLineEdit *pulseInput() const { return _inputs[0]; }
    QLineEdit *spo2Input() const { return _inputs[1]; }
    QLineEdit *bloodSugarInput() const { return _inputs[2]; }
    QLineEdit *rbsInput() const { return _inputs[3]; }

    void setLastAction(LastAction action) { _lastAction = action; }
    LastAction lastAction() const { return _lastAction; }
    /// Called on Enter in the last input.
    void setOnLastSubmitted(std::function<void()> onLastSubmitted);

    bool isTwoColumn() const { return _twoColumn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange(bool twoColumn);

    std::array<QLineEdit *, 4> _inputs {};
    std::array<QWidget *, 4> _cells {};
    QGridLayout *_grid;
    LastAction _lastAction = LastAction::Next;
    std::function<void()> _onLastSubmitted;
    bool _twoColumn = false;
};

} // namespace parvelo
