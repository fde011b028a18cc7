// The Load and Save as commands of the main window, through the real file dialogs and message
// boxes: what the dialogs offer, what is written and read, what a cancel, a bad file or a
// failing disk leaves behind, and which messages the user sees.

#include "widgets/BoardFileCommandsTest.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <gtest/gtest.h>

#include <string>

using namespace pebble;
using namespace pebble::test;

// ---------------------------------------------------------------------------------------------
// The dialogs

TEST_F(BoardFileCommandsTest, BothDialogsOfferTheBoardFilesFirstThenAllFilesAndStartWithTheNamePebblecast)
{
    for (const bool save : {true, false}) {
        // Each pass runs the same checks on one command, so a failure is labelled with the dialog
        // that caused it: true opens Save as and false opens Load.
        SCOPED_TRACE(save ? "Save as" : "Load");
        ModalScript script;
        script.Dialog<QFileDialog>([&](QFileDialog &d) {
            EXPECT_TRUE(d.isModal());
            // The dialog must be the application's active modal widget and be parented to the main
            // window, not a free top-level window.
            EXPECT_EQ(QApplication::activeModalWidget(), &d);
            EXPECT_EQ(d.parentWidget(), &m_window);
            EXPECT_EQ(d.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            EXPECT_EQ(d.defaultSuffix(), QStringLiteral("pbl"));
            // Overwrite confirmation must stay on. The overwrite test relies on it when it answers
            // the confirmation box with No or Yes.
            EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(FilterTexts(d),
                      (QStringList{QStringLiteral("PebblecastFiles (*.pbl)"), QStringLiteral("All Files (*.*)")}));
            // The board filter is selected when the dialog opens, so the first listing shows only
            // board files.
            EXPECT_EQ(d.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))->currentIndex(), 0);
            ASSERT_NE(NameEdit(d), nullptr);
            EXPECT_EQ(NameEdit(d)->text(), QStringLiteral("Pebblecast"));
            // Rejecting closes the dialog so the command returns and the next pass can start.
            d.reject();
        });
        // The command opens the dialog. The handler above runs while that dialog is modal.
        Run(script, [&] { m_window.OnSysCommand(save ? IDM_SAVE : IDM_LOAD); });
    }
}

TEST_F(BoardFileCommandsTest, TheFirstFilterListsBoardFilesAndAllFilesListsEveryNameDottedOrNot)
{
    // The four files cover the cases: a board file, another extension, a name without a dot, and a
    // dot-leading name. The dot-leading name is expected in neither listing.
    for (const char *name : {"a.pbl", "b.txt", "no_dot", ".hidden.pbl"})
        WriteBytes(Path(QString::fromLatin1(name)), "x");
    ModalScript script;
    script.Dialog<QFileDialog>([&](QFileDialog &d) {
        d.setDirectory(m_dir.path());
        // The listing fills in asynchronously, so it is polled for up to 5000 ms. On failure, the
        // names actually listed are printed.
        EXPECT_TRUE(PumpUntil([&] { return Listed(d) == QStringList{QStringLiteral("a.pbl")}; }, 5000))
            << Listed(d).join(QLatin1Char(',')).toStdString();
        auto *types = d.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        types->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, which is a user-interaction signal. The
        // emit makes the dialog switch filters as if the user had picked one.
        emit types->activated(1);
        EXPECT_EQ(types->currentText(), QStringLiteral("All Files (*.*)"));
        const QStringList all{QStringLiteral("a.pbl"), QStringLiteral("b.txt"), QStringLiteral("no_dot")};
        EXPECT_TRUE(PumpUntil([&] { return Listed(d) == all; }, 5000))
            << Listed(d).join(QLatin1Char(',')).toStdString();
        // Choosing all files keeps the name as typed; the default suffix still applies.
        EXPECT_EQ(NameEdit(d)->text(), QStringLiteral("Pebblecast"));
        d.reject();
    });
    Run(script, [&] { m_window.OnSaveBoard(); });
}

// ---------------------------------------------------------------------------------------------
// Save as

