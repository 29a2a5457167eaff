// The job and system dumps, written through terminal output.
#include <sql_nelo/messages.h>
#include <sql_nelo/terminal.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/sysinfo.h"
#include "platform/loaded_modules.h"
#include "platform/process_info.h"

namespace {

// Prints readable listings of job items, system items, processes and loaded images through
// terminal output. Two tables pair an item code with a label and a way to render its value. One
// template walks a table, asks a query function for each code and writes the items that succeed.
// The exported job and system dumps print a title, run the template over their table and then add
// the image list or the process list. Nothing is kept between calls.
enum class kind { text, number, privilege, uic };

struct dump_item {
  const char* name;
  uint16_t code;
  kind what;
  // Read only when the kind is number, where it is appended to a string and so must not be null.
  // The other kinds carry nullptr and have their directive fixed in dump().
  const char* directive;  // for numbers
};

// Writes "name = <directive>" as one item, with up to two arguments.
void put_item(const std::string& control, uint32_t a = 0, uint32_t b = 0) {
  // The control text goes out as a counted string: one length byte, then the characters. A single
  // byte can count to 255 at most, so longer text is cut there.
  uint8_t counted[256];
  const size_t n = std::min<size_t>(control.size(), 255);
  counted[0] = static_cast<uint8_t>(n);
  std::memcpy(counted + 1, control.data(), n);
  nelo_io_put_item(counted, a, b);
}

// Table order is output order. The query receives the code, the buffer size, the buffer and a
// place for the returned length, which only text items use.
template <typename Query>
void dump(const dump_item* items, size_t count, Query query) {
  for (size_t i = 0; i < count; ++i) {
    const dump_item& it = items[i];
    uint8_t buffer[256];
    uint16_t length = 0;
    // An item whose query does not succeed is left out without a message, and the walk goes on
    // with the next one.
    if (!NELO_COND_SUCCESS(query(it.code, sizeof buffer, buffer, &length))) continue;
    const std::string head = std::string(it.name) + " = ";
    uint32_t w0 = 0, w1 = 0;
    std::memcpy(&w0, buffer, 4);
    // The second word has meaning only for privilege items, which store eight bytes. Number and
    // uic items store four, so their branches use w0 alone.
    std::memcpy(&w1, buffer + 4, 4);
    switch (it.what) {
      case kind::text:
        put_item(head + "\"!AF\"", length, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
        break;
      case kind::number:
        put_item(head + it.directive, w0);
        break;
      case kind::uic:
        put_item(head + "!%U", w0);
        break;
      case kind::privilege:
        put_item(head + "!XL:!XL", w0, w1);
        // Both special cases add a second line after the hexadecimal one: two zero words also
        // print (None), two words of all ones also print (ALLPRIV).
        if (w0 == 0 && w1 == 0) put_item(head + "(None)");
        if (w0 == 0xFFFFFFFFu && w1 == 0xFFFFFFFFu) put_item(head + "(ALLPRIV)");
        break;
    }
  }
  nelo_io_put_item(nullptr);
}

void title(const char* text) {
  nelo_io_put_output_asciz("!80*=");
  nelo_io_put_output_asciz(text);
  nelo_io_put_output_asciz("!80*=");
}

// Each kind must agree with how jpi() stores that code: text for put_text, privilege for put_quad,
// number or uic for put_number. For example 516 stores two words, so listing it as a number would
// lose the upper one.
constexpr dump_item kJobItems[] = {
    {"ACCOUNT", 515, kind::text, nullptr},    {"AUTHPRI", 1048, kind::number, "!UL."},
    {"AUTHPRIV", 1024, kind::privilege, nullptr}, {"CLINAME", 522, kind::text, nullptr},
    {"CPULIM", 1037, kind::number, "!UL."},   {"CPUTIM", 1031, kind::number, "!UL."},
    {"CURPRIV", 516, kind::privilege, nullptr}, {"DFWSCNT", 1027, kind::number, "!UL."},
    {"DIRIO", 1035, kind::number, "!UL."},    {"GRP", 776, kind::number, "!OW"},
    {"IMAGPRIV", 1043, kind::privilege, nullptr}, {"MASTER_PID", 805, kind::number, "!XL"},
    {"MEM", 775, kind::number, "!OW"},        {"MODE", 802, kind::number, "!UL."},
    {"OWNER", 771, kind::number, "!UL."},     {"PAGEFLTS", 1034, kind::number, "!UL."},
    {"PID", 793, kind::number, "!XL"},        {"PRCNAM", 796, kind::text, nullptr},
    {"PRI", 770, kind::number, "!UL."},       {"PRIB", 777, kind::number, "!UL."},
    {"STATE", 774, kind::number, "!XL"},      {"UIC", 772, kind::uic, nullptr},
    {"USERNAME", 514, kind::text, nullptr},   {"VIRTPEAK", 512, kind::number, "!UL."},
    {"WSAUTH", 1025, kind::number, "!UL."},   {"WSQUOTA", 1026, kind::number, "!UL."},
};

// The kinds follow the same rule against syi(). Codes 4301 and 4307 are answered there with a
// constant 0, so those two lines show zero.
constexpr dump_item kSystemItems[] = {
    {"CLUSTER_FSYSID", 4301, kind::number, "!XL"}, {"CPU", 8192, kind::number, "!UL."},
    {"HW_NAME", 4362, kind::text, nullptr},        {"NODE_HWTYPE", 4311, kind::text, nullptr},
    {"NODE_SWTYPE", 4309, kind::text, nullptr},    {"NODE_SYSTEMID", 4307, kind::number, "!XL"},
    {"NODENAME", 4313, kind::text, nullptr},       {"PAGE_SIZE", 4452, kind::number, "!UL."},
    {"VERSION", 4096, kind::text, nullptr},
};

// The processes of the system from /proc; the names are the kernel's command names.
void process_list() {
  nelo_io_put_output_asciz("!80*=");
  nelo_io_put_output_asciz("!10* SYSTEM - Processes on the System");
  std::vector<nelo::platform::ProcessEntry> list;
  // The qualified name is needed, because the bare name would find this function itself. The
  // heading is already out when the query fails, so the error line appears beneath it.
  if (nelo::platform::process_list(&list) != 0) {
    nelo_printf("ERROR: Could not get the task list\n");
    return;
  }
  nelo_printf("  Pid  Process Name\r\n");
  for (const auto& p : list) nelo_printf("%5d  %s\n", static_cast<int>(p.pid), p.name.c_str());
}

// The modules loaded into the process: base, end, name, date and the file they came from.
void image_list() {
  if (nelo_std_load_symbols() == 0) return;
  std::vector<nelo::platform::LoadedModule> modules;
  if (nelo::platform::loaded_modules(&modules) != 0) return;
  int32_t count = 0;
  for (const auto& m : modules) {
    // The headings wait for the first module, so an empty list prints nothing at all.
    if (count == 0) {
      nelo_io_put_output_asciz("");
      title("!10* Process Activated Images");
      nelo_io_put_output_asciz("");
      nelo_io_put_output_asciz("  Base      End!6* Image Name/Loaded Symbol File!10* Image Date");
      nelo_io_put_output_asciz("!8*- !8*- !35*- !24*-");
    }
    ++count;
    // Keeps what follows the last slash: in "/usr/lib/libm.so" it is at 8, so the name starts at
    // 9. Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole path.
    const std::string name = m.path.substr(m.path.rfind('/') + 1);
    // Cut to the 24 characters of the date column. Like name, it is a local variable because its
    // characters are passed by address and must outlive the output call.
    const std::string stamp = m.time_stamp.substr(0, 24);
    const auto word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    nelo_io_put_output_asciz("!XL !XL !35AZ !AD!/!18* !50AZ", static_cast<uint32_t>(m.base),
                             static_cast<uint32_t>(m.base + m.size), word(name.c_str()),
                             static_cast<uint32_t>(stamp.size()), word(stamp.data()), word(m.path.c_str()));
  }
  if (count != 0) {
    nelo_io_put_output_asciz("");
    nelo_io_put_output_asciz("Total images = !SL", count);
  }
}

}  // namespace

extern "C" {

NELO_API void nelo_utiodeb_dump_jpi(void) {
  title("!10* GETJPI - Job/Process Information (JPI$_)");
  // The null argument discards the secondary status, since dump() looks only at the returned
  // condition.
  dump(kJobItems, std::size(kJobItems), [](uint32_t code, uint32_t size, void* buffer, uint16_t* length) {
    return nelo_info_getjpi(code, size, buffer, nullptr, length);
  });
  image_list();
}

NELO_API void nelo_info_getjpi_image_list(void) { image_list(); }

NELO_API void nelo_utiodeb_dump_syi(void) {
  title("!10* GETSYI - System Information (SYI$_)");
  dump(kSystemItems, std::size(kSystemItems), [](uint32_t code, uint32_t size, void* buffer, uint16_t* length) {
    return nelo_info_getsyi(code, size, buffer, nullptr, length);
  });
  process_list();
}

}  // extern "C"
