#include "sim/campaign/campaign.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <unordered_set>

#include "sim/io/input_file.hpp"
#include "sim/io/text.hpp"
#include "sim/run/inputs.hpp"

namespace sim::campaign {

namespace {

// More cases than any machine park runs in a night: a typo in a range, not a campaign.
constexpr std::size_t kMaxCases = 1'000'000;
constexpr std::size_t kMaxFileBytes = 1 << 20;

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const YAML::Node& at, const std::string& reason) const {
    const YAML::Mark mark = at.Mark();
    if (mark.is_null()) throw CampaignError(one_line(file_ + ": " + reason));
    throw CampaignError(one_line(file_ + ":" + std::to_string(mark.line + 1) + ":" +
                                 std::to_string(mark.column + 1) + ": " + reason));
  }

  std::string scalar(const YAML::Node& node, const std::string& what) const {
    if (!node.IsScalar()) fail(node, what + " must be a single value");
    return node.Scalar();
  }

  std::uint64_t whole(const YAML::Node& node, std::string_view text,
                      const std::string& what) const {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      fail(node, what + " needs a whole number, not " + sim::quoted(text));
    }
    return value;
  }

  SeedRange seed_range(const YAML::Node& node) const {
    const std::string text = scalar(node, "a seed");
    const auto dots = text.find("..");
    if (dots == std::string::npos) {
      const std::uint64_t seed = whole(node, text, "a seed");
      return {seed, seed};
    }
    const SeedRange range{whole(node, text.substr(0, dots), "a seed range"),
                          whole(node, text.substr(dots + 2), "a seed range")};
    if (range.last < range.first) fail(node, "the seed range " + sim::quoted(text) + " is empty");
    return range;
  }

  std::vector<SeedRange> seeds(const YAML::Node& node) const {
    std::vector<SeedRange> ranges;
    if (node.IsSequence()) {
      for (const YAML::Node& item : node) ranges.push_back(seed_range(item));
    } else {
      ranges.push_back(seed_range(node));
    }
    if (ranges.empty()) fail(node, "seeds lists no seed");
    return ranges;
  }

  // A knob point: knob names with values, sorted into the knob table's order.
  std::vector<KnobSetting> knob_point(const YAML::Node& node) const {
    if (!node.IsMap()) fail(node, "a knob point is a map of knob: value ({} for the ideal board)");
    std::vector<KnobSetting> point;
    for (const auto& entry : node) {
      const std::string name = scalar(entry.first, "a knob name");
      const KnobInfo* knob = find_knob(name);
      if (!knob)
        fail(entry.first, "no knob named " + sim::quoted(name) + " (" + knob_names() + ")");
      try {
        point.push_back({name, parse_knob_value(*knob, scalar(entry.second, name))});
      } catch (const std::invalid_argument& e) {
        fail(entry.second, e.what());
      }
    }
    std::ranges::sort(point, {}, [](const KnobSetting& k) { return knob_index(k.name); });
    return point;
  }

  Picos time(const YAML::Node& node, const std::string& what) const {
    const std::string text = scalar(node, what);
    try {
      const Picos t = parse_time(text);
      if (t == 0) fail(node, what + " must be above 0");
      return t;
    } catch (const InputError& e) {
      fail(node, what + ": " + e.what());
    }
  }

  static std::size_t knob_index(const std::string& name) {
    for (std::size_t i = 0; i < kKnobs.size(); ++i) {
      if (kKnobs[i].name == name) return i;
    }
    return kKnobs.size();
  }

  static std::string knob_names() {
    std::string names;
    for (const KnobInfo& knob : kKnobs)
      names += (names.empty() ? "" : ", ") + std::string(knob.name);
    return names;
  }

  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// What the file says, before expansion.
struct Plan {
  std::string name;
  std::vector<std::pair<std::string, std::string>> images;  // name, path as written
  std::vector<std::string> scenarios;
  std::vector<SeedRange> seeds;
  std::vector<std::vector<KnobSetting>> points;
  std::vector<Exclude> excludes;
  std::vector<std::string> args;
  Picos timeout = picos_from_s(30);
  double wall_timeout_s = 600;
  unsigned retries = 2;
};

void check_keys(const Reader& reader, const YAML::Node& root) {
  static const char* const kKeys[] = {"name",    "images", "scenarios",    "seeds",   "knobs",
                                      "exclude", "args",   "wall-timeout", "retries", "timeout"};
  for (const auto& entry : root) {
    const std::string key = reader.scalar(entry.first, "a key");
    if (std::ranges::find(kKeys, key) == std::end(kKeys)) {
      reader.fail(entry.first, "unknown key " + sim::quoted(key) +
                                   " (name, images, scenarios, seeds, knobs, exclude, timeout, "
                                   "wall-timeout, retries, args)");
    }
  }
  for (const char* key : {"images", "scenarios", "seeds"}) {
    if (!root[key]) reader.fail(root, std::string("no ") + key + " given");
  }
}

