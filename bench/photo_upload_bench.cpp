// Prints what heavy photo uploads cost the rest of the local back end's file storage, over
// loopback HTTP: how long another clinic's small photo takes to download when the storage is
// idle and while a burst of large uploads is re-encoded; how many of the burst were stored and
// how many answered busy; how soon a progressive JPEG of 4,000 empty scans is refused; and the
// process's resident memory before the burst and at its highest during it (the bench's own
// client holds the bodies it sends as well).
#include "backend/auth/id_token.h"
#include "backend/host/back_end_host.h"
#include "platform/files/file_storage.h"
#include "platform/files/file_storage_address.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"

#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace parvelo;
using namespace std::chrono_literals;

namespace {

using bench::run;

/// Uploads sent at once: twice what the storage holds, so that some are answered busy.
constexpr int kBurst = 8;
constexpr int kIdleDownloads = 200;
const QString kUploader = QStringLiteral("Uploader00000000000000000001");
const QString kOtherClinic = QStringLiteral("OtherClinic00000000000000002");

/// Starts the process's peak resident memory again from what it holds now (Linux).
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

/// The process's peak resident memory since the last reset, in MiB (Linux).
double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

QByteArray jpegOf(const QImage &image, int quality, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        throw std::runtime_error("the bench photo could not be written");
    return buffer.data();
}

/// A 6000 × 4000 camera-like photo: gradients, shapes and noise, several megabytes as a JPEG.
QByteArray heavyPhoto()
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 6000, 4000);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 180, 90));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 160, 200));
        painter.drawEllipse((i * 709) % 6000, (i * 431) % 4000, 80 + i % 300, 60 + i % 200);
    }
    painter.end();
    // Sensor noise, which is what makes a camera's JPEG large.
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return jpegOf(image, 85, false);
}

