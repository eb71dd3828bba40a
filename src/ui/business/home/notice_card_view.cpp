/*
 * Turns each published notice into a card widget and takes no room while there is none. The
 * subscription made in the constructor hands each delivery to `_show`, which throws the old frame
 * away and builds a new one with the picture, the texts and the link buttons. A picture at a new
 * address is fetched by `_loadImage`, which runs beside later deliveries and puts its result into
 * whichever frame stands when it arrives. `_imageAddress`, `_image` and `_imageLoads` outlive the
 * frames, so a rebuilt card reuses its picture and a late load cannot replace a newer one. Both
 * buttons go through `_open`.
 */
#include "ui/business/home/notice_card_view.h"

#include "platform/async/detach.h"
#include "platform/url/url_checks.h"
#include "platform/url/url_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/images/network_image.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvelo {

namespace {

constexpr int kImageHeight = 150;
constexpr int kCornerRadius = 15;

/// The card's picture: the full width, a fixed height, filled and cropped, with the card's
/// upper corners.
class CroppedPicture final : public QWidget
{
public:
    explicit CroppedPicture(QImage image)
        : _image(std::move(image))
    {
        setObjectName(QStringLiteral("noticeCardImage"));
        setFixedHeight(kImageHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    const QImage &image() const { return _image; }
    // The height is fixed, so a picture that arrives late needs only a repaint, and the card does
    // not jump.
    void setImage(QImage image)
    {
        _image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A null image is the state while loading: nothing is painted, but the 150 pixels stay
        // reserved.
        if (_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // The clip reaches 15 pixels below the widget, so its lower round corners fall outside and
        // only the upper two show; the lower edge stays straight where the text follows.
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kCornerRadius), kCornerRadius,
                            kCornerRadius);
        painter.setClipPath(clip);
        // Expanding scales until both sides are covered, and the negative offsets centre the
        // overflow. A 600x200 image in a 300x150 widget becomes 450x150 and is drawn at x = (300 -
        // 450) / 2 = -75, y = 0, so 75 pixels are cut on each side.
        const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                           scaled);
        painter.drawImage(target, _image);
    }

private:
    QImage _image;
};

QPushButton *linkButton(const QString &objectName, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    setButtonLook(button, ButtonLook::Outlined);
    button->setMinimumHeight(32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

NoticeCardView::NoticeCardView(AdminNoticeService notices, UrlOpener &urls, HttpClient &http,
                               QWidget *parent)
    : QWidget(parent)
    , _urls(urls)
    , _http(http)
    , _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("noticeCard"));
    _layout->setContentsMargins(0, 0, 0, 0);
    // Hidden before the watch starts, so that a first card is not hidden again, however early it
    // comes.
    setVisible(false);
    _subscription
        = notices.watchNoticeCard([this](const std::optional<NoticeCard> &card) { _show(card); });
}

// `_subscription` is the last member and so is destroyed first, while the fields its callback
// works on still exist.
NoticeCardView::~NoticeCardView() = default;

void NoticeCardView::_show(const std::optional<NoticeCard> &card)
{
    // A repeat of the card on show keeps its frame. An empty first delivery also ends here, as the
    // view is hidden already.
    if (card == _card && (_frame || !card))
        return;
    _card = card;
    if (_frame) {
        // Hidden at once so that old and new never show together, but deleted later, because a
        // button of this frame may still be in the middle of its click. The null pointer keeps
        // `_loadImage` from searching the old frame.
        _frame->hide();
        _frame->deleteLater();
        _frame = nullptr;
    }
    // `_imageAddress` and `_image` are kept, so a card that returns with the same picture needs no
    // new load.
    if (!card) {
        setVisible(false);
        return;
    }

    _frame = new QFrame;
    _frame->setObjectName(QStringLiteral("noticeCardFrame"));
    _frame->setAttribute(Qt::WA_StyledBackground);
    setSurface(_frame, SurfaceLook::Card);
    auto *shadow = new QGraphicsDropShadowEffect(_frame);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    _frame->setGraphicsEffect(shadow);

    // With an unchanged address the new frame starts with the picture at hand. If that load is
    // still running, `_image` is null and the load fills this new widget when it ends.
    const QString address = card->imageUrl;
    CroppedPicture *picture = nullptr;
    if (!address.isEmpty())
        picture = new CroppedPicture(address == _imageAddress ? _image : QImage());

    QWidget *block = nullptr;
    if (card->hasTextBlock()) {
        block = new QWidget;
        block->setObjectName(QStringLiteral("noticeCardText"));
        QLabel *title = nullptr;
        if (!card->title.isEmpty()) {
            title = new QLabel(card->title);
            title->setObjectName(QStringLiteral("noticeCardTitle"));
            // The texts come from a document, so markup in them is shown as typed and not
            // rendered.
            title->setTextFormat(Qt::PlainText);
            title->setWordWrap(true);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
        }
        QLabel *description = nullptr;
        if (!card->description.isEmpty()) {
            description = new QLabel(card->description);
            description->setObjectName(QStringLiteral("noticeCardDescription"));
            description->setTextFormat(Qt::PlainText);
            description->setWordWrap(true);
        }
        QPushButton *action = nullptr;
        if (card->showsActionButton()) {
            action = linkButton(QStringLiteral("noticeCardAction"), QStringLiteral("Click Here"));
            // The link is copied into the handler, since `card` is only a reference valid during
            // this call.
            connect(action, &QPushButton::clicked, this,
                    [this, link = card->actionLink] { _open(link); });
        }
        QPushButton *video = nullptr;
        if (card->showsVideoButton()) {
            video = linkButton(QStringLiteral("noticeCardVideo"), QStringLiteral("Watch Video"));
            video->setIcon(signIcon(Sign::Play, palette().color(QPalette::ButtonText)));
            connect(video, &QPushButton::clicked, this,
                    [this, link = card->youtubeLink] { _open(link); });
        }
        // With neither button there is no row at all; two buttons share the width through equal
        // stretch.
        QHBoxLayout *buttons = action || video
            ? layout::row({layout::Item(action).stretched(1), layout::Item(video).stretched(1)},
                          {.spacing = 8, .margins = {}})
            : nullptr;
        layout::set(block,
                    layout::column({title, description, buttons},
                                   {.spacing = 6, .margins = QMargins(16, 12, 16, 12)}));
    }
    layout::set(_frame,
                layout::column({picture, block}, {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));
    // The load finds the picture in the frame, so it starts once the frame holds it.
    if (picture && address != _imageAddress) {
        // The address is noted before the load starts, so a second card with the same picture does
        // not load it again. The old image is dropped, or a rebuild would show it under the new
        // address.
        _imageAddress = address;
        _image = QImage();
        detach(_loadImage(address));
    }
    // Without picture and text the frame would have no content to give it height; 2 * 15 = 30
    // pixels leave room for the upper and lower corners.
    if (!card->hasTextBlock() && address.isEmpty())
        _frame->setMinimumHeight(kCornerRadius * 2);

    _layout->addWidget(_frame);
    setVisible(true);
}

void NoticeCardView::_open(const QString &link)
{
    // The address comes from a document anyone with the administrators' tools may write:
    // only a web address with a host may reach the system's opener.
    if (const std::optional<QUrl> url = webAddress(link))
        openInBackground(_urls, *url);
}

QCoro::Task<> NoticeCardView::_loadImage(QString address)
{
    const QPointer<NoticeCardView> guard(this);
    // Each load takes a number before its address is checked, so even an unusable address outdates
    // the load before it. If load 1 ends after load 2 has begun, 1 != 2 and its picture is
    // dropped.
    const std::uint64_t load = ++_imageLoads;
    const std::optional<QUrl> url = webAddress(address);
    if (!url)
        co_return;
    auto loading = loadNetworkImage(_http, *url);
    QImage image = co_await loading;
    // `guard` comes first: the view may have been destroyed during the wait, and `_imageLoads` is
    // a member of it.
    if (!guard || load != _imageLoads || image.isNull())
        co_return;
    _image = image;
    if (_frame) {
        // Looked up by name because the frame may have been rebuilt during the wait.
        // CroppedPicture has no Q_OBJECT, so the search is for a QWidget; the cast holds because
        // this name is given only in its constructor.
        if (auto *picture = _frame->findChild<QWidget *>(QStringLiteral("noticeCardImage")))
            static_cast<CroppedPicture *>(picture)->setImage(std::move(image));
    }
}

} // namespace parvelo
