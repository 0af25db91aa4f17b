// plist_dump: a test-only program that decodes each file named on its command
// line with readPropertyList and prints one line per file:
//
//   FILE <tab> RESULT
//
// RESULT is "none" for a document without a root value, "error:" and the
// escaped message for a reading error, and otherwise the tree in this
// canonical form, which tests/oracle/compare.py prints the same way from
// Python's plistlib so that the two can be compared as text:
//
//   dictionary  {"key":VALUE,...}  entries sorted by the bytes of their keys
//   array       [VALUE,...]
//   string      "..."  bytes 0x20-0x7e as they are, except \" and \\; every
//               other byte as \xHH (lower-case hex), so text is compared as
//               UTF-8 bytes
//   integer     its value in decimal: negative only when the reader marked it
//               signed and the 64 bits are negative as a signed number
//   real        real:%.17g, with every NaN as real:nan
//   boolean     true or false
//   date        date:YYYY-MM-DDTHH:MM:SS.ffffffZ, the instant in UTC, rounded
//               to the nearest microsecond; the time zone is dropped
//   data        data:HEX (lower-case, two digits a byte)
//   uid         uid:DECIMAL
//
// Whether a real is 32-bit and which time zone a date was written in are left
// out: the other side cannot tell them.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "plist/plist_reader.h"

namespace {

using whichimage::PlistValue;

void appendEscaped(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out.append(hex);
    }
  }
  out.push_back('"');
}

// Days since 1970-01-01 to a proleptic Gregorian date, for any 64-bit count
// (Howard Hinnant's civil_from_days).
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto dayOfEra = static_cast<std::uint64_t>(days - era * 146097);
  std::uint64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

void appendDate(std::string& out, const whichimage::PlistDate& date) {
  std::int64_t unixSeconds = date.unixSeconds;
  std::uint32_t microseconds = (date.nanoseconds + 500) / 1000;
  if (microseconds >= 1000000) {
    microseconds -= 1000000;
    unixSeconds += 1;
  }
  std::int64_t days = unixSeconds / 86400;
  std::int64_t secondOfDay = unixSeconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    days -= 1;
  }
  std::int64_t year;
  unsigned month;
  unsigned day;
  civilFromDays(days, year, month, day);
  char text[96];
  std::snprintf(text, sizeof text, "date:%04" PRId64 "-%02u-%02uT%02d:%02d:%02d.%06uZ", year, month,
                day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60), microseconds);
  out.append(text);
}

void appendValue(std::string& out, const PlistValue& value) {
  char text[64];
  switch (value.kind()) {
    case PlistValue::Kind::Dictionary: {
      std::vector<const whichimage::PlistDictionaryEntry*> entries;
      for (const auto& entry : value.asDictionary()->entries()) entries.push_back(&entry);
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->key < b->key; });
      out.push_back('{');
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendEscaped(out, entries[i]->key);
        out.push_back(':');
        appendValue(out, entries[i]->value);
      }
      out.push_back('}');
      return;
    }
    case PlistValue::Kind::Array: {
      out.push_back('[');
      const whichimage::PlistArray& array = *value.asArray();
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendValue(out, array[i]);
      }
      out.push_back(']');
      return;
    }
    case PlistValue::Kind::String:
      appendEscaped(out, *value.asString());
      return;
    case PlistValue::Kind::Integer: {
      const whichimage::PlistInteger& integer = *value.asInteger();
      if (integer.isSigned) {
        std::snprintf(text, sizeof text, "%" PRId64, integer.asSigned());
      } else {
        std::snprintf(text, sizeof text, "%" PRIu64, integer.bits);
      }
      out.append(text);
      return;
    }
    case PlistValue::Kind::Real: {
      double real = value.asReal()->value;
      if (std::isnan(real)) {
        out.append("real:nan");
      } else {
        std::snprintf(text, sizeof text, "real:%.17g", real);
        out.append(text);
      }
      return;
    }
    case PlistValue::Kind::Boolean:
      out.append(*value.asBoolean() ? "true" : "false");
      return;
    case PlistValue::Kind::Date:
      appendDate(out, *value.asDate());
      return;
    case PlistValue::Kind::Data:
      out.append("data:");
      for (unsigned char byte : *value.asData()) {
        std::snprintf(text, sizeof text, "%02x", byte);
        out.append(text);
      }
      return;
    case PlistValue::Kind::Uid:
      std::snprintf(text, sizeof text, "uid:%" PRIu64, value.asUid()->value);
      out.append(text);
      return;
  }
}

std::optional<std::string> readFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::optional<std::string> bytes = readFile(argv[i]);
    if (!bytes) {
      std::fprintf(stderr, "plist_dump: cannot read %s\n", argv[i]);
      status = 1;
      continue;
    }
    std::string line = argv[i];
    line.push_back('\t');
    auto result = whichimage::readPropertyList(*bytes);
    if (!result) {
      line.append("error:");
      appendEscaped(line, result.error());
    } else if (!result.value()) {
      line.append("none");
    } else {
      appendValue(line, *result.value());
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return status;
}
