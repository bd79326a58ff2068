/*
 * Turns tour file text into 20-byte records plus name and description strings, and answers the
 * firmware's table reads from them instead of program memory. ParseTour splits each line into
 * '#'-ended fields with FieldReader, converts the coordinates with Sexagesimal and Integer, and
 * packs one record per line in ParseEntry. SetTourFile parses on the host's thread and leaves the
 * result in pending_ under handover_mutex_; Apply, on the emulator thread, moves it into tables_
 * through Install, which also writes the entry count into program memory. Initialise must run
 * first: it stores the info record whose addresses every later step reads, and it registers Serve
 * as the table-read service. Serve passes every read through StatusFromString, then answers
 * selection, text and record-window addresses, and returns the program word unchanged elsewhere.
 */
#include "palvion/tour.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace pv {
namespace {

// Word addresses of the tour area that Serve answers: name selection just above kNameSelect, name
// text from kNameText, the same pair for descriptions, and kTourAreaEnd as the first address past
// the area.
constexpr uint32_t kNameSelect = 0x10000, kNameText = 0x10100, kDescriptionSelect = 0x10800,
                   kDescriptionText = 0x10900, kTourAreaEnd = 0x11000;
// 200 records of 20 bytes are 4000 bytes, two per word, so the window covers exactly kMaxEntries
// records.
constexpr uint32_t kRecordWindowWords = 2000;

// Reads fields ended by '#' from one line, with bounds.
class FieldReader {
 public:
  // Keeps a reference to `line`, which must outlive the reader.
  explicit FieldReader(const std::string& line) : line_(line) {}
  // The next field's text, or nothing when no '#' ends it.
  std::optional<std::string> Field() {
    // Text after the last '#' is never returned; two adjacent '#' give an empty string, not
    // nothing.
    const size_t end = line_.find('#', at_);
    if (end == std::string::npos) return std::nullopt;
    std::string field = line_.substr(at_, end - at_);
    at_ = end + 1;
    return field;
  }

