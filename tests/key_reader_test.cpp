/*
 * Scripts key strings and checks that read_key turns them into codes in the same order. Plain
 * bytes must come back unsigned, so \x82 reads as 130 and not as a negative char.
 */
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

using KeyReaderTest = HeadlessTest;

TEST_F(KeyReaderTest, KeysBecomeCodes) {
    struct Case {
        std::string key;
        KeyCode code;
    } cases[] = {
        {keys::UP, KEY_UP},
        {keys::DOWN, KEY_DOWN},
        {keys::ENTER, KEY_ENTER},
        {keys::ESC, KEY_ESC},
        {keys::SPACE, KEY_SPACE},
        {keys::SHIFT_F8, 1091},
        {"a", 97},
        {"A", 65},
        {std::string(1, '\0'), 0},
        {"\x82", 130},
    };
    std::vector<std::string> script_keys;
    for (const Case& c : cases) script_keys.push_back(c.key);
    script(script_keys);
    for (const Case& c : cases) EXPECT_EQ(read_key(), c.code);
}
