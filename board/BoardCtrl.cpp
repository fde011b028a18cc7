#include "board/BoardCtrl.h"

#include "res/Artwork.h"
#include "res/Strings.h"
#include "ui/MessageBox.h"

#include <QBitmap>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

using namespace pebble;

namespace {

constexpr int kStoneImages = 4;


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
    const int frame = frameWidth();
    setFixedSize(kBoardPixels + 2 * frame, kBoardPixels + 2 * frame);
    m_model.Reset();
}

int CBoardCtrl::SetCell(int x, int y, int value)
{
    if (!m_attached)
        return 0;
    if (!m_model.SetCell(x, y, value))
        return 0;
    update(QRect(ClientOrigin() + QPoint(x * kCellPixels, y * kCellPixels), QSize(kCellPixels, kCellPixels)));
    return 1;
}

void CBoardCtrl::DrawStones(QPainter &painter) const
{
    for (int x = 0; x < kBoardSize; ++x) {
        for (int y = 0; y < kBoardSize; ++y) {
            const int value = m_model.GetCell(x, y);
            if (value >= 1 && value <= kStoneImages)
                painter.drawPixmap(x * kCellPixels, y * kCellPixels, m_stones[value - 1]);
        }
    }
    const int lastX = m_model.LastX();
    const int lastY = m_model.LastY();
    const int last = m_model.GetCell(lastX, lastY);
    if (last == CELL_WHITE || last == CELL_BLACK)
        painter.drawPixmap(lastX * kCellPixels, lastY * kCellPixels, m_stones[last + 1]);
}

void CBoardCtrl::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setClipRegion(event->region() & contentsRect());
    painter.translate(ClientOrigin());
    painter.drawPixmap(0, 0, m_picture);
    DrawStones(painter);
}
