#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class QColor;
class QLabel;
class QVBoxLayout;

namespace parvelo {

class ReportSnapshot;

/// The summary of a complete report: when it was loaded, the counts of tokens, the billed and
/// paid figures kept apart from estimates, and the notices that qualify them. Its widgets are
/// made once and filled with each report: building twenty styled widgets for each report took
/// as long again as painting them.
class ReportSummaryPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit ReportSummaryPanel(QWidget *parent = nullptr);

    /// Fills the figures and notices with `report`'s.
    void showReport(const ReportSnapshot &report);

private:
    QWidget *_amountCard(const QString &label, const QString &key, const QColor &ink);

    QLabel *_loadedAt = nullptr;
    std::map<QString, QLabel *> _counts;
    QLabel *_bookingNote = nullptr;
    std::map<QString, QLabel *> _amounts;
    QVBoxLayout *_noticeColumn = nullptr;
    std::vector<QLabel *> _notices;
};

} // namespace parvelo
