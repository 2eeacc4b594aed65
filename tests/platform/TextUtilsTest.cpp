// Numbers typed into edit boxes: every accepted form, and every way a text falls back to
// the caller's default.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/TextUtils.h"

namespace {

constexpr std::int32_t kDefault = -777;

struct NumberCase {
  const char* text;
  std::int32_t value;
};

const NumberCase kNumbers[] = {
    {" 12", 12},
    {"+7", 7},
    {"-5", -5},
    {"$10", 16},
    {"0x1F", 31},
    {"X1f", 31},
    {"0X1f", 31},
    {"x10", 16},
    {"-$10", -16},
    {"00012", 12},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"$7FFFFFFF", 2147483647},
    {"-0x80000000", INT32_MIN},
    // Everything below is no number at all, or none that fits.
    {"7 ", kDefault},
    {"", kDefault},
    {"   ", kDefault},
    {"abc", kDefault},
    {"12a", kDefault},
    {"1 2", kDefault},
    {"-", kDefault},
    {"+-1", kDefault},
    {"$", kDefault},
    {"0x", kDefault},
    {"$g", kDefault},
    {"2147483648", kDefault},
    {"-2147483649", kDefault},
    {"$80000000", kDefault},
    {"99999999999999999999", kDefault},
};

TEST(StrToIntDef, ReadsSignedThirtyTwoBitNumbersOrGivesTheDefault) {
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(StrToIntDef(c.text, kDefault), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
