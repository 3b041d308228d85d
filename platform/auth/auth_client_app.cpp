// The clients of the cloud apps: one per store, made on first use.

#include "platform/auth/auth_client.h"
#include "platform/cloud/cloud_app.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex registryMutex;
std::map<QString, std::unique_ptr<AuthClient>>& registry()
{
    static std::map<QString, std::unique_ptr<AuthClient>> clients;
    return clients;
}
} // namespace

AuthClient& AuthClient::instance()
{
    return forApp(CloudApp::defaultApp());
}

AuthClient& AuthClient::forApp(const CloudApp& app)
{
    std::lock_guard lock(registryMutex);
    auto& client = registry()[app.storeFilePath()];
    if (!client)
        client = std::make_unique<AuthClient>(app.firestore());
    return *client;
}

void AuthClient::resetForTesting()
{
    std::lock_guard lock(registryMutex);
    registry().clear();
}

} // namespace platform
