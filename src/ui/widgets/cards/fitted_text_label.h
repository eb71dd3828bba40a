#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

class QResizeEvent;

namespace parvelo {

/// Text of a document in at most `maxLines` lines of the width it is given, the last one cut
/// with an ellipsis: a long unbroken name never widens a list past the window. Shown as plain
/// text; the whole text stays in the property "fullText".
class FittedTextLabel final : public QLabel
{
public:
    FittedTextLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    const QString &fullText() const { return _full; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    const QStringList &linesFor(int width) const;

    QString _full;
    int _maxLines;
    mutable QStringList _fitted;
    mutable int _fittedWidth = -1;
    mutable QFont _fittedFont;
};

} // namespace parvelo
