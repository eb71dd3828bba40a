#include "ui/widgets/images/qr_code.h"

#include <QColor>

#include <qrencode.h>

#include <memory>

namespace parvelo {

namespace {

// Scanners need this much blank margin around the code to find it.
constexpr int kQuietZone = 4;

struct QrCodeFree
{
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

QImage qrCodeImage(const QByteArray &payload, int moduleSize)
{
    if (payload.isEmpty() || moduleSize < 1)
        return {};
    // Medium error correction: a printed code still scans with a smudge or a fold.
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
        int(payload.size()), reinterpret_cast<const unsigned char *>(payload.constData()), 0,
        QR_ECLEVEL_M));
    if (!code)
        return {};

    const int modules = code->width + 2 * kQuietZone;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb dark = QColor(Qt::black).rgb();
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte tells a dark module from a light one.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            const int left = (x + kQuietZone) * moduleSize;
            const int top = (y + kQuietZone) * moduleSize;
            for (int dy = 0; dy < moduleSize; ++dy) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(top + dy));
                for (int dx = 0; dx < moduleSize; ++dx)
                    line[left + dx] = dark;
            }
        }
    }
    return image;
}

} // namespace parvelo
