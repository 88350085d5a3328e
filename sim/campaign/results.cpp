#include "sim/campaign/results.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "sim/io/text.hpp"

namespace sim::campaign {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::pair<Verdict, const char*> kVerdicts[] = {
    {Verdict::kPassed, "passed"},   {Verdict::kFailed, "failed"}, {Verdict::kTimedOut, "timed-out"},
    {Verdict::kStopped, "stopped"}, {Verdict::kError, "error"},   {Verdict::kLost, "lost"}};

Verdict verdict_named(const std::string& name) {
  for (const auto& [verdict, text] : kVerdicts) {
    if (name == text) return verdict;
  }
  throw std::invalid_argument("no verdict named " + sim::quoted(name));
}

}  // namespace

const char* verdict_name(Verdict verdict) {
  for (const auto& [v, text] : kVerdicts) {
    if (v == verdict) return text;
  }
  return "lost";
}

Result result_of(const Case& c) {
  Result r;
  r.id = c.id;
  r.scenario = c.scenario;
  r.image = c.image;
  r.seed = c.seed;
  r.point = c.point;
  r.knobs = c.knobs;
  r.repro = shell_command(c.argv);
  return r;
}

std::string result_line(const Result& r) {
  Json knobs = Json::object();
  for (const KnobSetting& knob : r.knobs) knobs[knob.name] = knob.value;
  const Json line = {{"id", r.id},
                     {"scenario", r.scenario},
                     {"image", r.image},
                     {"seed", r.seed},
                     {"knobs", knobs},
                     {"verdict", verdict_name(r.verdict)},
                     {"exit", r.exit_status},
                     {"failure", r.failure},
                     {"sim_s", r.sim_seconds},
                     {"cycles", r.cycles},
                     {"attempts", r.attempts},
                     {"repro", r.repro},
                     {"wall_ms", std::round(r.wall_ms * 10) / 10}};
  // Bytes that are not UTF-8 (a scenario's name) are replaced rather than refused.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result parse_result(const std::string& text, const std::string& where) {
  try {
    const Json line = Json::parse(text);
    Result r;
    r.id = line.at("id").get<std::string>();
    r.scenario = line.at("scenario").get<std::string>();
    r.image = line.at("image").get<std::string>();
    r.seed = line.at("seed").get<std::uint64_t>();
    for (const auto& [name, value] : line.at("knobs").items()) {
      r.knobs.push_back({name, value.get<double>()});
    }
    r.point = knobs_text(std::nullopt, r.knobs, ",");
    r.verdict = verdict_named(line.at("verdict").get<std::string>());
    r.exit_status = line.at("exit").get<int>();
    r.failure = line.at("failure").get<std::string>();
    r.sim_seconds = line.at("sim_s").get<double>();
    r.cycles = line.at("cycles").get<std::uint64_t>();
    r.attempts = line.at("attempts").get<unsigned>();
    r.repro = line.at("repro").get<std::string>();
    r.wall_ms = line.at("wall_ms").get<double>();
    return r;
  } catch (const std::exception& e) {
    throw CampaignError(one_line(where + ": not a result line (" + e.what() + ")"));
  }
}

std::vector<Result> read_results(const std::string& file, bool may_be_missing) {
  std::ifstream in(file);
  if (!in) {
    if (may_be_missing) return {};
    throw CampaignError(file + ": cannot read (" + std::strerror(errno) + ")");
  }
  std::vector<Result> results;
  std::string line;
  unsigned number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    try {
      results.push_back(parse_result(line, file + ":" + std::to_string(number)));
    } catch (const CampaignError&) {
      if (in.eof()) break;  // the line an interrupted campaign was writing
      throw;
    }
  }
  return results;
}

void sort_results(std::vector<Result>& results) {
  std::ranges::stable_sort(results, [](const Result& a, const Result& b) {
    return std::tie(a.scenario, a.image, a.point, a.seed) <
           std::tie(b.scenario, b.image, b.point, b.seed);
  });
}

}  // namespace sim::campaign
