#include "sim/scenario/junit.hpp"

#include <pugixml.hpp>

#include <cstdio>

#include "sim/io/text.hpp"
#include "sim/io/time_text.hpp"

namespace sim {
namespace {

std::string seconds(Picos time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds_of(time));
  return text;
}

// XML 1.0 takes no control byte but tab and line ends, and pugixml writes them as they are.
std::string safe(const std::string& text) {
  return one_line(text);
}

pugi::xml_node begin_report(pugi::xml_document& doc, const std::string& suite) {
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto node = doc.append_child("testsuites").append_child("testsuite");
  node.append_attribute("name") = safe(suite).c_str();
  return node;
}

void save(const pugi::xml_document& doc, std::ostream& out) {
  doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
}

}  // namespace

void write_junit(std::ostream& out, const std::string& suite,
                 const std::vector<CheckResult>& results, Picos run_time,
                 const std::string& fault) {
  unsigned failures = 0, errors = 0, skipped = 0;
  for (const CheckResult& result : results) {
    const bool failed = result.state == CheckState::kFailed;
    (fault.empty() ? failures : errors) += failed;
    skipped += result.state == CheckState::kPending;
  }
  pugi::xml_document doc;
  auto node = begin_report(doc, suite);
  node.append_attribute("tests") = unsigned(results.size());
  node.append_attribute("failures") = failures;
  node.append_attribute("errors") = errors;
  node.append_attribute("skipped") = skipped;
  // Simulated seconds: the time the board ran, not the host's.
  node.append_attribute("time") = seconds(run_time).c_str();
  for (const CheckResult& result : results) {
    auto test = node.append_child("testcase");
    test.append_attribute("classname") = safe(suite).c_str();
    test.append_attribute("name") = safe(result.where + " " + result.description).c_str();
    const Picos took = result.state == CheckState::kPending ? 0 : result.ended - result.started;
    test.append_attribute("time") = seconds(took).c_str();
    if (result.state == CheckState::kFailed) {
      auto failure = test.append_child(fault.empty() ? "failure" : "error");
      const std::string how = fault.empty() ? " failed at " : " cut short by " + fault + " at ";
      failure.append_attribute("message") =
          safe(result.description + how + seconds_text(result.ended)).c_str();
      failure.append_child(pugi::node_pcdata).set_value(safe(result.seen).c_str());
    } else if (result.state == CheckState::kPending) {
      test.append_child("skipped").append_attribute("message") = "not reached";
    }
  }
  save(doc, out);
}

void write_junit_load_error(std::ostream& out, const std::string& suite, const std::string& error) {
  pugi::xml_document doc;
  auto node = begin_report(doc, suite);
  node.append_attribute("tests") = 1;
  node.append_attribute("failures") = 0;
  node.append_attribute("errors") = 1;
  node.append_attribute("skipped") = 0;
  node.append_attribute("time") = "0.000000";
  auto test = node.append_child("testcase");
  test.append_attribute("classname") = safe(suite).c_str();
  test.append_attribute("name") = "load";
  test.append_attribute("time") = "0.000000";
  auto failure = test.append_child("error");
  failure.append_attribute("message") = safe(error).c_str();
  failure.append_child(pugi::node_pcdata).set_value(safe(error).c_str());
  save(doc, out);
}

}  // namespace sim
