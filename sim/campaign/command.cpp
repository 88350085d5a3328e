#include "sim/campaign/command.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "sim/campaign/campaign.hpp"
#include "sim/campaign/pool.hpp"
#include "sim/campaign/progress.hpp"
#include "sim/campaign/report.hpp"
#include "sim/campaign/results.hpp"
#include "sim/campaign/shard.hpp"
#include "sim/io/text.hpp"
#include "sim/io/trace_file.hpp"
#include "sim/run/exit_status.hpp"

namespace sim::campaign {

namespace {

// A campaign ends with the statuses a single run has (sim/run/exit_status.hpp).
constexpr int kExitPassed = kExitOk;
constexpr int kExitSomeFailed = kExitCheckFailed;
constexpr int kExitInterrupted = kExitSignal;

const char kCampaignUsage[] =
    "usage: nivara-sim campaign FILE.yaml [-j N] [--out DIR] [--resume]\n"
    "                           [--shard K/N [--durations RESULTS.jsonl]]\n"
    "       nivara-sim campaign FILE.yaml --list [--shard K/N [--durations RESULTS.jsonl]]\n"
    "       nivara-sim campaign FILE.yaml --case ID\n"
    "       nivara-sim campaign [FILE.yaml] --report RESULTS.jsonl... [--out DIR]\n"
    "Runs every case of the campaign (images x scenarios x seeds x knob points) in -j N child\n"
    "processes (default: the cores) and writes DIR/results.jsonl, junit.xml, summary.txt and\n"
    "pass-rate.png (DIR: campaign-NAME). --resume runs only the cases DIR/results.jsonl lacks.\n"
    "--list prints each case's id and command line; --case runs one and prints its result line;\n"
    "--shard K/N keeps the K-th of N shares (balanced by the host times of RESULTS.jsonl when\n"
    "given); --report merges result files into the report. Exit status: 0 every case passed,\n"
    "3 some did not, 2 bad input, 130 interrupted (--resume continues).\n";

std::atomic<bool> stop_flag{false};

extern "C" void on_campaign_stop_signal(int /*signal*/) {
  stop_flag = true;
}

struct Request {
  std::string file;
  unsigned jobs = 0;
  std::string out;
  bool resume = false;
  bool list = false;
  bool help = false;
  std::optional<std::string> case_id;
  std::optional<Shard> shard;
  std::string durations;
  std::vector<std::string> reports;
  bool report = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

unsigned parse_jobs(std::string_view text) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || jobs == 0 ||
      jobs > 4096) {
    throw UsageError("-j needs a number of jobs from 1 to 4096, not " + sim::quoted(text));
  }
  return jobs;
}

// The value of option argv[i], from "--name=VALUE" or the next argument.
std::string_view take_value(int argc, const char* const argv[], int& i, std::string_view name) {
  const std::string_view arg = argv[i];
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i + 1 >= argc) throw UsageError(std::string(name) + " needs a value");
  return argv[++i];
}

