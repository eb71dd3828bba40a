#include "ui/payments/ledger_cash_count_card.h"

#include "models/billing/billing.h"
#include "models/payments/payment_ledger.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kCounterTextWidth = 260;

QLabel *countLine(const QString &name)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString countRupees(qint64 paise)
{
    return u"₹ "_s + paymentMoney(paise);
}

QString differenceLine(qint64 paise)
{
    return u"नकद अंतर: "_s + countRupees(paise);
}

} // namespace

LedgerCashCountCard::LedgerCashCountCard(QWidget *parent)
    : QFrame(parent)
    , _lines(new QWidget(this))
    , _title(countLine(u"cashCountTitle"_s))
    , _counters(new QComboBox)
    , _cash(countLine(u"cashCountCash"_s))
    , _upi(countLine(u"cashCountUpi"_s))
    , _online(countLine(u"cashCountOnline"_s))
    , _net(countLine(u"cashCountNet"_s))
    , _countPart(new QWidget)
    , _count(new QLineEdit)
    , _difference(countLine(u"cashCountDifference"_s))
    , _countError(errorLineLabel(u"cashCountError"_s))
{
    setObjectName(u"cashCountCard"_s);
    setSurface(this, SurfaceLook::Card);
    setTitleFont(*_title, 1.15);
    setTitleFont(*_net, 1.1);
    setTitleFont(*_difference, 1.1);

    auto *counterLabel = new QLabel(u"काउंटर / दर्ज करने वाला अकाउंट"_s);
    counterLabel->setBuddy(_counters);
    _counters->setObjectName(u"cashCountCounter"_s);
    setFieldLook(_counters);
    // A combo box keeps the size it first measured, and it can measure before it is polished,
    // by rules the sheet matched before it had its look: polished now, it measures as a field.
    _counters->ensurePolished();
    // A long uid is cut in the list rather than widening the card past the window.
    _counters->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _counters->setMinimumContentsLength(18);

    auto *countLabel = new QLabel(u"इस दिन/काउंटर की गिनी हुई नकद राशि (₹)"_s);
    countLabel->setWordWrap(true);
    countLabel->setBuddy(_count);
    _count->setObjectName(u"cashCountField"_s);
    setFieldLook(_count);
    _count->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _count->setMaxLength(16);
    auto *note = countLine(u"cashCountNote"_s);
    note->setText(u"यह मिलान इसी दिन दर्ज प्राप्ति और रिफंड का है; शुरुआती कैश, खर्च और बैंक जमा इसमें "
                  u"शामिल नहीं हैं।"_s);
    setTone(note, ColourRole::MutedText);
    _countError->setTextFormat(Qt::PlainText);
    _countError->setText(PaymentText::rupeeForm);
    layout::set(_countPart,
                layout::column({countLabel, _count, _countError, _difference, note},
                               {.spacing = 6, .margins = QMargins(0, 6, 0, 0)}));
    layout::set(
        _lines,
        layout::column({_title, counterLabel, _counters, _cash, _upi, _online, _net, _countPart},
                       {.spacing = 6, .margins = QMargins(16, 14, 16, 14)}));

    connect(_count, &QLineEdit::textChanged, this, [this] {
        _showDifference();
        // A refused count is mended where it is typed, whatever the keystroke came through.
        if (_countError->isVisibleTo(this))
            _count->setFocus(Qt::OtherFocusReason);
    });
    connect(_counters, &QComboBox::activated, this, [this](int index) {
        const QVariant uid = _counters->itemData(index);
        emit counterChosen(uid.isValid() ? std::optional<QString>(uid.toString()) : std::nullopt);
    });
    // The line keeps its room while hidden: typing a count, or clearing it, then never lays out
    // the day's list below the card anew; only a refused count adds its line.
    QSizePolicy keepRoom = _difference->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    _difference->setSizePolicy(keepRoom);
    // The room is kept for a line like the one shown: an empty line measures a pixel short of
    // Devanagari, and the first keystroke would lay out the day's list again for that pixel.
    _difference->setText(differenceLine(0));
    _difference->hide();
}

