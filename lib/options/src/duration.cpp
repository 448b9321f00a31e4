// Lengths of time in Go's duration syntax: reading one exactly, to the
// nanosecond, and writing one as Go does.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reporow/options.h"
#include "reporow/text.h"

namespace reporow::options {

namespace {

// A unit is `factor` times 10 to the `exponent` nanoseconds, so that a number
// with a fraction is read exactly: the decimal point moves `exponent` places
// to the right, and only the product of `factor` and what is left of the
// fraction needs carrying.
struct Unit {
  std::string_view name;
  std::uint64_t factor;
  int exponent;
};
constexpr std::array<Unit, 8> kUnits{{
    {"ns", 1, 0},
    {"us", 1, 3},
    {"\u00b5s", 1, 3},  // micro sign
    {"\u03bcs", 1, 3},  // Greek small letter mu
    {"ms", 1, 6},
    {"s", 1, 9},
    {"m", 60, 9},
    {"h", 3600, 9},
}};

// 2^63: one past the largest count of nanoseconds, and the magnitude of the
// smallest one.
constexpr unsigned __int128 kMagnitudeLimit = static_cast<unsigned __int128>(1) << 63;

// The whole part of factor times 0.DIGITS, by long multiplication from the
// last digit on.
std::uint64_t wholePartOfProduct(std::uint64_t factor, std::string_view digits) {
  std::uint64_t carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    carry = (factor * static_cast<std::uint64_t>(*it - '0') + carry) / 10;
  }
  return carry;
}

std::string_view leadingDigits(std::string_view& text) {
  std::size_t count = 0;
  while (count < text.size() && text::ascii::isDigit(text[count])) ++count;
  std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

// One "NUMBER[.FRACTION]UNIT" taken off the front of `text`, in nanoseconds;
// none when it is malformed or its value exceeds 2^63.
std::optional<unsigned __int128> takeComponent(std::string_view& text) {
  std::string_view whole = leadingDigits(text);
  std::string_view fraction;
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    fraction = leadingDigits(text);
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  std::size_t unitLength = 0;
  while (unitLength < text.size() && text[unitLength] != '.' &&
         !text::ascii::isDigit(text[unitLength])) {
    ++unitLength;
  }
  auto unit = std::ranges::find(kUnits, text.substr(0, unitLength), &Unit::name);
  if (unitLength == 0 || unit == kUnits.end()) return std::nullopt;
  text.remove_prefix(unitLength);

  unsigned __int128 shifted = 0;  // the number times 10^exponent, cut to a whole
  auto append = [&shifted](char digit) {
    shifted = shifted * 10 + static_cast<unsigned>(digit - '0');
    return shifted <= kMagnitudeLimit;
  };
  for (char digit : whole) {
    if (!append(digit)) return std::nullopt;
  }
  auto moved = static_cast<std::size_t>(unit->exponent);
  for (std::size_t i = 0; i < moved; ++i) {
    if (!append(i < fraction.size() ? fraction[i] : '0')) return std::nullopt;
  }
  std::string_view rest = fraction.substr(std::min(moved, fraction.size()));
  unsigned __int128 value = shifted * unit->factor + wholePartOfProduct(unit->factor, rest);
  if (value > kMagnitudeLimit) return std::nullopt;
  return value;
}

// The digits of `value` in front of `out`, which is written back to front.
void prependNumber(std::string& out, std::uint64_t value) {
  do {
    out += static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
}

// The fraction of value / 10^digits in front of `out` (written back to front),
// without trailing zeros and without the point when it is zero; gives the
// whole part.
std::uint64_t prependFraction(std::string& out, std::uint64_t value, int digits) {
  bool any = false;
  for (int i = 0; i < digits; ++i) {
    auto digit = static_cast<char>(value % 10);
    any = any || digit != 0;
    if (any) out += static_cast<char>('0' + digit);
    value /= 10;
  }
  if (any) out += '.';
  return value;
}

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return std::nullopt;
  unsigned __int128 total = 0;
  while (!text.empty()) {
    std::optional<unsigned __int128> component = takeComponent(text);
    if (!component) return std::nullopt;
    total += *component;
    if (total > kMagnitudeLimit) return std::nullopt;
  }
  if (negative) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(-static_cast<__int128>(total)));
  }
  if (total == kMagnitudeLimit) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

std::string durationText(std::chrono::nanoseconds duration) {
  std::int64_t count = duration.count();
  if (count == 0) return "0s";
  // The magnitude, which for the smallest count does not fit its own type.
  std::uint64_t left =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string reversed;  // built from its end
  if (left < 1'000'000'000) {
    // Below a second, in the largest unit that keeps a whole part.
    std::string_view unit = "ns";
    int digits = 0;
    if (left >= 1'000'000) {
      unit = "ms";
      digits = 6;
    } else if (left >= 1'000) {
      unit = "\u00b5s";
      digits = 3;
    }
    reversed.append(unit.rbegin(), unit.rend());
    left = prependFraction(reversed, left, digits);
    prependNumber(reversed, left);
  } else {
    reversed += 's';
    left = prependFraction(reversed, left, 9);
    prependNumber(reversed, left % 60);
    left /= 60;
    if (left > 0) {
      reversed += 'm';
      prependNumber(reversed, left % 60);
      left /= 60;
      if (left > 0) {
        reversed += 'h';
        prependNumber(reversed, left);
      }
    }
  }
  if (count < 0) reversed += '-';
  return {reversed.rbegin(), reversed.rend()};
}

}  // namespace reporow::options
