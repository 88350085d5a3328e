// Campaigns: the expansion of a file into cases and their split into shards, and the local pool
// end to end on the firmware image (a failing case's repro command, shards merged by --report,
// an interrupted campaign resumed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "sim/campaign/campaign.hpp"
#include "sim/campaign/results.hpp"
#include "sim/campaign/shard.hpp"
#include "support/command.hpp"

namespace {

using nivara_test::read_file;
using nivara_test::run_command;
using nivara_test::sim_command;
using nivara_test::temp_path;
using nivara_test::write_file;
using sim::campaign::Case;

std::string firmware_image() {
  const std::string path = NIVARA_FIRMWARE_DIR "/nivara.elf";
  return std::filesystem::exists(path) ? path : "";
}

// A folder of its own for each test's campaign.
std::string fresh_folder(const std::string& name) {
  const std::string dir = temp_path(name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::string> ids_of(const std::vector<const Case*>& cases) {
  std::vector<std::string> ids;
  for (const Case* c : cases) ids.push_back(c->id);
  return ids;
}

TEST(Campaign, ExpandsImagesScenariosSeedsAndKnobPointsWithExcludes) {
  const std::string dir = fresh_folder("expand");
  write_file(dir + "/c.yaml",
             "name: table\n"
             "images: {main: fw/main.elf, old: /abs/old.elf}\n"
             "scenarios: [soak/long.yaml]\n"
             "seeds: [1..3, 17, 2]\n"
             "knobs:\n"
             "  - {}\n"
             "  - {adc-noise-lsb: 4, hsi-error-ppm: -200}\n"
             "exclude:\n"
             "  - {image: old, seed: 2..3}\n"
             "  - {knobs: {adc-noise-lsb: 4}, seed: 17}\n"
             "timeout: 250ms\n"
             "args: [--pot, '1.2']\n");
  const auto campaign = sim::campaign::load_campaign(dir + "/c.yaml", "nivara-sim");
  const std::string folder = std::filesystem::path(dir).lexically_normal().string();
  std::vector<std::string> ids;
  for (const Case& c : campaign.cases) ids.push_back(c.id);
  const std::vector<std::string> expected = {
      "soak/long.yaml@main,seed=1",
      "soak/long.yaml@main,seed=2",
      "soak/long.yaml@main,seed=3",
      "soak/long.yaml@main,seed=17",
      "soak/long.yaml@main,seed=1,hsi-error-ppm=-200,adc-noise-lsb=4",
      "soak/long.yaml@main,seed=2,hsi-error-ppm=-200,adc-noise-lsb=4",
      "soak/long.yaml@main,seed=3,hsi-error-ppm=-200,adc-noise-lsb=4",
      "soak/long.yaml@old,seed=1",
      "soak/long.yaml@old,seed=17",
      "soak/long.yaml@old,seed=1,hsi-error-ppm=-200,adc-noise-lsb=4",
  };
  EXPECT_EQ(ids, expected);
  const std::vector<std::string> argv = {"nivara-sim",
                                         "run",
                                         folder + "/fw/main.elf",
                                         "--fast",
                                         "--scenario",
                                         folder + "/soak/long.yaml",
                                         "--pot",
                                         "1.2",
                                         "--timeout",
                                         "250ms",
                                         "--seed",
                                         "2",
                                         "--hsi-error-ppm",
                                         "-200",
                                         "--adc-noise-lsb",
                                         "4"};
  EXPECT_EQ(campaign.cases[5].argv, argv);
  EXPECT_EQ(campaign.cases[7].argv[2], "/abs/old.elf");
}

TEST(Campaign, ShardsAreDisjointCoverEveryCaseAndBalanceByDuration) {
  const std::string dir = fresh_folder("shards");
  write_file(dir + "/c.yaml",
             "images: {main: a.elf}\nscenarios: [s.yaml, t.yaml]\nseeds: 1..50\n"
             "knobs: [{}, {bounce-count: 3}]\n");
  const auto campaign = sim::campaign::load_campaign(dir + "/c.yaml", "nivara-sim");
  ASSERT_EQ(campaign.cases.size(), 200u);
  // Durations from an earlier run: a few long cases, the rest short, some unknown.
  std::map<std::string, double> durations;
  for (std::size_t i = 0; i < 180; ++i) durations[campaign.cases[i].id] = i % 37 == 0 ? 900 : 10;
  for (const bool balanced : {false, true}) {
    for (const unsigned n : {1u, 2u, 3u, 7u}) {
      std::multiset<std::string> all;
      std::vector<double> loads;
      for (unsigned k = 1; k <= n; ++k) {
        const auto shard = sim::campaign::select_shard(
            campaign.cases, {k, n}, balanced ? durations : decltype(durations){});
        // Stable: the same call gives the same ids, in the campaign's order.
        EXPECT_EQ(ids_of(shard),
                  ids_of(sim::campaign::select_shard(
                      campaign.cases, {k, n}, balanced ? durations : decltype(durations){})));
        EXPECT_TRUE(std::ranges::is_sorted(shard)) << "not in the campaign's order";
        double load = 0;
        for (const Case* c : shard) {
          all.insert(c->id);
          load += durations.count(c->id) ? durations[c->id] : 10;
        }
        loads.push_back(load);
      }
      EXPECT_EQ(all.size(), 200u) << n << " shards";
      EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 200u) << "shards overlap";
      if (balanced && n > 1) {
        const auto [low, high] = std::ranges::minmax(loads);
        EXPECT_LE(high - low, 900) << n << " balanced shards";
      }
    }
  }
  EXPECT_THROW(sim::campaign::parse_shard("0/3"), sim::campaign::CampaignError);
  EXPECT_THROW(sim::campaign::parse_shard("4/3"), sim::campaign::CampaignError);
  EXPECT_THROW(sim::campaign::parse_shard("2"), sim::campaign::CampaignError);
}

TEST(Campaign, BadFilesGiveOneLineAndStatusTwo) {
  const std::string dir = fresh_folder("bad");
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"images: {main: a.elf}\nscenarios: [s.yaml]\n", "c.yaml:1:1: no seeds given"},
      {"images: {main: a.elf}\nscenarios: [s.yaml]\nseeds: 5..2\n",
       "c.yaml:3:8: the seed range '5..2' is empty"},
      {"images: {main: a.elf}\nscenarios: [s.yaml]\nseeds: 1\nknobs: [{adc-noise: 1}]\n",
       "c.yaml:4:10: no knob named 'adc-noise' (hsi-error-ppm, adc-offset-lsb, adc-noise-lsb, "
       "uart-baud-error-pct, bounce-count, bounce-ms, serial-random-bytes-per-s)"},
      {"images: {main: a.elf}\nscenarios: [s.yaml]\nseeds: 1\nknobs: [{adc-noise-lsb: 999}]\n",
       "c.yaml:4:25: adc-noise-lsb needs a number from 0 to 256 (the standard deviation of the "
       "ADC noise, in LSB), not '999'"},
      {"images: {main: a.elf}\nscenarios: [s.yaml]\nseeds: 1\nretry: 3\n",
       "c.yaml:4:1: unknown key 'retry' (name, images, scenarios, seeds, knobs, exclude, timeout, "
       "wall-timeout, retries, args)"},
      {"images: {main: a.elf}\nscenarios: [s.yaml]\nseeds: 1\nexclude: [{seed: 1}]\n",
       "c.yaml: every case is excluded"},
  };
  for (const auto& c : cases) {
    write_file(dir + "/c.yaml", c.text);
    const auto result = run_command("cd " + dir + " && " + sim_command("campaign c.yaml --list"));
    EXPECT_EQ(result.status, 2) << c.text;
    EXPECT_EQ(result.err, std::string("nivara-sim: campaign: ") + c.error + "\n") << c.text;
  }
}

