// Prints what the owner's profile photo costs: re-encoding a 12-megapixel camera JPEG on a
// worker (with the longest wait of the calling thread's event loop meanwhile), and storing a
// 300 KB JPEG and asking for its address through the loopback file storage, p50, p99 and max.
// Then the profile settings save: its one transaction over the local store.
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/files/file_storage.h"
#include "platform/files/loopback_file_storage.h"
#include "platform/files/photo_reencoding.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "services/business/profile_settings_save.h"
#include "ui/widgets/images/network_image.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "bench/stall_meter.h"
#include "document_builders.h"
#include "photo_files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::Figures;
using bench::printFigures;
using bench::printGoal;
using bench::run;

QCoro::Task<> storeAndAsk(FileStorage *storage, QString name, QByteArray jpeg,
                          std::vector<double> *uploads, std::vector<double> *addresses)
{
    QElapsedTimer timer;
    timer.start();
    auto uploading = storage->upload(name, std::move(jpeg));
    co_await uploading;
    uploads->push_back(double(timer.nsecsElapsed()) / 1000.0);
    timer.restart();
    auto asking = storage->downloadAddress(name);
    co_await asking;
    addresses->push_back(double(timer.nsecsElapsed()) / 1000.0);
}

/// A JPEG of quality 50 of about `bytes`, from pixels that do not compress away.
QByteArray jpegOfAbout(qsizetype bytes)
{
    QRandomGenerator random(7);
    for (int side = 200;; side += 20) {
        QImage noise(side, side * 3 / 4, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xFF000000);
        }
        QByteArray jpeg = test::encodedImage(noise, "jpeg", 50);
        if (jpeg.size() >= bytes)
            return jpeg;
    }
}

