#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QWidget;

namespace parvelo {

/// The scroll area that holds a dialog's form: it scrolls up and down only, without a frame,
/// and `content` takes its width.
QScrollArea *formScrollArea(const QString &objectName, QWidget *content);

/// "Cancel" and "Save" at the end of a dialog's form.
struct CancelSaveRow
{
    QHBoxLayout *row = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *save = nullptr;
};

/// The two buttons right-aligned in a row, named `prefix` + "Cancel" and "Save". Enter presses
/// whichever has the focus, and neither is the default: Enter in a field moves on instead of
/// saving a half-filled form.
CancelSaveRow cancelSaveRow(const QString &prefix);

} // namespace parvelo
