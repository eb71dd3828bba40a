/*
 * Composes one prescription line from a dose, the times of day, a usage and a duration. The
 * constructor starts a MedicineDosage from the defaults for the form, and every chip or tile
 * writes its own field of that struct when it changes, so the widgets are not read again at the
 * end. _refresh redraws the timing preview from the same struct. The add button stores the
 * composed line and then accepts, and showMedicineDosageDialog passes that line to its caller.
 */
#include "ui/consultation/medicine_dosage_dialog.h"

#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The content, the wrapped name and the scroll area all measure themselves by this one width.
// Because it is fixed, the height of the wrapped chips can be worked out before the dialog is
// shown.
constexpr int kDosageContentWidth = 450;

QLabel *sizedLabel(const QString &text, double points, bool bold, const QString &objectName)
{
    auto *label = new QLabel(text);
    // QLabel guesses the format unless told, so a text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel *sectionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A choice chip or a time-of-day tile: Enter belongs to the dialog's main action, Space toggles.
QPushButton *choiceButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    setButtonLook(button, ButtonLook::Chip);
    // The look follows toggled, not clicked, because toggled also fires when code checks the
    // button and when an exclusive group unchecks it. The chip that loses the choice is therefore
    // redrawn too.
    QObject::connect(button, &QPushButton::toggled, button,
                     [button](bool chosen) { setChosen(button, chosen); });
    return button;
}

// One exclusive group of chips, the current choice selected. A selected chip cannot be
// unselected: tapping it again keeps the choice.
QWidget *chipGroup(QWidget *owner, const QStringList &choices, const QString &current,
                   const QString &objectPrefix, std::function<void(const QString &)> chosen)
{
    auto *row = new QWidget;
    row->setObjectName(objectPrefix + u"Chips"_s);
    auto *flow = new FlowLayout(row);
    // The group belongs to `owner` and only enforces that one chip is checked; the chips
    // themselves belong to the row.
    auto *group = new QButtonGroup(owner);
    group->setExclusive(true);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString choice = choices.at(i);
        QPushButton *chip = choiceButton(choice, objectPrefix + u"_"_s + QString::number(i));
        group->addButton(chip);
        flow->addWidget(chip);
        // setChecked emits toggled but never clicked, so building the group does not call
        // `chosen`. When `current` is not among the choices, no chip starts checked and the stored
        // value stands until the user picks one.
        chip->setChecked(choice == current);
        QObject::connect(chip, &QPushButton::clicked, owner, [chosen, choice] { chosen(choice); });
    }
    return row;
}

} // namespace

