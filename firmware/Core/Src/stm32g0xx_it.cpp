// The system's own exception and interrupt handlers. The vector table binds them by name; every
// name not defined here or elsewhere stays a weak alias of Default_Handler.
#include "stm32g0xx.h"

extern "C" {

// No recovery path and no watchdog: both stop the system here until an external reset, with the
// core state of the fault left intact for a debugger.
void NMI_Handler(void) {
  for (;;) {
  }
}

void HardFault_Handler(void) {
  for (;;) {
  }
}

}  // extern "C"
