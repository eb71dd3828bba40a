/*
 * Feeds images to the photo re-encoder and checks either the JPEG that comes back or the reason it
 * was refused. The helpers at the top read the stored bytes directly, because a decoder would hide
 * leftover segments and the compression tables. Two tests follow a good input through to its
 * pixels, one for a turned camera photo and one for a transparent PNG. The last one runs a table
 * of inputs, in memory and from files, through `refusalOf`, which turns a thrown `PhotoRefusal`
 * into a value that can be compared.
 */
#include "platform/files/photo_reencoding.h"

#include "support/async/run_task.h"
#include "support/fixtures/photo_files.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace parvelo::photo_reencoding_test {
namespace {

using test::runTask;

/// The markers of the segments before the first scan.
QList<int> headerMarkers(const QByteArray &jpeg)
{
    QList<int> markers;
    // Starts after the two-byte start-of-image marker, which has no length field.
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const int marker = uchar(jpeg[i + 1]);
        markers.append(marker);
        if (marker == 0xDA)
            break;
        // The big-endian length counts its own two bytes but not the marker's, hence the extra 2:
        // length bytes 00 43 mean 67, so the walk moves on by 69.
        i += 2 + ((qsizetype(uchar(jpeg[i + 2])) << 8) | uchar(jpeg[i + 3]));
    }
    return markers;
}

/// The first value of the first quantisation table: 16 for libjpeg's quality 50.
int firstQuantisationValue(const QByteArray &jpeg)
{
    // From the marker, two bytes of length and one byte of precision and table number come before
    // the values, so the first value is at offset 5. Without a table the result is -1, which
    // matches no real value.
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    return at < 0 ? -1 : uchar(jpeg[at + 5]);
}

bool isRed(const QColor &c)
{
    // The thresholds leave room for the colour shifts of lossy compression, so this also holds for
    // a red that is no longer exactly (255, 0, 0).
    return c.red() > 200 && c.green() < 70 && c.blue() < 70;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The path is the full one inside `dir`. The local `QFile` is closed and flushed on return, so
    // the bytes are on disk before the caller opens the path.
    return file.fileName();
}

/// A progressive JPEG (libjpeg writes ten scans for colour) whose last scan is repeated until it
/// has `scans`: each repeat is a scan the decoder walks over the whole image again.
QByteArray progressiveJpegOfScans(const QImage &image, int scans)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    const QByteArray jpeg = buffer.data();
    const QByteArray sos("\xFF\xDA", 2);
    // In entropy-coded data 0xFF is followed by a stuffed zero or a restart, never by 0xDA.
    const int written = int(jpeg.count(sos));
    EXPECT_GE(written, 2);
    // The code below cuts off two bytes as the end-of-image marker, so the file must really end
    // with it.
    EXPECT_TRUE(jpeg.endsWith("\xFF\xD9"));
    const qsizetype lastScan = jpeg.lastIndexOf(sos);
    // The slice runs from the last scan's marker up to the end-of-image marker, so each copy adds
    // exactly one scan.
    const QByteArray repeated = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    // With ten scans written, a request for 65 appends 55 copies. A request for 0 appends none and
    // gives the encoder's own file back.
    return jpeg.left(jpeg.size() - 2) + repeated.repeated(std::max(0, scans - written))
        + QByteArray("\xFF\xD9", 2);
}

// An empty result means that the input was accepted. Exceptions other than `PhotoRefusal` are not
// caught here.
std::optional<PhotoRefusalReason> refusalOf(const std::function<QByteArray()> &encode)
{
    try {
        encode();
    } catch (const PhotoRefusal &refusal) {
        return refusal.reason();
    }
    return std::nullopt;
}

} // namespace

