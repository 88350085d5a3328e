// The page's files (sim/web/page/), built into the binary so nivara-sim serves them from wherever
// it is installed.
#pragma once

#include <string_view>

namespace sim::web {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view type;  // the Content-Type
  std::string_view body;
};

// The file served at `path`, or nullptr.
const Asset* find_asset(std::string_view path);

}  // namespace sim::web
