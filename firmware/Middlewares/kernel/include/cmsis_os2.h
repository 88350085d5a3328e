/* CMSIS-RTOS2 interface of the nivara kernel: the kernel and thread operations the firmware and its
 * tests use, with the standard types and constants. Thread ids point at the kernel's task objects,
 * which stay opaque to callers. Unless a function says otherwise it is for thread mode; called from
 * a handler it fails with osErrorISR (or NULL / 0) and changes nothing. */
#ifndef CMSIS_OS2_H_
#define CMSIS_OS2_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace kernel {
class Task;
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  osKernelInactive = 0,
  osKernelReady = 1,
  osKernelRunning = 2,
  osKernelLocked = 3,
  osKernelSuspended = 4,
  osKernelError = -1,
  osKernelReserved = 0x7FFFFFFF
} osKernelState_t;

typedef enum {
  osOK = 0,
  osError = -1,
  osErrorTimeout = -2,
  osErrorResource = -3,
  osErrorParameter = -4,
  osErrorNoMemory = -5,
  osErrorISR = -6,
  osStatusReserved = 0x7FFFFFFF
} osStatus_t;

/* Thread priorities; used unchanged as kernel priorities (0 to configMAX_PRIORITIES - 1). */
typedef enum {
  osPriorityNone = 0,
  osPriorityIdle = 1,
  osPriorityLow = 8,
  osPriorityLow1 = 8 + 1,
  osPriorityLow2 = 8 + 2,
  osPriorityLow3 = 8 + 3,
  osPriorityLow4 = 8 + 4,
  osPriorityLow5 = 8 + 5,
  osPriorityLow6 = 8 + 6,
  osPriorityLow7 = 8 + 7,
  osPriorityBelowNormal = 16,
  osPriorityBelowNormal1 = 16 + 1,
  osPriorityBelowNormal2 = 16 + 2,
  osPriorityBelowNormal3 = 16 + 3,
  osPriorityBelowNormal4 = 16 + 4,
  osPriorityBelowNormal5 = 16 + 5,
  osPriorityBelowNormal6 = 16 + 6,
  osPriorityBelowNormal7 = 16 + 7,
  osPriorityNormal = 24,
  osPriorityNormal1 = 24 + 1,
  osPriorityNormal2 = 24 + 2,
  osPriorityNormal3 = 24 + 3,
  osPriorityNormal4 = 24 + 4,
  osPriorityNormal5 = 24 + 5,
  osPriorityNormal6 = 24 + 6,
  osPriorityNormal7 = 24 + 7,
  osPriorityAboveNormal = 32,
  osPriorityAboveNormal1 = 32 + 1,
  osPriorityAboveNormal2 = 32 + 2,
  osPriorityAboveNormal3 = 32 + 3,
  osPriorityAboveNormal4 = 32 + 4,
  osPriorityAboveNormal5 = 32 + 5,
  osPriorityAboveNormal6 = 32 + 6,
  osPriorityAboveNormal7 = 32 + 7,
  osPriorityHigh = 40,
  osPriorityHigh1 = 40 + 1,
  osPriorityHigh2 = 40 + 2,
  osPriorityHigh3 = 40 + 3,
  osPriorityHigh4 = 40 + 4,
  osPriorityHigh5 = 40 + 5,
  osPriorityHigh6 = 40 + 6,
  osPriorityHigh7 = 40 + 7,
  osPriorityRealtime = 48,
  osPriorityRealtime1 = 48 + 1,
  osPriorityRealtime2 = 48 + 2,
  osPriorityRealtime3 = 48 + 3,
  osPriorityRealtime4 = 48 + 4,
  osPriorityRealtime5 = 48 + 5,
  osPriorityRealtime6 = 48 + 6,
  osPriorityRealtime7 = 48 + 7,
  osPriorityISR = 56,
  osPriorityError = -1,
  osPriorityReserved = 0x7FFFFFFF
} osPriority_t;

typedef void (*osThreadFunc_t)(void* argument);

#ifdef __cplusplus
typedef kernel::Task* osThreadId_t;
#else
typedef struct kernel_Task* osThreadId_t;
#endif

typedef uint32_t TZ_ModuleId_t;

/* Thread attributes; a NULL record means all defaults. */
typedef struct {
  const char* name;      /* copied, up to configMAX_TASK_NAME_LEN - 1 characters */
  uint32_t attr_bits;    /* osThreadJoinable is not supported */
  void* cb_mem;          /* control block memory, or NULL to take it from the kernel heap */
  uint32_t cb_size;      /* bytes at cb_mem (at least sizeof(StaticTask_t)), or 0 */
  void* stack_mem;       /* stack memory, or NULL to take it from the kernel heap */
  uint32_t stack_size;   /* bytes; 0 means configMINIMAL_STACK_SIZE words */
  osPriority_t priority; /* osPriorityNone means osPriorityNormal */
  TZ_ModuleId_t tz_module;
  uint32_t reserved;
} osThreadAttr_t;

#define osThreadDetached 0x00000000U
#define osThreadJoinable 0x00000001U
#define osWaitForever 0xFFFFFFFFU

/* osOK on the first call; osError later; osErrorISR from a handler. */
osStatus_t osKernelInitialize(void);
/* Any context. */
osKernelState_t osKernelGetState(void);
/* Starts the scheduler and does not return; osError unless the state is osKernelReady. */
osStatus_t osKernelStart(void);
/* Kernel ticks since the scheduler started; any context. */
uint32_t osKernelGetTickCount(void);
/* Ticks per second; any context. */
uint32_t osKernelGetTickFreq(void);

/* Creates a thread; NULL from a handler, for a NULL body, a priority outside osPriorityIdle to
 * configMAX_PRIORITIES - 1, the joinable bit, inconsistent or too small memory, or a full heap. */
osThreadId_t osThreadNew(osThreadFunc_t func, void* argument, const osThreadAttr_t* attr);
/* Name of a thread, NULL for a NULL id; any context. */
const char* osThreadGetName(osThreadId_t thread_id);
/* The running thread; NULL before the scheduler starts. Any context. */
osThreadId_t osThreadGetId(void);
/* Bytes of the thread's stack never used so far (0 from a handler or for a NULL id). */
uint32_t osThreadGetStackSpace(osThreadId_t thread_id);
/* Number of threads, the kernel's own included (0 from a handler). */
uint32_t osThreadGetCount(void);
/* Stores up to array_items thread ids; returns how many (0 from a handler). */
uint32_t osThreadEnumerate(osThreadId_t* thread_array, uint32_t array_items);
/* Passes the processor to the next ready thread of the same priority. */
osStatus_t osThreadYield(void);

/* Blocks the caller for `ticks` kernel ticks counted from the current tick; 0 returns osOK at once
 * without yielding; osErrorISR from a handler; osError before the scheduler runs. */
osStatus_t osDelay(uint32_t ticks);

#ifdef __cplusplus
}
#endif

#endif /* CMSIS_OS2_H_ */