TEST_F(BoardFileCommandsTest, SavingUnderTheInitialNameWritesPebblecastPblInTheFolderShown)
{
    m_window.Board().SetCell(3, 15, CELL_WHITE);
    m_window.Board().SetCell(18, 0, CELL_BLACK);
    m_window.UpdateCounts();
    const State before = Now();
    ModalScript script;
    script.Dialog<QFileDialog>([&](QFileDialog &d) {
        d.setDirectory(m_dir.path());
        EXPECT_EQ(NameEdit(d)->text(), QStringLiteral("Pebblecast"));
        Accept(d);
    });
    Run(script, [&] { m_window.OnSysCommand(IDM_SAVE | 0x3); }); // low four bits are ignored

    // Only the one file may appear, named with the initial name plus the default suffix.
    EXPECT_EQ(Entries(m_dir.path()), QStringList{QStringLiteral("Pebblecast.pbl")});
    const std::string bytes = ReadBytes(Path(QStringLiteral("Pebblecast.pbl")));
    // 19 lines of 21 bytes give 399, so every line, including the last, ends with the two-byte
    // line end.
    EXPECT_EQ(bytes.size(), 399u);
    // The bytes must equal the serialisation of the model captured before the dialog opened.
    EXPECT_EQ(bytes, WriteBoardFile(before.model));
    EXPECT_EQ(bytes[318], '1');
    EXPECT_EQ(bytes[18], '2');
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_TRUE(Now() == before) << "saving must leave the board, counts and log alone";
}

TEST_F(BoardFileCommandsTest, ANameTypedWithoutExtensionGetsPbl)
{
    m_window.Board().SetCell(0, 0, CELL_BLACK);
    ModalScript script;
    script.Dialog<QFileDialog>(
        [&](QFileDialog &d) { Choose(d, Path(QStringLiteral("mine")), Path(QStringLiteral("mine.pbl"))); });
    Run(script, [&] { m_window.OnSaveBoard(); });
    EXPECT_EQ(Entries(m_dir.path()), QStringList{QStringLiteral("mine.pbl")});
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("mine.pbl"))), FileWithOne(0, 0, '2'));
}

TEST_F(BoardFileCommandsTest, SavingOverAFileAsksFirstAndKeepsItWhenTheAnswerIsNo)
{
    const QString target = Path(QStringLiteral("old.pbl"));
    WriteBytes(target, "the old contents");
    m_window.Board().SetCell(7, 7, CELL_WHITE);

    // No: the dialog stays open (and is then cancelled); the file is kept.
    {
        ModalScript script;
        script.Dialog<QFileDialog>([&](QFileDialog &d) {
            Choose(d, target); // asks; the box below answers No
            EXPECT_TRUE(d.isVisible()) << "a refused replacement keeps the dialog open";
            d.reject();
        });
        // This answer is queued for the overwrite confirmation that Choose triggers inside the
        // dialog.
        script.Box(QMessageBox::No);
        Run(script, [&] { m_window.OnSaveBoard(); });
        ASSERT_EQ(script.Boxes().size(), 1u);
        // The confirmation must offer No, the answer that keeps the old file.
        EXPECT_TRUE(script.Boxes()[0].buttons.testFlag(QMessageBox::No));
        EXPECT_EQ(ReadBytes(target), "the old contents");
    }
    // Yes: replaced by the board.
    {
        ModalScript script;
        ChooseFile(script, target);
        script.Box(QMessageBox::Yes);
        Run(script, [&] { m_window.OnSaveBoard(); });
        // With Yes, the whole old text is replaced by a board file holding only the white stone at
        // (7, 7).
        EXPECT_EQ(ReadBytes(target), FileWithOne(7, 7, '1'));
    }
    // Neither answer may create a second file next to old.pbl.
    EXPECT_EQ(Entries(m_dir.path()), QStringList{QStringLiteral("old.pbl")});
}

TEST_F(BoardFileCommandsTest, CancellingSaveAsWritesNothing)
{
    m_window.Board().SetCell(1, 1, CELL_WHITE);
    const State before = Now();
    ModalScript script;
    script.Dialog<QFileDialog>([&](QFileDialog &d) {
        // A path is typed but never accepted, so the save must not happen.
        TypePath(d, Path(QStringLiteral("never.pbl")));
        d.reject();
    });
    Run(script, [&] { m_window.OnSaveBoard(); });
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_TRUE(Now() == before);
}

