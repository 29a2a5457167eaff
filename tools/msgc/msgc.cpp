// msgc: compiles a message source (one "IDENT VALUE TEXT" line per message) into a binary
// message file. See README.md for the source format.
#include <sql_nelo/messages.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One message line. info1 and info2 are the values of the latest .info line above it, and line is
// kept for the checks made after the whole source has been read.
struct Message {
  std::string ident;
  uint32_t value;
  std::string text;
  uint8_t info1, info2;
  int line;
};

// Ends the program with status 1; a wrong command line returns 2 instead.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::cerr << "msgc: " << where << ": " << what << "\n";
  std::exit(1);
}

// Base 0 lets strtoull take the C forms: 0x1F is 31 and 010 is 8. A leading minus is refused first
// because strtoull would wrap it to a large positive number. On failure *out keeps its old value.
bool parse_number(const std::string& s, uint32_t* out) {
  if (s.empty() || s[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

bool valid_ident(const std::string& s) {
  if (s.empty() || s.size() > NELO_MSG_MAX_IDENT) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
  return true;
}

// Appends the value low byte first, independent of the machine's byte order.
void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  std::string facility_name;
  uint32_t facility = 0;
  bool have_facility = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-f" && i + 2 < argc) {
      facility_name = argv[i + 1];
      if (!parse_number(argv[i + 2], &facility)) fail("-f", "bad facility number");
      have_facility = true;
      // Skips the name and the number; the loop's own increment steps past -f.
      i += 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    std::cerr << "usage: msgc [-f FACILITY NUMBER] SOURCE OUTPUT\n";
    return 2;
  }
  const std::string& source = files[0];
  std::ifstream in(source, std::ios::binary);
  if (!in) fail(source, "cannot be read");
  std::vector<Message> messages;
  uint8_t info1 = 0, info2 = 0;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Files are read in binary mode, so the carriage return of a CRLF line ending is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = source + ":" + std::to_string(number);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string w1, w2;
    words >> w1 >> w2;
    // Takes effect for the whole file, since facilities are compared only after reading. A
    // .facility line replaces what -f gave, and the last one wins.
    if (w1 == ".facility") {
      std::string num;
      words >> num;
      facility_name = w2;
      if (!parse_number(num, &facility)) fail(where, "bad facility number");
      have_facility = true;
      continue;
    }
    if (w1 == ".info") {
      std::string b2;
      words >> b2;
      uint32_t a = 0, b = 0;
      if (!parse_number(w2, &a) || !parse_number(b2, &b) || a > 255 || b > 255) fail(where, "bad information bytes");
      // Applies to the messages that follow, until the next .info line; before the first one both
      // bytes are zero.
      info1 = static_cast<uint8_t>(a), info2 = static_cast<uint8_t>(b);
      continue;
    }
    Message m{w1, 0, "", info1, info2, number};
    if (!valid_ident(w1)) fail(where, "bad identifier '" + w1 + "' (letters, digits, _ and $, at most 31)");
    if (!parse_number(w2, &m.value)) fail(where, "bad condition value '" + w2 + "'");
    std::string rest;
    // Takes the remainder of the line as one piece, so spaces inside the text survive while those
    // at both ends are trimmed.
    std::getline(words, rest);
    size_t t = rest.find_first_not_of(" \t");
    if (t == std::string::npos) fail(where, w1 + " has no text");
    m.text = rest.substr(t);
    while (!m.text.empty() && (m.text.back() == ' ' || m.text.back() == '\t')) m.text.pop_back();
    if (m.text.size() > NELO_MSG_MAX_TEXT) fail(where, w1 + ": text longer than 254 characters");
    messages.push_back(m);
  }
  if (!have_facility) fail(source, "no .facility line and no -f option");
  // The name must be shorter than its field, so at least one zero byte always follows it in the
  // output.
  if (facility_name.size() >= NELO_MSG_FACNAM_SIZE) fail(source, "facility name too long");
  if (facility > 0xFFF) fail(source, "facility number above 4095");

  // Points into messages, which no longer grows from here on. The map also puts the messages in
  // index order for the output below.
  std::map<uint32_t, const Message*> by_index;
  for (const Message& m : messages) {
    std::string where = source + ":" + std::to_string(m.line);
    if (NELO_COND_FACILITY(m.value) != facility) fail(where, m.ident + " is not of facility " + std::to_string(facility));
    // emplace keeps an existing entry, so the first line with an index stays and a later one is
    // only compared with it.
    auto [it, added] = by_index.emplace(NELO_MSG_INDEX(m.value), &m);
    // A status shared by several areas appears once per area with one value: the first
    // line's text is the message.
    if (!added && !(it->second->ident == m.ident && it->second->value == m.value))
      fail(where, m.ident + " has the message index of " + it->second->ident);
  }
  uint32_t highest = by_index.empty() ? 0 : by_index.rbegin()->first;

  std::string out;
  put32(out, NELO_MSG_FILE_MAGIC);
  put32(out, facility);
  put32(out, highest);
  std::string name(NELO_MSG_FACNAM_SIZE, '\0');
  std::memcpy(name.data(), facility_name.data(), facility_name.size());
  out += name;
  size_t index_at = out.size();
  // One 4-byte slot for each index from 0 to the highest, with all bits set where there is no
  // message. Messages 1 and 3 give 16 bytes, of which slots 0 and 2 stay 0xFFFFFFFF.
  out.append(4 * (static_cast<size_t>(highest) + 1), '\xFF');
  for (const auto& [index, m] : by_index) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    // Overwrites the slot reserved above with the record's offset from the start of the file;
    // put32() cannot be used, as it appends.
    for (int i = 0; i < 4; ++i) out[index_at + 4 * index + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    put32(out, m->value);
    // The fixed part takes 4 + 2 + 1 + 1 + 1 + 3 = 12 bytes, then come both strings without
    // terminators. An identifier of 5 and a text of 20 characters make 37 bytes, and the next
    // record follows without padding.
    out.push_back(static_cast<char>(m->text.size() & 0xFF));
    out.push_back(static_cast<char>(m->text.size() >> 8));
    out.push_back(static_cast<char>(m->ident.size()));
    out.push_back(static_cast<char>(m->info1));
    out.push_back(static_cast<char>(m->info2));
    out.append(3, '\0');
    out += m->ident;
    out += m->text;
  }
  // Opened only after every check on the source has passed, so a faulty source leaves an existing
  // output file as it was.
  std::ofstream o(files[1], std::ios::binary | std::ios::trunc);
  o.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!o) fail(files[1], "cannot be written");
  return 0;
}
