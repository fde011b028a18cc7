// The fonts shipped beside the program: every TrueType file in the folder becomes a family the
// windows can draw with, and anything else there is passed over. The fixture is Debian's
// IPAPGothic under another family name, so that the family cannot be one the system already has.

#include "app/BoardApp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

const char *const kIpaPGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

// Writes IPAPGothic into `path` with its family renamed to `family` (ten letters, the length of
// "IPAPGothic", so that the name table keeps its layout). False when the font is not installed.
bool WriteRenamedFont(const QString &path, const QString &family)
{
    QFile source(QString::fromLatin1(kIpaPGothic));
    if (family.size() != 10 || !source.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = source.readAll();
    const QString original = QStringLiteral("IPAPGothic");
    auto utf16be = [](const QString &text) {
        QByteArray out;
        for (QChar c : text)
            out.append('\0').append(static_cast<char>(c.unicode()));
        return out;
    };
    bytes.replace(original.toLatin1(), family.toLatin1());
    bytes.replace(utf16be(original), utf16be(family));
    QFile target(path);
    return target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size();
}

bool WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct FolderCase {
    const char *what;
    const char *family; // the renamed font's family, or null for none
    const char *fontFile;
    bool notAFont; // a text file named broken.ttf and one named notes.txt beside it
    bool folderMissing;
    int loaded;
    bool familyAvailable;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.what;
}

class AppFonts : public ::testing::TestWithParam<FolderCase> {};

TEST_P(AppFonts, LoadEveryTrueTypeFileOfTheFolderAndPassOverTheRest)
{
    const FolderCase &c = GetParam();
    if (!QFile::exists(QString::fromLatin1(kIpaPGothic)))
        GTEST_SKIP() << kIpaPGothic << " is not installed (fonts-ipafont-gothic)";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("fonts"));
    if (!c.folderMissing) {
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.family) {
            ASSERT_TRUE(
                WriteRenamedFont(folder + QLatin1Char('/') + QLatin1String(c.fontFile), QLatin1String(c.family)));
        }
        if (c.notAFont) {
            ASSERT_TRUE(WriteText(folder + QStringLiteral("/broken.ttf"), "not a font\n"));
            ASSERT_TRUE(WriteText(folder + QStringLiteral("/notes.txt"), "not a font either\n"));
        }
    }
    if (c.family) {
        ASSERT_FALSE(QFontDatabase::families().contains(QLatin1String(c.family))) << c.what;
    }

    EXPECT_EQ(CBoardApp::AddFontsFrom(folder), c.loaded) << c.what;
    if (c.family) {
        EXPECT_EQ(QFontDatabase::families().contains(QLatin1String(c.family)), c.familyAvailable) << c.what;
    }
}

// Each row its own family: a family once loaded stays for the whole process.
const FolderCase kFolders[] = {
    {"one font", "PebbleOne1", "ipagp.ttf", false, false, 1, true},
    {"a font beside a broken .ttf and a text file", "PebbleTwo2", "ipagp.ttf", true, false, 1, true},
    {"a font whose name does not end in .ttf", "PebbleOtf3", "ipagp.otf-copy", false, false, 0, false},
    {"only files that are not fonts", nullptr, nullptr, true, false, 0, false},
    {"an empty folder", nullptr, nullptr, false, false, 0, false},
    {"no folder at all", nullptr, nullptr, false, true, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Folders, AppFonts, ::testing::ValuesIn(kFolders));

} // namespace
