/* Compiles the kernel's C headers as C: the thread id stays an opaque pointer, the records and
 * constants are plain C. Built as an object, linked nowhere. */
#include <stddef.h>

#include "cmsis_os2.h"
#include "nivara_kernel.h"

_Static_assert(sizeof(StaticTask_t) == 92, "task control block size");
_Static_assert(sizeof(StaticQueue_t) == 80, "queue record size");
_Static_assert(offsetof(osThreadAttr_t, name) == 0 && offsetof(osThreadAttr_t, attr_bits) == 4 &&
                   offsetof(osThreadAttr_t, cb_mem) == 8 &&
                   offsetof(osThreadAttr_t, cb_size) == 12 &&
                   offsetof(osThreadAttr_t, stack_mem) == 16 &&
                   offsetof(osThreadAttr_t, stack_size) == 20 &&
                   offsetof(osThreadAttr_t, priority) == 24 &&
                   offsetof(osThreadAttr_t, tz_module) == 28 &&
                   offsetof(osThreadAttr_t, reserved) == 32,
               "thread attribute record layout");
_Static_assert(osPriorityNormal == 24 && osPriorityISR == 56 && osErrorISR == -6, "constants");

static void body(void* argument) {
  (void)argument;
}

osThreadId_t c_api_check_create(void) {
  static const osThreadAttr_t kAttr = {"c", 0, NULL, 0, NULL, 512, osPriorityNormal, 0, 0};
  osThreadId_t id = osThreadNew(body, NULL, &kAttr);
  (void)osThreadGetName(id);
  return id;
}
