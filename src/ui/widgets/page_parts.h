#pragma once

#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QString>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QProgressBar;
class QStackedLayout;
class QWidget;

namespace parvelo {

/// Makes `label` a title: bold and `scale` times the size of the body text.
void setTitleFont(QLabel &label, double scale = 1.3);

/// A line of text named `objectName` that wraps, in `tone` when one is given. Shown as plain
/// text: what it says may come from a document or another user.
QLabel *wrappedLine(const QString &text, const QString &objectName,
                    std::optional<ColourRole> tone = std::nullopt);

/// A hidden, wrapping line in the danger colour under a form field, for its error.
QLabel *errorLineLabel(const QString &objectName);

/// An indeterminate progress bar of the width the waiting pages share.
QProgressBar *busyIndicator();

/// A page with only a busy indicator in its middle.
QWidget *busyPage(const QString &pageName, const QString &indicatorName = {});

/// The bar across the top of a page pushed on a navigator.
struct PageBar
{
    QWidget *bar = nullptr;
    /// The bar's row, for buttons after the title.
    QHBoxLayout *row = nullptr;
    /// "←": pops the navigator that holds the page, unless the page refuses
    /// (Navigator::requestPop()).
    QPushButton *back = nullptr;
};

/// A bar in `colour` with "←", which pops the navigator holding `page`, and `title`; its parts
/// are named `prefix` + "Bar", "Back" and "Title".
PageBar pageBar(QWidget *page, const QString &prefix, const QString &title,
                ColourRole colour = ColourRole::Accent);

/// An icon button for a page's bar: `sign` on the bar's accent, `tip` as its tooltip and
/// accessible name.
QPushButton *barIconButton(const QString &name, Sign sign, const QString &tip);

/// Shows `page` in `stack` in place of `old` (when there is one), which is disposed with
/// deleteLater() because the signal that led here may still be running inside it.
void replaceStackedPage(QStackedLayout &stack, QWidget *old, QWidget *page);

/// Lets Enter press every button inside `widget` that has the focus, as Space does: outside a
/// dialog a button takes only Space unless told.
void pressButtonsWithEnter(QWidget *widget);

} // namespace parvelo
