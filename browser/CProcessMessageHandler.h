#pragma once
// Receives the messages the page-side functions ("test3") send to the browser control. The arguments keep
// their type (text, integer, double, boolean; anything else is left unset); they are read and not acted on.

#include <string>
#include <variant>
#include <vector>

namespace browser {

using ProcessArgument = std::variant<std::monostate, std::string, int, double, bool>;

struct ProcessMessage {
    std::string name;
    std::vector<ProcessArgument> arguments;
};

class CProcessMessageHandler {
  public:
    void OnProcessMessageReceived(const ProcessMessage& message);
    // How many messages arrived and the last one (for the host's checks).
    int ReceivedCount() const { return received_; }
    const ProcessMessage& LastMessage() const { return last_; }

  private:
    int received_ = 0;
    ProcessMessage last_;
};

}  // namespace browser