bool option_is(std::string_view arg, std::string_view name) {
  return arg == name ||
         (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

void parse_option(int argc, const char* const argv[], int& i, Request& r) {
  const std::string_view arg = argv[i];
  if (arg == "--help") {
    r.help = true;
  } else if (arg == "--list") {
    r.list = true;
  } else if (arg == "--resume") {
    r.resume = true;
  } else if (arg == "--report") {
    r.report = true;
  } else if (option_is(arg, "-j") || option_is(arg, "--jobs")) {
    r.jobs = parse_jobs(take_value(argc, argv, i, arg.starts_with("--") ? "--jobs" : "-j"));
  } else if (arg.starts_with("-j") && arg.size() > 2 && arg[2] != '=') {
    r.jobs = parse_jobs(arg.substr(2));
  } else if (option_is(arg, "--out")) {
    r.out = take_value(argc, argv, i, "--out");
    if (r.out.empty()) throw UsageError("--out needs a folder");
  } else if (option_is(arg, "--case")) {
    r.case_id = take_value(argc, argv, i, "--case");
  } else if (option_is(arg, "--shard")) {
    r.shard = parse_shard(take_value(argc, argv, i, "--shard"));
  } else if (option_is(arg, "--durations")) {
    r.durations = take_value(argc, argv, i, "--durations");
  } else {
    throw UsageError("unknown campaign option " + sim::quoted(arg) + " (see campaign --help)");
  }
}

Request parse_request(int argc, const char* const argv[]) {
  Request r;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-") && arg.size() > 1) {
      parse_option(argc, argv, i, r);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (r.help) return r;
  if (r.report) {
    // After --report: the result files; a campaign file (.yaml) may come first.
    if (!positional.empty() &&
        (positional[0].ends_with(".yaml") || positional[0].ends_with(".yml"))) {
      r.file = positional[0];
      positional.erase(positional.begin());
    }
    if (positional.empty()) throw UsageError("--report needs at least one results file");
    r.reports = positional;
    return r;
  }
  if (positional.empty()) throw UsageError("no campaign file given (see campaign --help)");
  if (positional.size() > 1)
    throw UsageError("one campaign file only, got " + sim::quoted(positional[1]) + " too");
  r.file = positional[0];
  if (!r.durations.empty() && !r.shard) throw UsageError("--durations needs --shard");
  if (r.list + r.case_id.has_value() > 1) throw UsageError("--list and --case both given; use one");
  return r;
}

std::vector<const Case*> selected(const Campaign& campaign, const Request& r) {
  if (!r.shard) {
    std::vector<const Case*> all;
    for (const Case& c : campaign.cases) all.push_back(&c);
    return all;
  }
  std::map<std::string, double> durations;
  if (!r.durations.empty()) durations = durations_of(read_results(r.durations));
  return select_shard(campaign.cases, *r.shard, durations);
}

int list_cases(const std::vector<const Case*>& cases) {
  std::string text;
  for (const Case* c : cases) text += c->id + "\t" + shell_command(c->argv) + "\n";
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "nivara-sim: campaign: stdout: write error\n");
    return kExitBadInput;
  }
  return kExitPassed;
}

PoolSettings pool_settings(const Campaign& campaign, unsigned jobs) {
  PoolSettings settings;
  settings.jobs = jobs;
  settings.wall_timeout_s = campaign.wall_timeout_s;
  settings.retries = campaign.retries;
  settings.stop_requested = [] { return stop_flag.load(); };
  return settings;
}

int run_one(const Campaign& campaign, const std::string& id) {
  const Case* c = find_case(campaign, id);
  if (!c) throw UsageError("no case " + sim::quoted(id) + " in " + campaign.file + " (see --list)");
  std::optional<Result> result;
  if (!run_pool({c}, pool_settings(campaign, 1), [&](const Result& r) { result = r; })) {
    return kExitInterrupted;
  }
  std::printf("%s\n", result_line(*result).c_str());
  return std::fflush(stdout) == 0 ? kExitPassed : kExitBadInput;
}

std::string out_dir(const Request& r, const std::string& name) {
  return r.out.empty() ? "campaign-" + name : r.out;
}

// Writes results.jsonl (sorted), junit.xml, summary.txt and pass-rate.png into `dir` and prints
// the summary. Returns the campaign's exit status.
int write_report(const std::string& dir, const std::string& name, std::vector<Result> results) {
  sort_results(results);
  TraceFile jsonl(dir + "/results.jsonl"), junit(dir + "/junit.xml"), summary(dir + "/summary.txt"),
      png(dir + "/pass-rate.png");
  for (const Result& r : results) jsonl.stream() << result_line(r) << '\n';
  write_junit(junit.stream(), name, results);
  std::ostringstream text;
  write_summary(text, name, results);
  summary.stream() << text.str();
  write_pass_rate_png(png.stream(), name, results);
  for (TraceFile* file : {&jsonl, &junit, &summary, &png}) {
    if (!file->commit()) throw FileError(file->error());
  }
  std::fputs(text.str().c_str(), stdout);
  std::fflush(stdout);
  const bool all_passed =
      std::ranges::all_of(results, [](const Result& r) { return r.verdict == Verdict::kPassed; });
  return all_passed ? kExitPassed : kExitSomeFailed;
}

