/*
 * Draws a link as a QR code and shows it in a dialog between a hint and the business name.
 * codePicture does the drawing before the dialog opens; showClinicQRCode then builds the widgets,
 * opens the dialog and stays suspended until it is closed.
 */
#include "ui/business/home/clinic_qr_dialog.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/images/qr_code.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kCodeSize = 200;

/// The code in a white square of kCodeSize pixels, each module a whole number of pixels so
/// that no module comes out blurred or thinner than its neighbours.
QPixmap codePicture(const QUrl &bookingLink)
{
    // The fully encoded form holds only ASCII, so a scanner reads the same link whatever character
    // set it assumes.
    const QImage code = qrCodeImage(bookingLink.toString(QUrl::FullyEncoded).toUtf8(), 1);
    QImage square(kCodeSize, kCodeSize, QImage::Format_RGB32);
    square.fill(Qt::white);
    // A null image has a width of 0, which the division below could not take; the square then
    // stays plain white.
    if (!code.isNull()) {
        // Whole-number division keeps the modules equal: a code 33 pixels wide is enlarged 200 /
        // 33 = 6 times to 198, leaving 1 white pixel on each side. The floor of 1 keeps the scale
        // from becoming 0.
        const int scale = std::max(1, kCodeSize / code.width());
        // The fast transformation repeats pixels without blending them, which keeps the edges
        // between black and white hard.
        const QImage scaled = code.scaled(code.width() * scale, code.height() * scale,
                                          Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QPainter painter(&square);
        painter.drawImage((kCodeSize - scaled.width()) / 2, (kCodeSize - scaled.height()) / 2,
                          scaled);
    }
    return QPixmap::fromImage(square);
}

} // namespace

QCoro::Task<> showClinicQRCode(QWidget *parent, QUrl bookingLink, QString businessName)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"clinicQrDialog"_s);
    dialog->setWindowTitle(u"Clinic QR Code"_s);

    auto *title = new QLabel(u"Clinic QR Code"_s);
    title->setObjectName(u"clinicQrTitle"_s);
    setTitleFont(*title);

    auto *hint = new QLabel(u"Ask patients to scan this QR to book tokens themselves."_s);
    hint->setObjectName(u"clinicQrHint"_s);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    setTone(hint, ColourRole::MutedText);

    auto *image = new QLabel;
    image->setObjectName(u"clinicQrImage"_s);
    image->setPixmap(codePicture(bookingLink));
    // Leaves 9 pixels on each side of the 200 pixel picture for the frame, and stops the layout
    // from stretching the box.
    image->setFixedSize(kCodeSize + 18, kCodeSize + 18);
    image->setAlignment(Qt::AlignCenter);
    setSurface(image, SurfaceLook::FramedBox);
    image->setAccessibleName(u"Clinic QR Code"_s);

    auto *name = new QLabel(businessName);
    // A name containing markup is shown as written.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(u"clinicQrBusinessName"_s);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);

    auto *close = new QPushButton(u"Close"_s);
    close->setObjectName(u"clinicQrClose"_s);
    close->setIcon(signIcon(Sign::Close, dialog->palette().color(QPalette::ButtonText)));
    close->setDefault(true);
    // Reject is also what Escape does in a QDialog, so both ways of closing end alike.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    layout::set(dialog,
                layout::column({title, hint, layout::Item(image).aligned(Qt::AlignHCenter), name,
                                layout::row({layout::stretch(0), close})},
                               {.spacing = 12, .margins = {}}));
    // Comes after the layout, because a button still without a parent counts as its own window and
    // would take the focus there and not in the dialog.
    close->setFocus(Qt::OtherFocusReason);

    auto closing = openDialog<bool>(dialog, {});
    // The result is ignored; the await only keeps this task unfinished while the dialog is open.
    co_await closing;
}

} // namespace parvelo
