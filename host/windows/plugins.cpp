/*
 * Builds the plugin list once, on the first call, as a function-local static, and returns that
 * same list by reference for the program's lifetime.
 */
#include "plugins.h"

namespace win32_host {

const std::vector<PluginRegistration>& hostPlugins()
{
    static const std::vector<PluginRegistration> plugins = {
        {"olvex.audio_player", registerAudioPlayerPlugin},      {"olvex.cloud_database", registerCloudDatabasePlugin},
        {"olvex.authentication", registerAuthenticationPlugin}, {"olvex.cloud_core", registerCloudCorePlugin},
        {"olvex.url_launcher", registerUrlLauncherPlugin},
    };
    return plugins;
}

} // namespace win32_host
