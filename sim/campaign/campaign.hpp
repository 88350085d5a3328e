// A campaign: many runs of the simulator over images, scenarios, seeds and knob points, read from
// a YAML file. Each case is one `nivara-sim run` command line; its verdict is that run's exit
// status. The cases, their ids and their command lines depend only on the file, so every engine
// (the local pool, a CI matrix of shards, Dask) runs the same list.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board/knobs.hpp"
#include "sim/time/scheduler.hpp"

namespace sim::campaign {

// A campaign file that cannot be used; what() is one line ("FILE: reason" or "FILE:LINE:COL: …").
class CampaignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A set of seeds written as `17`, `1..100` or a list of those.
struct SeedRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool contains(std::uint64_t seed) const { return seed >= first && seed <= last; }
};

// Cases to leave out: each field given must match (a knob: the point sets it to that value).
struct Exclude {
  std::optional<std::string> scenario;
  std::optional<std::string> image;
  std::vector<SeedRange> seeds;
  std::vector<KnobSetting> knobs;
};

struct Case {
  std::string id;        // "examples/tour.yaml@main,seed=17,adc-noise-lsb=4"
  std::string scenario;  // as the campaign file names it
  std::string image;     // the image's name in the file
  std::uint64_t seed = 0;
  std::vector<KnobSetting> knobs;  // in the knob table's order
  std::string point;               // "adc-noise-lsb=4", "" for the ideal board
  std::vector<std::string> argv;   // the run's command line, argv[0] the simulator
};

struct Campaign {
  std::string file;  // as given
  std::string name;
  Picos timeout = 0;          // simulated, per case
  double wall_timeout_s = 0;  // host time per case before it is killed and retried
  unsigned retries = 0;       // re-runs after an infrastructure failure
  std::vector<Case> cases;
};

// Reads and expands FILE; `simulator` becomes argv[0] of every case. Paths in the file are taken
// from the file's folder and written into the command lines relative to the current directory.
Campaign load_campaign(const std::string& file, const std::string& simulator);

// The case with that id, or nullptr.
const Case* find_case(const Campaign& campaign, const std::string& id);

// One command line as a shell reads it back: words quoted only where they need it.
std::string shell_command(const std::vector<std::string>& argv);

// The suite a case belongs to: its id without the seed ("examples/tour.yaml@main,adc-noise-lsb=4").
std::string suite_of(const std::string& scenario, const std::string& image,
                     const std::string& point);

}  // namespace sim::campaign