std::vector<std::string> names(const Reader& reader, const YAML::Node& node, const char* what) {
  if (!node.IsSequence() || node.size() == 0) {
    reader.fail(node, std::string(what) + " must be a list of at least one entry");
  }
  std::vector<std::string> list;
  for (const YAML::Node& item : node) {
    list.push_back(reader.scalar(item, what));
    if (list.back().empty() || list.back().find_first_of("\t\n") != std::string::npos) {
      reader.fail(item, std::string(what) + " entries must be non-empty single-line words");
    }
  }
  return list;
}

std::vector<std::pair<std::string, std::string>> images(const Reader& reader,
                                                        const YAML::Node& node) {
  if (!node.IsMap() || node.size() == 0) {
    reader.fail(node, "images must map a short name to an image file (main: nivara.elf)");
  }
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& entry : node) {
    const std::string name = reader.scalar(entry.first, "an image name");
    if (name.empty() || name.find_first_of("@,= \t\n") != std::string::npos) {
      reader.fail(entry.first,
                  "an image name is one word without @ , or =, not " + sim::quoted(name));
    }
    list.emplace_back(name, reader.scalar(entry.second, "an image file"));
  }
  return list;
}

Exclude exclude(const Reader& reader, const YAML::Node& node) {
  if (!node.IsMap()) reader.fail(node, "an exclude is a map (scenario, image, seed, knobs)");
  Exclude out;
  for (const auto& entry : node) {
    const std::string key = reader.scalar(entry.first, "a key");
    if (key == "scenario") {
      out.scenario = reader.scalar(entry.second, key);
    } else if (key == "image") {
      out.image = reader.scalar(entry.second, key);
    } else if (key == "seed" || key == "seeds") {
      out.seeds = reader.seeds(entry.second);
    } else if (key == "knobs") {
      out.knobs = reader.knob_point(entry.second);
    } else {
      reader.fail(entry.first,
                  "unknown key " + sim::quoted(key) + " (scenario, image, seed, knobs)");
    }
  }
  return out;
}

void read_case_limits(const Reader& reader, const YAML::Node& root, Plan& plan) {
  if (root["timeout"]) plan.timeout = reader.time(root["timeout"], "timeout");
  if (root["wall-timeout"]) {
    plan.wall_timeout_s = double(reader.time(root["wall-timeout"], "wall-timeout")) / 1e12;
  }
  if (root["retries"]) {
    const std::uint64_t retries =
        reader.whole(root["retries"], reader.scalar(root["retries"], "retries"), "retries");
    if (retries > 10) reader.fail(root["retries"], "retries must be from 0 to 10");
    plan.retries = unsigned(retries);
  }
}

Plan read_plan(const Reader& reader, const YAML::Node& root) {
  if (!root.IsMap()) reader.fail(root, "a campaign is a map (name, images, scenarios, seeds, …)");
  check_keys(reader, root);
  Plan plan;
  plan.name = root["name"] ? reader.scalar(root["name"], "name")
                           : std::filesystem::path(reader.file()).stem().string();
  plan.images = images(reader, root["images"]);
  plan.scenarios = names(reader, root["scenarios"], "scenarios");
  plan.seeds = reader.seeds(root["seeds"]);
  if (const YAML::Node knobs = root["knobs"]) {
    if (!knobs.IsSequence() || knobs.size() == 0) {
      reader.fail(knobs, "knobs must be a list of knob points ({} for the ideal board)");
    }
    for (const YAML::Node& point : knobs) plan.points.push_back(reader.knob_point(point));
  } else {
    plan.points.emplace_back();
  }
  if (const YAML::Node list = root["exclude"]) {
    if (!list.IsSequence()) reader.fail(list, "exclude must be a list");
    for (const YAML::Node& item : list) plan.excludes.push_back(exclude(reader, item));
  }
  if (root["args"]) plan.args = names(reader, root["args"], "args");
  read_case_limits(reader, root, plan);
  return plan;
}

bool excluded(const std::vector<Exclude>& excludes, const Case& c) {
  return std::ranges::any_of(excludes, [&](const Exclude& e) {
    if (e.scenario && *e.scenario != c.scenario) return false;
    if (e.image && *e.image != c.image) return false;
    if (!e.seeds.empty() &&
        std::ranges::none_of(e.seeds, [&](const SeedRange& r) { return r.contains(c.seed); })) {
      return false;
    }
    return std::ranges::all_of(e.knobs, [&](const KnobSetting& k) {
      return std::ranges::find(c.knobs, k) != c.knobs.end();
    });
  });
}

