#include "files/BoardFileSave.h"

#include "app/WideText_win.h"
#include "files/Handle_win.h"

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include <windows.h>

namespace pebble {
namespace {

bool OutOfSpace(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE;
}

// Errors after which the file itself may still be writable where the folder is not.
bool Refused(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Moves the file pointer of `file` to `offset` from its start.
bool Seek(HANDLE file, std::size_t offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

// Writes all of `size` bytes at the file pointer; false when a write fails, with `written`
// telling how many of them did get written first.
bool WriteAll(HANDLE file, const char *data, std::size_t size, std::size_t &written)
{
    written = 0;
    while (written < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, DWORD(1) << 30));
        DWORD done = 0;
        if (!::WriteFile(file, data + written, chunk, &done, nullptr) || done == 0)
            return false;
        written += done;
    }
    return true;
}

bool WriteAll(HANDLE file, const char *data, std::size_t size)
{
    std::size_t written = 0;
    return WriteAll(file, data, size, written);
}

// Sets the length of `file` to `size` bytes.
bool Truncate(HANDLE file, std::size_t size)
{
    return Seek(file, size) && ::SetEndOfFile(file) != 0;
}

// What a call that writes a path into a buffer of a given size gives: the length written when
// it fits, the size needed otherwise, 0 on failure (GetFinalPathNameByHandleW,
// GetFullPathNameW); asked again with a larger buffer as long as the path keeps growing.
template <typename Ask> std::optional<std::wstring> AskForPath(Ask ask)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = ask(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::nullopt;
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return std::nullopt;
}

// The path of the file `file` is open on, links resolved: where a save writes.
std::optional<std::wstring> FinalPath(HANDLE file)
{
    return AskForPath([file](wchar_t *buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

// `path` made absolute, for a file that does not exist yet.
std::optional<std::wstring> FullPath(const std::wstring &path)
{
    return AskForPath(
        [&path](wchar_t *buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
}

// The folder part of an absolute path, with its separator: "C:\dir\" of "C:\dir\name".
std::wstring FolderOf(const std::wstring &path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// What the path named when it was checked: the file's identity and attributes.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(const std::wstring &path, DWORD flags)
{
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info))
        return std::nullopt;
    return info;
}

// A new empty file in `folder` under a short name of its own, which fits beside any name that
// fits: ".pbl-" and six random letters. Invalid, with the last error set, when it cannot be
// created.
Handle CreateBeside(const std::wstring &folder, std::wstring &tempPath)
{
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> letter(0, int(sizeof kLetters / sizeof kLetters[0]) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + L".pbl-";
        for (int i = 0; i < 6; ++i)
            tempPath += kLetters[letter(random)];
        Handle file(
            ::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = ::GetLastError();
        if (file.Valid() || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS))
            return file;
    }
    return Handle();
}

// Writes `bytes` over the checked file itself, which keeps its attributes, security and hard
// links. The file opened must still be the checked one (a link there is not followed). The
// bytes about to be overwritten are read first and put back if the write fails; the old
// file's remainder is cut off only once the new bytes are all written.
BoardFileStatus WriteInPlace(const std::wstring &path, const BY_HANDLE_FILE_INFORMATION &old, std::string_view bytes)
{
    bool readable = true;
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A file that may be written but not read: nothing can be put back after a failure.
        readable = false;
        file = Handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    BY_HANDLE_FILE_INFORMATION now{};
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &now) || !SameFile(now, old) ||
        (now.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return BoardFileStatus::CannotOpen;
    const std::size_t oldSize = (std::size_t(now.nFileSizeHigh) << 32) | now.nFileSizeLow;

    std::string kept;
    if (readable) {
        kept.resize(std::min(bytes.size(), oldSize));
        DWORD got = 0;
        if (!kept.empty() && !::ReadFile(file.Get(), kept.data(), static_cast<DWORD>(kept.size()), &got, nullptr))
            got = 0;
        kept.resize(got);
    }
    // Best effort: the failure that calls for it may hit these writes too.
    const auto putBack = [&](std::size_t written) {
        const bool bytesBack = Seek(file.Get(), 0) && WriteAll(file.Get(), kept.data(), std::min(kept.size(), written));
        if (bytesBack && Truncate(file.Get(), oldSize))
            ::FlushFileBuffers(file.Get());
        return BoardFileStatus::WriteError;
    };
    std::size_t written = 0;
    if (!Seek(file.Get(), 0))
        return BoardFileStatus::WriteError;
    if (!WriteAll(file.Get(), bytes.data(), bytes.size(), written))
        return putBack(written);
    if (!Truncate(file.Get(), bytes.size()))
        return putBack(written);
    if (!::FlushFileBuffers(file.Get()) || !file.Close())
        return BoardFileStatus::WriteError;
    return BoardFileStatus::Ok;
}

} // namespace

BoardFileStatus SaveFileBytes(const std::string &path, std::string_view bytes, const SaveSeam &seam)
{
    const std::optional<std::wstring> wide = win::WideFromUtf8(path);
    if (!wide || wide->empty())
        return BoardFileStatus::CannotOpen;

    // Links are followed once, here: the save writes where they end. Opening only for its
    // attributes reads nothing and cannot block; a folder, a device or a pipe is left alone.
    std::wstring target;
    BY_HANDLE_FILE_INFORMATION old{};
    bool replacing = false;
    {
        const Handle file(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (file.Valid()) {
            replacing = true;
            const std::optional<std::wstring> resolved = FinalPath(file.Get());
            if (!resolved || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
                !::GetFileInformationByHandle(file.Get(), &old) ||
                (old.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
                return BoardFileStatus::CannotOpen;
            target = *resolved;
        } else {
            if (::GetLastError() != ERROR_FILE_NOT_FOUND)
                return BoardFileStatus::CannotOpen;
            const std::optional<std::wstring> full = FullPath(*wide);
            if (!full)
                return BoardFileStatus::CannotOpen;
            target = *full;
        }
    }
    if (target.back() == L'\\' || target.back() == L'/')
        return BoardFileStatus::CannotOpen;
    SaveStages stages(seam);
    stages.Reached(SaveStage::Resolved);
    const auto writeInPlace = [&] {
        stages.Reached(SaveStage::Checked);
        return WriteInPlace(target, old, bytes);
    };

    // Written beside the target and put in its place once complete: a failure at any point
    // keeps the old file whole. The new file starts with what the folder gives a new file;
    // ReplaceFileW then gives it the old file's attributes, security descriptor and streams.
    std::wstring temp;
    Handle file = CreateBeside(FolderOf(target), temp);
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (replacing && Refused(error))
            return writeInPlace();
        return OutOfSpace(error) ? BoardFileStatus::WriteError : BoardFileStatus::CannotOpen;
    }
    const auto discard = [&](BoardFileStatus status) {
        file.Close();
        ::DeleteFileW(temp.c_str());
        return status;
    };
    if (!WriteAll(file.Get(), bytes.data(), bytes.size()) || !::FlushFileBuffers(file.Get()) || !file.Close())
        return discard(BoardFileStatus::WriteError);
    // ReplaceFileW gives the new file the old one's attributes on Windows; Wine's does not, so
    // the new file takes the ones a user sets (hidden, system, archive, not indexed) itself.
    constexpr DWORD kKeptAttributes =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD kept = old.dwFileAttributes & kKeptAttributes;
    if (replacing && kept != 0 && !::SetFileAttributesW(temp.c_str(), kept)) {
        discard(BoardFileStatus::WriteError);
        return writeInPlace();
    }

    stages.Reached(SaveStage::Checked);
    // What is replaced is what was checked: a name that now holds something else (a link
    // swapped in, another file moved there) is left to it. Windows has no exchange of two names
    // at once, so this is the last look before the replace.
    if (replacing) {
        const std::optional<BY_HANDLE_FILE_INFORMATION> now = InformationOf(target, FILE_FLAG_OPEN_REPARSE_POINT);
        if (!now || !SameFile(*now, old) || (now->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return discard(BoardFileStatus::CannotOpen);
        if (!::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
            const DWORD error = ::GetLastError();
            discard(BoardFileStatus::CannotOpen);
            if (Refused(error))
                return writeInPlace();
            return OutOfSpace(error) ? BoardFileStatus::WriteError : BoardFileStatus::CannotOpen;
        }
        return BoardFileStatus::Ok;
    }
    // A new file never replaces one that appeared meanwhile.
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        discard(BoardFileStatus::CannotOpen);
        return OutOfSpace(error) ? BoardFileStatus::WriteError : BoardFileStatus::CannotOpen;
    }
    return BoardFileStatus::Ok;
}

} // namespace pebble
