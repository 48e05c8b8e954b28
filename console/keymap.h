// Terminal keys as the PC keyboard gives them: the one place that knows both.
#pragma once

#include <string>

// Our own code for Shift+F8, whose sequence differs between terminals.
constexpr int SHIFT_F8_KEY = 0x3F8;

// A key read by the terminal library, as `get_wch` returns it: a character, or a function-key
// code. Returns "" for keys that have no PC form.
std::string pc_key(int code, bool function_key);
// Alt with a character: Esc followed at once by the character.
std::string pc_alt_key(int character);
