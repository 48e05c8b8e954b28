// The headers nearly every test file includes, compiled once for them all. Included through a
// precompiled header they would no longer count as system headers, and their own warnings
// would stop a build that turns warnings into errors: they are the libraries', not ours.
#pragma GCC system_header

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
