// On a screen of device pixel ratio 2 the board, the stones and the icons come from the artwork
// drawn at twice the resolution, not from the 1x pictures stretched. This executable runs with
// QT_SCALE_FACTOR=2 (see tests/CMakeLists.txt).

#include "board/BoardCtrl.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace pebble;

namespace {

QImage Rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The board control's picture area as rendered, in device pixels.
QImage RenderedPicture(CBoardCtrl &board)
{
    const QImage all = Rgb(board.grab().toImage());
    const qreal ratio = all.devicePixelRatio();
    const QPoint origin = board.ClientOrigin() * ratio;
    return all.copy(QRect(origin, QSize(kBoardPixels, kBoardPixels) * ratio));
}

// Number of pixels in which two images of the same size differ.
int DifferingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

} // namespace

TEST(HighDensityScreen, RunsAtTwiceTheDevicePixels)
{
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
}

TEST(HighDensityScreen, TheBareBoardIsTheDoubleResolutionPicturePixelForPixel)
{
    CBoardDialog window;
    const QImage rendered = RenderedPicture(window.Board());
    const QImage twice = Rgb(QImage(QStringLiteral(":/res/board@2x.png")));
    ASSERT_EQ(twice.size(), QSize(760, 760));
    EXPECT_EQ(DifferingPixels(rendered, twice), 0);
    // Not the 1x picture stretched: that would differ from the 2x artwork.
    const QImage stretched = Rgb(QImage(QStringLiteral(":/res/board.png")).scaled(760, 760));
    EXPECT_GT(DifferingPixels(rendered, stretched), 0);
}

TEST(HighDensityScreen, AStoneIsTheDoubleResolutionStoneOverThePicture)
{
    CBoardDialog window;
    CBoardCtrl &board = window.Board();
    ASSERT_EQ(board.SetCell(3, 15, CELL_BLACK), 1);
    const QImage cell = RenderedPicture(board).copy(3 * 40, 15 * 40, 40, 40);

    // Marked black stone: image 3 of the 2x strip, blue transparent over the 2x picture.
    const QImage stone = Rgb(QImage(QStringLiteral(":/res/stones@2x.png"))).copy(3 * 40, 0, 40, 40);
    QImage expected = Rgb(QImage(QStringLiteral(":/res/board@2x.png"))).copy(3 * 40, 15 * 40, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (QColor(stone.pixel(x, y)) != QColor(0, 0, 255))
                expected.setPixel(x, y, stone.pixel(x, y));
    EXPECT_EQ(DifferingPixels(cell, expected), 0);
}

TEST(HighDensityScreen, ButtonIconsComeFromTheDoubleResolutionArtwork)
{
    CBoardDialog window;
    auto *color = qobject_cast<QPushButton *>(window.GetDlgItem(IDC_COLOR));
    ASSERT_NE(color, nullptr);
    const QPixmap shown = color->icon().pixmap(color->iconSize(), 2.0);
    EXPECT_EQ(shown.size(), QSize(64, 64));
    EXPECT_EQ(DifferingPixels(Rgb(shown.toImage()), Rgb(QImage(QStringLiteral(":/res/white@2x.png")))), 0);
}