// A path of the campaign file, as the current directory reaches it.
// An absolute path stays as written; a relative one is taken from the campaign file's folder.
std::string from_here(const std::filesystem::path& folder, const std::string& path) {
  if (std::filesystem::path(path).is_absolute()) return path;
  const std::filesystem::path joined = (folder / path).lexically_normal();
  return joined.empty() ? "." : joined.string();
}

// A time as the command line takes it back exactly: "30s", "250ms", "1500us", "20ns".
std::string time_text(Picos t) {
  static constexpr std::pair<Picos, const char*> kUnits[] = {
      {1'000'000'000'000, "s"}, {1'000'000'000, "ms"}, {1'000'000, "us"}, {1'000, "ns"}};
  for (const auto& [size, unit] : kUnits) {
    if (t % size == 0) return std::to_string(t / size) + unit;
  }
  return std::to_string((t + 500) / 1000) + "ns";
}

std::vector<std::string> case_argv(const Plan& plan, const Case& c, const std::string& image,
                                   const std::string& scenario, const std::string& simulator) {
  std::vector<std::string> argv = {simulator, "run", image, "--fast", "--scenario", scenario};
  argv.insert(argv.end(), plan.args.begin(), plan.args.end());
  argv.insert(argv.end(), {"--timeout", time_text(plan.timeout), "--seed", std::to_string(c.seed)});
  for (const KnobSetting& knob : c.knobs) {
    argv.insert(argv.end(), {"--" + knob.name, knob_value_text(knob.value)});
  }
  return argv;
}

void expand(const Plan& plan, const std::filesystem::path& folder, const std::string& simulator,
            Campaign& campaign) {
  std::unordered_set<std::string> ids;  // overlapping seed ranges give a case once
  for (const std::string& scenario : plan.scenarios) {
    for (const auto& [image, image_path] : plan.images) {
      for (const std::vector<KnobSetting>& point : plan.points) {
        for (const SeedRange& range : plan.seeds) {
          for (std::uint64_t seed = range.first;; ++seed) {
            Case c;
            c.scenario = scenario;
            c.image = image;
            c.seed = seed;
            c.knobs = point;
            c.point = knobs_text(std::nullopt, point, ",");
            c.id = scenario + "@" + image + ",seed=" + std::to_string(seed) +
                   (c.point.empty() ? "" : "," + c.point);
            if (!excluded(plan.excludes, c) && ids.insert(c.id).second) {
              c.argv = case_argv(plan, c, from_here(folder, image_path),
                                 from_here(folder, scenario), simulator);
              campaign.cases.push_back(std::move(c));
              if (campaign.cases.size() > kMaxCases) {
                throw CampaignError(campaign.file + ": more than 1000000 cases");
              }
            }
            if (seed == range.last) break;
          }
        }
      }
    }
  }
}

}  // namespace

Campaign load_campaign(const std::string& file, const std::string& simulator) {
  Campaign campaign;
  campaign.file = file;
  const Reader reader(file);
  YAML::Node root;
  try {
    const std::vector<std::uint8_t> bytes = read_input_file(file, kMaxFileBytes);
    root = YAML::Load(std::string(bytes.begin(), bytes.end()));
  } catch (const YAML::Exception& e) {
    throw CampaignError(one_line(file + ":" + std::to_string(e.mark.line + 1) + ":" +
                                 std::to_string(e.mark.column + 1) + ": " + e.msg));
  } catch (const std::exception& e) {
    throw CampaignError(one_line(e.what()));
  }
  const Plan plan = read_plan(reader, root);
  campaign.name = plan.name;
  campaign.timeout = plan.timeout;
  campaign.wall_timeout_s = plan.wall_timeout_s;
  campaign.retries = plan.retries;
  expand(plan, std::filesystem::path(file).parent_path(), simulator, campaign);
  if (campaign.cases.empty()) throw CampaignError(file + ": every case is excluded");
  return campaign;
}

const Case* find_case(const Campaign& campaign, const std::string& id) {
  const auto it = std::ranges::find(campaign.cases, id, &Case::id);
  return it == campaign.cases.end() ? nullptr : &*it;
}

std::string shell_command(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_./=:,+@%") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    for (const char ch : word) line += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    line += '\'';
  }
  return line;
}

std::string suite_of(const std::string& scenario, const std::string& image,
                     const std::string& point) {
  return scenario + "@" + image + (point.empty() ? "" : "," + point);
}

}  // namespace sim::campaign
