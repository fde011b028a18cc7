// What the board control draws: the board picture, a stone for every occupied cell, and the
// marker on the last-placed stone only; checked on the pixels it renders and on what reaches
// the screen after each change.

#include "board/BoardCtrl.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace pebble;

namespace {

// The exact colours the picture checks compare against. Blue is the transparent colour of the
// stone strip, and red is the marker.
const QColor kOlive(128, 128, 0);
const QColor kLightGrey(192, 192, 192);
const QColor kBlack(0, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// RGB32 makes pixels comparable whatever format an image was loaded or grabbed in.
QImage Rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage BarePicture()
{
    return Rgb(QImage(QStringLiteral(":/res/board.png")));
}

// Stone image i (0 white, 1 black, 2 marked white, 3 marked black) of the strip, unmasked.
QImage StoneImage(int i)
{
    // The strip holds 20-pixel images side by side, so image 3 is columns 60 to 79.
    return QImage(QStringLiteral(":/res/stones.png")).convertToFormat(QImage::Format_RGB32).copy(i * 20, 0, 20, 20);
}

// The picture as it must look: the bare picture with stone image (value - 1) on every cell
// holding 1 to 4, and the marked image over the last-placed cell when it holds 1 or 2. Blue
// pixels of a stone image are transparent.
QImage ExpectedPicture(const std::map<std::pair<int, int>, int> &cells,
                       std::pair<int, int> last = {LAST_NONE, LAST_NONE})
{
    QImage picture = BarePicture();
    // Copies a stone image's non-blue pixels into its cell's 20-pixel square. For example, cell
    // (3, 15) starts at pixel (60, 300).
    auto draw = [&picture](int x, int y, int image) {
        const QImage stone = StoneImage(image);
        for (int dy = 0; dy < 20; ++dy)
            for (int dx = 0; dx < 20; ++dx)
                if (QColor(stone.pixel(dx, dy)) != kBlue)
                    picture.setPixel(x * 20 + dx, y * 20 + dy, stone.pixel(dx, dy));
    };
    // Values 1 to 4 use images 0 to 3. Other values draw nothing.
    for (const auto &[cell, value] : cells)
        if (value >= 1 && value <= 4)
            draw(cell.first, cell.second, value - 1);
    // When the last-placed cell holds 1 or 2, its marked image (value + 1) is drawn over it: white
    // 1 uses image 2, and black 2 uses image 3. With the default last cell the lookup finds
    // nothing.
    const auto it = cells.find(last);
    if (it != cells.end() && (it->second == 1 || it->second == 2))
        draw(last.first, last.second, it->second + 1);
    return picture;
}

// Pixels where two images differ, for a failure message.
int Differences(const QImage &a, const QImage &b)
{
    // −1 when the sizes differ, so an expectation of 0 also fails on a size mismatch.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The red pixels of an image of the picture.
std::vector<QPoint> RedPixels(const QImage &picture)
{
    std::vector<QPoint> red;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (QColor(picture.pixel(x, y)) == kRed)
                red.push_back(QPoint(x, y));
    return red;
}

// Builds a snapshot with cells at x * kBoardSize + y, followed by lastX and lastY as four bytes
// each, least significant byte first. For example, 15 gives 15, 0, 0, 0, and −1 gives four bytes
// of 255.
std::array<std::uint8_t, kSnapshotSize> SnapshotWith(const std::map<std::pair<int, int>, int> &cells, int lastX,
                                                     int lastY)
{
    std::array<std::uint8_t, kSnapshotSize> s{};
    for (const auto &[cell, value] : cells)
        s[cell.first * kBoardSize + cell.second] = static_cast<std::uint8_t>(value);
    for (int i = 0; i < 4; ++i) {
        s[kCellCount + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastX) >> (8 * i));
        s[kCellCount + 4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastY) >> (8 * i));
    }
    return s;
}

class BoardView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every picture check depends on both resources, so the test stops here if either is
        // missing.
        ASSERT_FALSE(QImage(QStringLiteral(":/res/board.png")).isNull()) << "board picture missing";
        ASSERT_FALSE(QImage(QStringLiteral(":/res/stones.png")).isNull()) << "stone strip missing";
        board = std::make_unique<CBoardCtrl>();
        board->Attach();
        // Alone in its window the control would take the keyboard focus and show its cursor:
        // these tests are of the picture a user sees without it (board_keyboard_test has the
        // cursor).
        board->setFocusPolicy(Qt::NoFocus);
        board->show();
        // Grabs are taken only once the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    }