void LedgerCashCountCard::showReceipts(const std::vector<PaymentReceipt> &receipts,
                                       const std::optional<QString> &counter, bool partial,
                                       bool failed)
{
    _totals = ledgerCashTotals(receipts, counter);
    _title->setText(partial ? u"लोड हुई रसीदों का जोड़ — दिन का पूरा कुल नहीं"_s
                            : u"दिन / काउंटर का वास्तविक दर्ज भुगतान"_s);

    {
        const QSignalBlocker quiet(_counters);
        _counters->clear();
        _counters->addItem(u"सभी काउंटर"_s);
        const QFontMetrics metrics(_counters->font());
        for (const QString &uid : ledgerCounters(receipts)) {
            _counters->addItem(metrics.elidedText(uid, Qt::ElideRight, kCounterTextWidth), uid);
            _counters->setItemData(_counters->count() - 1, uid, Qt::ToolTipRole);
        }
        const int chosen = counter ? _counters->findData(*counter) : 0;
        _counters->setCurrentIndex(std::max(chosen, 0));
    }

    _cash->setText(u"नकद प्राप्त: "_s + countRupees(_totals.cashReceived) + u" • नकद वापस: "_s
                   + countRupees(_totals.cashReturned));
    _upi->setText(u"UPI दर्ज: "_s + countRupees(_totals.upiReceived) + u" • UPI वापस: "_s
                  + countRupees(_totals.upiReturned));
    _online->setVisible(_totals.hasOnline());
    _online->setText(u"ऑनलाइन प्राप्त: "_s + countRupees(_totals.onlineReceived)
                     + u" • ऑनलाइन वापस: "_s + countRupees(_totals.onlineReturned));
    _net->setText(u"शुद्ध प्राप्ति: "_s + countRupees(_totals.netPaise()));
    _countPart->setVisible(!partial && !failed);
    _showDifference();
}

void LedgerCashCountCard::clearCount()
{
    // Not clear(): that counts as typing, and the empty count of another day is no refusal.
    _count->setText(QString());
}

bool LedgerCashCountCard::hasHeightForWidth() const
{
    return _lines->hasHeightForWidth();
}

int LedgerCashCountCard::heightForWidth(int width) const
{
    const QMargins chrome = contentsMargins();
    return _lines->heightForWidth(width - chrome.left() - chrome.right()) + chrome.top()
        + chrome.bottom();
}

QSize LedgerCashCountCard::sizeHint() const
{
    return _lines->sizeHint().grownBy(contentsMargins());
}

QSize LedgerCashCountCard::minimumSizeHint() const
{
    return _lines->minimumSizeHint().grownBy(contentsMargins());
}

bool LedgerCashCountCard::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The lines have laid themselves out: only a change of the card's own size is the
        // page's business.
        const Told now = _measure();
        const bool same = _told && _told->width == now.width && _told->hint == now.hint
            && _told->minimum == now.minimum && _told->height == now.height;
        _untold = _untold || same;
        if (!same) {
            _told = now;
            updateGeometry();
        }
        return true;
    }
    if (event->type() == QEvent::ContentsRectChange)
        _lines->setGeometry(contentsRect());
    return QFrame::event(event);
}

void LedgerCashCountCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    _lines->setGeometry(contentsRect());
    // The page has just asked the card's size at this width: what it was told from now on.
    if (!_told || _told->width != width()) {
        const bool untold = std::exchange(_untold, false);
        _told = _measure();
        // A change left untold at the old width may wrap otherwise at this one.
        if (untold)
            updateGeometry();
    }
}

LedgerCashCountCard::Told LedgerCashCountCard::_measure() const
{
    const QSize hint = sizeHint();
    return {.hint = hint,
            .minimum = minimumSizeHint(),
            .width = width(),
            .height = hasHeightForWidth() ? heightForWidth(width()) : hint.height()};
}

void LedgerCashCountCard::_showDifference()
{
    const std::optional<qint64> difference = ledgerCashDifference(_count->text(), _totals);
    _difference->setVisible(difference.has_value());
    if (difference)
        _difference->setText(differenceLine(*difference));
    // Only what the user typed is refused: the empty field of a day just opened asks nothing.
    _countError->setVisible(!difference && _count->isModified());
}

} // namespace parvelo