TEST(PhotoReencodingTest, ACameraPhotoIsStoredUprightAsQualityFiftyWithoutItsExif)
{
    // 12 megapixels stored on its side, as a phone held upright writes it: orientation 6.
    const QByteArray camera = test::withSegment(
        test::encodedImage(test::cameraPixels(4000, 3000), "jpeg"), test::exifSegment(6));
    // Without this check, the later search for "Exif" could pass simply because the input had
    // none.
    ASSERT_TRUE(camera.contains("Exif"));

    auto encoding = reencodePhotoOffThread(camera);
    const QByteArray stored = runTask(std::move(encoding));

    const QImage image = QImage::fromData(stored, "JPEG");
    // The sides have changed places, so a photo left lying on its side fails here before its
    // corners are looked at.
    ASSERT_EQ(image.size(), QSize(3000, 4000));
    // Turned a quarter clockwise, the stored top-left corner is the picture's top right.
    EXPECT_TRUE(isRed(image.pixelColor(2900, 100)));
    // These two corners come from the stored bottom left and top right. They must not be red, or a
    // picture that is red all over would pass.
    EXPECT_FALSE(isRed(image.pixelColor(100, 100)));
    EXPECT_FALSE(isRed(image.pixelColor(2900, 3900)));

    // 0xE0 is let through because a plain JFIF header uses it; 0xE1 to 0xEF are the other
    // application segments.
    for (const int marker : headerMarkers(stored)) {
        SCOPED_TRACE(marker);
        EXPECT_FALSE(marker >= 0xE1 && marker <= 0xEF) << "an application segment is left";
        EXPECT_NE(marker, 0xFE) << "a comment is left";
    }
    EXPECT_FALSE(stored.contains("Exif"));
    // The explicit length keeps the leading zero bytes, which would end a C string at once.
    EXPECT_FALSE(stored.contains(QByteArray("\x00\x00\x15\x18", 4))) << "the GPS seconds";
    QBuffer buffer;
    buffer.setData(stored);
    QImageReader again(&buffer);
    // The pixels are already upright, so an orientation left in the file would make viewers turn
    // them a second time.
    EXPECT_EQ(again.transformation(), QImageIOHandler::TransformationNone);
    // Quality 50 leaves libjpeg's base table unscaled, so its 16 stays. Quality 75 would halve it
    // to 8.
    EXPECT_EQ(firstQuantisationValue(stored), 16);
}

TEST(PhotoReencodingTest, APngBecomesAJpegWithItsTransparencyOnWhite)
{
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.fillRect(0, 0, 100, 100, QColor(0, 0, 255));
    // Painting has to end before the image is changed further and encoded.
    painter.end();
    logo.setText(QStringLiteral("Comment"), QStringLiteral("made by a test"));

    const QByteArray stored = reencodePhoto(test::encodedImage(logo, "png"));

    const QImage image = QImage::fromData(stored, "JPEG");
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_GT(image.pixelColor(50, 50).blue(), 200);
    // This point lies in the half that was not painted. Its hidden colour is black, so dropping
    // the alpha channel without a white ground would make it dark.
    EXPECT_GT(image.pixelColor(150, 50).lightness(), 240);
    EXPECT_FALSE(stored.contains("made by a test"));
    EXPECT_TRUE(headerMarkers(stored).contains(0xDA));
}

