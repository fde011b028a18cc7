#include "board/BoardCtrl.h"

#include "app/FrameGate.h"
#include "app/MessageBox.h"
#include "res/Artwork.h"
#include "res/Strings.h"

#include <QBitmap>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <cstring>

using namespace pebble;

namespace {

constexpr int kStoneImages = 4;

// Cell (x, y) in the picture's pixels: the 20 x 20 square from (x * 20, y * 20).
QRect CellSquare(int x, int y)
{
    return QRect(x * kCellPixels, y * kCellPixels, kCellPixels, kCellPixels);
}
// The same for element i of the column-major cell store.
QRect CellSquare(int i)
{
    return CellSquare(i / kBoardSize, i % kBoardSize);
}

// The four stone images of the strip, with its pure blue background made transparent.
bool LoadStones(QPixmap (&stones)[kStoneImages])
{
    const QPixmap strip = LoadArtwork(QStringLiteral("stones"));
    const qreal ratio = strip.devicePixelRatio();
    if (strip.isNull() || strip.width() / ratio < kStoneImages * kCellPixels)
        return false;
    const int side = qRound(kCellPixels * ratio);
    for (int i = 0; i < kStoneImages; ++i) {
        QPixmap image = strip.copy(i * side, 0, side, side);
        image.setMask(image.createMaskFromColor(QColor(0, 0, 255), Qt::MaskInColor));
        image.setDevicePixelRatio(ratio);
        stones[i] = image;
    }
    return true;
}

} // namespace

CBoardCtrl::CBoardCtrl(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("board"));
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // The main window receives the clicks and finds the board by hit-testing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!LoadStones(m_stones)) {
        AfxMessageBox(IDS_BITMAP_LOAD_ERROR, MB_OK | MB_ICONSTOP);
        throw StoneImagesError();
    }
    m_picture = LoadArtwork(QStringLiteral("board"));
    m_composed = m_picture;
    m_frames = new CFrameGate(this, [this] {
        m_frames->Pass();
        update();
    });
    const int frame = frameWidth();
    setFixedSize(kBoardPixels + 2 * frame, kBoardPixels + 2 * frame);
    m_model.Reset();
}

int CBoardCtrl::SetCell(int x, int y, int value)
{
    if (!m_attached)
        return 0;
    const int oldX = m_model.LastX();
    const int oldY = m_model.LastY();
    if (!m_model.SetCell(x, y, value))
        return 0;
    auto square = [this](int cx, int cy) { return CellSquare(cx, cy).translated(ClientOrigin()); };
    update(square(x, y));
    // Painting is clipped to what was invalidated, so the stone that carried the marker is
    // repainted too; otherwise its marker would stay on the screen beside the new one.
    if (OnBoard(oldX, oldY) && (oldX != x || oldY != y))
        update(square(oldX, oldY));
    return 1;
}

void CBoardCtrl::InvalidateAll()
{
    // A frame still running holds the board back; the latest board is painted when it is due.
    if (m_frames->Pass())
        update();
}

// One cell of the composed board: the picture's square, then the plain stone of the value.
void CBoardCtrl::DrawCell(QPainter &painter, QRect square, int value) const
{
    const qreal ratio = m_picture.devicePixelRatio();
    const QRect source(qRound(square.x() * ratio), qRound(square.y() * ratio), qRound(kCellPixels * ratio),
                       qRound(kCellPixels * ratio));
    painter.drawPixmap(square, m_picture, source);
    if (value >= 1 && value <= kStoneImages)
        painter.drawPixmap(square.topLeft(), m_stones[value - 1]);
}

void CBoardCtrl::SyncComposed()
{
    std::uint8_t cells[kSnapshotSize];
    m_model.SaveSnapshot(cells);
    if (std::memcmp(cells, m_drawn, kCellCount) == 0)
        return;
    QPainter painter(&m_composed);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    int changed = 0;
    for (int i = 0; i < kCellCount; ++i)
        changed += cells[i] != m_drawn[i];
    if (changed > kCellCount / 4) {
        // Most of the board is new (a board from a peer, a clear, a load): one copy of the
        // whole picture and the stones over it cost less than a square of picture per cell.
        painter.drawPixmap(0, 0, m_picture);
        for (int i = 0; i < kCellCount; ++i) {
            if (cells[i] >= 1 && cells[i] <= kStoneImages)
                painter.drawPixmap(CellSquare(i).topLeft(), m_stones[cells[i] - 1]);
        }
        std::memcpy(m_drawn, cells, kCellCount);
        return;
    }
    for (int i = 0; i < kCellCount; ++i) {
        if (cells[i] == m_drawn[i])
            continue;
        DrawCell(painter, CellSquare(i), cells[i]);
        m_drawn[i] = cells[i];
    }
}

void CBoardCtrl::PaintBoard(QPainter &painter)
{
    SyncComposed();
    painter.drawPixmap(0, 0, m_composed);
    DrawMarker(painter);
}

// The marked image of the last-placed stone over its plain one; nothing when that cell is off
// the board or holds no white or black stone.
void CBoardCtrl::DrawMarker(QPainter &painter) const
{
    const int lastX = m_model.LastX();
    const int lastY = m_model.LastY();
    const int last = m_model.GetCell(lastX, lastY);
    if (last == CELL_WHITE || last == CELL_BLACK)
        painter.drawPixmap(CellSquare(lastX, lastY).topLeft(), m_stones[last + 1]);
}

void CBoardCtrl::DrawStones(QPainter &painter) const
{
    for (int x = 0; x < kBoardSize; ++x) {
        for (int y = 0; y < kBoardSize; ++y) {
            const int value = m_model.GetCell(x, y);
            if (value >= 1 && value <= kStoneImages)
                painter.drawPixmap(CellSquare(x, y).topLeft(), m_stones[value - 1]);
        }
    }
    DrawMarker(painter);
}

void CBoardCtrl::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setClipRegion(event->region() & contentsRect());
    painter.translate(ClientOrigin());
    PaintBoard(painter);
}
