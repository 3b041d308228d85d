#include "platform/async/inbound.h"

namespace platform {

const std::shared_ptr<Inbound>& Inbound::ofThisThread()
{
    // Shared: a stream's events queued to a thread that has ended still hold it.
    thread_local const std::shared_ptr<Inbound> here = std::make_shared<Inbound>();
    return here;
}

} // namespace platform
