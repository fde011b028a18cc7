#include "app/LoginName.h"

#include "app/Cp932.h"
#include "app/WideText_win.h"

#include <windows.h>

namespace pebble {

std::string GetLoginName()
{
    // UNLEN (256) characters and the terminating null.
    wchar_t name[257];
    DWORD size = sizeof name / sizeof name[0];
    if (!::GetUserNameW(name, &size) || size <= 1)
        return {};
    // The count includes the null.
    return text::ToCp932Lossy(win::Utf8FromWide(std::wstring_view(name, size - 1)));
}

} // namespace pebble
