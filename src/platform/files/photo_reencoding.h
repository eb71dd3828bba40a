#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

namespace parvelo {

/// Why a photo was not re-encoded.
enum class PhotoRefusalReason {
    Unreadable, ///< the file could not be opened or read
    TooLarge, ///< more input bytes than the limit
    NotAnImage, ///< no image reader recognises the bytes
    FormatNotAccepted, ///< an image, but of a format the caller does not take
    SideTooLong, ///< wider or taller than the limit
    TooManyPixels, ///< width × height over the limit
    Truncated, ///< the data ends before the image does
    TooManyScans, ///< a JPEG of more scans than any camera or editor writes
    Undecodable, ///< the header is fine, the pixels are not (or they need too much memory)
    NotEncodable, ///< the JPEG writer failed
};

/// A photo that will not be stored, and why. Every reason ends the upload the same way for the
/// user; the reason is for tests and logs.
class PhotoRefusal final : public std::exception
{
public:
    explicit PhotoRefusal(PhotoRefusalReason reason);

    PhotoRefusalReason reason() const noexcept { return _reason; }
    const char *what() const noexcept override;

private:
    PhotoRefusalReason _reason;
};

/// What a photo may be before any of its pixels are decoded.
struct PhotoLimits
{
    qint64 maxInputBytes = qint64(20) * 1024 * 1024;
    qint64 maxPixels = 40'000'000;
    int maxSide = 10'000;
    /// Reader format names ("jpeg", "png", …); a recognised image of another format is
    /// refused as FormatNotAccepted.
    QByteArrayList formats {"jpeg", "png", "bmp", "gif", "webp"};
};

/// The limits of a photo that arrives already re-encoded: JPEG only.
PhotoLimits storedPhotoLimits();

/// The photo in `input`, decoded within `limits` with its EXIF orientation applied, written
/// as a JPEG of quality 50 that carries no metadata (no EXIF, comments or colour profile; the
/// pixels are converted to sRGB first). Throws PhotoRefusal. Blocks: call it off the UI thread.
QByteArray reencodePhoto(const QByteArray &input, const PhotoLimits &limits = {});

/// reencodePhoto() of the file at `path`, read and re-encoded on a worker thread. A file over
/// the input limit is refused without being read.
QCoro::Task<QByteArray> reencodePhotoFile(QString path, PhotoLimits limits = {});

/// reencodePhoto() on a worker thread.
QCoro::Task<QByteArray> reencodePhotoOffThread(QByteArray input, PhotoLimits limits = {});

} // namespace parvelo
