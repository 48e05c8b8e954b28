// Helpers for running screens headless: a scratch folder for files, scripted keys, and reading
// the screen back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "doubles/scripted_device.h"

using namespace quorvane;

namespace keys {
inline const std::string UP = extended_key(pc_key::UP);
inline const std::string DOWN = extended_key(pc_key::DOWN);
inline const std::string SHIFT_F8 = extended_key(pc_key::SHIFT_F8);
inline const std::string F1 = extended_key(pc_key::F1);
inline const std::string ENTER = "\r";
inline const std::string ESC = "\x1b";
inline const std::string SPACE = " ";
}  // namespace keys

class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void write_file(const std::string& name, const std::string& content);
    // Installs a device that answers with these keys, in order.
    ScriptedDevice& script(std::vector<std::string> keys);

    std::unique_ptr<ScriptedDevice> device;

  private:
    std::optional<DeviceInUse> in_use_;
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

// A file's bytes; "" when it cannot be read.
std::string contents(const std::string& path);
// Row r of a screen, without trailing spaces.
std::string row(int r, const Screen& screen = current_screen());
// `length` cells of row r from column c, as UTF-8.
std::string cells(int r, int c, int length, const Screen& screen = current_screen());
// True when all `length` cells from (r, c) have these colours.
::testing::AssertionResult coloured(int r, int c, int length, int fg, int bg,
                                    const Screen& screen = current_screen());
