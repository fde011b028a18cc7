#pragma once

#include <cstdint>

class QLocale;
class QString;

// The application object: checks the socket layer, records the largest datagram it carries
// and runs the main window modally. Exactly one exists while the program runs.
class CBoardApp final {
public:
    CBoardApp();
    ~CBoardApp();
    CBoardApp(const CBoardApp &) = delete;
    CBoardApp &operator=(const CBoardApp &) = delete;

    // Start-up check of the socket layer: can an IPv4 UDP socket be made? Records the
    // largest datagram (65507, the IPv4 UDP payload limit) on success. Opens no session.
    bool SocketInit();

    // Runs the program: the socket check (string 103 and out on failure), then the main
    // window, modally, until it closes. Always returns false.
    bool InitInstance();

    // The windows' font: 9-point "ＭＳ Ｐゴシック", drawn with a free Japanese-capable face where
    // that one is not installed. The fonts shipped in the folder `fonts` beside the program
    // (AddFontsFrom) are loaded first, so that a system without a Japanese face draws with them.
    static void SetUpFont();

    // Makes every TrueType font (*.ttf) in `folder` available to this process's windows; the
    // system's own fonts are left as they are. Returns how many files loaded: none for a folder
    // that does not exist, and a file that is not a font is passed over.
    static int AddFontsFrom(const QString &folder);

    // Qt's own texts (the standard buttons of the message boxes, the file dialog) in the
    // language of `locale`, from Qt's translations. The program's own texts are not
    // translated. False when Qt has no translation for that language.
    static bool InstallQtTranslations(const QLocale &locale);

    // Largest UDP datagram reported at start-up; 0 until then. The main window's links are
    // made with it (they cap it at 1024).
    std::uint16_t m_nMaxUdpDatagram = 0;
};

// The one application object, or null before it is built.
CBoardApp *AfxGetApp();
