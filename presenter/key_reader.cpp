/*
 * Passes key reads from the board and menu to next_key.
 */
#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

KeyCode read_key() {
    return next_key();
}

}  // namespace quorvane
