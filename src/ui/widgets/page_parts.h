#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QStackedLayout;
class QWidget;

namespace parvelo {

/// Makes `label` a title: bold and `scale` times the size of the body text.
void setTitleFont(QLabel &label, double scale = 1.3);

/// A hidden, wrapping line in the danger colour under a form field, for its error.
QLabel *errorLineLabel(const QString &objectName);

/// An indeterminate progress bar of the width the waiting pages share.
QProgressBar *busyIndicator();

/// A page with only a busy indicator in its middle.
QWidget *busyPage(const QString &pageName, const QString &indicatorName = {});

/// Shows `page` in `stack` in place of `old` (when there is one), which is disposed with
/// deleteLater() because the signal that led here may still be running inside it.
void replaceStackedPage(QStackedLayout &stack, QWidget *old, QWidget *page);

} // namespace parvelo