    void TearDown() override
    {
        board.reset();
        // Handles the events left by the destroyed control before the next test.
        QApplication::processEvents();
    }

    // The picture area as the control renders it now.
    QImage Rendered() const { return Rgb(board->grab().toImage()).copy(QRect(board->ClientOrigin(), QSize(380, 380))); }

    // The picture area as it stands on the screen after the pending repaints.
    QImage OnScreen() const
    {
        // Lets pending repaints reach the screen before the window is grabbed from the screen
        // itself. This shows what was actually repainted, while grab() renders the whole control
        // anew.
        QApplication::processEvents();
        QTest::qWait(20);
        const QPixmap shot = board->screen()->grabWindow(board->winId());
        return Rgb(shot.toImage()).copy(QRect(board->ClientOrigin(), QSize(380, 380)));
    }

    void Load(const std::map<std::pair<int, int>, int> &cells, int lastX, int lastY)
    {
        const auto s = SnapshotWith(cells, lastX, lastY);
        board->LoadSnapshot(s.data(), s.size());
        // The control is invalidated after the load, so the screen shows the new board.
        board->InvalidateAll();
    }

    std::unique_ptr<CBoardCtrl> board;
};

// ---------------------------------------------------------------------------------------------
// The bare picture

TEST_F(BoardView, PictureIs380SquareWithAnOliveMarginGridAndStarPoints)
{
    const QImage bare = BarePicture();
    ASSERT_EQ(bare.size(), QSize(380, 380));
    for (const QPoint &p : {QPoint(0, 0), QPoint(8, 8), QPoint(4, 200), QPoint(200, 4), QPoint(379, 379),
                            QPoint(371, 100), QPoint(100, 371)})
        EXPECT_EQ(QColor(bare.pixel(p)), kOlive) << p.x() << "," << p.y();
    // grid line k: light grey at 20k + 9, black at 20k + 10; green fields between
    for (int k : {0, 4, 18}) {
        EXPECT_EQ(QColor(bare.pixel(20 * k + 9, 100)), kLightGrey) << k;
        EXPECT_EQ(QColor(bare.pixel(20 * k + 10, 100)), kBlack) << k;
        EXPECT_EQ(QColor(bare.pixel(100, 20 * k + 9)), kLightGrey) << k;
        EXPECT_EQ(QColor(bare.pixel(100, 20 * k + 10)), kBlack) << k;
    }
    EXPECT_EQ(QColor(bare.pixel(15, 15)), kGreen);
    EXPECT_EQ(QColor(bare.pixel(355, 365)), kGreen);
    // star points: 5 x 5 light grey without the corners, on lines 3, 9, 15
    for (int cx : {69, 189, 309}) {
        for (int cy : {69, 189, 309}) {
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    // The four corners of each 5 × 5 star point are skipped, and the check after
                    // this loop makes sure the corner is not grey.
                    if (std::abs(dx) != 2 || std::abs(dy) != 2) {
                        ASSERT_EQ(QColor(bare.pixel(cx + dx, cy + dy)), kLightGrey) << cx + dx << "," << cy + dy;
                    }
                }
            }
            EXPECT_NE(QColor(bare.pixel(cx + 2, cy + 2)), kLightGrey) << "corner left out";
        }
    }
}

TEST_F(BoardView, AnEmptyBoardShowsTheBarePictureAtTheClientOrigin)
{
    const QImage rendered = Rendered();
    EXPECT_EQ(Differences(rendered, BarePicture()), 0);
    EXPECT_EQ(QColor(rendered.pixel(0, 0)), kOlive);
    EXPECT_EQ(QColor(rendered.pixel(69, 69)), kLightGrey);
    // The frame around it is not part of the picture.
    const QImage whole = Rgb(board->grab().toImage());
    // Pixel (0, 0) of the whole control lies in the frame, outside the picture.
    EXPECT_NE(QColor(whole.pixel(0, 0)), kOlive);
}

