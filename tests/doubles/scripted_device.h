// A script of keys as the device under the screen, for running whole flows headless.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"

namespace quorvane {

// Thrown by the scripted device where the real one would replace the process.
struct HandedOff {
    std::string program;
};

class ScriptedDevice : public Device {
  public:
    explicit ScriptedDevice(std::vector<std::string> keys);
    // The keys as the PC keyboard gives them: one character, or a zero and the extended code.
    KeyCode next_key(const Screen& screen) override;
    std::optional<KeyCode> poll_key(const Screen& screen) override;
    void pause(const Screen& screen, int milliseconds) override;
    void start_program(const std::string& name) override;

    std::size_t keys_left() const { return keys_.size(); }
    int pauses = 0;
    int paused_milliseconds = 0;
    // The screen as it stood when each key was taken, for looking at screens the flow passed.
    std::vector<Screen> screens_at_keys;
    std::vector<Screen> screens_at_pauses;
    bool record_screens = true;

  private:
    std::deque<KeyCode> keys_;
};

}  // namespace quorvane
