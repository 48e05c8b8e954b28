#include "console/portable.h"

#include <locale.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>

// Every fallback taken, whatever the system has, when the build asks for them.
#if defined(QUORVANE_FALLBACKS)
#define QUORVANE_HAS(call) 0
#else
#define QUORVANE_HAS(call) QUORVANE_HAS_##call
#endif
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__)
#define QUORVANE_HAS_ppoll 1
#else
#define QUORVANE_HAS_ppoll 0
#endif
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__)
#define QUORVANE_HAS_sigtimedwait 1
#else
#define QUORVANE_HAS_sigtimedwait 0
#endif
// libc++ reads no floating-point numbers with from_chars.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define QUORVANE_HAS_float_from_chars 1
#else
#define QUORVANE_HAS_float_from_chars 0
#endif
#define QUORVANE_HAS_c_utf8 1
// macOS lacks setresgid; its setregid sets the saved group with the real one.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__)
#define QUORVANE_HAS_setresgid 1
#else
#define QUORVANE_HAS_setresgid 0
#endif
#if defined(__GLIBC__)
#define QUORVANE_HAS_secure_getenv 1
#else
#define QUORVANE_HAS_secure_getenv 0
#endif

namespace quorvane {

int wait_ready(pollfd* descriptors, nfds_t count, const timespec* limit, const sigset_t& mask) {
#if QUORVANE_HAS(ppoll)
    return ::ppoll(descriptors, count, limit, &mask);
#else
    fd_set reading;
    fd_set writing;
    FD_ZERO(&reading);
    FD_ZERO(&writing);
    int highest = -1;
    for (nfds_t k = 0; k < count; ++k) {
        int fd = descriptors[k].fd;
        descriptors[k].revents = 0;
        if (fd < 0) continue;
        if (fd >= FD_SETSIZE) {
            errno = EINVAL;
            return -1;
        }
        if ((descriptors[k].events & POLLIN) != 0) FD_SET(fd, &reading);
        if ((descriptors[k].events & POLLOUT) != 0) FD_SET(fd, &writing);
        if (fd > highest) highest = fd;
    }
    int ready = ::pselect(highest + 1, &reading, &writing, nullptr, limit, &mask);
    if (ready <= 0) return ready;
    int found = 0;
    for (nfds_t k = 0; k < count; ++k) {
        int fd = descriptors[k].fd;
        if (fd < 0) continue;
        if (FD_ISSET(fd, &reading)) descriptors[k].revents |= POLLIN;
        if (FD_ISSET(fd, &writing)) descriptors[k].revents |= POLLOUT;
        if (descriptors[k].revents != 0) ++found;
    }
    return found;
#endif
}

int take_pending_signal(const sigset_t& set) {
#if QUORVANE_HAS(sigtimedwait)
    timespec none{0, 0};
    int taken = ::sigtimedwait(&set, nullptr, &none);
    return taken < 0 ? 0 : taken;
#else
    // sigwait returns at once for a signal already pending.
    sigset_t pending;
    if (::sigpending(&pending) != 0) return 0;
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&set, number) != 1 || sigismember(&pending, number) != 1) continue;
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, number);
        int taken = 0;
        if (::sigwait(&just, &taken) == 0) return taken;
    }
    return 0;
#endif
}

namespace {

// from_chars where the C++ library reads floating-point numbers so, else `parse` (strtof or
// strtod) in the C locale, for this thread alone.
template <typename Number>
NumberRead<Number> read_in_c(std::string_view digits,
                             [[maybe_unused]] Number (*parse)(const char*, char**)) {
    NumberRead<Number> read;
#if QUORVANE_HAS(float_from_chars)
    read.error = std::from_chars(digits.data(), digits.data() + digits.size(), read.value).ec;
#else
    static const locale_t c_numbers = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    std::string text(digits);
    locale_t previous = ::uselocale(c_numbers);
    errno = 0;
    read.value = parse(text.c_str(), nullptr);
    if (errno == ERANGE) read.error = std::errc::result_out_of_range;
    ::uselocale(previous);
#endif
    return read;
}

}  // namespace

FloatRead read_float(std::string_view digits) {
    return read_in_c<float>(digits, std::strtof);
}

DoubleRead read_double(std::string_view digits) {
    return read_in_c<double>(digits, std::strtod);
}

const char* utf8_locale_name() {
    // C.UTF-8 on Linux and the BSDs; the others where a system names its UTF-8 so.
    static const char* const found = [] {
        const char* names[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"};
        for (std::size_t k = QUORVANE_HAS(c_utf8) ? 0 : 1; k < std::size(names); ++k) {
            locale_t locale = ::newlocale(LC_CTYPE_MASK, names[k], static_cast<locale_t>(0));
            if (locale == static_cast<locale_t>(0)) continue;
            ::freelocale(locale);
            return names[k];
        }
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

bool started_privileged() {
    // Noted before the group is given up, which leaves nothing else to tell by.
    static const bool privileged = ::getuid() != ::geteuid() || ::getgid() != ::getegid();
    return privileged;
}

bool give_up_group() {
    started_privileged();
    const gid_t real = ::getgid();
    const gid_t given = ::getegid();
    if (given == real) return true;
#if QUORVANE_HAS(setresgid)
    if (::setresgid(real, real, real) != 0) return false;
#else
    if (::setregid(real, real) != 0) return false;
#endif
    if (::getegid() != real) return false;
    // Given up for good only if it cannot be had again; root could take any group anyway.
    return ::geteuid() == 0 || ::setegid(given) != 0;
}

const char* secure_variable(const char* name) {
#if QUORVANE_HAS(secure_getenv)
    return ::secure_getenv(name);
#else
    return started_privileged() ? nullptr : std::getenv(name);
#endif
}

}  // namespace quorvane
