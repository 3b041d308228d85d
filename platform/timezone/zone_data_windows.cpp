#include "platform/timezone/zone_data.h"

#include <windows.h>

#include <vector>

namespace platform::timezone_detail {

std::string bundledZoneDataFolder()
{
    // Beside the executable, wherever the program was installed: both
    // Olvex.exe and olvex-admin.exe sit above the same data folder.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring folder(path.begin(), path.end());
    folder.erase(folder.find_last_of(L"\\/") + 1);
    folder += L"data\\tzdata";
    // The zone library opens its files with narrow names, which Windows reads
    // in the system's code page.
    const int size = WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size - 1));
    return narrow;
}

} // namespace platform::timezone_detail