/// A 6000 × 6000 progressive JPEG whose last scan is repeated until it has 4,000: each repeat
/// is a scan that a decoder would walk over the whole image again.
QByteArray manyScanPhoto()
{
    QImage image(6000, 6000, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    const QByteArray jpeg = jpegOf(image, 90, true);
    const QByteArray sos("\xFF\xDA", 2);
    const qsizetype lastScan = jpeg.lastIndexOf(sos);
    const QByteArray repeated = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    const int written = int(jpeg.count(sos));
    return jpeg.left(jpeg.size() - 2) + repeated.repeated(4000 - written)
        + QByteArray("\xFF\xD9", 2);
}

struct Timed
{
    int status = 0;
    double micros = 0;
};

QCoro::Task<Timed> timedGet(NetworkHttpClient *client, QUrl url, HttpHeaders headers)
{
    QElapsedTimer timer;
    timer.start();
    auto getting = client->get(std::move(url), std::move(headers), 120s);
    const HttpResult result = co_await getting;
    if (!result.isReply())
        throw std::runtime_error("no reply: " + result.failure.toStdString());
    co_return Timed {result.reply.status, double(timer.nsecsElapsed()) / 1e3};
}

/// Each upload over a client of its own, so that the burst is in flight together.
QCoro::Task<Timed> timedPut(QUrl url, QByteArray token, QByteArray body)
{
    NetworkHttpClient client;
    QElapsedTimer timer;
    timer.start();
    auto putting
        = client.put(std::move(url), {{"Authorization", "Bearer " + token}}, std::move(body), 300s);
    const HttpResult result = co_await putting;
    if (!result.isReply())
        throw std::runtime_error("no reply: " + result.failure.toStdString());
    co_return Timed {result.reply.status, double(timer.nsecsElapsed()) / 1e3};
}

QCoro::Task<> recordInto(QCoro::Task<Timed> task,
                         std::shared_ptr<std::vector<std::optional<Timed>>> into, size_t at)
{
    const Timed timed = co_await task;
    into->at(at) = timed;
}

struct Burst
{
    std::vector<double> downloads;
    std::vector<Timed> uploads;
};

/// Sends the burst, then downloads the other clinic's photo one request after another until
/// every upload has its answer.
QCoro::Task<Burst> burst(QUrl upload, QByteArray token, QByteArray photo, QUrl download)
{
    auto outcomes = std::make_shared<std::vector<std::optional<Timed>>>(kBurst);
    std::vector<QCoro::Task<>> sending;
    for (int i = 0; i < kBurst; ++i) {
        sending.push_back(recordInto(timedPut(upload, token, photo), outcomes, size_t(i)));
    }
    NetworkHttpClient client;
    Burst result;
    const auto allAnswered = [&] {
        return std::ranges::all_of(*outcomes, [](const auto &o) { return o.has_value(); });
    };
    while (!allAnswered()) {
        auto getting = timedGet(&client, download, {});
        const Timed got = co_await getting;
        if (got.status != 200)
            throw std::runtime_error("the other clinic's photo was not served");
        result.downloads.push_back(got.micros);
    }
    for (auto &task : sending)
        co_await task;
    for (const auto &outcome : *outcomes)
        result.uploads.push_back(*outcome);
    co_return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const IdTokenCodec codec {SigningKey::generate(), QStringLiteral("parvelo-local"),
                              QStringLiteral("parvelo-local")};
    BackEndHost::Settings settings;
    settings.idTokens = &codec;
    settings.filesFolder = dir.filePath(QStringLiteral("files"));
    BackEndHost host(settings, ActionRegistry());
    if (!host.listen())
        return 1;
    const auto tokenOf = [&](const QString &uid) {
        IdTokenClaims claims;
        claims.uid = uid;
        claims.issuedAt = claims.authTime = QDateTime::currentSecsSinceEpoch();
        claims.expiresAt = claims.issuedAt + 3600;
        return codec.issue(claims);
    };
    const auto address = [&](QByteArrayView prefix, const QString &uid) {
        return QUrl(host.baseUrl().toString() + QString::fromLatin1(prefix)
                    + profilePhotoObjectName(uid));
    };

    // The other clinic's photo: 343 bytes or so once re-encoded.
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    NetworkHttpClient client;
    const QByteArray otherToken = tokenOf(kOtherClinic);
    const HttpHeaders otherAuth {{"Authorization", "Bearer " + otherToken}};
    const HttpResult stored = run(client.put(address(filestoragepath::kUpload, kOtherClinic),
                                             otherAuth, jpegOf(small, 90, false), 30s));
    const HttpResult located
        = run(client.get(address(filestoragepath::kAddress, kOtherClinic), otherAuth, 30s));
    if (!stored.isReply() || stored.reply.status != 200 || !located.isReply()
        || located.reply.status != 200)
        return 1;
    const QUrl download(decodeJson(located.reply.body)[u"downloadAddress"].text());

    std::vector<double> idle;
    for (int i = 0; i < kIdleDownloads; ++i)
        idle.push_back(run(timedGet(&client, download, {})).micros);

    const QByteArray heavy = heavyPhoto();
    const QByteArray forged = manyScanPhoto();
    std::printf("heavy photo %.1f MiB, many-scan photo %.0f KiB\n",
                double(heavy.size()) / 1024 / 1024, double(forged.size()) / 1024);
    const QByteArray uploaderToken = tokenOf(kUploader);
    const Timed refused
        = run(timedPut(address(filestoragepath::kUpload, kUploader), uploaderToken, forged));

    resetPeakResident();
    const double before = peakResidentMiB();
    const Burst during
        = run(burst(address(filestoragepath::kUpload, kUploader), uploaderToken, heavy, download));
    const double peak = peakResidentMiB();

    bench::printFigures("download, storage idle", idle);
    bench::printFigures("download, during the upload burst", during.downloads);
    std::printf("4,000-scan photo answered %d in %.1f ms\n", refused.status, refused.micros / 1000);
    int storedCount = 0;
    int busy = 0;
    double slowest = 0;
    for (const Timed &upload : during.uploads) {
        storedCount += upload.status == 200;
        busy += upload.status == 503;
        slowest = std::max(slowest, upload.micros);
    }
    std::printf("burst of %d uploads: %d stored, %d busy, last answer after %.0f ms\n", kBurst,
                storedCount, busy, slowest / 1000);
    std::printf("resident memory: %.0f MiB before the burst, at most %.0f MiB during it\n", before,
                peak);
    return 0;
}
