#include "plist/real_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace whichimage {
namespace {

using Status = RealNumber::Status;

TEST(RealNumberTest, AcceptsDecimalNumbersOnly) {
  const std::pair<std::string_view, double> good[] = {
      {"1.5", 1.5}, {"-0.25", -0.25}, {"3", 3}, {"1e3", 1000}, {"-2E-2", -0.02}, {".5", 0.5},
  };
  for (const auto& [text, value] : good) {
    RealNumber number = readRealNumber(text);
    EXPECT_EQ(number.status, Status::Ok) << text;
    EXPECT_EQ(number.value, value) << text;
  }
  EXPECT_TRUE(std::isinf(readRealNumber("inf").value));
  EXPECT_TRUE(std::isnan(readRealNumber("nan").value));
  for (std::string_view text : {"", " 1", "1 ", "+1", "0x1p3", "1.5x", "abc", "--1", "1e"}) {
    EXPECT_EQ(readRealNumber(text).status, Status::Invalid) << text;
  }
  EXPECT_EQ(readRealNumber("1e999").status, Status::OutOfRange);
}

}  // namespace
}  // namespace whichimage
