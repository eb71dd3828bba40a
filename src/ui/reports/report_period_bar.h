#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QComboBox;
class QPushButton;

namespace parvelo {

class ReportPeriod;

/// The choice of a report's period: a list of period kinds and, for a single day, the day
/// (which asks for a date) between steps to the day before and the day after. It asks; the
/// report decides what the period becomes and shows it back.
class ReportPeriodBar final : public QWidget
{
    Q_OBJECT

public:
    /// `presets` are the list's kinds, as a key and the text shown for it.
    explicit ReportPeriodBar(const std::vector<std::pair<QString, QString>> &presets,
                             QWidget *parent = nullptr);

    /// Shows `period`, chosen through the kind `preset`.
    void showPeriod(const ReportPeriod &period, const QString &preset);
    /// Whether the controls take a choice; the caption stays as it is.
    void setChoosable(bool choosable);
    QComboBox *presetList() const { return _presetList; }

signals:
    /// The kind of the list's entry `key` was chosen, also when it was already shown.
    void presetChosen(const QString &key);
    /// A step of `days` from the day shown.
    void dayStepped(int days);
    /// The day shown was clicked, to choose another.
    void dayRequested();

private:
    QComboBox *_presetList = nullptr;
    QPushButton *_previousDay = nullptr;
    QPushButton *_periodLabel = nullptr;
    QPushButton *_nextDay = nullptr;
};

} // namespace parvelo
