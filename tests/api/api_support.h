// Shared checks for the tests that drive the library through its public header.
#ifndef PINSCRIBE_TESTS_API_SUPPORT_H
#define PINSCRIBE_TESTS_API_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../common/files.h"
#include "pinscribe/pinscribe.h"

// Runs call, which must throw EInOutError with this code and message.
inline void ExpectIoError(const std::function<void()>& call, int32_t code,
                          const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << code;
  } catch (const pinscribe::EInOutError& e) {
    EXPECT_EQ(e.code(), code);
    EXPECT_EQ(e.what(), message);
  }
}

// Every test leaves the channel closed, so the next one starts as a host would.
class ApiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    try {
      MakeKMLFileEnd();
    } catch (const pinscribe::EInOutError&) {
    }
  }
  testing_files::TempDir dir;
};

#endif
