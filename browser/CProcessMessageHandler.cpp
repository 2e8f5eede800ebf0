/*
 * Counts each arriving message, keeps a copy of the latest for ReceivedCount and LastMessage, and
 * traces its name and argument count.
 */
#include "browser/CProcessMessageHandler.h"

#include "platform/trace.h"

namespace browser {

void CProcessMessageHandler::OnProcessMessageReceived(const ProcessMessage& message) {
    ++received_;
    last_ = message;
    platform::TraceFormat("CProcessMessageHandler: %s with %zu arguments", message.name.c_str(),
                          message.arguments.size());
}

}  // namespace browser
