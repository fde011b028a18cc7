#include "files/BoardFileCommands.h"

#include "app/MessageBox.h"
#include "board/BoardCtrl.h"
#include "files/BoardFileRead.h"
#include "res/Strings.h"
#include "ui/BoardDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace pebble {
namespace {

constexpr char kDefaultSuffix[] = "pbl";
constexpr char kInitialName[] = "Pebblecast";

// One choice of the file type list: the words shown, and the same choice as the toolkit's
// filter syntax.
struct FileFilter {
    QString label;
    QString toolkitFilter;
};

// The filter string: pairs of a description and its patterns, every item ended by '|'.
// The patterns keep their Windows meaning, where "*.*" lists every name, with or without a
// dot; the toolkit's "*.*" would want a dot, so it becomes "*".
std::vector<FileFilter> FileFilters()
{
    const QStringList items = QString::fromUtf8(LoadString(IDS_FILE_FILTER)).split(QLatin1Char('|'));
    std::vector<FileFilter> filters;
    for (qsizetype i = 0; i + 1 < items.size() && !items[i].isEmpty(); i += 2) {
        const QString &label = items[i];
        QStringList patterns = items[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // The toolkit reads the patterns from the parenthesised end of a filter, so the
        // description's own parenthesis is replaced by the converted patterns.
        QString name = label;
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (open > 0 && name.endsWith(QLatin1Char(')')))
            name = name.left(open).trimmed();
        filters.push_back({label, name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')});
    }
    return filters;
}

QString FullNativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

BoardFileStatus SaveBoardFile(const Board &board, const QString &path)
{
    return SaveFileBytes(path.toUtf8().toStdString(), WriteBoardFile(board));
}

BoardFileStatus LoadBoardFile(const QString &path, BoardFileRows &rows)
{
    BoardFileReader reader;
    std::size_t total = 0;
    const BoardFileStatus status =
        ReadFileBytes(path.toUtf8().toStdString(), kBoardFileReadLimit, [&](std::string_view piece) {
            reader.Feed(piece.substr(0, kBoardFileReadLimit - std::min(total, kBoardFileReadLimit)));
            total += piece.size();
            return !reader.Done();
        });
    if (status != BoardFileStatus::Ok)
        return status;
    if (!reader.Done() && total > kBoardFileReadLimit)
        return BoardFileStatus::BadContents;
    const std::optional<BoardFileRows> read = reader.Finish();
    if (!read)
        return BoardFileStatus::BadContents;
    rows = *read;
    return BoardFileStatus::Ok;
}

void ReportBoardFileStatus(BoardFileStatus status, const QString &path)
{
    switch (status) {
    case BoardFileStatus::Ok: return;
    case BoardFileStatus::CannotOpen:
    case BoardFileStatus::BadContents: AfxMessageBox(IDS_IO_ERROR, MB_OK); return;
    case BoardFileStatus::ReadError:
        AfxMessageBox(QString::fromUtf8(LoadString(IDS_FILE_GENERIC)).arg(FullNativePath(path)), MB_ICONSTOP);
        return;
    case BoardFileStatus::WriteError:
        AfxMessageBox(QString::fromUtf8(LoadString(IDS_FILE_DISK_FULL)).arg(FullNativePath(path)), MB_ICONSTOP);
        return;
    }
}

void SetUpBoardFileDialog(QFileDialog &dialog, bool save)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name may be chosen, also for loading: a name that does not exist is reported
    // by the command, as a file that cannot be opened.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromLatin1(kDefaultSuffix));

    const std::vector<FileFilter> filters = FileFilters();
    QStringList toolkitFilters;
    for (const FileFilter &filter : filters)
        toolkitFilters << filter.toolkitFilter;
    dialog.setNameFilters(toolkitFilters);
    if (!toolkitFilters.isEmpty())
        dialog.selectNameFilter(toolkitFilters.first());
    // The list shows each choice in the table's words. The dialog filters by its own list of
    // filters, not by the words shown, so this changes only what the user reads.
    if (auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        types && types->count() == static_cast<int>(filters.size())) {
        for (int i = 0; i < types->count(); ++i)
            types->setItemText(i, filters[static_cast<std::size_t>(i)].label);
    }

    dialog.selectFile(QString::fromLatin1(kInitialName));
}

void SaveBoardToPath(CBoardDialog &window, const QString &path)
{
    ReportBoardFileStatus(SaveBoardFile(window.Board().Model(), path), path);
}

void LoadBoardFromPath(CBoardDialog &window, const QString &path)
{
    BoardFileRows rows;
    const BoardFileStatus status = LoadBoardFile(path, rows);
    if (status != BoardFileStatus::Ok) {
        ReportBoardFileStatus(status, path);
        return;
    }
    ApplyBoardFile(window.Board(), rows);
    window.BroadcastBoard(false);
    window.UpdateCounts();
}

} // namespace pebble

namespace {

// The toolkit's file dialog reads its last folder, history and layout from QtProject.conf in
// the user's configuration folder when it is made, and writes them back when it goes. The
// program keeps nothing between runs and writes no file but the boards the user saves, and it
// uses no settings of its own, so the settings of this process are sent where no file can be:
// /dev/null is no folder, so nothing is read there, and writing fails quietly before a folder
// or file is made. Must run before the first dialog is made; later calls do nothing.
void KeepSettingsOffDisk()
{
    static const bool done = [] {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(QSettings::NativeFormat, scope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

// Runs the command's file dialog; the chosen path, or an empty string on cancel.
QString ChooseBoardFile(CBoardDialog &owner, bool save)
{
    KeepSettingsOffDisk();
    QFileDialog dialog(&owner);
    pebble::SetUpBoardFileDialog(dialog, save);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

void CBoardDialog::OnSaveBoard()
{
    const QString path = ChooseBoardFile(*this, true);
    if (!path.isEmpty())
        pebble::SaveBoardToPath(*this, path);
}

void CBoardDialog::OnLoadBoard()
{
    const QString path = ChooseBoardFile(*this, false);
    if (!path.isEmpty())
        pebble::LoadBoardFromPath(*this, path);
}
