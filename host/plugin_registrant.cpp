#include "plugin_registrant.h"

#include <QDebug>

namespace {

// On this platform the components are shared libraries the host and the
// application module both link; each one sets itself up when first used, so
// registering it hands nothing over. The list keeps the order in which a
// platform whose components do need a registrar (Windows) calls them.
bool alreadyLinked()
{
    return true;
}

} // namespace

const std::vector<PluginRegistration>& pluginRegistrations()
{
    static const std::vector<PluginRegistration> registrations = {
        {QStringLiteral("olvex.audio_player"), alreadyLinked},
        {QStringLiteral("olvex.cloud_database"), alreadyLinked},
        {QStringLiteral("olvex.authentication"), alreadyLinked},
        {QStringLiteral("olvex.cloud_core"), alreadyLinked},
        {QStringLiteral("olvex.url_launcher"), alreadyLinked},
    };
    return registrations;
}

QStringList registerPlugins()
{
    QStringList registered;
    for (const PluginRegistration& registration : pluginRegistrations()) {
        if (registration.registerPlugin && registration.registerPlugin())
            registered.append(registration.key);
        else
            qWarning().noquote() << "Olvex: the platform component" << registration.key << "could not be registered";
    }
    return registered;
}
