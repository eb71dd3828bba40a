#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace parvelo {

/// A page's body under its bar: its content in a scroll area, or in the content's place one
/// centred line for when the page may show nothing any more (the access it opened with is gone).
class GuardedPageBody final : public QWidget
{
    Q_OBJECT

public:
    /// The scroll area is named `listName` and the line `deniedName`; `content` is taken over.
    GuardedPageBody(QWidget *content, const QString &listName, const QString &deniedText,
                    const QString &deniedName, QWidget *parent = nullptr);

    /// Shows the line in place of the content, or the content again.
    void setDenied(bool denied);

private:
    QStackedLayout *_stack;
    QScrollArea *_list;
    QLabel *_denied;
};

} // namespace parvelo