/// What the profile dialog hands over for a clinic, with a fee that differs on every save so
/// that every commit changes the document.
ValueMap clinicSettings(int n)
{
    return {{u"name"_s, u"Dr. Asha  Verma"_s},
            {u"doctorDegree"_s, u"MBBS, MD"_s},
            {u"doctorRegistrationNumber"_s, u"MP-12345"_s},
            {u"businessName"_s, u"Sehat   Clinic"_s},
            {u"address"_s, u"Ward 4, Sagar"_s},
            {u"upiId"_s, u"sehat@upi"_s},
            {u"consultationFee"_s, 200 + n % 50},
            {u"followUpDays"_s, 7},
            {u"voiceAnnouncementTemplate"_s, u"{patient} जी, कृपया {doctor} से मिलें।"_s}};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    // A phone photo held upright: 4000 × 3000 stored on its side, with GPS data.
    const QByteArray camera = test::withSegment(
        test::encodedImage(test::cameraPixels(4000, 3000), "jpeg", 92), test::exifSegment(6));
    std::printf("camera JPEG: %.1f MB\n", double(camera.size()) / 1e6);
    constexpr int kReencodes = 15;
    std::vector<double> reencodes;
    qint64 longestTick = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longestTick = std::max(longestTick, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    // The same wait with nothing to do: what the machine's scheduler alone costs.
    {
        QElapsedTimer idle;
        idle.start();
        sinceTick.start();
        ticker.start();
        while (idle.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ticker.stop();
        std::printf("%-44s %.2f ms\n", "longest event loop wait, idle", double(longestTick) / 1e6);
        longestTick = 0;
    }
    for (int n = 0; n < kReencodes; ++n) {
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        const QByteArray stored = run(reencodePhotoOffThread(camera));
        ticker.stop();
        reencodes.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (stored.isEmpty())
            return 1;
    }
    const Figures reencoded
        = printFigures("re-encode 12 MP JPEG on a worker", std::move(reencodes));
    std::printf("%-44s %.2f ms\n", "longest event loop wait meanwhile", double(longestTick) / 1e6);
    printGoal("re-encode p50", reencoded.p50, 400);
    // The same photo stored upright (no EXIF): the quarter turn's share of the above.
    const QByteArray upright = test::encodedImage(test::cameraPixels(4000, 3000), "jpeg", 92);
    std::vector<double> uprights;
    for (int n = 0; n < kReencodes; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(reencodePhotoOffThread(upright));
        uprights.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    printFigures("re-encode the same stored upright", std::move(uprights));

    bench::BenchCloud local(ActionRegistry(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    const QString owner = run(bench::signUp(&auth, u"photo@example.in"_s));
    NetworkHttpClient http;
    LoopbackFileStorage storage({cloud.hostUrl(), &auth, &http});

    const QByteArray photo = jpegOfAbout(300 * 1000);
    std::printf("uploaded JPEG: %.0f KB\n", double(photo.size()) / 1e3);
    // The storage's own share of an upload: the re-encoding it does before writing.
    std::vector<double> serverEncodes;
    for (int n = 0; n < 30; ++n) {
        QElapsedTimer timer;
        timer.start();
        reencodePhoto(photo, storedPhotoLimits());
        serverEncodes.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    printFigures("the storage's re-encoding of it", std::move(serverEncodes));

    constexpr int kUploads = 100;
    std::vector<double> uploads;
    std::vector<double> addresses;
    std::vector<double> both;
    const QString name = profilePhotoObjectName(owner);
    for (int n = 0; n < kUploads; ++n) {
        run(storeAndAsk(&storage, name, photo, &uploads, &addresses));
        both.push_back(uploads.back() + addresses.back());
    }
    printFigures("upload 300 KB over loopback", std::move(uploads));
    // The fixed share of an upload (token check, two durable file writes), with a JPEG of 2 KB.
    std::vector<double> smallUploads;
    std::vector<double> smallAddresses;
    const QByteArray small = test::encodedImage(test::cameraPixels(64, 48), "jpeg", 50);
    for (int n = 0; n < 30; ++n)
        run(storeAndAsk(&storage, name, small, &smallUploads, &smallAddresses));
    printFigures("upload 2 KB over loopback", std::move(smallUploads));
    printFigures("download address", std::move(addresses));
    const Figures stored = printFigures("upload and address", std::move(both));
    printGoal("upload and address p50", stored.p50, 15);

    // The owner's photo as the home takes it, timed by the UI thread's longest stall: the camera
    // file re-encoded, uploaded, its address asked for, and the photo fetched back for the
    // header (decoded and scaled to the circle's 76 pixels), five times.
    QTemporaryDir pictures;
    const QString picked = pictures.filePath(u"camera.jpg"_s);
    {
        QFile file(picked);
        if (!file.open(QIODevice::WriteOnly) || file.write(camera) != camera.size())
            return 1;
    }
    bench::StallMeter meter;
    std::vector<double> photoStalls;
    for (int n = 0; n < 5; ++n) {
        meter.start();
        const QByteArray jpeg = run(reencodePhotoFile(picked));
        std::vector<double> ignoredUpload;
        std::vector<double> ignoredAddress;
        run(storeAndAsk(&storage, name, jpeg, &ignoredUpload, &ignoredAddress));
        const QUrl address = run(storage.downloadAddress(name));
        const QImage shown = run(loadNetworkImage(http, address, QSize(76, 76)));
        meter.stop();
        if (shown.isNull())
            return 1;
        photoStalls.push_back(meter.longest());
        std::printf("%-44s %.2f ms (its own CPU %.2f ms)\n", "photo upload, longest UI stall",
                    meter.longest(), meter.longestBusy().value_or(0.0));
    }
    printGoal("photo upload, longest UI stall",
              *std::max_element(photoStalls.begin(), photoStalls.end()) * 1000.0, 16);
    // What the header did with that photo before: decoded and scaled on the UI thread.
    {
        const QByteArray storedPhoto = run(reencodePhotoFile(picked));
        QElapsedTimer timer;
        timer.start();
        const QImage decoded = QImage::fromData(storedPhoto);
        const QImage scaled
            = decoded.scaled(76, 76, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        std::printf("%-44s %.2f ms (%dx%d)\n", "the stored photo decoded and scaled in place",
                    double(timer.nsecsElapsed()) / 1e6, decoded.width(), decoded.height());
    }

    // The profile settings save as the dialog runs it: the store client of local mode over the
    // cloud's own document server, durable commits, one transaction per save.
    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    run(store.doc(u"users/"_s + owner).set(Value(test::clinicOwnerProfile())));
    const auto signedIn = [owner] { return std::optional<QString>(owner); };
    constexpr int kSaves = 300;
    std::vector<double> saves;
    for (int n = 0; n < kSaves; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(ProfileSettingsSave::save(&store, signedIn, owner, clinicSettings(n)));
        saves.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    const Figures saved = printFigures("profile settings save transaction", std::move(saves));
    printGoal("profile save p50", saved.p50, 5);
    printGoal("profile save p99", saved.p99, 20);
    run(store.terminate());

    cloud.stop();
    return 0;
}
