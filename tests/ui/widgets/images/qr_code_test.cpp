#include "ui/widgets/images/qr_code.h"

#include <QColor>

#include <gtest/gtest.h>

namespace parvelo::qr_code_test {
namespace {

int darkModules(const QImage &image, int moduleSize)
{
    int dark = 0;
    for (int y = moduleSize / 2; y < image.height(); y += moduleSize) {
        for (int x = moduleSize / 2; x < image.width(); x += moduleSize)
            dark += qGray(image.pixel(x, y)) < 128;
    }
    return dark;
}

TEST(QrCodeTest, DrawsASquareCodeWithItsQuietZone)
{
    const QImage image = qrCodeImage("https://parvelo.app/book?clinicId=owner-1", 4);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height());
    EXPECT_EQ(image.width() % 4, 0) << "whole modules only";
    // Version 3 at medium correction: 29 modules and a four-module margin on each side.
    EXPECT_EQ(image.width(), (29 + 8) * 4);
    EXPECT_GT(darkModules(image, 4), 100);
    // The margin stays blank, or scanners cannot find the code.
    for (int i = 0; i < image.width(); ++i) {
        EXPECT_EQ(image.pixel(i, 4 * 4 - 1), QColor(Qt::white).rgb());
        EXPECT_EQ(image.pixel(4 * 4 - 1, i), QColor(Qt::white).rgb());
    }
}

TEST(QrCodeTest, APayloadThatDoesNotFitGivesNoImage)
{
    EXPECT_TRUE(qrCodeImage(QByteArray()).isNull());
    EXPECT_TRUE(qrCodeImage(QByteArray(4000, 'x')).isNull());
    EXPECT_TRUE(qrCodeImage("x", 0).isNull());
}

} // namespace
} // namespace parvelo::qr_code_test
