#include "files/BoardFileRead.h"

#include "app/WideText_win.h"
#include "files/Handle_win.h"

#include <algorithm>
#include <optional>

#include <windows.h>

namespace pebble {

BoardFileStatus ReadFileBytes(const std::string &path, std::size_t limit, const ByteSink &sink)
{
    const std::optional<std::wstring> wide = win::WideFromUtf8(path);
    if (!wide || wide->empty())
        return BoardFileStatus::CannotOpen;
    // The kind is checked before anything is read: a device or a pipe opened for reading may
    // wait or act; opening it only for its attributes does neither. What is then opened for
    // reading must be the same file.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    BY_HANDLE_FILE_INFORMATION checked{};
    {
        const Handle probe(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!probe.Valid() || ::GetFileType(probe.Get()) != FILE_TYPE_DISK ||
            !::GetFileInformationByHandle(probe.Get(), &checked) ||
            (checked.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return BoardFileStatus::CannotOpen;
    }
    const Handle file(
        ::CreateFileW(wide->c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION now{};
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.Get(), &now) || !SameFile(now, checked))
        return BoardFileStatus::CannotOpen;

    std::size_t total = 0;
    char buffer[4096];
    while (total <= limit) {
        const auto want = static_cast<DWORD>(std::min(sizeof buffer, limit + 1 - total));
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, want, &got, nullptr))
            return BoardFileStatus::ReadError;
        if (got == 0)
            break;
        total += got;
        if (!sink(std::string_view(buffer, got)))
            break;
    }
    return BoardFileStatus::Ok;
}

} // namespace pebble