// `form` is copied into _form, not moved, because the next initializer still passes it to
// defaultsFor.
MedicineDosageDialog::MedicineDosageDialog(QString named, QString form, QWidget *parent)
    : QDialog(parent)
    , _form(form)
    , _dosage(MedicineDosage::defaultsFor(std::move(named), form))
{
    setObjectName(u"medicineDosageDialog"_s);
    setWindowTitle(u"Set Dosage & Timing"_s);

    QLabel *title = sizedLabel(u"Set Dosage & Timing"_s, 13, true, u"dosageTitle"_s);
    QLabel *formBadge = sizedLabel(_form, 10, true, u"dosageForm"_s);
    setTone(formBadge, ColourRole::Accent);
    // Upper case is for the screen only; _dosage.named keeps its own spelling.
    QLabel *name = sizedLabel(_dosage.named.toUpper(), 18, true, u"dosageName"_s);
    name->setWordWrap(true);
    name->setMaximumWidth(kDosageContentWidth);

    const MedicineDosageChoices &choices = medicineDosageChoices(_form);
    QWidget *quantities = chipGroup(this, choices.quantities, _dosage.quantity, u"dosageQuantity"_s,
                                    [this](const QString &quantity) {
                                        _dosage.quantity = quantity;
                                        _refresh();
                                    });
    _preview = new QLabel;
    _preview->setTextFormat(Qt::PlainText);
    _preview->setObjectName(u"dosagePreview"_s);
    setTone(_preview, ColourRole::Accent);

    // The pointer to member ties each tile to its flag, so one loop body serves all three: the
    // tile at index 0 writes _dosage.morning. The tiles are in no button group, so any combination
    // of them can be on, including none.
    const std::array<std::tuple<QString, QString, bool MedicineDosage::*>, 3> times {{
        {u"Morning"_s, u"🌞"_s, &MedicineDosage::morning},
        {u"Afternoon"_s, u"☀️"_s, &MedicineDosage::afternoon},
        {u"Night"_s, u"🌙"_s, &MedicineDosage::night},
    }};
    std::array<QPushButton *, 3> tiles {};
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto &[label, sign, field] = times.at(i);
        QPushButton *tile = choiceButton(sign + u"\n"_s + label, u"dosage"_s + label);
        tile->setMinimumHeight(56);
        // choiceButton has already connected the look, so a default that is on is drawn as chosen
        // here, while the handler that writes _dosage is connected only afterwards.
        tile->setChecked(_dosage.*field);
        // The init-capture copies the member pointer out of `times`, a local array that no longer
        // exists when the tile is toggled.
        connect(tile, &QPushButton::toggled, this, [this, member = field](bool chosen) {
            _dosage.*member = chosen;
            _refresh();
        });
        tiles.at(i) = tile;
    }
    QWidget *usages = chipGroup(this, choices.usages, _dosage.usage, u"dosageUsage"_s,
                                [this](const QString &usage) {
                                    _dosage.usage = usage;
                                    _refresh();
                                });
    // Durations do not depend on the form, unlike the quantities and usages, which come from the
    // choices for _form.
    QWidget *durations = chipGroup(this, medicineDurations(), _dosage.duration, u"dosageDuration"_s,
                                   [this](const QString &duration) {
                                       _dosage.duration = duration;
                                       _refresh();
                                   });

    auto *content = new QWidget;
    content->setObjectName(u"dosageContent"_s);
    content->setFixedWidth(kDosageContentWidth);
    layout::set(content,
                layout::column({sectionLabel(u"1. Dose (Quantity)"_s), quantities, divider(),
                                layout::row({sectionLabel(u"2. Timing (When to take?)"_s),
                                             layout::stretch(0), _preview}),
                                layout::row({layout::Item(tiles[0]).stretched(1),
                                             layout::Item(tiles[1]).stretched(1),
                                             layout::Item(tiles[2]).stretched(1)}),
                                divider(), sectionLabel(u"3. Route / Usage"_s), usages, divider(),
                                sectionLabel(u"4. Duration"_s), durations, layout::stretch(0)},
                               {.spacing = 8, .margins = QMargins()}));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"dosageScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The area must leave the content at the size set by the resize that follows, instead of
    // stretching it to the viewport.
    scroll->setWidgetResizable(false);
    // The chip groups wrap, so the content is as tall as its fixed width makes it.
    content->resize(kDosageContentWidth, content->heightForWidth(kDosageContentWidth));
    // The horizontal bar is switched off, so the width has to hold the whole content plus the
    // vertical bar; otherwise the right edge would be cut off with no bar to reach it.
    scroll->setMinimumWidth(kDosageContentWidth + scroll->verticalScrollBar()->sizeHint().width());
    // Short content is shown whole and tall content scrolls: a height of 380 asks for 380, a
    // height of 600 asks for 460.
    scroll->setMinimumHeight(std::min(content->height(), 460));

    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"dosageCancel"_s);
    cancel->setAutoDefault(false);
    setButtonLook(cancel, ButtonLook::Outlined);
    auto *add = new QPushButton(u"Add to Prescription"_s);
    add->setObjectName(u"dosageAdd"_s);
    add->setDefault(true);
    setButtonLook(add, ButtonLook::Primary, ColourRole::Accent);
    // Each button is as wide as its text plus 24, but at least 96: a text 60 wide gives max(96,
    // 84) = 96, one 130 wide gives 154.
    for (QPushButton *button : {cancel, add}) {
        button->setMinimumHeight(34);
        button->setMinimumWidth(
            std::max(96, button->fontMetrics().horizontalAdvance(button->text()) + 24));
    }

    layout::set(this,
                layout::column({layout::row({title, formBadge, layout::stretch(0)}), name,
                                divider(), layout::Item(scroll).stretched(1), layout::spacing(6),
                                layout::row({layout::stretch(0), cancel, add})},
                               {.spacing = 8, .margins = {}}));

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The line is composed before accept(), since accept() ends the dialog and result() is read
    // after that. Cancelling never gets here, so _result stays empty.
    connect(add, &QPushButton::clicked, this, [this] {
        _result = _dosage.line();
        accept();
    });
    // The handlers run only on a change, so the first preview needs its own call.
    _refresh();
    // The keyboard starts on the first quantity, which need not be the checked one. The name is
    // the one chipGroup builds from its prefix and the index.
    if (auto *first = quantities->findChild<QPushButton *>(u"dosageQuantity_0"_s))
        first->setFocus(Qt::OtherFocusReason);
}

void MedicineDosageDialog::_refresh()
{
    _preview->setText(u"On Print: "_s + _dosage.timingPattern());
}

// Since this is a coroutine, an error thrown by medicineNameWithForm is kept in the task and
// reaches the caller when it awaits, not at the call itself.
QCoro::Task<std::optional<QString>> showMedicineDosageDialog(QWidget *parent, QString name,
                                                             QString form)
{
    // A name that does not fit its form fails here, before anything is shown.
    const QString named = medicineNameWithForm(name, form);
    auto *dialog = new MedicineDosageDialog(named, form, parent);
    // result() is the dialog's own optional line here; it hides the integer result code of
    // QDialog.
    auto opening = openDialog<QString>(dialog, [dialog] { return dialog->result(); });
    co_return co_await opening;
}

} // namespace parvelo