// A campaign of short cases on the firmware image: 10 ms of simulated time each, and a scenario
// that fails at its first check for the knob point whose offset moves the duty.
std::string short_campaign(const std::string& dir, const std::string& seeds) {
  write_file(dir + "/pass.yaml", "name: pass\nsteps:\n  - delay: 5ms\n");
  write_file(dir + "/duty.yaml",
             "name: duty\nsteps:\n  - set-control: {part-id: pot, control: volts, value: 1.65}\n"
             "  - delay: 45ms\n  - expect-duty: {value: 50, tolerance: 2}\n");
  write_file(dir + "/c.yaml", "name: short\nimages: {main: " + firmware_image() +
                                  "}\nscenarios: [pass.yaml, duty.yaml]\nseeds: " + seeds +
                                  "\nknobs: [{}, {adc-offset-lsb: 250}]\ntimeout: 1s\n");
  return dir + "/c.yaml";
}

TEST(Campaign, AFailingCasesReproCommandRepeatsItsFailureLine) {
  if (firmware_image().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string dir = fresh_folder("repro");
  const std::string file = short_campaign(dir, "1..2");
  const auto run =
      run_command("cd " + dir + " && " + sim_command("campaign c.yaml -j 2 --out out"));
  EXPECT_EQ(run.status, 3) << run.err;
  const auto results = sim::campaign::read_results(dir + "/out/results.jsonl");
  ASSERT_EQ(results.size(), 8u);
  unsigned failed = 0;
  for (const auto& r : results) {
    const bool should_fail = r.scenario == "duty.yaml" && !r.knobs.empty();
    EXPECT_EQ(r.verdict,
              should_fail ? sim::campaign::Verdict::kFailed : sim::campaign::Verdict::kPassed)
        << r.id;
    if (!should_fail) continue;
    ++failed;
    EXPECT_TRUE(r.failure.starts_with("nivara-sim: duty.yaml:5:5: expect-duty 50 % +/- 2 failed"))
        << r.failure;
    const auto again = run_command("cd " + dir + " && " + r.repro);
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(nivara_test::lines_of(again.err).back(), r.failure);
  }
  EXPECT_EQ(failed, 2u);
  const std::string summary = read_file(dir + "/out/summary.txt");
  EXPECT_TRUE(summary.find("  adc-offset-lsb=250        2/4        50.0 %\n") != std::string::npos)
      << summary;
  EXPECT_TRUE(summary.find(results[0].id + ": ") == std::string::npos) << "a passed case listed";
  const std::string junit = read_file(dir + "/out/junit.xml");
  EXPECT_TRUE(junit.find("<testsuite name=\"duty.yaml@main,adc-offset-lsb=250\" tests=\"2\" "
                         "failures=\"2\"") != std::string::npos)
      << junit;
}

// The summary less its host times, which differ from run to run.
std::string without_host_times(const std::string& summary) {
  const auto from = summary.find("\nslowest cases");
  const auto to = summary.find("\nfailures");
  return summary.substr(0, from) + (to == std::string::npos ? "" : summary.substr(to));
}

TEST(Campaign, ShardsMergedByReportGiveTheWholeCampaignsReport) {
  if (firmware_image().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string dir = fresh_folder("report");
  short_campaign(dir, "1..10");
  const std::string in = "cd " + dir + " && ";
  ASSERT_EQ(run_command(in + sim_command("campaign c.yaml -j 2 --out whole")).status, 3);
  std::string files;
  for (const char* k : {"1", "2", "3"}) {
    const std::string out = std::string("shard") + k;
    const auto shard =
        run_command(in + sim_command("campaign c.yaml -j 2 --shard " + std::string(k) +
                                     "/3 --durations whole/results.jsonl --out " + out));
    EXPECT_NE(shard.status, 2) << shard.err;
    files += " " + out + "/results.jsonl";
  }
  const auto merged =
      run_command(in + sim_command("campaign c.yaml --out merged --report" + files));
  EXPECT_EQ(merged.status, 3) << merged.err;
  EXPECT_EQ(read_file(dir + "/merged/junit.xml"), read_file(dir + "/whole/junit.xml"));
  EXPECT_EQ(without_host_times(read_file(dir + "/merged/summary.txt")),
            without_host_times(read_file(dir + "/whole/summary.txt")));
  EXPECT_EQ(read_file(dir + "/merged/pass-rate.png"), read_file(dir + "/whole/pass-rate.png"));
  // A result file is never overwritten by a report that does not read it.
  const auto again = run_command(in + sim_command("campaign --out whole --report" + files));
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(again.err.find("whole/results.jsonl: exists and is not one of the inputs") !=
              std::string::npos)
      << again.err;
}

TEST(Campaign, AnInterruptedCampaignResumesWithTheCasesItLacks) {
  if (firmware_image().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string dir = fresh_folder("resume");
  short_campaign(dir, "1..30");
  const std::string in = "cd " + dir + " && ";
  // Stopped once about a third of the results are in, with a line cut short at the end.
  const auto first = run_command(
      in + "( " + sim_command("campaign c.yaml -j 2 --out out") +
      " & pid=$!; while [ $(cat out/results.jsonl 2>/dev/null | wc -l) -lt 40 ]; do sleep 0.02; "
      "done; kill -INT $pid; wait $pid; echo \"status $?\"; printf '{\"id\":\"cut' >> "
      "out/results.jsonl )");
  EXPECT_TRUE(first.out.find("status 130") != std::string::npos) << first.out << first.err;
  const std::size_t before = sim::campaign::read_results(dir + "/out/results.jsonl").size();
  EXPECT_GE(before, 40u);
  EXPECT_LT(before, 120u);
  const auto refused = run_command(in + sim_command("campaign c.yaml --out out"));
  EXPECT_EQ(refused.status, 2) << "a results file was about to be overwritten";
  const auto resumed = run_command(in + sim_command("campaign c.yaml -j 2 --out out --resume"));
  EXPECT_EQ(resumed.status, 3) << resumed.err;
  // Only the missing cases ran: one log line each.
  EXPECT_EQ(nivara_test::lines_of(resumed.out.substr(0, resumed.out.find("campaign short"))).size(),
            120 - before);
  std::set<std::string> ids;
  for (const auto& r : sim::campaign::read_results(dir + "/out/results.jsonl")) ids.insert(r.id);
  EXPECT_EQ(ids.size(), 120u);
  EXPECT_EQ(nivara_test::lines_of(read_file(dir + "/out/results.jsonl")).size(), 120u);
}

}  // namespace
