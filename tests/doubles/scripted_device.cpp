/*
 * Stands in for the keyboard and the clock: keys come from a queue in order, pauses are added up
 * instead of waited out, and starting a program throws to leave the flow.
 */
#include "doubles/scripted_device.h"

namespace quorvane {

ScriptedDevice::ScriptedDevice(std::vector<std::string> keys) {
    for (const std::string& key : keys) keys_.push_back(key_code(key));
}

KeyCode ScriptedDevice::next_key(const Screen& screen) {
    // Running out means the flow asked for more keys than the test expected it to.
    if (keys_.empty()) throw std::logic_error("the scripted keys ran out");
    // Copied before the key is handed over, so entry 0 is the screen that met the first key.
    if (record_screens) screens_at_keys.push_back(screen);
    KeyCode key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<KeyCode> ScriptedDevice::poll_key(const Screen& screen) {
    // An empty queue means no key yet here, not an error.
    if (keys_.empty()) return std::nullopt;
    return next_key(screen);
}

void ScriptedDevice::pause(const Screen& screen, int milliseconds) {
    if (record_screens) screens_at_pauses.push_back(screen);
    ++pauses;
    paused_milliseconds += milliseconds;
}

void ScriptedDevice::start_program(const std::string& name) {
    throw HandedOff{name};
}

}  // namespace quorvane
