#pragma once

// The platform components the host makes available to the application
// module, registered once per window in a fixed order.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct PluginRegistration {
    QString key;
    // Returns false when the component cannot be made available.
    std::function<bool()> registerPlugin;
};

// In registration order: the audio player, the cloud database, the
// authentication client, the cloud core, the link launcher.
const std::vector<PluginRegistration>& pluginRegistrations();

// Registers every component in order and returns the keys of those that were
// registered. One that fails is reported on stderr and skipped: the
// application then meets a missing plugin where it uses it.
QStringList registerPlugins();
