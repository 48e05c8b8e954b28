// The records that the presenter's procedures share.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/keys.h"

namespace quorvane {

constexpr KeyCode KEY_ENTER = 13;
constexpr KeyCode KEY_ESC = 27;
constexpr KeyCode KEY_SPACE = 32;
constexpr KeyCode KEY_UP = EXTENDED_KEY + pc_key::UP;
constexpr KeyCode KEY_DOWN = EXTENDED_KEY + pc_key::DOWN;
// The menu's second codes for moving the highlight: a second Down, and a second Up.
constexpr KeyCode KEY_SHIFT_F8 = EXTENDED_KEY + pc_key::SHIFT_F8;
constexpr KeyCode KEY_UP_ALTERNATE = EXTENDED_KEY + pc_key::UP_ALTERNATE;

constexpr int MAX_ITEMS = 20;
constexpr int MAX_ENTRIES = 12;

struct QuizItem {
    std::string prompt;
    std::string answer;
    std::string placed;  // the answer shown beside this prompt now
};

struct Quiz {
    std::string heading_left;
    std::string heading_right;
    int item_count = 0;
    std::array<QuizItem, MAX_ITEMS> items{};

    // Items are numbered from 1.
    QuizItem& item(int i) { return items.at(i - 1); }
    const QuizItem& item(int i) const { return items.at(i - 1); }
};

struct CatalogueEntry {
    std::string title;
    std::string file_name;
};

struct Catalogue {
    std::array<std::string, 2> opening;  // the two lines before the count, never shown
    int count = 0;
    std::array<CatalogueEntry, MAX_ENTRIES> entries{};

    // Entries are numbered from 1.
    const CatalogueEntry& entry(int i) const { return entries.at(i - 1); }
    CatalogueEntry& entry(int i) { return entries.at(i - 1); }
};

// The menu highlight as the user last confirmed it.
struct MenuMemory {
    int row = 6;
    int column = 10;
    int index = 1;
};

}  // namespace quorvane
