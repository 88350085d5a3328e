// Guards the scheduling order: last created first, one-tick round robin among equal priorities,
// lower priorities only once the higher ones block, and the kernel's own tasks staying off the
// processor while any thread is ready.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kernel_image.hpp"

namespace kernel_test {
namespace {

class Schedule : public KernelImage {
 protected:
  // The sched image lists every task (ids from result 10, name pointers from 20) on its first run.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot("sched"));
    ASSERT_NO_FATAL_FAILURE(run_to_phase(2));
    for (std::uint32_t i = 0; i < result(8); ++i)
      tasks_[string_at(result(20 + i))] = result(10 + i);
  }
  std::uint32_t current() { return sys_.read32(at("kernel_state")); }

  std::map<std::string, std::uint32_t> tasks_;
};

TEST_F(Schedule, LastCreatedRunsFirstThenOneTickEachInTurn) {
  sys_.run_until([&] { return tokens().size() >= 30; }, sim::picos_from_ms(100));
  const std::string order = tokens().substr(0, 30);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "CAB";
  EXPECT_EQ(order, expected);
  const auto ticks = token_ticks();
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(ticks[i], i) << "slice " << i;
}

TEST_F(Schedule, FiveTasksWithTheKernelsOwnInStaticMemory) {
  EXPECT_EQ(result(8), 6u);
  EXPECT_EQ(result(9), 6u);
  ASSERT_EQ(tasks_.size(), 6u);
  for (const char* name : {"A", "B", "C", "L", "IDLE", "Tmr Svc"}) {
    EXPECT_TRUE(tasks_.count(name)) << name;
  }
  // The kernel heap is kernel_heap's first 3072 bytes; the kernel's tasks live elsewhere.
  const std::uint32_t heap = at("kernel_heap");
  for (const char* name : {"IDLE", "Tmr Svc"}) {
    EXPECT_FALSE(tasks_[name] >= heap && tasks_[name] < heap + 3072) << name;
  }
  for (const char* name : {"A", "B", "C", "L"}) {
    EXPECT_TRUE(tasks_[name] >= heap && tasks_[name] < heap + 3072) << name;
  }
}

TEST_F(Schedule, TimerCommandQueueIsRegisteredAsTmrQ) {
  const std::uint32_t registry = at("_ZN6kernel14queue_registryE");
  EXPECT_EQ(string_at(sys_.read32(registry)), "TmrQ");
  EXPECT_EQ(sys_.read32(registry + 4), at("_ZN6kernel6timers13command_queueE"));
}

TEST_F(Schedule, LowerPrioritiesRunOnlyOnceEveryHigherTaskBlocks) {
  const std::uint32_t idle = tasks_["IDLE"];
  const std::uint32_t timer = tasks_["Tmr Svc"];
  // Run until a kernel task is switched in: by then all of A, B, C and L must have blocked.
  sim::StopReason stop = sys_.run_until([&] { return current() == idle || current() == timer; },
                                        sim::picos_from_ms(200));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  EXPECT_EQ(current(), timer) << "the timer service task (2) comes before the idle task (0)";
  std::string seen = tokens();
  ASSERT_GE(seen.size(), 30u);
  const std::string tail = seen.substr(30);
  EXPECT_EQ(seen.find('L'), 30 + tail.find('L'));
  for (char blocked : {'a', 'b', 'c'}) {
    EXPECT_LT(tail.find(blocked), tail.find('L')) << blocked << " in " << tail;
  }
  EXPECT_EQ(tail.substr(tail.find('L')), "Ll");
  EXPECT_EQ(result(0), 1u) << "xTimerPendFunctionCall accepted";

  // The timer service task runs the pended call, then blocks on its queue; idle is left.
  stop = sys_.run_until([&] { return current() == idle; }, sim::picos_from_ms(50));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  EXPECT_EQ(tokens().back(), 'T');
  sys_.run_for(sim::picos_from_ms(20));
  EXPECT_EQ(current(), idle);
  EXPECT_EQ(tokens().back(), 'T');
}

}  // namespace
}  // namespace kernel_test
