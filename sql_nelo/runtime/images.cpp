// Image loading by name, with the "$" to "_" retry of file and symbol names.
#include <sql_nelo/images.h>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/module.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace {

// Bounds the directory, name and type added together, before any expansion to a full path, so the
// absolute path itself can be longer.
constexpr size_t k_name_limit = 260;
constexpr size_t k_symbol_limit = 255;

// A null descriptor or null text pointer adds nothing, which lets callers leave out the directory
// or type.
void append(std::string& out, const dsc_descriptor* d) {
  if (d != nullptr && d->dsc_a_pointer != nullptr) out.append(d->dsc_a_pointer, d->dsc_w_length);
}

// The failure's text for the caller. (Message output will format it once it exists.)
cond_value image_error(uint16_t* error_length, dsc_descriptor* error_text) {
  if (error_text != nullptr || error_length != nullptr) {
    char text[512];
    size_t n = nelo::platform::module_error_text(std::span<char>(text, sizeof text));
    // The platform's last error is consulted just when the module layer has no text of its own.
    if (n == 0) n = nelo::platform::error_message_text(nelo::platform::last_error(), std::span<char>(text, sizeof text));
    n = std::min(n, sizeof text - 1);
    if (error_text != nullptr) {
      if (error_text->dsc_a_pointer == nullptr) n = 0;
      // The descriptor's length is its capacity on entry and the count written on return, so a
      // caller reusing it must restore the length first. Longer text is cut and no terminator is
      // added.
      n = std::min<size_t>(n, error_text->dsc_w_length);
      if (n > 0) std::memcpy(error_text->dsc_a_pointer, text, n);
      error_text->dsc_w_length = static_cast<uint16_t>(n);
    }
    if (error_length != nullptr) *error_length = static_cast<uint16_t>(n);
  }
  return NELO$_IMAGE_ERROR;
}

std::string dollars_to_underscores(std::string s) {
  std::replace(s.begin(), s.end(), '$', '_');
  return s;
}

}  // namespace

extern "C" cond_value nelo_load_image_open(nelo_handle* image, uint32_t flags, const dsc_descriptor* directory,
                                           const dsc_descriptor* file_name, const dsc_descriptor* file_type,
                                           uint16_t* error_length, dsc_descriptor* error_text) {
  if (image == nullptr || file_name == nullptr) return NELO$_ACCESS_VIOLATION;
  *image = nullptr;
  std::string dir, name, type;
  append(dir, directory);
  append(name, file_name);
  append(type, file_type);
  if (dir.size() + name.size() + type.size() > k_name_limit) return NELO$_NAME_TOO_LONG;
  auto full = [&](const std::string& file) {
    std::string path = dir + file + type;
    if (flags & NELO_LOAD_IMAGE_FULL_PATH) {
      nelo::platform::absolute_path(&path);  // unchanged when the current directory cannot be read
    }
    return path;
  };
  nelo_handle h = nelo::platform::module_open(full(name).c_str());
  // The retry changes the file name alone; a "$" in the directory or type stays. For example,
  // "A$B" is tried as given, then as "A_B". If both fail, the error reported is the one left after
  // the second attempt.
  if (h == nullptr && name.find('$') != std::string::npos)
    h = nelo::platform::module_open(full(dollars_to_underscores(name)).c_str());
  if (h == nullptr) return image_error(error_length, error_text);
  *image = h;
  return 1;
}

extern "C" cond_value nelo_load_sym_lookup(nelo_handle image, const dsc_descriptor* symbol, void** address,
                                           uint16_t* error_length, dsc_descriptor* error_text) {
  // Cleared ahead of the checks, so that every failure with a usable address leaves null there.
  if (address != nullptr) *address = nullptr;
  std::string name;
  append(name, symbol);
  if (address == nullptr || name.empty() || name.size() > k_symbol_limit) {
    // No module call has been made on this path, so the error is set by hand for image_error to
    // fall back on.
    nelo::platform::set_last_error(nelo::platform::kErrorInvalidParameter);
    return image_error(error_length, error_text);
  }
  void* found = nelo::platform::module_symbol(image, name.c_str());
  // The exact spelling wins when an image exports both forms.
  if (found == nullptr && name.find('$') != std::string::npos)
    found = nelo::platform::module_symbol(image, dollars_to_underscores(name).c_str());
  if (found == nullptr) return image_error(error_length, error_text);
  *address = found;
  return 1;
}

extern "C" cond_value nelo_load_image_close(nelo_handle image, uint16_t* error_length, dsc_descriptor* error_text) {
  if (!nelo::platform::module_close(image)) return image_error(error_length, error_text);
  return 1;
}
