#include "sim/scenario/junit.hpp"

#include <pugixml.hpp>

#include <cstdio>

#include "sim/io/time_text.hpp"

namespace sim {
namespace {

std::string seconds(Picos time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds_of(time));
  return text;
}

}  // namespace

void write_junit(std::ostream& out, const std::string& suite,
                 const std::vector<CheckResult>& results, Picos run_time) {
  unsigned failures = 0, skipped = 0;
  for (const CheckResult& result : results) {
    failures += result.state == CheckState::kFailed;
    skipped += result.state == CheckState::kPending;
  }
  pugi::xml_document doc;
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto suites = doc.append_child("testsuites");
  auto node = suites.append_child("testsuite");
  node.append_attribute("name") = suite.c_str();
  node.append_attribute("tests") = unsigned(results.size());
  node.append_attribute("failures") = failures;
  node.append_attribute("errors") = 0;
  node.append_attribute("skipped") = skipped;
  // Simulated seconds: the time the board ran, not the host's.
  node.append_attribute("time") = seconds(run_time).c_str();
  for (const CheckResult& result : results) {
    auto test = node.append_child("testcase");
    test.append_attribute("classname") = suite.c_str();
    test.append_attribute("name") = (result.where + " " + result.description).c_str();
    const Picos took = result.state == CheckState::kPending ? 0 : result.ended - result.started;
    test.append_attribute("time") = seconds(took).c_str();
    if (result.state == CheckState::kFailed) {
      auto failure = test.append_child("failure");
      failure.append_attribute("message") =
          (result.description + " failed at " + seconds_text(result.ended)).c_str();
      failure.append_child(pugi::node_pcdata).set_value(result.seen.c_str());
    } else if (result.state == CheckState::kPending) {
      test.append_child("skipped").append_attribute("message") = "not reached";
    }
  }
  doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
}

}  // namespace sim
