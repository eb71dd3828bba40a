/*
 * Shows the controls for a report's period and turns clicks into signals, without keeping a period
 * of its own. Choosing a preset, stepping a day or pressing the label only tells the owner; the
 * label and the arrows change when the owner calls showPeriod() with the new period.
 * setChoosable() switches all the controls on or off together.
 */
#include "ui/reports/report_period_bar.h"

#include "models/reports/report_period.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QPushButton *periodStepButton(const QString &name, Sign sign, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::Accent)));
    button->setToolTip(tip);
    // The button has only an icon, so the tip is also what a screen reader says.
    button->setAccessibleName(tip);
    setButtonLook(button, ButtonLook::Outlined);
    button->setMinimumSize(40, 36);
    button->setAutoDefault(true);
    return button;
}

} // namespace

ReportPeriodBar::ReportPeriodBar(const std::vector<std::pair<QString, QString>> &presets,
                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"reportPeriodControls"_s);
    auto *label = new QLabel(u"Report period"_s);
    label->setObjectName(u"reportPeriodLabel"_s);
    _presetList = new QComboBox;
    setFieldLook(_presetList);
    _presetList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _presetList->setAccessibleName(u"Report period"_s);
    // The text is what the list shows; the key is stored as item data, and it is the key that
    // presetChosen() carries and showPeriod() looks up.
    for (const auto &[key, text] : presets)
        _presetList->addItem(text, key);
    label->setBuddy(_presetList);
    // activated comes only from the user's choice, even of the entry already selected, so
    // showPeriod() cannot set off presetChosen().
    connect(_presetList, &QComboBox::activated, this,
            [this](int index) { emit presetChosen(_presetList->itemData(index).toString()); });

    _previousDay = periodStepButton(u"previousDay"_s, Sign::ChevronLeft, u"Previous day"_s);
    connect(_previousDay, &QPushButton::clicked, this, [this] { emit dayStepped(-1); });
    _periodLabel = new QPushButton;
    _periodLabel->setObjectName(u"reportPeriodDay"_s);
    setButtonLook(_periodLabel, ButtonLook::Link);
    _periodLabel->setAutoDefault(true);
    _periodLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_periodLabel, &QPushButton::clicked, this, [this] { emit dayRequested(); });
    _nextDay = periodStepButton(u"nextDay"_s, Sign::ChevronRight, u"Next day"_s);
    connect(_nextDay, &QPushButton::clicked, this, [this] { emit dayStepped(1); });

    layout::set(this,
                layout::column(
                    {label, _presetList,
                     layout::row({_previousDay, layout::Item(_periodLabel).stretched(1), _nextDay},
                                 {.spacing = 8, .margins = std::nullopt})},
                    {.spacing = 8, .margins = QMargins(16, 16, 16, 16)}));
}

void ReportPeriodBar::showPeriod(const ReportPeriod &period, const QString &preset)
{
    // An unknown key gives -1, which is raised to 0 below and selects the first entry.
    const int at = _presetList->findData(preset);
    {
        // Silences the list's index-change signals during the update; the braces end the block
        // right after it.
        const QSignalBlocker quiet(_presetList);
        _presetList->setCurrentIndex(std::max(0, at));
    }
    // The name changes with the preset, so a style rule or lookup by name has to use the current
    // key.
    _presetList->setObjectName(u"period-"_s + preset);
    // Stepping by a day makes sense only for one day. For longer periods the arrows go, but the
    // label stays and can still request a day.
    const bool single = period.isSingleDay();
    _previousDay->setVisible(single);
    _nextDay->setVisible(single);
    _periodLabel->setText(period.label());
}

// Works apart from visibility: arrows hidden by showPeriod() stay hidden when this enables them.
void ReportPeriodBar::setChoosable(bool choosable)
{
    for (QWidget *control :
         std::initializer_list<QWidget *> {_presetList, _previousDay, _nextDay, _periodLabel})
        control->setEnabled(choosable);
}

} // namespace parvelo
