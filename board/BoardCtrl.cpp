#include "board/BoardCtrl.h"

#include "app/MessageBox.h"
#include "res/Artwork.h"
#include "res/Strings.h"

#include <QAccessible>
#include <QBitmap>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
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
    // Tab reaches it; clicks never give it the focus, as they go to the main window.
    setFocusPolicy(Qt::TabFocus);
    if (!LoadStones(m_stones)) {
        AfxMessageBox(IDS_BITMAP_LOAD_ERROR, MB_OK | MB_ICONSTOP);
        throw StoneImagesError();
    }
    m_picture = LoadArtwork(QStringLiteral("board"));
    m_composed = m_picture;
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
    CellsChanged();
    return 1;
}

void CBoardCtrl::CellsChanged()
{
    const int value = m_model.GetCell(m_nCursorX, m_nCursorY);
    if (value == m_nCursorValue)
        return;
    m_nCursorValue = value;
    if (hasFocus()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        event.setChild(CellChildIndex(m_nCursorX, m_nCursorY));
        QAccessible::updateAccessibility(&event);
    }
}

void CBoardCtrl::ReportCursorFocus()
{
    if (!hasFocus())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(CellChildIndex(m_nCursorX, m_nCursorY));
    QAccessible::updateAccessibility(&event);
}

void CBoardCtrl::SetCursor(int x, int y)
{
    x = std::clamp(x, 0, kBoardSize - 1);
    y = std::clamp(y, 0, kBoardSize - 1);
    if (x == m_nCursorX && y == m_nCursorY)
        return;
    UpdateCursorSquare();
    m_nCursorX = x;
    m_nCursorY = y;
    m_nCursorValue = m_model.GetCell(x, y);
    UpdateCursorSquare();
    emit CursorShown(x, y);
    ReportCursorFocus();
}

void CBoardCtrl::UpdateCursorSquare()
{
    update(CellSquare(m_nCursorX, m_nCursorY).translated(ClientOrigin()));
}

void CBoardCtrl::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int last = kBoardSize - 1;
    const auto cellKey = [&](BoardKey key) {
        emit CellKeyPressed(m_nCursorX, m_nCursorY, key);
        event->accept();
    };
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Left: SetCursor(m_nCursorX - 1, m_nCursorY); break;
        case Qt::Key_Right: SetCursor(m_nCursorX + 1, m_nCursorY); break;
        case Qt::Key_Up: SetCursor(m_nCursorX, m_nCursorY - 1); break;
        case Qt::Key_Down: SetCursor(m_nCursorX, m_nCursorY + 1); break;
        case Qt::Key_Home: SetCursor(0, m_nCursorY); break;
        case Qt::Key_End: SetCursor(last, m_nCursorY); break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter: cellKey(BoardKey::PlaceSelected); return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace: cellKey(BoardKey::Erase); return;
        default: QFrame::keyPressEvent(event); return;
        }
        event->accept();
        return;
    }
    if (mods == Qt::ControlModifier && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        const int corner = event->key() == Qt::Key_Home ? 0 : last;
        SetCursor(corner, corner);
        event->accept();
        return;
    }
    if (mods == Qt::ShiftModifier && event->key() == Qt::Key_Space) {
        cellKey(BoardKey::PlaceOther);
        return;
    }
    QFrame::keyPressEvent(event);
}

void CBoardCtrl::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    UpdateCursorSquare();
    m_nCursorValue = m_model.GetCell(m_nCursorX, m_nCursorY);
    emit CursorShown(m_nCursorX, m_nCursorY);
    // The toolkit reports the focus of the board itself after this handler; the cell's focus
    // must come after that, or a screen reader would stay on the board as a whole.
    QTimer::singleShot(0, this, [this] { ReportCursorFocus(); });
}

void CBoardCtrl::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    UpdateCursorSquare();
}

void CBoardCtrl::InvalidateAll()
{
    // Under a flood the window holds repaints back for a frame, and boards keep coming: asking
    // again for a repaint already asked for would only cost time (the window's dirty regions
    // already hold the whole control).
    if (m_bWholeAsked)
        return;
    m_bWholeAsked = true;
    update();
}

// One cell of the composed board: the picture's square, then the plain stone of the value.
void CBoardCtrl::DrawCell(QPainter &painter, QRect square, int value) const
{
    const qreal ratio = m_picture.devicePixelRatio();
    const QRect source(qRound(square.x() * ratio), qRound(square.y() * ratio), qRound(kCellPixels * ratio),
                       qRound(kCellPixels * ratio));
    painter.drawPixmap(square, m_picture, source);
    DrawStone(painter, square.topLeft(), value);
}

// Values 1 to 4 are the strip's images in order: a white and a black stone, then the same
// two marked as the last placed (value + 2, see DrawMarker).
void CBoardCtrl::DrawStone(QPainter &painter, QPoint at, int value) const
{
    if (value >= 1 && value <= kStoneImages)
        painter.drawPixmap(at, m_stones[value - 1]);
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
        for (int i = 0; i < kCellCount; ++i)
            DrawStone(painter, CellSquare(i).topLeft(), cells[i]);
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
        DrawStone(painter, CellSquare(lastX, lastY).topLeft(), last + 2);
}

void CBoardCtrl::DrawStones(QPainter &painter) const
{
    for (int x = 0; x < kBoardSize; ++x) {
        for (int y = 0; y < kBoardSize; ++y)
            DrawStone(painter, CellSquare(x, y).topLeft(), m_model.GetCell(x, y));
    }
    DrawMarker(painter);
}

void CBoardCtrl::paintEvent(QPaintEvent *event)
{
    m_bWholeAsked = false;
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setClipRegion(event->region() & contentsRect());
    painter.translate(ClientOrigin());
    PaintBoard(painter);
    if (hasFocus())
        DrawCursor(painter);
}

// A frame two pixels wide in the desktop's focus colour, lined inside with the colour drawn on
// it, so that it stands out on the green board and on stones of either colour.
void CBoardCtrl::DrawCursor(QPainter &painter) const
{
    const auto frame = [&painter](QRect r, int width, const QColor &colour) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
        painter.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
        painter.fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), colour);
        painter.fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width), colour);
    };
    const QRect square = CellSquare(m_nCursorX, m_nCursorY);
    frame(square, 2, palette().color(QPalette::Highlight));
    frame(square.adjusted(2, 2, -2, -2), 1, palette().color(QPalette::HighlightedText));
}