TEST(PhotoReencodingTest, RefusesEachBadInputWithItsOwnReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neighbouring pixels differ strongly, which makes for much scan data, so a cut at two thirds
    // of the file falls well behind the header.
    QImage noisy(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y) {
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
    }
    const QByteArray jpeg = test::encodedImage(noisy, "jpeg");
    // Small, so that thousands of its scans stay well within the input limit.
    const QImage corner = noisy.copy(0, 0, 48, 32);
    const QByteArray png = test::encodedImage(noisy, "png");
    // One bit per pixel keeps this at about 7.5 MB of memory, where 32 bits would need 240 MB.
    QImage sixtyMegapixels(10000, 6000, QImage::Format_Mono);
    sixtyMegapixels.fill(0);
    // This has just 100,010 pixels in all, so the pixel count cannot be what refuses it.
    QImage tooWide(10001, 10, QImage::Format_Mono);
    tooWide.fill(1);
    // A whole JPEG padded with zeros to 25 MiB. Trailing bytes alone are accepted, as a case below
    // shows, so the size has to be the reason.
    const QByteArray over20MiB = jpeg + QByteArray(25 * 1024 * 1024 - jpeg.size(), '\0');

    struct Case
    {
        const char *name;
        std::function<QByteArray()> encode;
        std::optional<PhotoRefusalReason> refusal;
    };
    // The lambdas refer to the locals above and run in the loop below, so those must stay alive
    // and unchanged until then. The files are also written only when their case runs.
    const std::vector<Case> cases {
        {"a whole JPEG", [&] { return reencodePhoto(jpeg); }, std::nullopt},
        {"a JPEG with bytes after its end",
         [&] { return reencodePhoto(jpeg + QByteArray(64, '\x55')); }, std::nullopt},
        {"a JPEG cut off in its scan",
         [&] { return reencodePhoto(jpeg.left(jpeg.size() * 2 / 3)); },
         PhotoRefusalReason::Truncated},
        {"a JPEG cut off in its header", [&] { return reencodePhoto(jpeg.left(300)); },
         PhotoRefusalReason::Truncated},
        {"a file that is no image",
         [&] { return reencodePhoto(QByteArrayLiteral("PK\x03\x04 not a photo at all")); },
         PhotoRefusalReason::NotAnImage},
        {"a \".jpg\" file holding text",
         [&] {
             const QString path = writeFile(dir, QStringLiteral("photo.jpg"),
                                            "Dear doctor, my photo is attached.\n");
             return runTask(reencodePhotoFile(path));
         },
         PhotoRefusalReason::NotAnImage},
        {"an empty file",
         [&] { return runTask(reencodePhotoFile(writeFile(dir, QStringLiteral("e.png"), {}))); },
         PhotoRefusalReason::NotAnImage},
        {"a file that is not there",
         [&] { return runTask(reencodePhotoFile(dir.filePath(QStringLiteral("gone.jpg")))); },
         PhotoRefusalReason::Unreadable},
        {"a 25 MiB file",
         [&] {
             const QString path = writeFile(dir, QStringLiteral("big.jpg"), over20MiB);
             return runTask(reencodePhotoFile(path));
         },
         PhotoRefusalReason::TooLarge},
        {"25 MiB of bytes", [&] { return reencodePhoto(over20MiB); }, PhotoRefusalReason::TooLarge},
        {"a 60-megapixel image",
         [&] { return reencodePhoto(test::encodedImage(sixtyMegapixels, "png")); },
         PhotoRefusalReason::TooManyPixels},
        {"an image 10,001 pixels wide",
         [&] { return reencodePhoto(test::encodedImage(tooWide, "png")); },
         PhotoRefusalReason::SideTooLong},
        {"a PNG where only JPEG is stored", [&] { return reencodePhoto(png, storedPhotoLimits()); },
         PhotoRefusalReason::FormatNotAccepted},
        {"a JPEG where only JPEG is stored",
         [&] { return reencodePhoto(jpeg, storedPhotoLimits()); }, std::nullopt},
        {"a progressive JPEG as an encoder writes it",
         [&] { return reencodePhoto(progressiveJpegOfScans(corner, 0), storedPhotoLimits()); },
         std::nullopt},
        // Refused while its segments are walked, before a single block is decoded.
        {"a progressive JPEG of 65 scans",
         [&] { return reencodePhoto(progressiveJpegOfScans(corner, 65), storedPhotoLimits()); },
         PhotoRefusalReason::TooManyScans},
        {"a progressive JPEG of 4,000 scans",
         [&] { return reencodePhoto(progressiveJpegOfScans(corner, 4000), storedPhotoLimits()); },
         PhotoRefusalReason::TooManyScans},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.encode), c.refusal);
    }
}

} // namespace parvelo::photo_reencoding_test
