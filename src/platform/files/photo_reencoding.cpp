#include "platform/files/photo_reencoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <functional>
#include <new>
#include <optional>

namespace parvelo {

namespace {

constexpr int kJpegQuality = 50;
constexpr qint64 kMiB = qint64(1024) * 1024;
// Encoders write one scan for a baseline JPEG and about ten for a progressive one, yet the
// decoder revisits every pixel block in each scan: a few hundred kilobytes of empty scans over
// a large image hold a core for seconds, the upload limit's worth for minutes. Well above what
// any encoder writes, far below what costs anything.
constexpr int kMaxJpegScans = 64;

struct Reencoded
{
    QByteArray jpeg;
    std::optional<PhotoRefusalReason> refusal;
};

bool isRestartOrFill(uchar marker)
{
    return (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF || marker == 0x00;
}

enum class JpegWalk { Whole, Truncated, TooManyScans };

// libjpeg fills a scan that stops early with grey and reports success, so a photo cut off in
// transit would be stored half grey. Walks the segments and scans to the end-of-image marker,
// counting the scans on the way.
JpegWalk walkJpeg(QByteArrayView data)
{
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return JpegWalk::Truncated;
    qsizetype i = 2;
    int scans = 0;
    while (i < n) {
        if (p[i] != 0xFF)
            return JpegWalk::Truncated;
        while (i < n && p[i] == 0xFF)
            ++i;
        if (i >= n)
            return JpegWalk::Truncated;
        const uchar marker = p[i++];
        if (marker == 0xD9)
            return JpegWalk::Whole;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 2 > n)
            return JpegWalk::Truncated;
        const qsizetype length = (qsizetype(p[i]) << 8) | p[i + 1];
        if (length < 2 || i + length > n)
            return JpegWalk::Truncated;
        i += length;
        if (marker != 0xDA)
            continue;
        if (++scans > kMaxJpegScans)
            return JpegWalk::TooManyScans;
        // Entropy-coded data runs to the first marker that is neither a stuffed zero nor a
        // restart.
        while (i + 1 < n && !(p[i] == 0xFF && !isRestartOrFill(p[i + 1])))
            ++i;
        if (i + 1 >= n)
            return JpegWalk::Truncated;
    }
    return JpegWalk::Truncated;
}

// Room for the largest accepted photo at four bytes a pixel, and no more: a forged header is
// refused before the decoder allocates.
int allocationLimitMiB(const PhotoLimits &limits)
{
    return int((limits.maxPixels * 4 + kMiB - 1) / kMiB) + 1;
}

// sRGB pixels in a format the JPEG writer takes as they are.
QImage flattened(QImage image)
{
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency; a transparent logo goes on white, not on black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    } else if (image.format() != QImage::Format_RGB32
               && image.format() != QImage::Format_Grayscale8) {
        image.convertTo(QImage::Format_RGB32);
    }
    if (image.isNull())
        throw PhotoRefusal(PhotoRefusalReason::Undecodable);
    return image;
}

Reencoded reencodeCaught(const std::function<QByteArray()> &work)
{
    Reencoded outcome;
    try {
        outcome.jpeg = work();
    } catch (const PhotoRefusal &refusal) {
        outcome.refusal = refusal.reason();
    } catch (const std::bad_alloc &) {
        outcome.refusal = PhotoRefusalReason::Undecodable;
    }
    return outcome;
}

QByteArray readPhotoFile(const QString &path, const PhotoLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PhotoRefusal(PhotoRefusalReason::Unreadable);
    // A file that grows while it is read is cut at one byte past the limit, never read whole.
    if (file.size() > limits.maxInputBytes)
        throw PhotoRefusal(PhotoRefusalReason::TooLarge);
    QByteArray bytes = file.read(limits.maxInputBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw PhotoRefusal(PhotoRefusalReason::Unreadable);
    return bytes;
}

QCoro::Task<QByteArray> reencodedOrThrown(QFuture<Reencoded> running)
{
    const Reencoded outcome = co_await running;
    if (outcome.refusal)
        throw PhotoRefusal(*outcome.refusal);
    co_return outcome.jpeg;
}

} // namespace

PhotoRefusal::PhotoRefusal(PhotoRefusalReason reason)
    : _reason(reason)
{ }

const char *PhotoRefusal::what() const noexcept
{
    switch (_reason) {
    case PhotoRefusalReason::Unreadable:
        return "the photo file could not be read";
    case PhotoRefusalReason::TooLarge:
        return "the photo file is too large";
    case PhotoRefusalReason::NotAnImage:
        return "the file is not an image";
    case PhotoRefusalReason::FormatNotAccepted:
        return "the image format is not accepted";
    case PhotoRefusalReason::SideTooLong:
        return "the image is too wide or too tall";
    case PhotoRefusalReason::TooManyPixels:
        return "the image has too many pixels";
    case PhotoRefusalReason::Truncated:
        return "the image data is cut off";
    case PhotoRefusalReason::TooManyScans:
        return "the image has too many scans";
    case PhotoRefusalReason::Undecodable:
        return "the image could not be decoded";
    case PhotoRefusalReason::NotEncodable:
        return "the image could not be written as JPEG";
    }
    return "the photo was refused";
}

PhotoLimits storedPhotoLimits()
{
    PhotoLimits limits;
    limits.formats = {"jpeg"};
    return limits;
}

QByteArray reencodePhoto(const QByteArray &input, const PhotoLimits &limits)
{
    if (input.size() > limits.maxInputBytes)
        throw PhotoRefusal(PhotoRefusalReason::TooLarge);
    QBuffer source;
    source.setData(input);
    source.open(QIODevice::ReadOnly);
    // The bytes decide the format; a name or an extension proves nothing.
    QImageReader reader(&source);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        throw PhotoRefusal(PhotoRefusalReason::NotAnImage);
    if (!limits.formats.contains(format))
        throw PhotoRefusal(PhotoRefusalReason::FormatNotAccepted);
    if (format == "jpeg") {
        switch (walkJpeg(input)) {
        case JpegWalk::Whole:
            break;
        case JpegWalk::Truncated:
            throw PhotoRefusal(PhotoRefusalReason::Truncated);
        case JpegWalk::TooManyScans:
            throw PhotoRefusal(PhotoRefusalReason::TooManyScans);
        }
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw PhotoRefusal(PhotoRefusalReason::Undecodable);
    if (size.width() > limits.maxSide || size.height() > limits.maxSide)
        throw PhotoRefusal(PhotoRefusalReason::SideTooLong);
    if (qint64(size.width()) * size.height() > limits.maxPixels)
        throw PhotoRefusal(PhotoRefusalReason::TooManyPixels);

    reader.setAllocationLimit(allocationLimitMiB(limits));
    reader.setAutoTransform(true);
    // Below 50 Qt's JPEG reader takes libjpeg's fast IDCT and plain upsampling, about a fifth
    // quicker; the difference is far below what writing at quality 50 takes away.
    reader.setQuality(kJpegQuality - 1);
    QImage image = reader.read();
    if (image.isNull())
        throw PhotoRefusal(PhotoRefusalReason::Undecodable);
    const QImage flat = flattened(std::move(image));
    // Only the pixels go to the writer: it would copy the source's text keys into comments and
    // its colour profile into the file.
    const QImage bare(flat.constBits(), flat.width(), flat.height(), flat.bytesPerLine(),
                      flat.format());

    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(bare))
        throw PhotoRefusal(PhotoRefusalReason::NotEncodable);
    return output.data();
}

QCoro::Task<QByteArray> reencodePhotoFile(QString path, PhotoLimits limits)
{
    QFuture<Reencoded> running = QtConcurrent::run([path, limits] {
        return reencodeCaught([&] { return reencodePhoto(readPhotoFile(path, limits), limits); });
    });
    auto finishing = reencodedOrThrown(std::move(running));
    co_return co_await finishing;
}

QCoro::Task<QByteArray> reencodePhotoOffThread(QByteArray input, PhotoLimits limits)
{
    QFuture<Reencoded> running = QtConcurrent::run([input = std::move(input), limits] {
        return reencodeCaught([&] { return reencodePhoto(input, limits); });
    });
    auto finishing = reencodedOrThrown(std::move(running));
    co_return co_await finishing;
}

} // namespace parvelo