 private:
  const std::string& line_;
  size_t at_ = 0;
};

// Whole-text decimal integer (optionally signed) within the range of a C int, as the file's
// "%d" fields hold; nothing otherwise (a NUL byte inside the text included).
std::optional<long> Integer(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtol reports overflow only through errno, so errno is cleared first.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end pointer must reach the string's size: trailing characters fail, and so does a NUL,
  // because c_str() stops there. strtol skips leading whitespace, so " 5" passes. The int bounds
  // matter where long is 64 bits.
  if (end != text.c_str() + text.size() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  return value;
}

// "h:m:s" fields of a sexagesimal value, the last one optionally ".tenths".
std::optional<std::array<long, 4>> Sexagesimal(const std::string& text, bool tenths) {
  std::array<long, 4> parts{};
  std::string rest = text;
  for (int i = 0; i < 3; ++i) {
    // Fields 0 and 1 end at ':', field 2 at '.' when tenths follow; otherwise field 2 takes the
    // rest of the text.
    const char separator = i < 2 ? ':' : (tenths ? '.' : '\0');
    const size_t at = separator ? rest.find(separator) : std::string::npos;
    const auto value = Integer(rest.substr(0, at));
    if (!value) return std::nullopt;
    parts[i] = *value;
    rest = at == std::string::npos ? "" : rest.substr(at + 1);
    // A missing separator fails only after its field has parsed. Example: "5:30:12.4" with tenths
    // gives {5, 30, 12, 4}; "5:30" fails at the second field because no ':' follows it.
    if (separator && at == std::string::npos) return std::nullopt;
  }
  if (tenths) {
    const auto value = Integer(rest);
    if (!value) return std::nullopt;
    parts[3] = *value;
  }
  return parts;
}

void Put16(std::array<uint8_t, 20>& record, int offset, uint16_t value) {
  // Little-endian: low byte at `offset`, high byte after it.
  record[offset] = uint8_t(value);
  record[offset + 1] = uint8_t(value >> 8);
}

// One entry; nothing when a field does not parse.
bool ParseEntry(const std::string& line, uint32_t reference_base, TourTables& tables) {
  // Fields in order: RA, Dec, name, description, then eight numbers, each ended by '#'. Nothing
  // goes into `tables` until every field has parsed, so a rejected line leaves them unchanged.
  FieldReader fields(line);
  const auto ra_text = fields.Field();
  const auto dec_text = fields.Field();
  if (!ra_text || !dec_text || dec_text->empty()) return false;
  const auto ra = Sexagesimal(*ra_text, true);
  // The first character of the Dec text is taken as its sign and dropped from the number; only '-'
  // negates.
  const char sign = (*dec_text)[0];
  const auto dec = Sexagesimal(dec_text->substr(1), false);
  if (!ra || !dec) return false;
  const auto name = fields.Field();
  const auto description = fields.Field();
  if (!name || !description) return false;
  const size_t index = tables.records.size();
  std::array<uint8_t, 20> record{};
  // RA in tenths of a second, scaled so that 864000 tenths (24 h) map to 65536. Example: 6:00:00.0
  // is 216000 tenths, which gives 16384.
  const double tenths = (((*ra)[0] * 60.0 + (*ra)[1]) * 60.0 + (*ra)[2]) * 10.0 + (*ra)[3];
  Put16(record, 0, uint16_t(long(std::lround(tenths * 65536.0 / 864000.0))));
  const double arcsec = ((*dec)[0] * 60.0 + (*dec)[1]) * 60.0 + (*dec)[2];
  // Dec in arcseconds, scaled so that 1296000 (360°) maps to 65536. Example: 90:00:00 is 324000,
  // which gives 16384, and with '-' the 16-bit cast stores 49152.
  const long dec_value = std::lround(arcsec * 65536.0 / 1296000.0);
  Put16(record, 2, uint16_t(sign == '-' ? -dec_value : dec_value));
  // An empty name stores 0xFFFF. Otherwise the entry stores reference_base minus its index, so
  // entry 0 holds reference_base and each later entry one less, cut to 16 bits.
  Put16(record, 4, name->empty() ? 0xFFFF : uint16_t(reference_base - index));
  // Descriptions follow the same count-down, 2048 lower.
  Put16(record, 6, description->empty() ? 0xFFFF : uint16_t(reference_base - index - 2048));
  for (int i = 0; i < 8; ++i) {
    const auto field = fields.Field();
    if (!field) return false;
    std::optional<long> number;
    // An empty field is allowed and stores the 0xFFFF or 0xFF marker; a non-empty one must parse
    // as an integer.
    if (!field->empty() && !(number = Integer(*field))) return false;
    // The first three numbers take 16 bits each at bytes 8 to 13, the other five one byte each at
    // 14 to 18; the casts cut larger values.
    if (i < 3) {
      Put16(record, 8 + 2 * i, number ? uint16_t(*number) : 0xFFFF);
    } else {
      record[14 + (i - 3)] = number ? uint8_t(*number) : 0xFF;
    }
  }
  record[19] = 0xFF;
  tables.records.push_back(record);
  tables.names.push_back(*name);
  tables.descriptions.push_back(*description);
  return true;
}

}  // namespace

TourTables ParseTour(const std::string& text, uint32_t reference_base) {
  TourTables tables;
  std::istringstream in(text);
  std::string line;
  // Stops after 200 entries, at the end of the text, or at the first line ParseEntry rejects,
  // blank ones included since they hold no '#'; any later lines are ignored.
  while (tables.records.size() < TourTables::kMaxEntries && std::getline(in, line)) {
    // Removes the carriage return of a CRLF line end before the line is cut and parsed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > TourTables::kMaxLine) line.resize(TourTables::kMaxLine);
    if (!ParseEntry(line, reference_base, tables)) break;
  }
  return tables;
}

void Tour::Initialise(const fwInfoRecord& record) {
  // Stored first: Install and every later address lookup read from this record.
  record_ = record;
  {
    std::lock_guard lock(handover_mutex_);
    // Drops tables that a host left before this start, so they are not applied later.
    pending_.reset();
    pending_set_ = false;
  }
  suppressed_ = false;
  Install(nullptr);
  // The service gets `this` back as `owner` and forwards each table read to Serve.
  engine_.SetTableReadService(
      [](void* owner, uint32_t address, uint16_t word) {
        return static_cast<Tour*>(owner)->Serve(address, word);
      },
      this);
}

// Returns 0 on success or for an empty path (the default tour), 3 when the file cannot be opened,
// and 5 when no entry parses. Every outcome is posted for the next Apply, so a failure also brings
// back the default tour.
int Tour::SetTourFile(const std::string& path) {
  engine_.log().emuLog(kLogStartup, ">>>parsing tour file: %s", path.c_str());
  std::unique_ptr<TourTables> tables;
  int result = 0;
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      engine_.log().emuLog(kLogStartup, ">>>unable to open tour file %s!", path.c_str());
      result = 3;
    } else {
      std::ostringstream text;
      text << in.rdbuf();
      tables = std::make_unique<TourTables>(
          ParseTour(text.str(), record_.Address(kStringAreaEnd)));
      if (tables->records.empty()) {
        tables.reset();
        result = 5;
      }
    }
  }
  // pending_set_ is raised together with pending_ so that Apply can test it without the mutex.
  std::lock_guard lock(handover_mutex_);
  pending_ = std::move(tables);
  pending_set_ = true;
  return result;
}

void Tour::Apply() {
  // A test without locking on each housekeeping pass; a flag raised just after this test is seen
  // on the next pass.
  if (!pending_set_.load()) return;
  std::unique_ptr<TourTables> tables;
  {
    std::lock_guard lock(handover_mutex_);
    tables = std::move(pending_);
    pending_set_ = false;
  }
  // Installed outside the lock, since Install writes program memory and logs.
  Install(std::move(tables));
}

