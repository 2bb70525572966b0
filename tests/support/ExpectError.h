#pragma once
// An assertion for tests: the call throws a db::DbError whose message contains part.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DbError.h"

namespace testsupport {

inline void expectThrowsWith(const std::function<void()>& f, const std::string& part) {
    try {
        f();
        ADD_FAILURE() << "no DbError, expected one containing: " << part;
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

}  // namespace testsupport