TEST_F(BoardFileCommandsTest, AFileThatCannotBeCreatedShowsIoErrorAndWritesNothing)
{
    WriteBytes(Path(QStringLiteral("plain_file")), "keep");
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    // Each path names something that cannot be opened as a new file for writing.
    const QString cases[] = {
        Path(QStringLiteral("missing_folder/board.pbl")), // a folder that does not exist
        Path(QStringLiteral("plain_file/board.pbl")),     // a "folder" that is a file
        Path(QStringLiteral("folder")),                   // the name of a folder
    };
    for (const QString &path : cases) {
        SCOPED_TRACE(path.toStdString());
        const State before = Now();
        ModalScript script;
        script.Box(QMessageBox::Ok);
        // This goes past the file dialog, so each path reaches the write directly.
        Run(script, [&] { SaveBoardToPath(m_window, path); });
        // Exactly one warning box with the I/O error text is expected, answered by the Ok queued
        // above.
        ExpectOneBox(script, kIoError, QMessageBox::Warning);
        // No missing_folder and no board.pbl may be left behind.
        EXPECT_EQ(Entries(m_dir.path()), (QStringList{QStringLiteral("folder"), QStringLiteral("plain_file")}));
        // Saving to the folder's own name must not create anything inside that folder.
        EXPECT_TRUE(Entries(Path(QStringLiteral("folder"))).isEmpty());
        EXPECT_EQ(ReadBytes(Path(QStringLiteral("plain_file"))), "keep");
        EXPECT_TRUE(Now() == before);
    }
}

// ---------------------------------------------------------------------------------------------
// Load

TEST_F(BoardFileCommandsTest, LoadingOverlaysTheFileRecountsAndMarksTheLastCellItChanged)
{
    // The only stone: white at (0, 0). The file: a 2 at column 4 of line 7.
    PlaceWithoutRecount(0, 0, CELL_WHITE);
    // The counts now show one white stone, so the recount after loading has something to change.
    m_window.UpdateCounts();
    const QString log = m_window.Log().toPlainText();
    const QString file = Path(QStringLiteral("one.pbl"));
    WriteBytes(file, FileWithOne(4, 7, '2'));

    ModalScript script;
    ChooseFile(script, file);
    Run(script, [&] { m_window.OnSysCommand(IDM_LOAD); });

    EXPECT_TRUE(script.Boxes().empty());
    const Board &model = m_window.Board().Model();
    // A '0' in the file clears a cell, so loading replaces the board rather than merely adding
    // stones.
    EXPECT_EQ(model.GetCell(0, 0), CELL_EMPTY);
    EXPECT_EQ(model.GetCell(4, 7), CELL_BLACK);
    // The last-placed mark moves to the cell the file changed.
    EXPECT_EQ(model.LastX(), 4);
    EXPECT_EQ(model.LastY(), 7);
    EXPECT_EQ(WhiteCount(), QStringLiteral("0"));
    EXPECT_EQ(BlackCount(), QStringLiteral("1"));
    EXPECT_EQ(m_window.Log().toPlainText(), log) << "loading writes nothing to the chat log";
}

TEST_F(BoardFileCommandsTest, ASavedBoardLoadsBackUnchangedAndIsStillRecounted)
{
    PlaceWithoutRecount(3, 4, CELL_WHITE);
    PlaceWithoutRecount(10, 2, CELL_BLACK);
    PlaceWithoutRecount(18, 18, CELL_WHITE);
    // PlaceWithoutRecount leaves the counts stale. The check at 214 confirms this, so the 2 and 2
    // after loading can only come from the load's own recount.
    PlaceWithoutRecount(6, 6, CELL_BLACK); // last placed
    const QString file = Path(QStringLiteral("same.pbl"));
    {
        ModalScript script;
        ChooseFile(script, file);
        Run(script, [&] { m_window.OnSaveBoard(); });
    }
    const Board saved = m_window.Board().Model();
    ASSERT_EQ(WhiteCount(), QStringLiteral("0")) << "nothing has recounted yet";

    ModalScript script;
    ChooseFile(script, file);
    Run(script, [&] { m_window.OnLoadBoard(); });
    // The file matches the board exactly, so no cell changes and the last-placed cell stays at (6,
    // 6).
    EXPECT_TRUE(m_window.Board().Model() == saved) << "no cell and not the last-placed cell may change";
    EXPECT_EQ(WhiteCount(), QStringLiteral("2"));
    EXPECT_EQ(BlackCount(), QStringLiteral("2"));
}

TEST_F(BoardFileCommandsTest, AFileWithBareLineFeedsAndNoLastLineEndLoadsLikeTheSavedForm)
{
    std::string bytes;
    // Rows 0 to 17 are all '0' and end with a single line feed. Row 18 is all '1' and has no line
    // end, giving 19 white stones.
    for (int y = 0; y < 19; ++y)
        bytes += std::string(19, y == 18 ? '1' : '0') + (y == 18 ? "" : "\n");
    const QString file = Path(QStringLiteral("lf.pbl"));
    WriteBytes(file, bytes);
    ModalScript script;
    // This loads straight from the path without a dialog, so the script has no dialog handler and
    // only records boxes.
    Run(script, [&] { LoadBoardFromPath(m_window, file); });
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(WhiteCount(), QStringLiteral("19"));
    // (18, 18) is the last cell of the last row, and it is the last one changed.
    EXPECT_EQ(m_window.Board().Model().LastX(), 18);
    EXPECT_EQ(m_window.Board().Model().LastY(), 18);
}

