// The real terminal as the device under the screen.
#pragma once

#include <memory>

#include "console/console.h"

namespace quorvane {

// Owns the real terminal for its lifetime: set up in the constructor, restored in the
// destructor, whichever way the program ends.
class TerminalDevice : public Device {
  public:
    TerminalDevice();
    ~TerminalDevice() override;
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    KeyCode next_key(const Screen& screen) override;
    std::optional<KeyCode> poll_key(const Screen& screen) override;
    void pause(const Screen& screen, int milliseconds) override;
    [[noreturn]] void start_program(const std::string& name) override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace quorvane