TEST_F(BoardView, StripHoldsFourStonesOnBlueWithTheMarkerInTheUpperLeftQuadrant)
{
    for (int i = 0; i < 4; ++i) {
        const QImage stone = StoneImage(i);
        int covered = 0;
        int red = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const QColor c(stone.pixel(x, y));
                if (c == kBlue)
                    continue;
                ++covered;
                // A stone keeps a one-pixel blue border, inside which it covers exactly 256
                // pixels.
                EXPECT_TRUE(x >= 1 && x <= 18 && y >= 1 && y <= 18) << "image " << i << " at " << x << "," << y;
                if (c == kRed) {
                    ++red;
                    EXPECT_TRUE(x < 10 && y < 10) << "red outside the upper left quadrant: " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(covered, 256) << "image " << i;
        // Only the marked images (2 and 3) hold red.
        EXPECT_EQ(red > 0, i >= 2) << "image " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Stones and the marker

TEST_F(BoardView, DrawsTheMarkedBlackStoneAtItsCell)
{
    // SetCell must report 1 for placing a stone on an empty cell.
    ASSERT_EQ(board->SetCell(3, 15, CELL_BLACK), 1);
    const QImage rendered = Rendered();
    EXPECT_EQ(Differences(rendered, ExpectedPicture({{{3, 15}, 2}}, {3, 15})), 0);
    const auto red = RedPixels(rendered);
    ASSERT_FALSE(red.empty());
    for (const QPoint &p : red)
        EXPECT_TRUE(QRect(60, 300, 10, 10).contains(p)) << p.x() << "," << p.y();
}

TEST_F(BoardView, MarksOnlyTheLastPlacedStone)
{
    board->SetCell(3, 15, CELL_BLACK);
    board->SetCell(4, 15, CELL_WHITE);
    const QImage rendered = Rendered();
    // The earlier black stone goes back to the plain image 1. Only (4, 15), the newest stone, is
    // marked.
    EXPECT_EQ(Differences(rendered, ExpectedPicture({{{3, 15}, 2}, {{4, 15}, 1}}, {4, 15})), 0);
    const auto red = RedPixels(rendered);
    ASSERT_FALSE(red.empty());
    for (const QPoint &p : red)
        EXPECT_TRUE(QRect(80, 300, 10, 10).contains(p)) << "red at " << p.x() << "," << p.y();
}

TEST_F(BoardView, AnErasedCellShowsThePictureAgainAndNoStoneIsMarked)
{
    board->SetCell(3, 15, CELL_BLACK);
    board->SetCell(4, 15, CELL_WHITE);
    board->SetCell(4, 15, CELL_EMPTY);
    const QImage rendered = Rendered();
    // Erasing the last-placed stone leaves no marker, and the earlier stone does not take it back.
    EXPECT_EQ(Differences(rendered, ExpectedPicture({{{3, 15}, 2}})), 0);
    EXPECT_TRUE(RedPixels(rendered).empty());
}

TEST_F(BoardView, ARecolouredStoneLeavesNoTraceOfItsOldColour)
{
    board->SetCell(7, 7, CELL_WHITE);
    board->SetCell(7, 7, CELL_BLACK);
    EXPECT_EQ(Differences(Rendered(), ExpectedPicture({{{7, 7}, 2}}, {7, 7})), 0);
    // The screen is checked as well, so the repaint after a recolour must cover the whole cell.
    EXPECT_EQ(Differences(OnScreen(), ExpectedPicture({{{7, 7}, 2}}, {7, 7})), 0);
}

TEST_F(BoardView, SnapshotCellsThreeAndFourShowMarkedStonesAndFiveOrMoreNothing)
{
    Load({{{0, 0}, 3}, {{1, 0}, 4}, {{2, 0}, 5}, {{3, 0}, 255}, {{4, 0}, 1}}, LAST_NONE, LAST_NONE);
    const QImage rendered = Rendered();
    // Values 3 and 4 draw images 2 and 3. Value 1 at (4, 0) is plain, because no cell is the last
    // one placed.
    EXPECT_EQ(Differences(rendered, ExpectedPicture({{{0, 0}, 3}, {{1, 0}, 4}, {{4, 0}, 1}})), 0);
    // the cells holding 5 and 255 show the bare picture
    const QImage bare = BarePicture();
    // Cells (2, 0) and (3, 0) span pixels 40 to 79 of the top row.
    EXPECT_EQ(rendered.copy(40, 0, 40, 20), bare.copy(40, 0, 40, 20));
    // both 3 and 4 carry a marker
    int inFirst = 0;
    int inSecond = 0;
    for (const QPoint &p : RedPixels(rendered)) {
        inFirst += QRect(0, 0, 10, 10).contains(p);
        inSecond += QRect(20, 0, 10, 10).contains(p);
    }
    EXPECT_GT(inFirst, 0);
    EXPECT_GT(inSecond, 0);
}

TEST_F(BoardView, ALastPlacedCellOffTheBoardOrEmptyLeavesEveryStonePlain)
{
    // Last cells off the board on either axis, or on the empty cell (9, 9), mark nothing.
    for (const auto &[lastX, lastY] : {std::pair{LAST_NONE, LAST_NONE}, {-1, 0}, {19, 3}, {0, 19}, {9, 9}}) {
        Load({{{3, 3}, 1}, {{15, 15}, 2}}, lastX, lastY);
        const QImage rendered = Rendered();
        EXPECT_TRUE(RedPixels(rendered).empty()) << lastX << "," << lastY;
        EXPECT_EQ(Differences(rendered, ExpectedPicture({{{3, 3}, 1}, {{15, 15}, 2}})), 0) << lastX << "," << lastY;
    }
    // A last cell on board that holds a black stone is marked.
    Load({{{3, 3}, 1}, {{15, 15}, 2}}, 15, 15);
    EXPECT_EQ(Differences(Rendered(), ExpectedPicture({{{3, 3}, 1}, {{15, 15}, 2}}, {15, 15})), 0);
}

TEST_F(BoardView, AResetBoardShowsTheBarePictureAgain)
{
    board->SetCell(0, 0, CELL_WHITE);
    board->SetCell(18, 18, CELL_BLACK);
    board->Reset();
    // The picture is invalidated after Reset so that the screen shows it.
    board->InvalidateAll();
    EXPECT_EQ(Differences(Rendered(), BarePicture()), 0);
    EXPECT_EQ(Differences(OnScreen(), BarePicture()), 0);
}

// ---------------------------------------------------------------------------------------------
// What reaches the screen

// Records the regions the control is asked to repaint.
class PaintRecorder : public QObject {
public:
    QRegion region;

protected:
    // Returning false lets each paint event go on to the control.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

TEST_F(BoardView, SetCellRepaintsTheCellsSquare)
{
    // Flushes the paints from showing the control before the recorder starts.
    OnScreen();
    PaintRecorder recorder;
    board->installEventFilter(&recorder);
    board->SetCell(3, 15, CELL_BLACK);
    OnScreen();
    const QRect square(board->ClientOrigin() + QPoint(60, 300), QSize(20, 20));
    // (QRegion::contains of a rectangle only tells overlap.)
    EXPECT_TRUE((QRegion(square) - recorder.region).isEmpty()) << "the cell's square was not repainted whole";
    // The recorded region must leave part of the control unpainted, so a single cell's change does
    // not repaint the whole board.
    EXPECT_FALSE((QRegion(board->rect()) - recorder.region).isEmpty()) << "the whole board was repainted for one cell";
    board->removeEventFilter(&recorder);
}

TEST_F(BoardView, TheScreenShowsOneMarkerAfterASecondStoneIsPlaced)
{
    OnScreen();
    board->SetCell(3, 15, CELL_BLACK);
    EXPECT_EQ(Differences(OnScreen(), ExpectedPicture({{{3, 15}, 2}}, {3, 15})), 0);
    board->SetCell(4, 15, CELL_WHITE);
    const QImage shown = OnScreen();
    for (const QPoint &p : RedPixels(shown))
        ASSERT_TRUE(QRect(80, 300, 10, 10).contains(p)) << "a marker stayed at " << p.x() << "," << p.y();
    EXPECT_EQ(Differences(shown, ExpectedPicture({{{3, 15}, 2}, {{4, 15}, 1}}, {4, 15})), 0);
    board->SetCell(4, 15, CELL_EMPTY);
    EXPECT_TRUE(RedPixels(OnScreen()).empty());
}

TEST_F(BoardView, TheScreenShowsAReceivedBoardWhole)
{
    OnScreen();
    board->SetCell(0, 0, CELL_WHITE);
    // (0, 0) is not in the loaded snapshot, so the screen must no longer show it.
    Load({{{10, 10}, 2}, {{11, 10}, 1}}, 10, 10);
    EXPECT_EQ(Differences(OnScreen(), ExpectedPicture({{{10, 10}, 2}, {{11, 10}, 1}}, {10, 10})), 0);
}

// In the main window, the same pixels lie at the board control's place.
TEST(BoardViewInTheWindow, ShowsThePictureAtTheBoardControlsClientOrigin)
{
    CBoardDialog window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Board().SetCell(9, 9, CELL_BLACK);
    const QImage whole = Rgb(window.grab().toImage());
    // The picture's origin in the window is the control's position plus its own client origin.
    const QPoint origin = window.GetDlgItem(IDC_BOARD)->pos() + window.Board().ClientOrigin();
    EXPECT_EQ(Differences(whole.copy(QRect(origin, QSize(380, 380))), ExpectedPicture({{{9, 9}, 2}}, {9, 9})), 0);
}

} // namespace