TEST_F(BoardFileCommandsTest, CancellingLoadChangesNothing)
{
    PlaceWithoutRecount(2, 2, CELL_BLACK);
    const QString file = Path(QStringLiteral("full.pbl"));
    // An all-white file would overwrite every cell, so any applied change would be visible.
    WriteBytes(file, Lines(19, std::string(19, '1')));
    const State before = Now();
    ModalScript script;
    script.Dialog<QFileDialog>([&](QFileDialog &d) {
        TypePath(d, file);
        d.reject();
    });
    Run(script, [&] { m_window.OnLoadBoard(); });
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_TRUE(Now() == before) << "no cell, last-placed cell or count may change";
}

TEST_F(BoardFileCommandsTest, ABadFileShowsIoErrorAndLeavesBoardLastPlacedCellAndCountsUntouched)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("a_folder"));
    struct Case {
        const char *name;
        std::string bytes; // written unless `write` is false
        bool write;
    };
    const std::string ones(19, '1');
    const Case cases[] = {
        {"eighteen_lines.pbl", Lines(18, ones), true},
        {"empty.pbl", "", true},
        {"first_line_empty.pbl", "\r\n" + Lines(19, ones), true},
        {"short_line.pbl", Lines(10, ones) + std::string(18, '1') + "\r\n" + Lines(8, ones), true},
        {"ends_at_1a.pbl", Lines(12, ones) + "\x1a" + Lines(7, ones), true},
        {"does_not_exist.pbl", "", false},
    };
    PlaceWithoutRecount(0, 0, CELL_BLACK);
    // Distinct stones and a known last-placed cell let the State comparison catch any partial
    // load.
    PlaceWithoutRecount(5, 1, CELL_WHITE); // last placed
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(QString::fromLatin1(c.name));
        if (c.write)
            WriteBytes(file, c.bytes);
        const State before = Now();
        ModalScript script;
        ChooseFile(script, file);
        script.Box(QMessageBox::Ok);
        Run(script, [&] { m_window.OnLoadBoard(); });
        ExpectOneBox(script, kIoError, QMessageBox::Warning);
        EXPECT_TRUE(Now() == before) << "rows before the bad line must not be applied either";
    }
    // A folder's name cannot be chosen in the dialog (choosing one opens it), but cannot be
    // read as a board either.
    const State before = Now();
    ModalScript script;
    script.Box(QMessageBox::Ok);
    // The folder's name is passed straight to the load, since the dialog would open the folder
    // instead of returning it.
    Run(script, [&] { LoadBoardFromPath(m_window, Path(QStringLiteral("a_folder"))); });
    ExpectOneBox(script, kIoError, QMessageBox::Warning);
    EXPECT_TRUE(Now() == before);
}

TEST_F(BoardFileCommandsTest, CharactersOtherThanZeroOneTwoLeaveTheirCells)
{
    PlaceWithoutRecount(0, 3, CELL_WHITE);
    PlaceWithoutRecount(1, 4, CELL_BLACK);
    PlaceWithoutRecount(2, 5, CELL_WHITE);
    PlaceWithoutRecount(3, 6, CELL_BLACK); // last placed
    std::string bytes = Lines(19);
    const std::string others[] = {std::string(19, '9'), std::string(19, '.'), "ABCDEFGHIJKLMNOPQRS",
                                  std::string(19, '\x82')};
    // The last line holds the byte 0x82, which is outside ASCII. It must also leave its cells
    // alone without causing an error.
    for (int i = 0; i < 4; ++i)
        bytes.replace(BoardFileOffset(0, 3 + i), 19, others[i]);
    // Cell (17, 0) is already empty, so this '0' matches the board. The last-placed mark stays at
    // (3, 6).
    bytes[BoardFileOffset(17, 0)] = '0'; // equal to the board: no change
    const QString file = Path(QStringLiteral("others.pbl"));
    WriteBytes(file, bytes);
    const Board before = m_window.Board().Model();
    ModalScript script;
    Run(script, [&] { LoadBoardFromPath(m_window, file); });
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_TRUE(m_window.Board().Model() == before);
    // The board itself is unchanged, but the counts still go from stale to 2 and 2 because loading
    // always recounts.
    EXPECT_EQ(WhiteCount(), QStringLiteral("2"));
    EXPECT_EQ(BlackCount(), QStringLiteral("2"));
}
