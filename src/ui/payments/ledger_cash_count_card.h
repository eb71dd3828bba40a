#pragma once

#include "models/payments/ledger_cash_count.h"

#include <QFrame>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace parvelo {

/// The day view's cash count: what the loaded receipts of the chosen counter add up to by
/// method, and the difference between the cash counted in the drawer and the cash they account
/// for. The sums are taken once per change of the receipts or the counter; a keystroke in the
/// counted cash only works out the difference again, or refuses a count that is not money under
/// the field.
class LedgerCashCountCard final : public QFrame
{
    Q_OBJECT

public:
    explicit LedgerCashCountCard(QWidget *parent = nullptr);

    /// Shows `receipts` (the whole loaded list, before narrowing) for `counter`. With `partial`
    /// (more receipts of the day than loaded) or `failed` (the list's load failed) the count of
    /// the drawer is hidden: it would compare the drawer with part of the day.
    void showReceipts(const std::vector<PaymentReceipt> &receipts,
                      const std::optional<QString> &counter, bool partial, bool failed);

    /// Empties the counted cash (another day).
    void clearCount();

    const LedgerCashTotals &totals() const { return _totals; }
    QLineEdit *countField() const { return _count; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The user chose a counter; none is every counter.
    void counterChosen(std::optional<QString> counter);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// What the page's layout was last told of the card's size.
    struct Told
    {
        QSize hint;
        QSize minimum;
        int width = -1;
        int height = -1;
    };

    void _showDifference();
    Told _measure() const;

    LedgerCashTotals _totals;
    /// Holds the card's lines and their layout. The card lays it out itself and tells the
    /// page's layout only of a change of its own size: a keystroke's new difference then never
    /// lays out the day's list of receipts below the card again.
    QWidget *_lines;
    std::optional<Told> _told;
    /// A change left untold at the width then: another width may wrap it otherwise.
    bool _untold = false;

    QLabel *_title;
    QComboBox *_counters;
    QLabel *_cash;
    QLabel *_upi;
    QLabel *_online;
    QLabel *_net;
    QWidget *_countPart;
    QLineEdit *_count;
    QLabel *_difference;
    /// Under the field: the count typed is no rupee amount.
    QLabel *_countError;
};

} // namespace parvelo
