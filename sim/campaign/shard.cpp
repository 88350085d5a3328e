#include "sim/campaign/shard.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "sim/io/text.hpp"

namespace sim::campaign {

Shard parse_shard(std::string_view text) {
  const auto slash = text.find('/');
  Shard shard;
  const auto number = [](std::string_view part, unsigned& value) {
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return !part.empty() && error == std::errc() && end == part.data() + part.size();
  };
  if (slash == std::string_view::npos || !number(text.substr(0, slash), shard.index) ||
      !number(text.substr(slash + 1), shard.count) || shard.count == 0 || shard.count > 100'000 ||
      shard.index == 0 || shard.index > shard.count) {
    throw CampaignError("--shard needs K/N with 1 <= K <= N <= 100000, not " + sim::quoted(text));
  }
  return shard;
}

std::map<std::string, double> durations_of(const std::vector<Result>& results) {
  std::map<std::string, double> durations;
  for (const Result& r : results) durations[r.id] = r.wall_ms;
  return durations;
}

std::vector<const Case*> select_shard(const std::vector<Case>& cases, Shard shard,
                                      const std::map<std::string, double>& durations) {
  std::vector<unsigned> owner(cases.size());
  if (durations.empty()) {
    for (std::size_t i = 0; i < cases.size(); ++i) owner[i] = unsigned(i % shard.count);
  } else {
    std::vector<double> known;
    for (const auto& [id, ms] : durations) known.push_back(ms);
    std::ranges::sort(known);
    const double typical = known.empty() ? 1.0 : known[known.size() / 2];
    std::vector<double> cost(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto it = durations.find(cases[i].id);
      cost[i] = it == durations.end() ? typical : it->second;
    }
    std::vector<std::size_t> order(cases.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order,
                             [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    std::vector<double> load(shard.count, 0.0);
    for (const std::size_t i : order) {
      const auto least = std::ranges::min_element(load) - load.begin();  // first of equals
      owner[i] = unsigned(least);
      load[least] += cost[i];
    }
  }
  std::vector<const Case*> mine;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (owner[i] == shard.index - 1) mine.push_back(&cases[i]);
  }
  return mine;
}

}  // namespace sim::campaign
