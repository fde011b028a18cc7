/* Stands in for netsh.exe in the throwaway Wine prefix of windows_installer_test.sh, whose own
 * netsh does nothing with a firewall: appends its arguments, as one line of UTF-8, to
 * C:\netsh-calls.txt and answers 0, as netsh does after adding or deleting a rule. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

int main(void)
{
    const wchar_t *line = GetCommandLineW();
    /* The program's own name comes first, quoted or not. */
    if (*line == L'"') {
        const wchar_t *end = wcschr(line + 1, L'"');
        line = end ? end + 1 : line + wcslen(line);
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    char utf8[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (n <= 0)
        return 2;
    FILE *out = fopen("C:\\netsh-calls.txt", "ab");
    if (!out)
        return 3;
    fprintf(out, "%s\n", utf8);
    fclose(out);
    return 0;
}
