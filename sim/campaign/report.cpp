#include "sim/campaign/report.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

namespace sim::campaign {

namespace {

constexpr std::size_t kSlowest = 5;

std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string point_name(const std::string& point) {
  return point.empty() ? "(ideal board)" : point;
}

bool is_failure(Verdict verdict) {
  return verdict != Verdict::kPassed;
}

// Errors and lost runs are JUnit errors (the case said nothing about the firmware); failed,
// timed-out and stopped runs are failures.
bool is_error(Verdict verdict) {
  return verdict == Verdict::kError || verdict == Verdict::kLost;
}

void add_case(pugi::xml_node suite, const Result& r) {
  auto test = suite.append_child("testcase");
  test.append_attribute("classname") = suite.attribute("name").value();
  test.append_attribute("name") = ("seed=" + std::to_string(r.seed)).c_str();
  test.append_attribute("time") = fixed(r.sim_seconds, 6).c_str();  // simulated seconds
  auto properties = test.append_child("properties");
  const auto property = [&](const std::string& name, const std::string& value) {
    auto p = properties.append_child("property");
    p.append_attribute("name") = name.c_str();
    p.append_attribute("value") = value.c_str();
  };
  property("id", r.id);
  property("scenario", r.scenario);
  property("image", r.image);
  property("seed", std::to_string(r.seed));
  for (const KnobSetting& knob : r.knobs) property(knob.name, knob_value_text(knob.value));
  if (is_failure(r.verdict)) {
    auto node = test.append_child(is_error(r.verdict) ? "error" : "failure");
    node.append_attribute("type") = verdict_name(r.verdict);
    node.append_attribute("message") = r.failure.c_str();
  }
  test.append_child("system-out").append_child(pugi::node_pcdata).set_value(r.repro.c_str());
}

}  // namespace

std::vector<Tally> tally_by_point(const std::vector<Result>& results) {
  std::vector<Tally> tallies;
  for (const Result& r : results) {
    auto it = std::ranges::find(tallies, r.point, &Tally::point);
    if (it == tallies.end()) it = tallies.insert(tallies.end(), Tally{r.point});
    ++it->cases;
    it->passed += r.verdict == Verdict::kPassed;
  }
  return tallies;
}

void write_junit(std::ostream& out, const std::string& name, const std::vector<Result>& results) {
  pugi::xml_document doc;
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto suites = doc.append_child("testsuites");
  suites.append_attribute("name") = name.c_str();
  std::map<std::string, pugi::xml_node> by_suite;
  std::vector<std::pair<pugi::xml_node, std::vector<const Result*>>> order;
  for (const Result& r : results) {
    const std::string suite = suite_of(r.scenario, r.image, r.point);
    auto [it, added] = by_suite.try_emplace(suite);
    if (added) {
      it->second = suites.append_child("testsuite");
      it->second.append_attribute("name") = suite.c_str();
      order.push_back({it->second, {}});
    }
    std::ranges::find(order, it->second, [](const auto& e) {
      return e.first;
    })->second.push_back(&r);
  }
  for (auto& [suite, members] : order) {
    unsigned failures = 0, errors = 0;
    double time = 0;
    for (const Result* r : members) {
      failures += is_failure(r->verdict) && !is_error(r->verdict);
      errors += is_error(r->verdict);
      time += r->sim_seconds;
    }
    suite.append_attribute("tests") = unsigned(members.size());
    suite.append_attribute("failures") = failures;
    suite.append_attribute("errors") = errors;
    suite.append_attribute("skipped") = 0;
    suite.append_attribute("time") = fixed(time, 6).c_str();
    for (const Result* r : members) add_case(suite, *r);
  }
  doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
}

void write_summary(std::ostream& out, const std::string& name, const std::vector<Result>& results) {
  std::map<Verdict, unsigned> counts;
  double board_seconds = 0;
  for (const Result& r : results) {
    ++counts[r.verdict];
    board_seconds += r.sim_seconds;
  }
  out << "campaign " << name << ": " << results.size() << " cases, "
      << fixed(board_seconds / 3600, 3) << " board-hours\n";
  for (const Verdict v : {Verdict::kPassed, Verdict::kFailed, Verdict::kTimedOut, Verdict::kStopped,
                          Verdict::kError, Verdict::kLost}) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-10s %7u\n", verdict_name(v), counts[v]);
    out << line;
  }
  out << "\npass rate per knob point\n";
  const std::vector<Tally> tallies = tally_by_point(results);
  std::size_t width = 20;
  for (const Tally& t : tallies) width = std::max(width, point_name(t.point).size());
  for (const Tally& t : tallies) {
    char line[64];
    std::snprintf(line, sizeof line, " %6u/%-6u %6.1f %%\n", t.passed, t.cases,
                  t.cases ? 100.0 * t.passed / t.cases : 0.0);
    const std::string name = point_name(t.point);
    out << "  " << name << std::string(width - name.size(), ' ') << line;
  }
  std::vector<const Result*> slowest;
  for (const Result& r : results) slowest.push_back(&r);
  std::ranges::stable_sort(slowest, std::ranges::greater{}, &Result::wall_ms);
  slowest.resize(std::min(slowest.size(), kSlowest));
  out << "\nslowest cases (host time)\n";
  for (const Result* r : slowest)
    out << "  " << fixed(r->wall_ms / 1000, 3) << " s  " << r->id << "\n";
  unsigned failures = 0;
  for (const Result& r : results) {
    if (!is_failure(r.verdict)) continue;
    if (failures++ == 0)
      out << "\nfailures (each command repeats its case; add --vcd, --png or --gdb)\n";
    out << "  " << r.id << ": " << verdict_name(r.verdict) << "\n    " << r.failure << "\n    "
        << r.repro << "\n";
  }
}

}  // namespace sim::campaign
