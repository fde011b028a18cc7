#include "ui/BoardDialog.h"

#include "app/Cp932Edit.h"
#include "app/FramePacer.h"
#include "app/LoginName.h"
#include "board/BoardAccessible.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/PeerSocket.h"
#include "res/Artwork.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "res/Strings.h"
#include "ui/UsageDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

using namespace pebble;

namespace {

constexpr int kFirstHitId = 1000;
constexpr int kLastHitId = 1099;
constexpr int kMessageLimit = 50; // bytes of code page 932

QLabel *CountText(QWidget *parent, QRect rect)
{
    QLabel *label = StaticText(parent, QStringLiteral("0"), rect, Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    // A count changes with every board a peer sends. A label of fixed size does not ask its
    // window to lay itself out again each time its text changes, which the window, placing
    // every control itself, would only do for nothing.
    label->setFixedSize(rect.size());
    return label;
}

QPushButton *IconButton(QWidget *parent, QRect rect)
{
    auto *button = new QPushButton(parent);
    button->setGeometry(rect);
    button->setFlat(true);
    button->setIconSize(QSize(32, 32));
    return button;
}

// Makes the label's font smaller, half a point at a time down to 6 points, until `widest`
// fits its width.
void FitFont(QLabel *label, const QString &widest)
{
    QFont font = label->font();
    while (QFontMetrics(font).horizontalAdvance(widest) > label->contentsRect().width() && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

// The board file commands' keys, as other desktop programs bind Open and Save As.
const QKeySequence kLoadKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
// The usage dialog, as other programs show their help.
const QKeySequence kUsageKeys(Qt::Key_F1);

QString Text(int id)
{
    return QString::fromUtf8(LoadString(id));
}

bool IsMenuKey(const QKeyEvent *key)
{
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
           (key->key() == Qt::Key_Space && mods == Qt::AltModifier);
}

// What each icon button says to the user and to assistive technology: a short name and what
// a click does, with the state its icon shows for the colour and connect buttons. Where the
// usage dialog explains the button, the description begins with the dialog's text.
struct ButtonTexts {
    int iconId;
    const char *name;
    int usageText; // a string of the usage dialog, or 0
    const char *rest;

    // Also the tooltip.
    QString Description() const { return Text(usageText) + QString::fromUtf8(rest); }
};

constexpr ButtonTexts kButtonTexts[] = {
    {IDI_WHITE, "駒の色: 白", IDS_USAGE_COLOR, "いまは白を配置します。"},
    {IDI_BLACK, "駒の色: 黒", IDS_USAGE_COLOR, "いまは黒を配置します。"},
    {IDI_CLEAR, "全消去", IDS_USAGE_CLEAR, ""},
    {IDI_SEND, "送信", 0, "メッセージを送信します。"},
    {IDI_ONLINE, "接続: 接続中", 0, "通信を切断します。いまは接続しています。"},
    {IDI_OFFLINE, "接続: 未接続", IDS_USAGE_CONNECT, "いまは接続していません。"},
};

void Describe(QWidget *control, const QString &name, const QString &description)
{
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

} // namespace

CBoardDialog::CBoardDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Pebblecast"));
    // A top-level window of its own (own taskbar entry), fixed size, close and minimise only.
    setWindowFlags(TemplateWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint));
    setFixedSize(DuSize(361, 265));
    setWindowIcon(LoadIcon(IDI_APP));
    setMouseTracking(true);
    m_pPacer = new CFramePacer(this, [this] {
        m_bCountsShownSinceFrame = false;
        ShowDueCounts();
    });

    // Template order: also the tab order and the z-order.
    m_message = new Cp932Edit(kMessageLimit, this);
    AddControl(IDC_MESSAGE, m_message, DuRect(225, 210, 105, 15));

    m_btnSend = IconButton(this, DuRect(335, 210, 20, 15));
    m_btnSend->setIconSize(QSize(16, 16));
    m_btnSend->setDefault(true);
    AddControl(IDC_SEND, m_btnSend, m_btnSend->geometry());

    m_btnClear = IconButton(this, DuRect(270, 230, 40, 30));
    AddControl(IDC_CLEAR, m_btnClear, m_btnClear->geometry());

    m_log = new CLogEdit(this);
    AddControl(IDC_LOG, m_log, DuRect(225, 30, 130, 175));

    m_board = new CBoardCtrl(this);
    AddControl(IDC_BOARD, m_board, QRect(QPoint(DuX(5), DuY(5)), m_board->size()));

    m_blackCount = CountText(this, DuRect(275, 15, 15, 10));
    AddControl(IDC_BLACK_COUNT, m_blackCount, m_blackCount->geometry());

    m_btnColor = IconButton(this, DuRect(225, 230, 40, 30));
    AddControl(IDC_COLOR, m_btnColor, m_btnColor->geometry());

    m_whiteCount = CountText(this, DuRect(300, 15, 15, 10));
    AddControl(IDC_WHITE_COUNT, m_whiteCount, m_whiteCount->geometry());

    m_logo = StaticText(this, QString(), DuRect(225, 3, 37, 21), Qt::AlignCenter);
    m_logo->setPixmap(LoadArtwork(QStringLiteral("logo")));
    AddControl(IDC_LOGO, m_logo, m_logo->geometry());

    m_btnConnect = IconButton(this, DuRect(315, 230, 40, 30));
    AddControl(IDC_CONNECT, m_btnConnect, m_btnConnect->geometry());

    StaticText(this, QStringLiteral("B"), DuRect(265, 15, 8, 10), Qt::AlignRight | Qt::AlignVCenter);
    StaticText(this, QStringLiteral("W"), DuRect(290, 15, 8, 10), Qt::AlignRight | Qt::AlignVCenter);
    // The readout's widest text is wider than its template width in these fonts: it takes the
    // room up to the window's right edge, and a smaller font only if that is still too narrow,
    // so that the row number is never cut off.
    QRect readout = DuRect(320, 15, 35, 8);
    readout.setRight(DuX(361) - 1);
    m_stcPosition = StaticText(this, QString(), readout, Qt::AlignLeft | Qt::AlignTop);
    FitFont(m_stcPosition, QStringLiteral("X:[88] y:[88]"));
    AddControl(IDC_POSITION, m_stcPosition, m_stcPosition->geometry());
    StaticText(this, QStringLiteral("UDP Winsock sample"), DuRect(265, 5, 90, 8), Qt::AlignHCenter | Qt::AlignTop);

    // One factory for the process, in place before anything asks for the board's interface.
    static const bool boardAccessible = (QAccessible::installFactory(BoardAccessibleFactory), true);
    Q_UNUSED(boardAccessible);
    Describe(m_message, QStringLiteral("メッセージ"), QStringLiteral("送信するメッセージを入力します。"));
    Describe(m_board, Text(IDS_BOARD_NAME), Text(IDS_BOARD_DESCRIPTION));
    Describe(m_log, Text(IDS_LOG_NAME), Text(IDS_LOG_DESCRIPTION));
    Describe(m_logo, QStringLiteral("Pebblecast"),
             QStringLiteral("クリックすると使用方法とバージョン情報を表示します。"));
    m_logo->setToolTip(m_logo->accessibleDescription());
    Describe(m_blackCount, QStringLiteral("黒の駒の数: 0"), QStringLiteral("盤上の黒の駒の数です。"));
    Describe(m_whiteCount, QStringLiteral("白の駒の数: 0"), QStringLiteral("盤上の白の駒の数です。"));
    // Before the pointer or the cursor first shows a cell, the readout shows nothing and says so.
    Describe(m_stcPosition, Text(IDS_POSITION_NAME).arg(Text(IDS_POSITION_NONE)),
             QStringLiteral("マウスポインタの下にあるマスの列と行です。"));

    // The board comes after the connect button in the tab order, so that the order the other
    // controls had stays as it was.
    setTabOrder(m_btnConnect, m_board);
    connect(m_board, &CBoardCtrl::CellKeyPressed, this, &CBoardDialog::OnBoardKey);
    connect(m_board, &CBoardCtrl::CursorShown, this, &CBoardDialog::ShowPosition);

    connect(m_btnSend, &QPushButton::clicked, this, &CBoardDialog::OnSend);
    connect(m_btnClear, &QPushButton::clicked, this, &CBoardDialog::OnClear);
    connect(m_btnColor, &QPushButton::clicked, this, &CBoardDialog::OnColor);
    connect(m_btnConnect, &QPushButton::clicked, this, &CBoardDialog::OnConnect);
    m_resendTimer = new QTimer(this);
    m_resendTimer->setSingleShot(true);
    connect(m_resendTimer, &QTimer::timeout, this, &CBoardDialog::OnResendTimer);
    // Window shortcuts: they act wherever the focus is in this window, and not while a dialog
    // opened from it is up.
    connect(new QShortcut(kLoadKeys, this), &QShortcut::activated, this, [this] { OnSysCommand(IDM_LOAD); });
    connect(new QShortcut(kSaveKeys, this), &QShortcut::activated, this, [this] { OnSysCommand(IDM_SAVE); });
    connect(new QShortcut(kUsageKeys, this), &QShortcut::activated, this, [this] { OnSysCommand(IDM_VERSION); });

    OnInitDialog();
}

// Leaving with a session open closes the socket and says nothing to the peers.
CBoardDialog::~CBoardDialog()
{
    // The pacer watches every event of the application and calls back into this window. The
    // base class's destructor still hides the window, which sends events, when nothing of this
    // class is left to call: the pacer goes first.
    delete m_pPacer;
    m_pPacer = nullptr;
}

void CBoardDialog::AddControl(int id, QWidget *control, QRect rect)
{
    control->setGeometry(rect);
    control->setProperty("controlId", id);
    control->installEventFilter(this);
    m_controls.emplace(id, control);
}

void CBoardDialog::OnInitDialog()
{
    m_board->Attach();
    m_message->setText(QString());
    SetButtonIcon(m_btnColor, IDI_WHITE);
    SetButtonIcon(m_btnClear, IDI_CLEAR);
    SetButtonIcon(m_btnSend, IDI_SEND);
    SetButtonIcon(m_btnConnect, IDI_OFFLINE);
    m_nColor = 0;
    m_strName = DisplayNameFromLogin(GetLoginName());
    m_message->setFocus(Qt::OtherFocusReason);
}

void CBoardDialog::SetButtonIcon(QPushButton *button, int iconId)
{
    button->setIcon(LoadIcon(iconId));
    button->setProperty("iconId", iconId);
    for (const ButtonTexts &texts : kButtonTexts) {
        if (texts.iconId != iconId)
            continue;
        Describe(button, QString::fromUtf8(texts.name), texts.Description());
        button->setToolTip(button->accessibleDescription());
    }
}

void CBoardDialog::RequestAttention()
{
    // Once until the window is active again: under a flood of datagrams this is one request,
    // not one per datagram. The window counts as active while a dialog of it has the focus.
    if (m_bAttentionAsked)
        return;
    if (QWindow *window = windowHandle(); !window || window->isActive())
        return;
    m_bAttentionAsked = true;
    ++m_nAttentionRequests;
    QApplication::alert(this);
}

void CBoardDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && windowHandle() && windowHandle()->isActive())
        m_bAttentionAsked = false;
    QDialog::changeEvent(event);
}

