// The plugins' registration entry points on the Qt engine. The platform
// components (audio player, cloud database, authentication, cloud core, link
// launcher) are DLLs beside the executable that the application module links;
// each sets itself up when first used, so registering one hands it nothing.

#include "plugins.h"

namespace win32_host {

void registerAudioPlayerPlugin(PluginRegistrar*) { }
void registerCloudDatabasePlugin(PluginRegistrar*) { }
void registerAuthenticationPlugin(PluginRegistrar*) { }
void registerCloudCorePlugin(PluginRegistrar*) { }
void registerUrlLauncherPlugin(PluginRegistrar*) { }

} // namespace win32_host