// Merges result files; a case in two files must have the same result in both.
std::vector<Result> merge_results(const std::vector<std::string>& files) {
  std::map<std::string, Result> by_id;
  for (const std::string& file : files) {
    for (Result& r : read_results(file)) {
      auto [it, added] = by_id.try_emplace(r.id, r);
      if (!added && result_line(it->second) != result_line(r)) {
        throw CampaignError(file + ": case " + sim::quoted(r.id) +
                            " has another result in an earlier file");
      }
    }
  }
  std::vector<Result> results;
  for (auto& [id, r] : by_id) results.push_back(std::move(r));
  return results;
}

int report(const Request& r, const std::string& simulator) {
  std::string name = "report";
  if (!r.file.empty()) name = load_campaign(r.file, simulator).name;
  const std::string dir = out_dir(r, name);
  std::filesystem::create_directories(dir);
  const std::string target = dir + "/results.jsonl";
  const bool target_is_input = std::ranges::any_of(r.reports, [&](const std::string& f) {
    return std::filesystem::exists(f) && std::filesystem::exists(target) &&
           std::filesystem::equivalent(f, target);
  });
  if (std::filesystem::exists(target) && !target_is_input) {
    throw CampaignError(target + ": exists and is not one of the inputs; not overwritten");
  }
  return write_report(dir, name, merge_results(r.reports));
}

// The results already in `file` for these cases (a resumed campaign), written back without a line
// an interruption cut short.
std::vector<Result> resume_from(const std::string& file, const std::vector<const Case*>& cases) {
  std::vector<Result> kept;
  std::set<std::string> ids;
  for (const Case* c : cases) ids.insert(c->id);
  for (Result& r : read_results(file, true)) {
    if (ids.count(r.id) != 0) kept.push_back(std::move(r));
  }
  TraceFile rewrite(file);
  for (const Result& r : kept) rewrite.stream() << result_line(r) << '\n';
  if (!rewrite.commit()) throw FileError(rewrite.error());
  return kept;
}

int run_campaign(const Campaign& campaign, const Request& r) {
  const std::vector<const Case*> cases = selected(campaign, r);
  const std::string dir = out_dir(r, campaign.name);
  const std::string file = dir + "/results.jsonl";
  if (std::filesystem::exists(file) && !r.resume) {
    throw CampaignError(file +
                        ": exists; --resume continues that campaign, another --out starts anew");
  }
  std::filesystem::create_directories(dir);
  std::vector<Result> results = resume_from(file, cases);
  std::set<std::string> done;
  for (const Result& result : results) done.insert(result.id);
  std::vector<const Case*> todo;
  for (const Case* c : cases) {
    if (done.count(c->id) == 0) todo.push_back(c);
  }
  std::ofstream append(file, std::ios::app);
  const unsigned jobs = r.jobs ? r.jobs : std::max(1u, std::thread::hardware_concurrency());
  Progress progress(todo.size(), isatty(STDERR_FILENO) != 0);
  const bool finished = run_pool(todo, pool_settings(campaign, jobs), [&](const Result& result) {
    append << result_line(result) << '\n' << std::flush;
    results.push_back(result);
    progress.record(result);
  });
  progress.finish();
  append.close();
  if (!append) throw FileError(file + ": write error");
  if (!finished) {
    std::fprintf(
        stderr,
        "nivara-sim: campaign interrupted with %zu of %zu cases done; --resume continues it\n",
        results.size(), cases.size());
    return kExitInterrupted;
  }
  return write_report(dir, campaign.name, results);
}

int dispatch(const Request& r, const std::string& simulator) {
  if (r.report) return report(r, simulator);
  const Campaign campaign = load_campaign(r.file, simulator);
  if (r.list) return list_cases(selected(campaign, r));
  if (r.case_id) return run_one(campaign, *r.case_id);
  return run_campaign(campaign, r);
}

}  // namespace

int campaign_command(int argc, const char* const argv[], const char* simulator) {
  std::signal(SIGINT, on_campaign_stop_signal);
  std::signal(SIGTERM, on_campaign_stop_signal);
  std::signal(SIGHUP, on_campaign_stop_signal);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const Request r = parse_request(argc, argv);
    if (r.help) {
      std::fputs(kCampaignUsage, stdout);
      return kExitPassed;
    }
    return dispatch(r, simulator);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: campaign: %s\n", one_line(e.what()).c_str());
    return kExitBadInput;
  }
}

}  // namespace sim::campaign
