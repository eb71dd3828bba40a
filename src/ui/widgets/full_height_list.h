#pragma once

#include <QListView>

namespace parvelo {

/// A list of painted cards shown at its full height inside a page that scrolls: the list never
/// scrolls itself. The wheel goes to the page, and the card under the keyboard is brought into
/// the page's view. A card is read-only and opens: a click or Enter on it says opened().
class FullHeightList : public QListView
{
    Q_OBJECT

public:
    explicit FullHeightList(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The card at `index` was clicked, or chosen with the keyboard.
    void opened(const QModelIndex &index);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    int _contentHeight = 0;
};

} // namespace parvelo
