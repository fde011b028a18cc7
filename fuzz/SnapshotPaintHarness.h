#pragma once
// Any bytes as board snapshots from peers, applied to a new board control one after another
// and painted after each: the model must hold the bytes as they came, and the painted board
// (through the control's cached picture, through DrawStones, and through the widget's own
// paint event) must show exactly the picture with a stone image (value - 1) on every cell
// holding 1 to 4, nothing on any other cell, and the marked stone on the last-placed cell
// when it holds 1 or 2.
//
// The input is cut into 369-byte snapshots; the last may be shorter, and its missing bytes
// read as zero, as a short board payload does. At most 8 snapshots are used.

#include "board/BoardCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/QtFuzzSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cstring>

namespace pebble::fuzz {

class SnapshotPaintHarness {
public:
    SnapshotPaintHarness()
    {
        EnsureApplication();
        m_bare = QImage(QStringLiteral(":/res/board.png")).convertToFormat(QImage::Format_RGB32);
        const QImage strip = QImage(QStringLiteral(":/res/stones.png")).convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < 4; ++i)
            m_stones[std::size_t(i)] = strip.copy(i * kCellPixels, 0, kCellPixels, kCellPixels);
    }

    bool Ready() const { return m_bare.size() == QSize(kBoardPixels, kBoardPixels) && !m_stones[3].isNull(); }

    Verdict Run(const std::uint8_t *data, std::size_t size)
    {
        if (!Ready() || m_bare.format() != m_expected.format())
            return "the artwork cannot be loaded";
        CBoardCtrl ctrl;
        std::size_t at = 0;
        for (int n = 0; n < 8 && (n == 0 || at < size); ++n) {
            const std::size_t length = std::min(size - at, kSnapshotSize);
            std::uint8_t snapshot[kSnapshotSize] = {};
            if (length > 0)
                std::memcpy(snapshot, data + at, length);
            ctrl.LoadSnapshot(data + at, length);
            at += length;

            if (Verdict v = CheckModel(ctrl, snapshot); !v.empty())
                return v;
            MakeExpected(snapshot);

            // Reused pictures: a fresh one per paint costs more than the paint.
            m_cached.fill(Qt::magenta);
            {
                QPainter painter(&m_cached);
                ctrl.PaintBoard(painter);
            }
            if (Verdict v = Compare("PaintBoard", m_cached, m_expected); !v.empty())
                return v;

            CopyBare(m_direct);
            {
                QPainter painter(&m_direct);
                ctrl.DrawStones(painter);
            }
            if (Verdict v = Compare("DrawStones", m_direct, m_expected); !v.empty())
                return v;
        }
        // The widget's own paint event, frame and all; the picture sits at the client origin.
        const QImage widget = ctrl.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage inner = widget.copy(QRect(ctrl.ClientOrigin(), QSize(kBoardPixels, kBoardPixels)));
        QCoreApplication::processEvents(); // what the control posted, as the event loop would
        return Compare("paint event", inner, m_expected);
    }

private:
    static Verdict CheckModel(const CBoardCtrl &ctrl, const std::uint8_t (&snapshot)[kSnapshotSize])
    {
        int white = 0;
        int black = 0;
        for (int x = 0; x < kBoardSize; ++x)
            for (int y = 0; y < kBoardSize; ++y) {
                const int want = snapshot[x * kBoardSize + y];
                white += want == CELL_WHITE;
                black += want == CELL_BLACK;
                if (ctrl.GetCell(x, y) != want)
                    return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") holds " +
                           std::to_string(ctrl.GetCell(x, y)) + " after the snapshot, not " + std::to_string(want);
            }
        const auto lastX = static_cast<std::int32_t>(Le32(snapshot + kCellCount));
        const auto lastY = static_cast<std::int32_t>(Le32(snapshot + kCellCount + 4));
        if (ctrl.Model().LastX() != lastX || ctrl.Model().LastY() != lastY)
            return "last-placed cell is not the snapshot's";
        int countedWhite = -1;
        int countedBlack = -1;
        ctrl.CountStones(countedWhite, countedBlack);
        if (countedWhite != white || countedBlack != black)
            return "stone counts " + std::to_string(countedWhite) + "/" + std::to_string(countedBlack) + ", not " +
                   std::to_string(white) + "/" + std::to_string(black);
        std::uint8_t saved[kSnapshotSize];
        if (ctrl.SaveSnapshot(saved) != kSnapshotSize || std::memcmp(saved, snapshot, kSnapshotSize) != 0)
            return "the snapshot taken differs from the one applied";
        return {};
    }

    // Stone image `image` over the picture at cell (x, y); its pure blue is transparent.
    void DrawStone(QImage &picture, int x, int y, int image) const
    {
        const QImage &stone = m_stones[std::size_t(image)];
        for (int dy = 0; dy < kCellPixels; ++dy) {
            const auto *from = reinterpret_cast<const QRgb *>(stone.constScanLine(dy));
            auto *to = reinterpret_cast<QRgb *>(picture.scanLine(y * kCellPixels + dy)) + x * kCellPixels;
            for (int dx = 0; dx < kCellPixels; ++dx)
                if ((from[dx] & 0xFFFFFF) != 0x0000FF)
                    to[dx] = from[dx];
        }
    }

    void CopyBare(QImage &picture) const
    {
        std::memcpy(picture.bits(), m_bare.constBits(), std::size_t(m_bare.sizeInBytes()));
    }

    // The picture the rules call for, into m_expected.
    void MakeExpected(const std::uint8_t (&snapshot)[kSnapshotSize])
    {
        QImage &picture = m_expected;
        CopyBare(picture);
        for (int x = 0; x < kBoardSize; ++x)
            for (int y = 0; y < kBoardSize; ++y) {
                const int value = snapshot[x * kBoardSize + y];
                if (value >= 1 && value <= 4)
                    DrawStone(picture, x, y, value - 1);
            }
        const auto lastX = static_cast<std::int32_t>(Le32(snapshot + kCellCount));
        const auto lastY = static_cast<std::int32_t>(Le32(snapshot + kCellCount + 4));
        if (lastX >= 0 && lastX < kBoardSize && lastY >= 0 && lastY < kBoardSize) {
            const int value = snapshot[lastX * kBoardSize + lastY];
            if (value == CELL_WHITE || value == CELL_BLACK)
                DrawStone(picture, lastX, lastY, value + 1);
        }
    }

    static Verdict Compare(const char *how, const QImage &got, const QImage &want)
    {
        if (got.size() != want.size() || got.format() != QImage::Format_RGB32)
            return std::string(how) + " paints a picture of the wrong size or kind";
        const std::size_t rowBytes = std::size_t(want.width()) * sizeof(QRgb);
        for (int y = 0; y < want.height(); ++y) {
            if (std::memcmp(got.constScanLine(y), want.constScanLine(y), rowBytes) == 0)
                continue;
            for (int x = 0; x < want.width(); ++x)
                if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF))
                    return std::string(how) + " paints pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") of cell (" + std::to_string(x / kCellPixels) + ", " + std::to_string(y / kCellPixels) +
                           ") wrong";
        }
        return {};
    }

    QImage m_bare;
    std::array<QImage, 4> m_stones;
    QImage m_expected{kBoardPixels, kBoardPixels, QImage::Format_RGB32};
    QImage m_cached{kBoardPixels, kBoardPixels, QImage::Format_RGB32};
    QImage m_direct{kBoardPixels, kBoardPixels, QImage::Format_RGB32};
};

} // namespace pebble::fuzz
