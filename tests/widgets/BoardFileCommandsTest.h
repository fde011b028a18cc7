#pragma once
// The main window with a temporary folder, and the helpers that drive its file dialogs and
// message boxes, for the tests of the Load and Save as commands.

#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "files/BoardFile.h"
#include "files/BoardFileCommands.h"
#include "support/EventLoop.h"
#include "support/ModalHelpers.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pebble::test {

inline const QString kIoError = QStringLiteral("I/O Error");
inline const std::string kZeros(19, '0');

inline std::string Lines(int count, const std::string &line = kZeros)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line + "\r\n";
    return out;
}

inline void WriteBytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

inline std::string ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot open " + path.toStdString() + ">";
    return file.readAll().toStdString();
}

// Every name in a folder, hidden ones included.
inline QStringList Entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QString NativeFullPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A file whose only non-zero digit is `digit` at column x of line y.
inline std::string FileWithOne(int x, int y, char digit)
{
    std::string bytes = Lines(19);
    bytes[BoardFileOffset(x, y)] = digit;
    return bytes;
}

class BoardFileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_window.show();
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }

    QString WhiteCount() const { return pebble::test::LabelText(m_window, IDC_WHITE_COUNT); }
    QString BlackCount() const { return pebble::test::LabelText(m_window, IDC_BLACK_COUNT); }

    // Stones put straight into the board control, without a recount: the count labels keep
    // showing 0 and 0 until something recounts, which shows whether a command did.
    void PlaceWithoutRecount(int x, int y, int value) { ASSERT_EQ(m_window.Board().SetCell(x, y, value), 1); }

    // What a command that fails or is cancelled must leave as it was.
    struct State {
        Board model;
        QString white, black, log;
        bool operator==(const State &o) const
        {
            return model == o.model && white == o.white && black == o.black && log == o.log;
        }
    };
    State Now() const { return {m_window.Board().Model(), WhiteCount(), BlackCount(), m_window.Log().toPlainText()}; }

    // Runs a command with `script` answering its modal windows; fails the test if a modal
    // window came that the script did not expect or a step never ran.
    void Run(ModalScript &script, const std::function<void()> &command)
    {
        command();
        EXPECT_TRUE(script.WaitDone(5000)) << script.PendingSteps() << " steps never ran";
        EXPECT_EQ(script.Unexpected(), 0) << script.UnexpectedDescriptions().join(QStringLiteral("; ")).toStdString();
    }

    // Checks the one box the command showed.
    static void ExpectOneBox(const ModalScript &script, const QString &text, QMessageBox::Icon icon)
    {
        ASSERT_EQ(script.Boxes().size(), 1u);
        const ModalScript::BoxRecord &box = script.Boxes()[0];
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    CBoardDialog m_window;
    QTemporaryDir m_dir;
};

// What the dialog's Open or Save button does: checks the name, asks before replacing a file,
// and closes the dialog with it chosen.
inline void Accept(QFileDialog &dialog)
{
    static_cast<QDialog &>(dialog).accept();
}

inline QLineEdit *NameEdit(QFileDialog &dialog)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Goes to the folder of `path` and types its name into the name field, as a user would.
inline void TypePath(QFileDialog &dialog, const QString &path)
{
    const QFileInfo info(path);
    dialog.setDirectory(info.absolutePath());
    NameEdit(dialog)->setText(info.fileName());
}

// Types `path` and presses the dialog's Open or Save button; `chosen` is the file the dialog
// must then name (`path` itself unless a suffix is added).
inline void Choose(QFileDialog &dialog, const QString &path, QString chosen = QString())
{
    TypePath(dialog, path);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{chosen.isEmpty() ? path : chosen});
    Accept(dialog);
}

// A step for `script`: the file dialog that comes next chooses `path` (see Choose).
inline void ChooseFile(ModalScript &script, const QString &path)
{
    script.Dialog<QFileDialog>([path](QFileDialog &d) { Choose(d, path); });
}

inline QStringList FilterTexts(QFileDialog &dialog)
{
    QStringList texts;
    if (auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
    return texts;
}

// Names the file view lists in the folder it shows.
inline QStringList Listed(QFileDialog &dialog)
{
    QStringList names;
    auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (!view)
        return names;
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r)
        names << view->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

} // namespace pebble::test
