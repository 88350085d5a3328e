#include "map_size.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace size {
namespace {

struct Region {
  std::uint32_t origin = 0;
  std::uint32_t length = 0;
  bool contains(std::uint32_t address) const {
    return length != 0 && address >= origin && address - origin < length;
  }
};

// The output section the following input sections belong to.
struct OutputSection {
  std::string name;
  std::uint32_t size = 0;
  bool in_flash = false;  // runs from flash, or is loaded from it (.data)
  bool in_ram = false;
  std::uint32_t charged = 0;  // bytes of it already charged to a part
};

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::optional<std::uint32_t> hex(const std::string& word) {
  if (word.size() < 3 || word[0] != '0' || word[1] != 'x') return std::nullopt;
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(word, &used, 16);
    if (used != word.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The archive or object of "dir/libx.a(member.o)".
std::string_view container(std::string_view file) {
  const auto open = file.find('(');
  return open == std::string_view::npos ? file : file.substr(0, open);
}

class MapReader {
 public:
  explicit MapReader(const std::string& name) : name_(name) {}
  void line(const std::string& text);
  SizeTable finish();

 private:
  void memory_line(const std::vector<std::string>& w);
  void output_section(const std::string& name, const std::vector<std::string>& rest);
  void input_section(std::uint32_t size, std::string_view file);
  void close_section();
  [[noreturn]] void fail(const std::string& problem) const {
    throw MapError(name_ + ": " + problem);
  }

  std::string name_;
  enum class Stage { kPreamble, kMemory, kLayout } stage_ = Stage::kPreamble;
  Region flash_, ram_;
  std::optional<OutputSection> section_;
  std::string pending_output_;  // a section name whose address and size follow on the next line
  bool pending_input_ = false;  // the same for an input section
  SizeTable table_;
};

void MapReader::memory_line(const std::vector<std::string>& w) {
  if (w.size() < 3) return;
  const auto origin = hex(w[1]);
  const auto length = hex(w[2]);
  if (!origin || !length) return;
  if (w[0] == "FLASH") flash_ = {*origin, *length};
  if (w[0] == "RAM") ram_ = {*origin, *length};
}

void MapReader::close_section() {
  if (!section_) return;
  // What the inputs do not account for is alignment ld inserted.
  if (section_->size > section_->charged) input_section(section_->size - section_->charged, "");
  section_.reset();
}

void MapReader::output_section(const std::string& name, const std::vector<std::string>& rest) {
  close_section();
  const auto address = hex(rest[0]);
  const auto bytes = hex(rest[1]);
  if (!address || !bytes) fail("bad output section line for " + name);
  std::optional<std::uint32_t> load;
  if (rest.size() >= 5 && rest[2] == "load" && rest[3] == "address") load = hex(rest[4]);
  if (name == "._user_heap_stack") {
    table_.reserved_ram += *bytes;
    return;
  }
  OutputSection section{name, *bytes};
  section.in_flash = flash_.contains(*address) || (load && flash_.contains(*load));
  section.in_ram = ram_.contains(*address);
  if (section.in_flash || section.in_ram) section_ = section;
}

void MapReader::input_section(std::uint32_t bytes, std::string_view file) {
  if (!section_) return;
  section_->charged += bytes;
  PartSize& part = table_.parts[std::size_t(classify(file))];
  if (section_->in_flash) part.flash += bytes;
  if (section_->in_ram) part.ram += bytes;
}

void MapReader::line(const std::string& text) {
  if (stage_ == Stage::kPreamble) {
    if (text.starts_with("Memory Configuration")) stage_ = Stage::kMemory;
    return;
  }
  if (stage_ == Stage::kMemory) {
    if (text.starts_with("Linker script and memory map")) {
      if (flash_.length == 0 || ram_.length == 0) fail("no FLASH and RAM regions");
      stage_ = Stage::kLayout;
    } else {
      memory_line(words(text));
    }
    return;
  }
  if (text.empty()) return;
  const std::vector<std::string> w = words(text);
  if (w.empty()) return;
  if (!pending_output_.empty()) {
    const std::string name = std::exchange(pending_output_, "");
    if (w.size() >= 2) output_section(name, w);
    return;
  }
  if (pending_input_) {
    pending_input_ = false;
    if (w.size() >= 2 && hex(w[0]) && hex(w[1])) {
      const auto at = text.find(w[1]) + w[1].size();
      std::string file = text.substr(at);
      file.erase(0, file.find_first_not_of(' '));
      input_section(*hex(w[1]), file);
    }
    return;
  }
  if (text[0] != ' ') {
    if (text.starts_with("OUTPUT(") || text.starts_with("LOAD ")) {
      close_section();
      return;
    }
    if (text[0] != '.') return;
    if (w.size() == 1) {
      pending_output_ = w[0];
    } else {
      output_section(w[0], {w.begin() + 1, w.end()});
    }
    return;
  }
  // An input section: " .text.name 0xADDR 0xSIZE file", the name alone when it is long, or
  // " *fill* 0xADDR 0xSIZE". Patterns (" *(.text*)"), symbols and assignments start otherwise.
  if (text.size() < 2 || text[1] == ' ') return;
  if (w[0].starts_with("*(") || w[0].find('(') != std::string::npos) return;
  if (w.size() == 1) {
    pending_input_ = true;
    return;
  }
  if (w.size() < 3 || !hex(w[1]) || !hex(w[2])) return;
  const auto at = text.find(w[2], text.find(w[1]) + w[1].size()) + w[2].size();
  std::string file = text.substr(at);
  file.erase(0, file.find_first_not_of(' '));
  while (!file.empty() && file.back() == ' ') file.pop_back();
  input_section(*hex(w[2]), w[0] == "*fill*" ? "" : file);
}

SizeTable MapReader::finish() {
  close_section();
  if (stage_ != Stage::kLayout) fail("not a GNU ld map file (no memory map)");
  table_.flash_length = flash_.length;
  table_.ram_length = ram_.length;
  return table_;
}

}  // namespace

namespace {

// Per part, in the order of Part: its row title in the table and its key in figure names.
constexpr struct {
  std::string_view title, key;
} kPartNames[kPartCount] = {
    {"application", "application"}, {"HAL", "hal"},
    {"kernel", "kernel"},           {"start-up and vector table", "startup"},
    {"C library", "c_library"},     {"compiler runtime", "compiler_runtime"},
    {"alignment fill", "fill"},     {"other", "other"},
};
static_assert(static_cast<std::size_t>(Part::kOther) == kPartCount - 1 &&
              kPartNames[kPartCount - 1].key == "other");

}  // namespace

std::string_view part_title(Part part) {
  return kPartNames[static_cast<std::size_t>(part)].title;
}

std::string_view part_key(Part part) {
  return kPartNames[static_cast<std::size_t>(part)].key;
}

Part classify(std::string_view file) {
  if (file.empty() || file == "linker stubs") return Part::kFill;
  const std::string_view object = container(file);
  if (has(object, "nivara_app.dir/")) return Part::kApplication;
  if (has(object, "nivara_startup.dir/")) return Part::kStartup;
  if (ends_with(object, "libnivara_hal.a")) return Part::kHal;
  if (ends_with(object, "libnivara_kernel.a")) return Part::kKernel;
  // GCC's own support: libgcc and the crt{i,n,begin,end}.o around the program.
  for (std::string_view name : {"/libgcc.a", "/crti.o", "/crtn.o", "/crtbegin.o", "/crtend.o"})
    if (ends_with(object, name)) return Part::kCompilerRuntime;
  // newlib-nano (libc, libg, libm, crt0.o, libnosys) and the C++ library built on it.
  for (std::string_view name :
       {"/libc_nano.a", "/libg_nano.a", "/libc.a", "/libg.a", "/libm.a", "/libnosys.a", "/crt0.o",
        "/libstdc++_nano.a", "/libsupc++_nano.a", "/libstdc++.a", "/libsupc++.a"})
    if (ends_with(object, name)) return Part::kCLibrary;
  return Part::kOther;
}

PartSize SizeTable::total() const {
  PartSize sum;
  for (const PartSize& part : parts) {
    sum.flash += part.flash;
    sum.ram += part.ram;
  }
  return sum;
}

SizeTable parse_map(std::istream& map, const std::string& name) {
  MapReader reader(name);
  for (std::string text; std::getline(map, text);) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    reader.line(text);
  }
  return reader.finish();
}

SizeTable read_map(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw MapError(path + ": cannot read");
  return parse_map(in, path);
}

}  // namespace size