bool CBoardDialog::event(QEvent *event)
{
    // The logo takes no mouse input, so its tooltip is asked of the window.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (HitTestControl(help->pos()) == IDC_LOGO) {
            QToolTip::showText(help->globalPos(), m_logo->toolTip(), this, m_logo->geometry());
            return true;
        }
    }
    return QDialog::event(event);
}

QWidget *CBoardDialog::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

CPeerSocket *CBoardDialog::Socket() const
{
    return dynamic_cast<CPeerSocket *>(m_pSocket.get());
}

QString CBoardDialog::PositionText() const
{
    return m_stcPosition->text();
}

int CBoardDialog::HitTestControl(QPoint point, QPoint *result) const
{
    for (const auto &[id, control] : m_controls) {
        if (id < kFirstHitId || id > kLastHitId || !control->isVisible())
            continue;
        // The window rectangle, frame included: left and top inside, right and bottom not.
        const QRect window = control->geometry();
        if (!window.contains(point))
            continue;
        if (result)
            *result = point - window.topLeft() - control->contentsRect().topLeft();
        return id;
    }
    return 0;
}

void CBoardDialog::ShowSystemMenu(QPoint globalPos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("systemMenu"));
    auto add = [&menu](const QString &text, unsigned command) {
        QAction *action = menu.addAction(text);
        action->setData(command);
        return action;
    };
    add(QStringLiteral("Minimize"), SC_MINIMIZE);
    add(QStringLiteral("Close\tAlt+F4"), SC_CLOSE);
    const QString load = QString::fromUtf8(LoadString(IDS_LOAD_MENU));
    // The entries keep their texts; their keys stand in the menu's shortcut column.
    auto showKeys = [](QAction *action, const QKeySequence &keys) {
        action->setShortcut(keys);
        action->setShortcutVisibleInContextMenu(true);
    };
    if (!load.isEmpty()) {
        menu.addSeparator();
        showKeys(add(load, IDM_LOAD), kLoadKeys);
    }
    const QString save = QString::fromUtf8(LoadString(IDS_SAVE_MENU));
    if (!save.isEmpty())
        showKeys(add(save, IDM_SAVE), kSaveKeys);
    const QString version = QString::fromUtf8(LoadString(IDS_VERSION_MENU));
    if (!version.isEmpty()) {
        menu.addSeparator();
        add(version, IDM_VERSION);
    }
    if (QAction *chosen = menu.exec(globalPos))
        OnSysCommand(chosen->data().toUInt());
}

