#include "console/console.h"
#include "presenter/presenter.h"

namespace quorvane {

KeyCode read_key() {
    std::string key = next_key();
    KeyCode code = static_cast<unsigned char>(key[0]);
    // Keys without a character come as a zero and the extended code.
    if (code == 0 && key.size() > 1) code = 1000 + static_cast<unsigned char>(key[1]);
    return code;
}

}  // namespace quorvane
