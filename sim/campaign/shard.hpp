// A fixed share of a campaign's cases, for a CI matrix: shard k of n. Without durations the cases
// are dealt round-robin (case i to shard i mod n); with the host times of an earlier run each case
// goes, longest first, to the shard with the least work so far, so the shards end together. Every
// shard computes the same split from the same inputs: their union is the whole list, disjoint.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/campaign/campaign.hpp"
#include "sim/campaign/results.hpp"

namespace sim::campaign {

struct Shard {
  unsigned index = 1;  // 1 to count
  unsigned count = 1;
};

// "2/5"; throws CampaignError for anything else.
Shard parse_shard(std::string_view text);

// Host milliseconds per case id, from earlier results.
std::map<std::string, double> durations_of(const std::vector<Result>& results);

// The cases of `shard`, in the campaign's order. A case with no earlier duration counts as the
// median of those known (1 ms when none is).
std::vector<const Case*> select_shard(const std::vector<Case>& cases, Shard shard,
                                      const std::map<std::string, double>& durations = {});

}  // namespace sim::campaign
