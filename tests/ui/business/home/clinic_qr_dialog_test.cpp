/*
 * Checks that the dialog with a clinic's booking code draws the code on this computer and that its
 * task ends when the dialog closes. A local proxy set for the whole process counts connections, so
 * a request sent to an outside service for the picture would show up.
 */
#include "ui/business/home/clinic_qr_dialog.h"

#include "support/async/wait_until.h"

#include <QDialog>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::clinic_qr_dialog_test {
namespace {

/// Every request of this process goes through a proxy that only counts who calls.
class NetworkTrap
{
public:
    // The server listens first because the proxy setting needs the port it was given.
    NetworkTrap()
    {
        _proxy.listen(QHostAddress::LocalHost);
        QObject::connect(&_proxy, &QTcpServer::newConnection, &_proxy, [this] {
            ++_connections;
            // The caller is counted and then dropped, so it never gets an answer.
            delete _proxy.nextPendingConnection();
        });
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, _proxy.serverPort()));
    }
    // The proxy setting is global to the process, so it is taken back for the tests that follow.
    ~NetworkTrap() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    int connections() const { return _connections; }

private:
    QTcpServer _proxy;
    int _connections = 0;
};

TEST(ClinicQrDialogTest, TheCodeIsDrawnHereWithoutAnyRequest)
{
    // Must exist before the dialog opens, or an early request would go uncounted.
    const NetworkTrap network;
    auto parent = std::make_unique<QWidget>();
    parent->show();
    const TaskProbe<void> shown(showClinicQRCode(
        parent.get(), QUrl(u"https://parvelo.app/book?clinicId=owner-1"_s), u"Sehat Clinic"_s));

    // Looked up without waiting: the dialog has to exist as soon as showClinicQRCode first
    // suspends.
    auto *dialog = parent->findChild<QDialog *>(u"clinicQrDialog"_s);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel *>(u"clinicQrHint"_s)->text(),
              u"Ask patients to scan this QR to book tokens themselves."_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"clinicQrBusinessName"_s)->text(), u"Sehat Clinic"_s);

    const QImage code = dialog->findChild<QLabel *>(u"clinicQrImage"_s)->pixmap().toImage();
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.size(), QSize(200, 200));
    int dark = 0;
    for (int y = 0; y < code.height(); ++y) {
        for (int x = 0; x < code.width(); ++x)
            dark += qGray(code.pixel(x, y)) < 128;
    }
    // At least a fifth of the square must be dark: more than 8000 of its 40000 pixels.
    EXPECT_GT(dark, 200 * 200 / 5) << "a code, not a blank square";

    // Gives a request that was only queued time to reach the proxy before the count is read.
    settle();
    EXPECT_EQ(network.connections(), 0);
    EXPECT_FALSE(shown.done());

    dialog->findChild<QPushButton *>(u"clinicQrClose"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return shown.done(); }));
    EXPECT_EQ(network.connections(), 0);
}

TEST(ClinicQrDialogTest, EscapeClosesIt)
{
    auto parent = std::make_unique<QWidget>();
    parent->show();
    const TaskProbe<void> shown(
        showClinicQRCode(parent.get(), QUrl(u"https://parvelo.app/book?clinicId=x"_s), u"X"_s));
    auto *dialog = parent->findChild<QDialog *>(u"clinicQrDialog"_s);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->findChild<QPushButton *>(u"clinicQrClose"_s)->hasFocus()
                || dialog->findChild<QPushButton *>(u"clinicQrClose"_s)->isDefault());
    // QDialog calls reject() for the Escape key, so this takes the same path without a key event.
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return shown.done(); }));
}

} // namespace
} // namespace parvelo::clinic_qr_dialog_test
