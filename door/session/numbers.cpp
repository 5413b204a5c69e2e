#include <cctype>
#include <cmath>
#include <cstdlib>

#include "door/session/session.h"

namespace zm {

namespace {

size_t SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t ParseNumber(std::string_view text) {
  size_t i = SkipBlanks(text);
  if (i >= text.size()) return 0;
  if (text[i] == '&') {
    // "&" and one more character (H, O, ...), then hexadecimal digits; every
    // remaining character is taken as a digit.
    uint32_t value = 0;
    for (size_t j = i + 2; j < text.size(); ++j) {
      int digit = HexValue(text[j]);
      value = value * 16 + uint32_t(digit < 0 ? 0 : digit);
    }
    return int32_t(value);
  }
  bool negative = false;
  if (text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(uint8_t(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // saturate instead of wrapping
  }
  return int32_t(negative ? -value : value);
}

Text UpperAscii(std::string_view text) {
  Text out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

Text NumberText(long n) { return std::to_string(n); }

Text SignedNumberText(long n) {
  return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

double ParseDecimal(std::string_view text) {
  size_t i = SkipBlanks(text);
  std::string digits;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    digits += text[i++];
  }
  bool seen_digit = false;
  while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
    digits += text[i++];
    seen_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    digits += text[i++];
    while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
      digits += text[i++];
      seen_digit = true;
    }
  }
  if (!seen_digit) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' ||
                          text[i] == 'D')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) {
      exponent += text[j++];
    }
    bool exp_digit = false;
    while (j < text.size() && std::isdigit(uint8_t(text[j])) &&
           exponent.size() < 6) {
      exponent += text[j++];
      exp_digit = true;
    }
    if (exp_digit) digits += exponent;
  }
  double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) value = 0;
  return value;
}

long RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  if (value > 2147483647.0) return 2147483647L;
  if (value < -2147483648.0) return -2147483648L;
  return std::lrint(value);  // default rounding mode: to nearest, ties even
}

}  // namespace zm
