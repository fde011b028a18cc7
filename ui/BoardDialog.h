#pragma once

#include "net/BoardSync.h"
#include "net/Link.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

enum class BoardKey : int;
class CBoardCtrl;
class CFramePacer;
class CPeerSocket;
class CLogEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Control identifiers of the main window.
enum ControlId : int {
    IDC_BOARD = 1000,
    IDC_LOG = 1001,
    IDC_MESSAGE = 1002,
    IDC_SEND = 1003,
    IDC_CLEAR = 1004,
    IDC_BLACK_COUNT = 1007,
    IDC_COLOR = 1008,
    IDC_CONNECT = 1009,
    IDC_WHITE_COUNT = 1010,
    IDC_LOGO = 1016,
    IDC_POSITION = 1020,
};

// Window menu commands (compared after masking with 0xFFF0).
enum SysCommand : unsigned {
    IDM_VERSION = 0x10,
    IDM_SAVE = 0x20,
    IDM_LOAD = 0x30,
    SC_MINIMIZE = 0xF020,
    SC_CLOSE = 0xF060,
};

// Mouse message flag: the right button is held as well.
constexpr unsigned MK_RBUTTON = 0x0002;

// The main window: board, counts, pointer readout, chat log, message entry and the four icon
// buttons. Owns the board, the log, the display name and the session's link.
class CBoardDialog final : public QDialog, public CPeerOwner {
    Q_OBJECT
public:
    explicit CBoardDialog(QWidget *parent = nullptr);
    ~CBoardDialog() override;

    // The id of the lowest-numbered control (1000..1099) whose rectangle, frame included,
    // holds `point` (client coordinates of this window); 0 if none. With a hit, `result`
    // receives the point in that control's client coordinates.
    int HitTestControl(QPoint point, QPoint *result = nullptr) const;

    // Window menu and window commands.
    void OnSysCommand(unsigned nID, long lParam = 0);

    // Board editing.
    void OnLButtonDown(unsigned flags, QPoint point);
    void OnRButtonDown(unsigned flags, QPoint point);
    void OnMouseMove(unsigned flags, QPoint point);
    // A key on the board for cell (x, y): the same change as the matching click on that cell.
    void OnBoardKey(int x, int y, BoardKey key);
    void OnColor();
    void OnClear();
    void PlaceStone(int px, int py, int value);
    // Shows the board's stone counts now (after a change made here).
    void UpdateCounts();
    // The same after a board from a peer. Under a flood of them the labels change at most once
    // a frame: the counts of a board received while the window holds a frame back are shown
    // just before that frame is painted, or before anything else happens first (a local
    // change, any other message).
    void UpdateReceivedCounts();
    // Counts of a board received that wait for the frame held back.
    bool CountsDue() const { return m_bCountsDue; }
    // The window's frames; a test moves their clock by hand (CFramePacer::SetClock).
    CFramePacer &Pacer() const { return *m_pPacer; }
    // Sends the board: as MSG_BOARD_REPLY to answer a join, or as MSG_BOARD after a change made
    // here (a click, a clear, a load), which also starts the board's resends. Nothing without
    // a link.
    void BroadcastBoard(bool reply);

    // Chat.
    void OnSend();

    // Sessions.
    void OnConnect();
    void OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size) override;

    // Board files.
    void OnSaveBoard();
    void OnLoadBoard();

    // The control with an id, or null.
    QWidget *GetDlgItem(int id) const;

    CBoardCtrl &Board() const { return *m_board; }
    CLogEdit &Log() const { return *m_log; }
    QLineEdit &MessageEdit() const { return *m_message; }
    // The open link, or null offline; Socket() is null too while a test's link stands in.
    CLink *Link() const { return m_pSocket.get(); }
    CPeerSocket *Socket() const;
    // Where the links of later sessions come from: the program passes socket links with the
    // datagram size its socket layer reported, tests pass their own. Null gives socket links
    // for the IPv4 UDP payload limit.
    void SetLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
    const std::string &Name() const { return m_strName; }
    void SetName(std::string cp932) { m_strName = std::move(cp932); }
    int Color() const { return m_nColor; }
    bool Synced() const { return m_bSynced != 0; }
    QString PositionText() const;

    // The window menu: standard entries, then the program's own.
    void ShowSystemMenu(QPoint globalPos);

    // How often the window asked the desktop for the user's attention (QApplication::alert).
    int AttentionRequests() const { return m_nAttentionRequests; }

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnInitDialog();
    // The stone a left click places: the selected colour, or the other one.
    int StoneValue(bool other) const;
    // Shows cell (x, y) in the position readout.
    void ShowPosition(int x, int y);
    // Shows icon `iconId` on `button`, with the name, description and tooltip that say what
    // the button does and, for the colour and connect buttons, the state the icon shows.
    void SetButtonIcon(QPushButton *button, int iconId);
    // Something from a peer arrived: marks the window for the user unless it is active.
    void RequestAttention();
    void AddControl(int id, QWidget *control, QRect rect);
    void ShowCounts();
    // One board datagram of the current board, with nothing else to it (answers and resends).
    void PostBoard(std::int32_t type);
    // Starts the timer for the next resend of the board, or stops it when none is due.
    void ArmResend();
    void OnResendTimer();
    // Shows the counts that wait for the next frame, if any do.
    void ShowDueCounts();

    std::string m_strName; // code page 932, at most 6 bytes
    std::unique_ptr<CLink> m_pSocket;
    LinkFactory m_linkFactory;
    QLabel *m_stcPosition = nullptr;
    QPushButton *m_btnConnect = nullptr;
    CLogEdit *m_log = nullptr;
    QPushButton *m_btnSend = nullptr;
    QPushButton *m_btnClear = nullptr;
    QPushButton *m_btnColor = nullptr;
    CBoardCtrl *m_board = nullptr;
    QLabel *m_blackCount = nullptr;
    QLabel *m_whiteCount = nullptr;
    QLineEdit *m_message = nullptr;
    QLabel *m_logo = nullptr;
    int m_bSynced = 0;
    int m_nColor = 0;
    bool m_bAttentionAsked = false; // since the window was last active
    int m_nAttentionRequests = 0;
    CFramePacer *m_pPacer = nullptr;       // the window's frames; owned
    bool m_bCountsDue = false;             // the labels wait for the next frame
    bool m_bCountsShownSinceFrame = false; // a board's counts were shown since the last frame
    std::map<int, QWidget *> m_controls;   // by id, ascending
    pebble::BoardSync m_sync;              // keeps this copy's board with the others'
    QTimer *m_resendTimer = nullptr;       // runs only while a resend is due
};
