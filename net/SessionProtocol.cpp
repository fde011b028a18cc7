// Opening and leaving a session, and what a copy does with each message of another.
#include "app/LoginName.h"
#include "app/MessageBox.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/PeerSocket.h"
#include "net/SessionDialog.h"
#include "net/SessionFields.h"
#include "net/SessionRules.h"
#include "net/TickCount.h"
#include "res/Icons.h"
#include "res/Strings.h"
#include "ui/BoardDialog.h"

#include <QPushButton>

using namespace pebble;

void CBoardDialog::OnConnect()
{
    if (m_pSocket) {
        if (AfxMessageBox(IDS_CONFIRM_DISCONNECT, MB_YESNO) != QMessageBox::Yes)
            return;
        // The others hear that we leave; our own log does not show it.
        m_pSocket->PostText(ExitLine(m_strName));
        m_pSocket.reset();
        ArmResend();
        SetButtonIcon(m_btnConnect, IDI_OFFLINE);
        return;
    }

    CSessionDialog dlg(this);
    dlg.m_nPort = kDefaultPort;
    dlg.m_strName = m_strName;
    dlg.m_bNoRoute = 1;
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The name is taken even if the link cannot open.
    m_strName = dlg.m_strName;

    m_pSocket = (m_linkFactory ? m_linkFactory : CPeerSocket::Factory(kMaxUdpPayload))(this);
    if (!m_pSocket->Open(static_cast<int>(dlg.m_nPort), dlg.m_bNoRoute)) {
        m_pSocket.reset();
        AfxMessageBox(IDS_SOCKET_OPEN_FAILED, MB_OK);
        return;
    }
    const std::string login = GetLoginName();
    const std::string entry = EntryLine(login, m_strName);
    m_log->AppendLine(entry);
    m_pSocket->PostText(entry);
    m_bSynced = 0;
    m_sync.Reset(m_board->Model());
    ArmResend();
    m_pSocket->PostText(MSG_JOIN, JoinPayload(login));
    SetButtonIcon(m_btnConnect, IDI_ONLINE);
}

void CBoardDialog::OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size)
{
    const PeerAction action = DecidePeerMessage(type, m_bSynced != 0);
    // The counts of a board may wait for the frame held back (see UpdateReceivedCounts), but
    // never behind anything else a peer sends.
    if (action != PeerAction::ReplaceBoard && action != PeerAction::AdoptBoard)
        ShowDueCounts();
    switch (action) {
    case PeerAction::AppendLine:
        m_log->AppendPeerLine(std::string_view(reinterpret_cast<const char *>(payload), TextLength(payload, size)));
        RequestAttention();
        break;
    case PeerAction::AnswerBoard: BroadcastBoard(true); break;
    case PeerAction::ReplaceBoard: {
        // Taken whole, unless it lacks a recent change of ours that its sender cannot have
        // seen: then that goes back on top and everyone hears the result (net/BoardSync.h).
        const std::optional<BoardMerge> merge = m_sync.BoardReceived(m_board->Model(), payload, size, GetTickCount());
        if (merge)
            m_board->LoadBoard(merge->board);
        else
            m_board->LoadSnapshot(payload, size);
        m_board->InvalidateAll();
        UpdateReceivedCounts();
        RequestAttention();
        if (merge && merge->answer)
            PostBoard(MSG_BOARD);
        break;
    }
    case PeerAction::AdoptBoard:
        m_board->LoadSnapshot(payload, size);
        m_sync.Reset(m_board->Model());
        ArmResend();
        m_board->InvalidateAll();
        m_bSynced = 1;
        UpdateReceivedCounts();
        RequestAttention();
        break;
    case PeerAction::Ignore: break;
    }
}
