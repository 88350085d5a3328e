// `--web PORT`: the board as a page, each restart from the page on a fresh board.
#include <cstdio>

#include "sim/app/exit_status.hpp"
#include "sim/app/session.hpp"
#include "sim/app/terminal.hpp"
#include "sim/web/board_page.hpp"

namespace sim::app {

int serve_web_page(const ElfImage& image, const Options& options) {
  web::PageOptions page;
  page.port = *options.web_port;
  page.image_name = options.image;
  page.inputs = options.inputs;
  page.fast = options.fast;
  page.duration = options.duration;
  page.make_board = [&image] {
    auto board = std::make_unique<Board>();
    board->load(image);
    board->reset();
    return board;
  };
  page.stop_requested = stop_requested;
  try {
    return web::serve_board_page(page);
  } catch (const web::ListenError& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", e.what());
    return kExitBadInput;
  }
}

}  // namespace sim::app
