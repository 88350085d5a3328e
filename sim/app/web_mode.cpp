// `--web PORT`: the board as a page; each reset from the page starts on a fresh board.
#include <cstdio>
#include <optional>

#include "sim/app/session.hpp"
#include "sim/app/terminal.hpp"
#include "sim/board/facts.hpp"
#include "sim/run/exit_status.hpp"
#include "sim/web/board_page.hpp"

namespace sim::app {

int serve_web_page(const ElfImage& image, const Options& options) {
  web::PageOptions page;
  page.port = *options.web_port;
  page.image_name = options.image;
  page.inputs = options.inputs;
  // The pot's start as an input at 0 s, so a saved run replays without --pot.
  if (options.pot_volts != board::kPotMidScale) {
    page.inputs.insert(page.inputs.begin(), TimedInput(0, InputKind::kVolts, options.pot_volts));
  }
  page.fast = options.fast;
  page.duration = options.duration;
  // Every run of the page starts from mid-scale; --pot is the input above.
  page.make_run = [&image, &options] {
    // The seed and the knobs hold for every run of the page, as for the command line's run.
    return std::make_unique<Run>(image, RunSettings{.fast_forward = options.fast_forward,
                                                    .seed = options.seed,
                                                    .knobs = options.knobs});
  };
  page.stop_requested = stop_requested;
  // On a terminal Ctrl-C comes as a key (so `make web` ends quietly), and so does `q`.
  std::optional<KeyboardMode> keyboard;
  if (interactive_terminal()) keyboard.emplace();
  bool quit = false;
  page.quit_requested = [&] {
    while (keyboard && !quit) {
      const auto key = keyboard->read_key();
      if (!key) break;
      quit = *key == 'q' || *key == 'Q' || *key == kCtrlC;
    }
    return quit;
  };
  try {
    return web::serve_board_page(page);
  } catch (const web::ListenError& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", e.what());
    return kExitBadInput;
  }
}

}  // namespace sim::app
