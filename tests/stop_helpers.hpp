// Helpers for tests of code that stops the run or prints: the stop it throws, what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "shared/errors.hpp"

namespace zxtest {

// The StopRun thrown by f, or a test failure when f returns.
template <class F>
zx::StopRun stop_of(F f) {
    try {
        f();
    } catch (const zx::StopRun& s) {
        return s;
    }
    ADD_FAILURE() << "no stop";
    return zx::StopRun({}, false, -1);
}

// Runs f with standard output captured; returns what was printed.
template <class F>
std::string printed(F f) {
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

inline bool contains(const std::string& s, const std::string& what) {
    return s.find(what) != std::string::npos;
}

}  // namespace zxtest