void Tour::Install(std::unique_ptr<TourTables> tables) {
  tables_ = std::move(tables);
  // The selections index the old tables, so they are cleared.
  name_ = description_ = -1;
  const uint32_t count_word = record_.Address(kTourCountWord);
  const uint32_t base = record_.Address(kTourCountBase);
  const size_t entries = tables_ ? tables_->records.size() : TourTables::kMaxEntries;
  // Only when the count word lies inside program memory and the base is known. Example: base 100
  // with 12 entries stores 112; the default tour counts as 200 entries.
  if (count_word < kProgramWords && base != kNoAddress) {
    engine_.program()[count_word] = uint16_t(base + entries);
  }
  if (!tables_) engine_.log().emuLog(kLogStartup, ">>>using default tour");
}

// Two bytes of `text` (with its terminating zero) at byte `offset`, low byte first; 0 past it.
uint16_t Tour::TextWord(const std::string& text, uint32_t offset) {
  // Index text.size() yields the terminating zero, as does any index past it. Example: "M31" at
  // offset 2 gives '1' in the low byte and 0 in the high byte.
  auto byte = [&text](uint32_t i) -> uint16_t { return i < text.size() ? uint8_t(text[i]) : 0; };
  return uint16_t(byte(offset) | byte(offset + 1) << 8);
}

uint16_t Tour::Serve(uint32_t address, uint16_t word) {
  // Every read goes to the status texts first, whatever Serve then returns.
  StatusFromString(address, word);
  if (address >= kNameSelect && address < kTourAreaEnd) {
    // Without loaded tables the whole tour area reads 0.
    if (!tables_) return 0;
    const size_t count = tables_->records.size();
    const auto select = [&](int& selected, const std::vector<std::string>& texts) {
      // The low byte selects the entry, counting from 1: 0x10005 picks entry 4. An index at or
      // past the count clears the selection; a non-empty selected text becomes the latest status.
      const size_t index = (address & 0xFF) - 1;
      selected = index < count ? int(index) : -1;  // beyond the loaded entries: none
      if (selected >= 0 && !texts[selected].empty()) status_.SetLatest(texts[selected]);
    };
    const auto text = [&](int selected, const std::vector<std::string>& texts, uint32_t first) {
      return selected < 0 ? uint16_t(0) : TextWord(texts[selected], 2 * (address - first));
    };
    if (address > kNameSelect && address < kNameText) {
      select(name_, tables_->names);
      return 0x0100;
    }
    // Word n past kNameText holds bytes 2n and 2n+1 of the selected name; with no selection it
    // reads 0.
    if (address < kDescriptionSelect) return text(name_, tables_->names, kNameText);
    if (address > kDescriptionSelect && address < kDescriptionText) {
      select(description_, tables_->descriptions);
      return 0x0900;
    }
    if (address >= kDescriptionText) {
      return text(description_, tables_->descriptions, kDescriptionText);
    }
    // Only kDescriptionSelect itself reaches this point, and it reads the program word.
    return word;
  }
  // Byte i of the window is byte i % 20 of record i / 20. Example: word window + 10 reads bytes 20
  // and 21, the RA of entry 1. Bytes past the loaded records read 0.
  const uint32_t window = record_.Address(kTourRecordWindow);
  if (tables_ && window != kNoAddress && address >= window &&
      address < window + kRecordWindowWords) {
    const size_t offset = 2 * (address - window);
    auto byte = [this](size_t i) -> uint16_t {
      return i / 20 < tables_->records.size() ? tables_->records[i / 20][i % 20] : 0;
    };
    return uint16_t(byte(offset) | byte(offset + 1) << 8);
  }
  return word;
}

void Tour::StatusFromString(uint32_t address, uint16_t word) {
  const uint32_t start = record_.Address(kStringAreaStart), end = record_.Address(kStringAreaEnd);
  // Acts only on reads inside the string area, both bounds included, and only when both bounds are
  // known.
  if (start == kNoAddress || end == kNoAddress || address < start || address > end) return;
  // When the firmware variable at kStringTextSwitch exists and holds 1, no status text is taken.
  if (regCell* toggle = engine_.registers().FirmwareVariable(record_.Address(kStringTextSwitch))) {
    if (toggle->Get() == 1) return;
  }
  // Counting down from 0x1FFFF, 2998 turns suppression on and 2999 turns it off; none of the ten
  // addresses 2998 to 3007 yields text itself.
  const uint32_t k = 0x1FFFF - address;
  if (k == 2998) suppressed_ = true;
  if (k == 2999) suppressed_ = false;
  if (k >= 2998 && k <= 3007) return;
  if (suppressed_) return;
  std::string text;
  const ProgramMemory& program = engine_.program();
  // The text stops at its zero byte or at the end of program memory.
  for (uint32_t at = kProgramBankWords + word; at < program.size(); ++at) {
    const uint8_t low = uint8_t(program[at]), high = uint8_t(program[at] >> 8);
    if (!low) break;
    text += char(low);
    if (!high) break;
    text += char(high);
  }
  // Set even when the text is empty.
  status_.SetLatest(text);
}

}  // namespace pv
