#include "plist/real_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace whichimage {
namespace {

using Outcome = RealNumber::Outcome;

// Every case runs through from_chars (where the library has it) and through
// strtod, which is the only way on libc++: the two must agree on each input.
struct Reader {
  const char* name;
  RealNumber (*read)(std::string_view);
};
constexpr Reader kReaders[] = {{"readRealNumber", readRealNumber},
                               {"readRealNumberWithStrtod", readRealNumberWithStrtod}};

TEST(RealNumberTest, AcceptsDecimalNumbersOnly) {
  constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();
  constexpr double kSmallestNormal = std::numeric_limits<double>::min();
  const std::pair<std::string_view, double> good[] = {
      {"1.5", 1.5},
      {"-0.25", -0.25},
      {"3", 3},
      {"1e3", 1000},
      {"-2E-2", -0.02},
      {".5", 0.5},
      {"0e-999", 0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      // Subnormals: strtod reports ERANGE for them, yet they are exact.
      {"4.9406564584124654e-324", kSmallestSubnormal},
      {"-5e-324", -kSmallestSubnormal},
      {"2.2250738585072009e-308", kSmallestNormal - kSmallestSubnormal},
      {"2.2250738585072014e-308", kSmallestNormal},
  };
  for (const Reader& reader : kReaders) {
    for (const auto& [text, value] : good) {
      RealNumber number = reader.read(text);
      EXPECT_EQ(number.outcome, Outcome::Ok) << reader.name << ": " << text;
      EXPECT_EQ(number.value, value) << reader.name << ": " << text;
    }
    EXPECT_TRUE(std::isinf(reader.read("inf").value)) << reader.name;
    EXPECT_TRUE(std::isnan(reader.read("nan").value)) << reader.name;
    for (std::string_view text : {"", " 1", "1 ", "+1", "0x1p3", "1.5x", "abc", "--1", "1e"}) {
      EXPECT_EQ(reader.read(text).outcome, Outcome::Invalid) << reader.name << ": " << text;
    }
    // Too large for a double, or so small that it would read as zero.
    for (std::string_view text : {"1e999", "-1e309", "1e-400", "-2e-324"}) {
      EXPECT_EQ(reader.read(text).outcome, Outcome::OutOfRange) << reader.name << ": " << text;
    }
  }
}

}  // namespace
}  // namespace whichimage
