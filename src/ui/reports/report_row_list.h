#pragma once

#include "ui/widgets/full_height_list.h"

namespace parvelo {

class ReportRowDelegate;
class ReportRowsModel;

/// The report's cards at their full height, for the page's own scroll area to scroll: the
/// list never scrolls itself. A click on a card, or Enter or Space on the card under the
/// keyboard, comes out as rowActivated().
class ReportRowList final : public FullHeightList
{
    Q_OBJECT

public:
    explicit ReportRowList(QWidget *parent = nullptr);

    ReportRowsModel *rows() const { return _rows; }
    /// Where the card with the key `key` lies in the viewport; empty when it is not shown.
    QRect cardRect(const QString &key) const;

Q_SIGNALS:
    void rowActivated(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ReportRowsModel *_rows;
    ReportRowDelegate *_delegate;
};

} // namespace parvelo
