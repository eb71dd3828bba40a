#pragma once

#include <QLayout>
#include <QList>

namespace parvelo {

/// Lays its items out left to right and wraps onto a new row when the width runs out, with
/// the same gap between items and between rows.
class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int gap = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int _arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
};

} // namespace parvelo