void CBoardDialog::OnSysCommand(unsigned nID, long)
{
    switch (nID & 0xFFF0) {
    case IDM_VERSION: {
        CUsageDialog dlg(this);
        dlg.exec();
        break;
    }
    case IDM_SAVE: OnSaveBoard(); break;
    case IDM_LOAD: OnLoadBoard(); break;
    case SC_MINIMIZE: showMinimized(); break;
    case SC_CLOSE: reject(); break;
    default: break;
    }
}

void CBoardDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc never closes the main window; only the close box, the menu's Close and Alt+F4 do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (IsMenuKey(event)) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CBoardDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            // Consumed before the control or the dialog sees it.
            event->accept();
            return true;
        }
        if (IsMenuKey(key)) {
            if (event->type() == QEvent::KeyPress)
                ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CBoardDialog::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    unsigned flags = 0;
    if (event->buttons() & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown(flags, point);
    } else if (event->button() == Qt::RightButton) {
        const bool overBoard = HitTestControl(point) == IDC_BOARD;
        OnRButtonDown(flags, point);
        // Outside the board the right button opens the window menu.
        if (!overBoard)
            ShowSystemMenu(event->globalPosition().toPoint());
    }
    event->accept();
}

void CBoardDialog::mouseMoveEvent(QMouseEvent *event)
{
    OnMouseMove(0, event->position().toPoint());
    event->accept();
}
