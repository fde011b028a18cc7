/*
 * Starts the program and holds the one application object, which the constructor registers and the
 * destructor clears for AfxGetApp. InitInstance sets the font and Qt's translations, then runs the
 * socket check. SocketInit must come before the board dialog, because the dialog's link factory is
 * built from m_nMaxUdpDatagram, which is 0 until the check succeeds.
 */
#include "app/BoardApp.h"

#include "app/MessageBox.h"
#include "board/BoardCtrl.h"
#include "net/PeerSocket.h"
#include "net/Socket.h"
#include "res/Strings.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Set only by the constructor and cleared by the destructor of that same object; null otherwise.
CBoardApp *g_app = nullptr;

} // namespace

int CBoardApp::AddFontsFrom(const QString &folder)
{
    const QDir dir(folder);
    int loaded = 0;
    // Sorted by name, so fonts load in a fixed order; a file that is not a font returns -1 and is
    // not counted.
    for (const QString &name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) != -1)
            ++loaded;
    }
    return loaded;
}

void CBoardApp::SetUpFont()
{
    // Where the program is installed with its own fonts (Windows); elsewhere the folder is absent.
    AddFontsFrom(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    const QString templateFace = QStringLiteral("ＭＳ Ｐゴシック");
    // These faces are tried in order wherever the template face is not installed.
    QFont::insertSubstitutions(templateFace, {QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                                              QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic")});
    QFont font(templateFace, 9);
    QApplication::setFont(font);
}

bool CBoardApp::InstallQtTranslations(const QLocale &locale)
{
    // Parented to the application so it lives while installed; if loading fails it is deleted
    // here.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

CBoardApp *AfxGetApp()
{
    return g_app;
}

static void InitResources()
{
    // The artwork lives in a static library; without this its registration is dropped.
    Q_INIT_RESOURCE(pebblecast);
}

CBoardApp::CBoardApp()
{
    InitResources();
    g_app = this;
}

CBoardApp::~CBoardApp()
{
    // Cleared only if still this object, so another object's registration is left alone.
    if (g_app == this)
        g_app = nullptr;
}

bool CBoardApp::SocketInit()
{
    if (!pebble::CanMakeDatagramSocket())
        return false;
    m_nMaxUdpDatagram = pebble::kMaxUdpPayload;
    return true;
}

bool CBoardApp::InitInstance()
{
    SetUpFont();
    InstallQtTranslations(QLocale::system());
    if (!SocketInit()) {
        AfxMessageBox(pebble::IDS_SOCKET_INIT_FAILED, MB_OK);
        return false;
    }
    try {
        CBoardDialog dlg;
        dlg.SetLinkFactory(CPeerSocket::Factory(m_nMaxUdpDatagram));
        dlg.exec();
    } catch (const StoneImagesError &) {
        // Already reported to the user by the board.
    }
    // Both paths return false.
    return false;
}
