// What differs between the systems the program is built for (Linux, macOS, the BSDs), each in
// one place: where a system lacks a call, the fallback beside it. Built with QUORVANE_FALLBACKS,
// Linux takes every fallback too, so that the tests keep them working.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <string_view>
#include <system_error>

namespace quorvane {

// As ppoll: waits for the descriptors' events (POLLIN, POLLOUT) under `mask`, taken atomically
// for the wait alone; `limit` null waits without end. Where ppoll is missing (macOS), pselect,
// which reports a descriptor that hung up as ready.
int wait_ready(pollfd* descriptors, nfds_t count, const timespec* limit, const sigset_t& mask);

// A signal of `set` that is pending (and blocked), taken without waiting: its number, or 0.
int take_pending_signal(const sigset_t& set);

// A decimal number as C writes it, in every locale: a German one would read "2.5" as 2.
// `digits` is already known to be a number's shape.
template <typename Number>
struct NumberRead {
    Number value = 0;
    std::errc error{};  // std::errc::result_out_of_range, or none
};
using FloatRead = NumberRead<float>;
using DoubleRead = NumberRead<double>;  // as JSON's numbers are
FloatRead read_float(std::string_view digits);
DoubleRead read_double(std::string_view digits);

// The name of a UTF-8 locale the system has (C.UTF-8 where there is one; macOS has not), or
// nullptr where it has none at all.
const char* utf8_locale_name();

// Gives up for good the group the program was started with when it is set-group-ID: the real,
// effective and saved groups all become the real one. False where that failed, or where the
// group could still be taken back; true at once for a program started without one.
bool give_up_group();

// Whether the program was started with a user or group it was given (set-group-ID), as it was
// first asked, which is before the group is given up.
bool started_privileged();

// As getenv, but nothing while the program runs with a group it was given (started set-group-ID,
// even after giving the group up): secure_getenv, or where that is missing, how it started.
const char* secure_variable(const char* name);

}  // namespace quorvane
