/* The kernel's own C interface: the scalar types the configuration is written in, the defaults of
 * the settings FreeRTOSConfig.h leaves out, the sizes of the static-memory records, and the few
 * entry points below the CMSIS-RTOS2 layer (tick, scheduler state, heap, queue registry, timer
 * service). Everything behind it is C++ (Middlewares/kernel/src); the objects stay opaque here. */
#ifndef NIVARA_KERNEL_H
#define NIVARA_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TickType_t;
typedef uint32_t StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS pdTRUE
#define pdFAIL pdFALSE
#define portMAX_DELAY ((TickType_t)0xFFFFFFFFUL)

#ifdef __cplusplus
}
#endif

#include "FreeRTOSConfig.h"

/* Defaults of the settings the configuration header does not set. */
#ifndef configUSE_TIME_SLICING
#define configUSE_TIME_SLICING 1
#endif
#ifndef configIDLE_SHOULD_YIELD
#define configIDLE_SHOULD_YIELD 1
#endif
#ifndef configCHECK_FOR_STACK_OVERFLOW
#define configCHECK_FOR_STACK_OVERFLOW 0
#endif
#ifndef configUSE_MALLOC_FAILED_HOOK
#define configUSE_MALLOC_FAILED_HOOK 0
#endif
#ifndef configUSE_TICKLESS_IDLE
#define configUSE_TICKLESS_IDLE 0
#endif
#ifndef configUSE_TASK_NOTIFICATIONS
#define configUSE_TASK_NOTIFICATIONS 1
#endif
#ifndef configUSE_NEWLIB_REENTRANT
#define configUSE_NEWLIB_REENTRANT 0
#endif
#ifndef configSTACK_DEPTH_TYPE
#define configSTACK_DEPTH_TYPE uint16_t
#endif
#ifndef configINITIAL_TICK_COUNT
#define configINITIAL_TICK_COUNT 0
#endif
#ifndef configAPPLICATION_ALLOCATED_HEAP
#define configAPPLICATION_ALLOCATED_HEAP 0
#endif
#ifndef configUSE_DAEMON_TASK_STARTUP_HOOK
#define configUSE_DAEMON_TASK_STARTUP_HOOK 0
#endif
#ifndef configASSERT
#define configASSERT(x) ((void)(x))
#endif

/* What this kernel implements of those settings; the others have no effect here. */
#if configUSE_16_BIT_TICKS != 0
#error "the kernel counts ticks in 32 bits"
#endif
#if configUSE_PORT_OPTIMISED_TASK_SELECTION != 0
#error "the next task is found by scanning the ready lists; there is no optimised selection"
#endif
#if configUSE_TICKLESS_IDLE != 0 || configUSE_NEWLIB_REENTRANT != 0 || configUSE_CO_ROUTINES != 0
#error "tickless idle, per-task C library state and co-routines are not supported"
#endif
#if configUSE_MALLOC_FAILED_HOOK != 0 || configCHECK_FOR_STACK_OVERFLOW != 0
#error "malloc-failed hook and stack-overflow checks are not supported"
#endif
#if configSUPPORT_STATIC_ALLOCATION != 1
#error "the idle and timer service tasks live in static memory"
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(__ASSEMBLER__)

/* Memory a caller supplies for a task control block or a queue record; the kernel's objects are
 * exactly this size (92 and 80 bytes). */
typedef struct {
  void* reserved[23];
} StaticTask_t;
typedef struct {
  void* reserved[20];
} StaticQueue_t;

/* Scheduler states returned by xTaskGetSchedulerState. */
#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

/* Scheduler state; any context. */
BaseType_t xTaskGetSchedulerState(void);
/* Tick count; any context (one aligned word read). */
TickType_t xTaskGetTickCount(void);
/* The kernel tick: SysTick context only, once the scheduler has started. */
void xPortSysTickHandler(void);

/* Kernel heap, thread mode only. NULL when the request does not fit (or is 0 bytes). */
void* pvPortMalloc(size_t size);
void vPortFree(void* block);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);

/* Queue registry of configQUEUE_REGISTRY_SIZE named entries; thread mode. */
void vQueueAddToRegistry(void* queue, const char* name);
void vQueueUnregisterQueue(void* queue);
const char* pcQueueGetName(void* queue);

/* Runs fn(parameter1, parameter2) in the timer service task. Thread mode; never blocks: returns
 * pdFAIL at once when the command queue is full (ticks_to_wait is not used). */
typedef void (*PendedFunction_t)(void* parameter1, uint32_t parameter2);
BaseType_t xTimerPendFunctionCall(PendedFunction_t fn, void* parameter1, uint32_t parameter2,
                                  TickType_t ticks_to_wait);

/* Static memory of the idle and timer service tasks; the CMSIS-RTOS2 layer supplies weak
 * definitions. Called once, when the scheduler starts. */
void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth);
void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth);

/* The kernel's debug table, `kernel_debug_table` in flash: where debuggers find the tasks and how
 * to read them, so no tool depends on the kernel's record layout. Offsets are bytes into a task
 * control block; the task chain starts at *task_chain and follows the pointer at task_next. */
#define KERNEL_DEBUG_MAGIC 0x4B44564Eu /* "NVDK" in memory order */
typedef struct {
  uint32_t magic;
  uint16_t version;
  uint16_t size;            /* of this table */
  const void* task_chain;   /* address of the newest task's pointer */
  const void* current_task; /* address of the running task's pointer */
  const uint32_t* gate;     /* bit 0 set once the scheduler runs */
  const void* ready_lists;  /* ready_count lists of list_size bytes, priority 0 first */
  const void* delayed_list;
  const void* blocked_list;
  uint16_t ready_count;
  uint16_t list_size;
  uint8_t task_name; /* NUL-terminated, at most task_name_size bytes */
  uint8_t task_name_size;
  uint8_t task_saved_sp;       /* stack pointer saved at the switch */
  uint8_t task_stack_low;      /* lowest word of the stack */
  uint8_t task_stack_high;     /* one past the highest word */
  uint8_t task_state_list;     /* the list the task's state item is in, NULL for none */
  uint8_t task_next;           /* the next older task, NULL at the end */
  uint8_t task_number;         /* creation number, from 1 (uint32_t) */
  uint8_t task_priority;       /* uint32_t */
  uint8_t frame_words;         /* words of the frame at the saved stack pointer */
  uint8_t frame_registers[16]; /* register number held by each frame word */
} KernelDebugTable;
extern const KernelDebugTable kernel_debug_table;

#if configUSE_IDLE_HOOK
void vApplicationIdleHook(void);
#endif
#if configUSE_TICK_HOOK
void vApplicationTickHook(void); /* SysTick context */
#endif

#endif /* !__ASSEMBLER__ */

#ifdef __cplusplus
}
#endif

#endif /* NIVARA_KERNEL_H */
