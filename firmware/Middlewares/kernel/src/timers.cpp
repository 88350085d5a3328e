// The timer service task and its command queue.
#include "timers.hpp"

#include <cstdint>

#include "kernel.hpp"
#include "queue.hpp"

namespace kernel::timers {
namespace {

enum class Command : std::int32_t { kPendFunctionCall = -1 };

struct TimerCommand {
  Command id;
  PendedFunction_t function;
  void* parameter1;
  std::uint32_t parameter2;
};
static_assert(sizeof(TimerCommand) == 16);

[[noreturn]] void service_task(void*);

}  // namespace

Queue command_queue;
alignas(4) std::uint8_t command_storage[configTIMER_QUEUE_LENGTH * sizeof(TimerCommand)];

namespace {

void service_task(void*) {
  for (;;) {
    TimerCommand command;
    command_queue.receive(&command);
    if (command.id == Command::kPendFunctionCall && command.function != nullptr) {
      command.function(command.parameter1, command.parameter2);
    }
  }
}

}  // namespace

void start_service() {
  command_queue.init(command_storage, configTIMER_QUEUE_LENGTH, sizeof(TimerCommand));
  vQueueAddToRegistry(&command_queue, "TmrQ");
  StaticTask_t* tcb = nullptr;
  StackType_t* stack = nullptr;
  std::uint32_t depth = 0;
  vApplicationGetTimerTaskMemory(&tcb, &stack, &depth);
  Task* task = create_task({service_task, nullptr, "Tmr Svc", configTIMER_TASK_PRIORITY, depth,
                            stack, reinterpret_cast<Task*>(tcb)});
  configASSERT(task != nullptr);
}

}  // namespace kernel::timers

extern "C" BaseType_t xTimerPendFunctionCall(PendedFunction_t fn, void* parameter1,
                                             uint32_t parameter2, TickType_t ticks_to_wait) {
  (void)ticks_to_wait;
  using namespace kernel;
  if (port::in_handler() || !timers::command_queue.ready() || !running_unlocked()) return pdFAIL;
  const timers::TimerCommand command{timers::Command::kPendFunctionCall, fn, parameter1,
                                     parameter2};
  return timers::command_queue.send(&command) ? pdPASS : pdFAIL;
}
