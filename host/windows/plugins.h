#pragma once

// The platform plugins the host registers with the engine, in order: the
// audio player, the cloud database, the authentication client, the cloud core
// and the link launcher. Each entry point is defined beside the engine the
// executable is built with.

#include "engine.h"

#include <vector>

namespace win32_host {

void registerAudioPlayerPlugin(PluginRegistrar* registrar);
void registerCloudDatabasePlugin(PluginRegistrar* registrar);
void registerAuthenticationPlugin(PluginRegistrar* registrar);
void registerCloudCorePlugin(PluginRegistrar* registrar);
void registerUrlLauncherPlugin(PluginRegistrar* registrar);

const std::vector<PluginRegistration>& hostPlugins();

} // namespace win32_host
