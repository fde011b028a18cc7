// The main window's board editing: mouse placement and erasing, the colour and clear buttons,
// the pointer readout, the counts, and the one path by which a board goes to the peers.
#include "app/FramePacer.h"
#include "app/MessageBox.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/SessionRules.h"
#include "net/TickCount.h"
#include "res/Icons.h"
#include "res/Strings.h"
#include "ui/BoardDialog.h"
#include "ui/UsageDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

using namespace pebble;

void CBoardDialog::OnLButtonDown(unsigned flags, QPoint point)
{
    QPoint client = point;
    const int id = HitTestControl(point, &client);
    if (id == IDC_BOARD) {
        PlaceStone(client.x(), client.y(), StoneValue((flags & MK_RBUTTON) != 0));
    } else if (id == IDC_LOGO) {
        CUsageDialog dlg(this);
        dlg.exec();
    }
    m_message->setFocus(Qt::MouseFocusReason);
}

void CBoardDialog::OnRButtonDown(unsigned, QPoint point)
{
    QPoint client = point;
    if (HitTestControl(point, &client) == IDC_BOARD)
        PlaceStone(client.x(), client.y(), CELL_EMPTY);
    m_message->setFocus(Qt::MouseFocusReason);
}

int CBoardDialog::StoneValue(bool other) const
{
    const int value = m_nColor == 0 ? CELL_WHITE : CELL_BLACK;
    return other ? 3 - value : value;
}

// A key acts on the cell's top-left pixel, so that it takes the one path of the clicks.
void CBoardDialog::OnBoardKey(int x, int y, BoardKey key)
{
    const int value = key == BoardKey::Erase ? CELL_EMPTY : StoneValue(key == BoardKey::PlaceOther);
    PlaceStone(x * kCellPixels, y * kCellPixels, value);
}

void CBoardDialog::OnMouseMove(unsigned, QPoint point)
{
    QPoint client = point;
    if (HitTestControl(point, &client) != IDC_BOARD)
        return;
    ShowPosition(PixelToCell(client.x()), PixelToCell(client.y()));
}

void CBoardDialog::ShowPosition(int x, int y)
{
    const QString readout = QString::asprintf("X:[%02d] y:[%02d]", x, y);
    // The pointer moves often; the readout and its accessible name change only with the cell.
    if (readout == m_stcPosition->text())
        return;
    m_stcPosition->setText(readout);
    m_stcPosition->setAccessibleName(QString::fromUtf8(LoadString(IDS_POSITION_NAME)).arg(readout));
}

void CBoardDialog::OnColor()
{
    m_nColor = m_nColor == 0 ? 1 : 0;
    SetButtonIcon(m_btnColor, m_nColor == 0 ? IDI_WHITE : IDI_BLACK);
}

void CBoardDialog::PlaceStone(int px, int py, int value)
{
    const int x = PixelToCell(px);
    const int y = PixelToCell(py);
    const int before = m_board->GetCell(x, y);
    if (!m_board->SetCellAtPoint(px, py, value))
        return;
    m_sync.OwnCellChanged(x, y, before, value, GetTickCount());
    UpdateCounts();
    BroadcastBoard(false);
    const std::string line = CellChangeLine(m_strName, value, x, y);
    if (m_pSocket)
        m_pSocket->PostText(line);
    m_log->AppendLine(line);
}

// Only the counts: a draft in the message entry belongs to the user until it is sent.
void CBoardDialog::UpdateCounts()
{
    ShowCounts();
}

void CBoardDialog::UpdateReceivedCounts()
{
    // Setting a label costs more than applying the board it counts; under a flood only the
    // counts of the last board before a frame are ever seen. So a shown window changes them at
    // most once between two frames: for the first board after a frame at once, for the later
    // ones just before the next frame, which each board asks for.
    if ((m_pPacer && m_pPacer->Held()) || (m_bCountsShownSinceFrame && isVisible())) {
        m_bCountsDue = true;
        return;
    }
    ShowCounts();
    m_bCountsShownSinceFrame = true;
}

void CBoardDialog::ShowDueCounts()
{
    if (m_bCountsDue)
        ShowCounts();
}

void CBoardDialog::ShowCounts()
{
    m_bCountsDue = false;
    int white = 0;
    int black = 0;
    m_board->CountStones(white, black);
    // The accessible names carry the numbers, as the labels show them.
    const QString whiteText = QString::number(white);
    if (whiteText != m_whiteCount->text()) {
        m_whiteCount->setText(whiteText);
        m_whiteCount->setAccessibleName(QStringLiteral("白の駒の数: ") + whiteText);
    }
    const QString blackText = QString::number(black);
    if (blackText != m_blackCount->text()) {
        m_blackCount->setText(blackText);
        m_blackCount->setAccessibleName(QStringLiteral("黒の駒の数: ") + blackText);
    }
}

void CBoardDialog::BroadcastBoard(bool reply)
{
    if (reply) {
        PostBoard(MSG_BOARD_REPLY);
        return;
    }
    // Every change made here comes this way, so the board it leaves is what goes out again.
    m_sync.OwnBoardSent(m_board->Model(), GetTickCount());
    PostBoard(MSG_BOARD);
    ArmResend();
}

void CBoardDialog::PostBoard(std::int32_t type)
{
    if (!m_pSocket)
        return;
    std::uint8_t snapshot[kSnapshotSize] = {};
    const unsigned length = m_board->SaveSnapshot(snapshot);
    m_pSocket->Post(type, snapshot, length);
}

void CBoardDialog::ArmResend()
{
    const int due = m_pSocket ? m_sync.NextResendInMs(GetTickCount()) : -1;
    if (due < 0)
        m_resendTimer->stop();
    else
        m_resendTimer->start(due);
}

void CBoardDialog::OnResendTimer()
{
    PostBoard(MSG_BOARD);
    m_sync.Resent();
    ArmResend();
}

void CBoardDialog::OnClear()
{
    if (AfxMessageBox(IDS_CONFIRM_CLEAR, MB_YESNO) != QMessageBox::Yes)
        return;
    m_board->Reset();
    m_board->InvalidateAll();
    UpdateCounts();
    BroadcastBoard(false);
    const std::string line = AllClearLine(m_strName);
    if (m_pSocket)
        m_pSocket->PostText(line);
}
