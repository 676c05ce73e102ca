// Test support for job-stream output: an escape-aware dump, a splitter that
// cuts a stream into PJL lines, HP-GL/2 commands and escape sequences, and a
// gtest assertion that reports the first differing offset and token.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orv::testing {

// ESC as \e, CR and LF as \r \n, other control and high bytes as \xNN.
std::string Escaped(std::string_view bytes);

// Splits a job stream into tokens: a PJL line (with its CR LF) or a UEL, an
// HP-GL/2 command with its parameters (PE up to its ";", CO with its quoted
// text), an escape sequence with the data bytes its W announces.
std::vector<std::string> SplitStream(std::string_view s);

// EXPECT_STREAM_EQ(actual, expected): on a mismatch, the first differing
// offset with both sides escaped around it, and the first differing token.
::testing::AssertionResult StreamEq(const char* actualExpr, const char* expectedExpr, std::string_view actual,
                                    std::string_view expected);

}  // namespace orv::testing

#define EXPECT_STREAM_EQ(actual, expected) EXPECT_PRED_FORMAT2(::orv::testing::StreamEq, actual, expected)
