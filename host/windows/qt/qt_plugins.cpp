// The plugins' registration entry points on the Qt engine. The platform
// components (audio player, cloud database, authentication, cloud core, link
// launcher) are DLLs beside the executable that the host and the application
// module both link; each entry point makes its component available the way
// every host of the program does (host/plugin_registrant.cpp), so that the
// host window's order is the order they are set up in.

#include "plugin_registrant.h"
#include "plugins.h"

#include <QDebug>

namespace win32_host {

namespace {

void registerComponent(const char* key)
{
    for (const ::PluginRegistration& registration : ::pluginRegistrations()) {
        if (registration.key != QLatin1String(key))
            continue;
        if (!registration.registerPlugin || !registration.registerPlugin())
            qWarning().noquote() << "Olvex: the platform component" << key << "could not be registered";
        return;
    }
    qWarning().noquote() << "Olvex: no platform component" << key;
}

} // namespace

void registerAudioPlayerPlugin(PluginRegistrar*)
{
    registerComponent("olvex.audio_player");
}
void registerCloudDatabasePlugin(PluginRegistrar*)
{
    registerComponent("olvex.cloud_database");
}
void registerAuthenticationPlugin(PluginRegistrar*)
{
    registerComponent("olvex.authentication");
}
void registerCloudCorePlugin(PluginRegistrar*)
{
    registerComponent("olvex.cloud_core");
}
void registerUrlLauncherPlugin(PluginRegistrar*)
{
    registerComponent("olvex.url_launcher");
}

} // namespace win32_host
