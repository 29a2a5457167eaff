// Message lookup: a condition's text assembled from the parts the caller asks for.
#include <sql_nelo/conditions.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/messages.h>
#include <sql_nelo/strings.h>

#include <cstdio>
#include <cstring>

#include "msgfiles/msg_files.h"
#include "strings/dsc_text.h"

namespace nelo::messages {
namespace {

// The message numbers of the system-error ring's slots, and one past them.
constexpr cond_value kSystemErrorFirst = NELO$_SYSTEM_ERROR;
// Both users of the range compare with <=, so the value 128 above the first still counts as a
// system error.
constexpr cond_value kSystemErrorLast = NELO$_SYSTEM_ERROR + 16 * 8;

// Accepts null and answers false, which lets nelo_msg_get_fac check its required output descriptor
// with this one test.
bool string_class(const dsc_descriptor* d) {
  return d != nullptr && (d->dsc_b_class == DSC_K_CLASS_S || d->dsc_b_class == DSC_K_CLASS_D);
}

// The parts of a condition no open file describes.
cond_value fallback(cond_value condition, const std::string_view* caller_facility, MessageParts* parts) {
  parts->info1 = parts->info2 = 0;
  // Condition 1 is the one case here that returns success. The others return NELO$_MSG_NOT_FOUND
  // but still fill the parts, so the caller gets a readable text together with that status.
  if (condition == 1) {
    parts->facility = "NELO";
    parts->ident = "NORMAL";
    parts->text = "normal successful completion";
    return 1;
  }
  if (condition >= kSystemErrorFirst && condition <= kSystemErrorLast) {
    parts->facility = "NELO";
    parts->ident = "ERROR_TEXT";
    parts->text = system_error_text(condition);
    return NELO$_MSG_NOT_FOUND;
  }
  parts->facility = caller_facility != nullptr ? std::string(*caller_facility) : std::string("NONAME");
  parts->ident = "NOMSG";
  char number[16];
  // Eight digits with leading zeros: condition 0x1234 reads "Message number 00001234".
  std::snprintf(number, sizeof number, "%08x", condition);
  parts->text = std::string("Message number ") + number;
  return NELO$_MSG_NOT_FOUND;
}

}  // namespace

std::string assemble(cond_value condition, const MessageParts& parts, uint32_t flags) {
  // Flags that name none of the four parts, zero included, mean all of them.
  if ((flags & NELO_MSG_ALL) == 0) flags = NELO_MSG_ALL;
  std::string s = "%";
  if (flags & NELO_MSG_FACILITY) s += parts.facility;
  if (flags & NELO_MSG_SEVERITY) {
    // A size above 1 means that a part already follows the percent sign. Severity alone therefore
    // gives "%E" and not "%-E".
    if (s.size() > 1) s += '-';
    s += NELO_SEVERITY_LETTER(condition);
  }
  if (flags & NELO_MSG_IDENT) {
    if (s.size() > 1) s += '-';
    s += parts.ident;
  }
  if (flags & NELO_MSG_TEXT) {
    // Text after other parts is set off by a comma, as in "%E, text". Text alone replaces the
    // percent sign and stands bare.
    if (s.size() > 1) s += ", " + parts.text;
    else s = parts.text;
  }
  return s;
}

}  // namespace nelo::messages

using namespace nelo::messages;

extern "C" cond_value nelo_msg_get_fac(cond_value condition, uint16_t* out_length, dsc_descriptor* out,
                                       const dsc_descriptor* facility_name, uint32_t flags, uint8_t* info) {
  // Checked before any lookup, so a refused call leaves the output, the length and info untouched.
  if (!string_class(out) || (facility_name != nullptr && !string_class(facility_name))) return NELO$_INVSTRDES;
  std::string_view caller_facility;
  if (facility_name != nullptr) {
    nelo::strings::descriptor_text(facility_name, &caller_facility);
    if (caller_facility.size() > 31) return NELO$_INVALID_ARGUMENT;
  }
  MessageParts parts;
  cond_value st = 1;
  // A system-error status names a slot of the system-error ring: its text is always the
  // platform's text of the error held there, whatever a message file says.
  const bool system_error = condition >= kSystemErrorFirst && condition <= kSystemErrorLast;
  if (!system_error && find_message(condition, &parts)) {
    // The caller's name replaces the one from the message file, even when it is empty.
    if (facility_name != nullptr) parts.facility.assign(caller_facility);
  } else {
    st = fallback(condition, facility_name != nullptr ? &caller_facility : nullptr, &parts);
  }
  std::string text = assemble(condition, parts, flags);
  uint16_t stored;
  if (out->dsc_b_class == DSC_K_CLASS_D) {
    // A dynamic string takes the whole text.
    cond_value copied = nelo_lib_scopy_r_dx(static_cast<uint16_t>(text.size()), text.data(), out);
    // A failed copy returns here, before out_length and info are written.
    if (!(copied & 1)) return copied;
    stored = static_cast<uint16_t>(text.size());
  } else {
    // A fixed string takes what fits, and the octets after the stored ones are not padded. The
    // caller needs out_length to know where the text ends.
    stored = static_cast<uint16_t>(text.size() < out->dsc_w_length ? text.size() : out->dsc_w_length);
    if (stored != 0 && out->dsc_a_pointer == nullptr) return NELO$_INVSTRDES;
    if (stored != 0) std::memcpy(out->dsc_a_pointer, text.data(), stored);
    // Truncation is reported only over a plain success; a NELO$_MSG_NOT_FOUND from the fallback is
    // kept.
    if (stored < text.size() && st == 1) st = NELO$_TXTTRU;
  }
  if (out_length != nullptr) *out_length = stored;
  if (info != nullptr) {
    // info[0] is never written, and info must have room for three octets.
    info[1] = parts.info1;
    info[2] = parts.info2;
  }
  return st;
}

extern "C" cond_value nelo_msg_get(cond_value condition, uint16_t* out_length, dsc_descriptor* out, uint32_t flags, uint8_t* info) {
  return nelo_msg_get_fac(condition, out_length, out, nullptr, flags, info);
}

// Returns a newly obtained block holding a count octet and then the text, without a terminator. No
// reference to it is kept here. A null result means that the lookup failed and a handler
// continued, or that no memory was obtained.
extern "C" uint8_t* nelo_msg_to_ascic(cond_value condition) {
  char buf[4 + NELO_MSG_MAX_TEXT + 64];
  dsc_descriptor d = nelo::strings::text_descriptor(std::string_view(buf, sizeof buf));
  uint16_t length = 0;
  cond_value st = nelo_msg_get(condition, &length, &d, NELO_MSG_SEVERITY | NELO_MSG_TEXT, nullptr);
  if (!(st & 1) || length < 4) {
    nelo_chf_signal_1(NELO$_BUGCHECK);
    return nullptr;
  }
  // Severity and text alone assemble to "%E, text", whose first four octets are dropped. A length
  // of 8 thus leaves a count of 4.
  size_t n = length - 4u;
  // The count must fit in one octet, so longer texts are cut at 255.
  if (n > 255) n = 255;
  auto* counted = static_cast<uint8_t*>(nelo_mem_get_nt(nullptr, static_cast<uint32_t>(n + 1), nullptr, 1));
  if (counted == nullptr) return nullptr;
  counted[0] = static_cast<uint8_t>(n);
  std::memcpy(counted + 1, buf + 4, n);
  return counted;
}
