/* The Cortex-M0+ core as the firmware sees it: compiler helpers, the special-register intrinsics,
 * the system control space (NVIC, SCB, SysTick) as register blocks with their fields, and the small
 * NVIC/SysTick functions. Register layouts follow the Cortex-M0+ generic user guide as summarised
 * in docs/hardware/ (ARMv6-M: two priority bits, 32 IRQ lines at most,
 * no VTOR relocation is used here).
 *
 * The device header defines `IRQn_Type` and `__NVIC_PRIO_BITS` before it includes this file. */
#ifndef NIVARA_CORTEX_M0PLUS_H
#define NIVARA_CORTEX_M0PLUS_H

#include <stddef.h>
#include <stdint.h>

#ifndef __NVIC_PRIO_BITS
#error "include the device header (stm32g0xx.h), not cortex_m0plus.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Compiler helpers (GCC) ---- */
#define __ASM __asm
#define __INLINE inline
#define __STATIC_INLINE static inline
#define __STATIC_FORCEINLINE __attribute__((always_inline)) static inline
#define __NO_RETURN __attribute__((__noreturn__))
#define __USED __attribute__((used))
#define __WEAK __attribute__((weak))
#define __PACKED __attribute__((packed, aligned(1)))
#define __ALIGNED(x) __attribute__((aligned(x)))
#define __COMPILER_BARRIER() __ASM volatile("" ::: "memory")

/* Access qualifiers in the usual spelling; the register blocks here use plain volatile members. */
#define __I volatile const
#define __O volatile
#define __IO volatile
#define __IM volatile const
#define __OM volatile
#define __IOM volatile

#if defined(__cplusplus)
#define NIVARA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define NIVARA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Intrinsics ----
 * Every one that changes what the core may do next (mask, barrier, stack pointer) also clobbers
 * "memory", so the compiler does not move loads and stores across it. */

__STATIC_FORCEINLINE void __enable_irq(void) {
  __ASM volatile("cpsie i" ::: "memory");
}
__STATIC_FORCEINLINE void __disable_irq(void) {
  __ASM volatile("cpsid i" ::: "memory");
}

__STATIC_FORCEINLINE void __NOP(void) {
  __ASM volatile("nop");
}
__STATIC_FORCEINLINE void __WFI(void) {
  __ASM volatile("wfi" ::: "memory");
}
__STATIC_FORCEINLINE void __WFE(void) {
  __ASM volatile("wfe" ::: "memory");
}
__STATIC_FORCEINLINE void __SEV(void) {
  __ASM volatile("sev");
}
__STATIC_FORCEINLINE void __ISB(void) {
  __ASM volatile("isb 0xF" ::: "memory");
}
__STATIC_FORCEINLINE void __DSB(void) {
  __ASM volatile("dsb 0xF" ::: "memory");
}
__STATIC_FORCEINLINE void __DMB(void) {
  __ASM volatile("dmb 0xF" ::: "memory");
}
#define __BKPT(value) __ASM volatile("bkpt " #value)

__STATIC_FORCEINLINE uint32_t __get_PRIMASK(void) {
  uint32_t result;
  __ASM volatile("mrs %0, primask" : "=r"(result)::"memory");
  return result;
}
__STATIC_FORCEINLINE void __set_PRIMASK(uint32_t priMask) {
  __ASM volatile("msr primask, %0" ::"r"(priMask) : "memory");
}

__STATIC_FORCEINLINE uint32_t __get_CONTROL(void) {
  uint32_t result;
  __ASM volatile("mrs %0, control" : "=r"(result));
  return result;
}
/* Changing SPSEL switches the stack: the ISB makes the next instruction use the new one. */
__STATIC_FORCEINLINE void __set_CONTROL(uint32_t control) {
  __ASM volatile("msr control, %0" ::"r"(control) : "memory");
  __ISB();
}

__STATIC_FORCEINLINE uint32_t __get_IPSR(void) {
  uint32_t result;
  __ASM volatile("mrs %0, ipsr" : "=r"(result));
  return result;
}
__STATIC_FORCEINLINE uint32_t __get_APSR(void) {
  uint32_t result;
  __ASM volatile("mrs %0, apsr" : "=r"(result));
  return result;
}
__STATIC_FORCEINLINE uint32_t __get_xPSR(void) {
  uint32_t result;
  __ASM volatile("mrs %0, xpsr" : "=r"(result));
  return result;
}

__STATIC_FORCEINLINE uint32_t __get_PSP(void) {
  uint32_t result;
  __ASM volatile("mrs %0, psp" : "=r"(result));
  return result;
}
__STATIC_FORCEINLINE void __set_PSP(uint32_t topOfProcStack) {
  __ASM volatile("msr psp, %0" ::"r"(topOfProcStack) : "memory");
}
__STATIC_FORCEINLINE uint32_t __get_MSP(void) {
  uint32_t result;
  __ASM volatile("mrs %0, msp" : "=r"(result));
  return result;
}
__STATIC_FORCEINLINE void __set_MSP(uint32_t topOfMainStack) {
  __ASM volatile("msr msp, %0" ::"r"(topOfMainStack) : "memory");
}

__STATIC_FORCEINLINE uint32_t __REV(uint32_t value) {
  return __builtin_bswap32(value);
}
__STATIC_FORCEINLINE uint32_t __REV16(uint32_t value) {
  uint32_t result;
  __ASM("rev16 %0, %1" : "=l"(result) : "l"(value));
  return result;
}

/* ---- System control space ---- */
#define SCS_BASE 0xE000E000UL
#define SysTick_BASE (SCS_BASE + 0x0010UL)
#define NVIC_BASE (SCS_BASE + 0x0100UL)
#define SCB_BASE (SCS_BASE + 0x0D00UL)

/* NVIC: one word per register on ARMv6-M (IRQs 0-31); priorities four to a word, top two bits of
 * each byte implemented. */
typedef struct {
  __IO uint32_t ISER[1U];
  uint32_t RESERVED0[31U];
  __IO uint32_t ICER[1U];
  uint32_t RESERVED1[31U];
  __IO uint32_t ISPR[1U];
  uint32_t RESERVED2[31U];
  __IO uint32_t ICPR[1U];
  uint32_t RESERVED3[31U];
  uint32_t RESERVED4[64U];
  __IO uint32_t IP[8U];
} NVIC_Type;
NIVARA_STATIC_ASSERT(offsetof(NVIC_Type, ISER) == 0x000, "NVIC_ISER at 0xE000E100");
NIVARA_STATIC_ASSERT(offsetof(NVIC_Type, ICER) == 0x080, "NVIC_ICER at 0xE000E180");
NIVARA_STATIC_ASSERT(offsetof(NVIC_Type, ISPR) == 0x100, "NVIC_ISPR at 0xE000E200");
NIVARA_STATIC_ASSERT(offsetof(NVIC_Type, ICPR) == 0x180, "NVIC_ICPR at 0xE000E280");
NIVARA_STATIC_ASSERT(offsetof(NVIC_Type, IP) == 0x300, "NVIC_IPR0 at 0xE000E400");

typedef struct {
  __IO uint32_t CPUID;
  __IO uint32_t ICSR;
  __IO uint32_t VTOR;
  __IO uint32_t AIRCR;
  __IO uint32_t SCR;
  __IO uint32_t CCR;
  uint32_t RESERVED0;
  __IO uint32_t SHP[2U]; /* SHPR2 (SVCall), SHPR3 (PendSV, SysTick) */
  __IO uint32_t SHCSR;
} SCB_Type;
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, CPUID) == 0x00, "SCB CPUID");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, ICSR) == 0x04, "SCB ICSR");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, VTOR) == 0x08, "SCB VTOR");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, AIRCR) == 0x0C, "SCB AIRCR");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, SCR) == 0x10, "SCB SCR");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, CCR) == 0x14, "SCB CCR");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, SHP) == 0x1C, "SCB SHPR2");
NIVARA_STATIC_ASSERT(offsetof(SCB_Type, SHCSR) == 0x24, "SCB SHCSR");

typedef struct {
  __IO uint32_t CTRL;
  __IO uint32_t LOAD;
  __IO uint32_t VAL;
  __IO uint32_t CALIB;
} SysTick_Type;
NIVARA_STATIC_ASSERT(offsetof(SysTick_Type, CTRL) == 0x0, "SYST_CSR");
NIVARA_STATIC_ASSERT(offsetof(SysTick_Type, LOAD) == 0x4, "SYST_RVR");
NIVARA_STATIC_ASSERT(offsetof(SysTick_Type, VAL) == 0x8, "SYST_CVR");
NIVARA_STATIC_ASSERT(offsetof(SysTick_Type, CALIB) == 0xC, "SYST_CALIB");

#define SCB ((SCB_Type*)SCB_BASE)
#define SysTick ((SysTick_Type*)SysTick_BASE)
#define NVIC ((NVIC_Type*)NVIC_BASE)

/* SCB CPUID */
#define SCB_CPUID_IMPLEMENTER_Pos 24U
#define SCB_CPUID_IMPLEMENTER_Msk (0xFFUL << SCB_CPUID_IMPLEMENTER_Pos)
#define SCB_CPUID_VARIANT_Pos 20U
#define SCB_CPUID_VARIANT_Msk (0xFUL << SCB_CPUID_VARIANT_Pos)
#define SCB_CPUID_ARCHITECTURE_Pos 16U
#define SCB_CPUID_ARCHITECTURE_Msk (0xFUL << SCB_CPUID_ARCHITECTURE_Pos)
#define SCB_CPUID_PARTNO_Pos 4U
#define SCB_CPUID_PARTNO_Msk (0xFFFUL << SCB_CPUID_PARTNO_Pos)
#define SCB_CPUID_REVISION_Pos 0U
#define SCB_CPUID_REVISION_Msk (0xFUL << SCB_CPUID_REVISION_Pos)

/* SCB ICSR */
#define SCB_ICSR_NMIPENDSET_Pos 31U
#define SCB_ICSR_NMIPENDSET_Msk (1UL << SCB_ICSR_NMIPENDSET_Pos)
#define SCB_ICSR_PENDSVSET_Pos 28U
#define SCB_ICSR_PENDSVSET_Msk (1UL << SCB_ICSR_PENDSVSET_Pos)
#define SCB_ICSR_PENDSVCLR_Pos 27U
#define SCB_ICSR_PENDSVCLR_Msk (1UL << SCB_ICSR_PENDSVCLR_Pos)
#define SCB_ICSR_PENDSTSET_Pos 26U
#define SCB_ICSR_PENDSTSET_Msk (1UL << SCB_ICSR_PENDSTSET_Pos)
#define SCB_ICSR_PENDSTCLR_Pos 25U
#define SCB_ICSR_PENDSTCLR_Msk (1UL << SCB_ICSR_PENDSTCLR_Pos)
#define SCB_ICSR_ISRPREEMPT_Pos 23U
#define SCB_ICSR_ISRPREEMPT_Msk (1UL << SCB_ICSR_ISRPREEMPT_Pos)
#define SCB_ICSR_ISRPENDING_Pos 22U
#define SCB_ICSR_ISRPENDING_Msk (1UL << SCB_ICSR_ISRPENDING_Pos)
#define SCB_ICSR_VECTPENDING_Pos 12U
#define SCB_ICSR_VECTPENDING_Msk (0x1FFUL << SCB_ICSR_VECTPENDING_Pos)
#define SCB_ICSR_VECTACTIVE_Pos 0U
#define SCB_ICSR_VECTACTIVE_Msk (0x1FFUL << SCB_ICSR_VECTACTIVE_Pos)

/* SCB VTOR */
#define SCB_VTOR_TBLOFF_Pos 8U
#define SCB_VTOR_TBLOFF_Msk (0xFFFFFFUL << SCB_VTOR_TBLOFF_Pos)

/* SCB AIRCR: writes need the key 0x05FA in VECTKEY; reads return 0xFA05 there. */
#define SCB_AIRCR_VECTKEY_Pos 16U
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_VECTKEYSTAT_Pos 16U
#define SCB_AIRCR_VECTKEYSTAT_Msk (0xFFFFUL << SCB_AIRCR_VECTKEYSTAT_Pos)
#define SCB_AIRCR_VECTKEY_VALUE 0x05FAUL
#define SCB_AIRCR_ENDIANESS_Pos 15U
#define SCB_AIRCR_ENDIANESS_Msk (1UL << SCB_AIRCR_ENDIANESS_Pos)
#define SCB_AIRCR_SYSRESETREQ_Pos 2U
#define SCB_AIRCR_SYSRESETREQ_Msk (1UL << SCB_AIRCR_SYSRESETREQ_Pos)
#define SCB_AIRCR_VECTCLRACTIVE_Pos 1U
#define SCB_AIRCR_VECTCLRACTIVE_Msk (1UL << SCB_AIRCR_VECTCLRACTIVE_Pos)

/* SCB SCR */
#define SCB_SCR_SEVONPEND_Pos 4U
#define SCB_SCR_SEVONPEND_Msk (1UL << SCB_SCR_SEVONPEND_Pos)
#define SCB_SCR_SLEEPDEEP_Pos 2U
#define SCB_SCR_SLEEPDEEP_Msk (1UL << SCB_SCR_SLEEPDEEP_Pos)
#define SCB_SCR_SLEEPONEXIT_Pos 1U
#define SCB_SCR_SLEEPONEXIT_Msk (1UL << SCB_SCR_SLEEPONEXIT_Pos)

/* SCB CCR (both bits read as one on this core) */
#define SCB_CCR_STKALIGN_Pos 9U
#define SCB_CCR_STKALIGN_Msk (1UL << SCB_CCR_STKALIGN_Pos)
#define SCB_CCR_UNALIGN_TRP_Pos 3U
#define SCB_CCR_UNALIGN_TRP_Msk (1UL << SCB_CCR_UNALIGN_TRP_Pos)

/* SCB SHCSR */
#define SCB_SHCSR_SVCALLPENDED_Pos 15U
#define SCB_SHCSR_SVCALLPENDED_Msk (1UL << SCB_SHCSR_SVCALLPENDED_Pos)

/* SysTick */
#define SysTick_CTRL_COUNTFLAG_Pos 16U
#define SysTick_CTRL_COUNTFLAG_Msk (1UL << SysTick_CTRL_COUNTFLAG_Pos)
#define SysTick_CTRL_CLKSOURCE_Pos 2U
#define SysTick_CTRL_CLKSOURCE_Msk (1UL << SysTick_CTRL_CLKSOURCE_Pos)
#define SysTick_CTRL_TICKINT_Pos 1U
#define SysTick_CTRL_TICKINT_Msk (1UL << SysTick_CTRL_TICKINT_Pos)
#define SysTick_CTRL_ENABLE_Pos 0U
#define SysTick_CTRL_ENABLE_Msk (1UL << SysTick_CTRL_ENABLE_Pos)
#define SysTick_LOAD_RELOAD_Pos 0U
#define SysTick_LOAD_RELOAD_Msk (0xFFFFFFUL << SysTick_LOAD_RELOAD_Pos)
#define SysTick_VAL_CURRENT_Pos 0U
#define SysTick_VAL_CURRENT_Msk (0xFFFFFFUL << SysTick_VAL_CURRENT_Pos)
#define SysTick_CALIB_NOREF_Pos 31U
#define SysTick_CALIB_NOREF_Msk (1UL << SysTick_CALIB_NOREF_Pos)
#define SysTick_CALIB_SKEW_Pos 30U
#define SysTick_CALIB_SKEW_Msk (1UL << SysTick_CALIB_SKEW_Pos)
#define SysTick_CALIB_TENMS_Pos 0U
#define SysTick_CALIB_TENMS_Msk (0xFFFFFFUL << SysTick_CALIB_TENMS_Pos)

/* ---- NVIC and SysTick functions ----
 * Priorities are given as 0 (most urgent) to 3 and stored as (p << (8 - __NVIC_PRIO_BITS)) & 0xFF,
 * so a value of 4 wraps to 0. Negative numbers are the core exceptions; only SVCall (-5), PendSV
 * (-2) and SysTick (-1) have a priority byte (in SHPR2/SHPR3); NMI and HardFault are left alone. */

/* Bit position of an exception's priority byte within its word. */
__STATIC_INLINE uint32_t nvic_priority_shift_(int32_t irqn) {
  return (((uint32_t)irqn) & 0x03UL) * 8UL;
}
/* SHP[] word of a core exception: exception number (irqn & 0xF) 11 -> SHP[0], 14, 15 -> SHP[1]. */
__STATIC_INLINE uint32_t nvic_shp_index_(int32_t irqn) {
  return ((((uint32_t)irqn) & 0x0FUL) - 8UL) >> 2UL;
}
/* Exceptions 8-15 are the only core ones with a priority byte on ARMv6-M (SHPR2, SHPR3); NMI and
 * HardFault have fixed priorities and no register, so they must not index SHP[] at all. */
__STATIC_INLINE int nvic_has_shp_(int32_t irqn) {
  return irqn >= -8 && irqn < 0;
}

__STATIC_INLINE void NVIC_EnableIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    __COMPILER_BARRIER();
    NVIC->ISER[0U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
    __COMPILER_BARRIER();
  }
}

__STATIC_INLINE uint32_t NVIC_GetEnableIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    return (NVIC->ISER[0U] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
  }
  return 0U;
}

/* Returns once the line can no longer be taken: the barriers let the write reach the NVIC before
 * the caller touches state the handler shares. */
__STATIC_INLINE void NVIC_DisableIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ICER[0U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
    __DSB();
    __ISB();
  }
}

__STATIC_INLINE uint32_t NVIC_GetPendingIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    return (NVIC->ISPR[0U] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
  }
  return 0U;
}

__STATIC_INLINE void NVIC_SetPendingIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ISPR[0U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
  }
}

__STATIC_INLINE void NVIC_ClearPendingIRQ(IRQn_Type IRQn) {
  if ((int32_t)IRQn >= 0) {
    NVIC->ICPR[0U] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
  }
}

__STATIC_INLINE void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority) {
  const uint32_t shift = nvic_priority_shift_((int32_t)IRQn);
  const uint32_t byte = (priority << (8U - __NVIC_PRIO_BITS)) & 0xFFUL;
  if ((int32_t)IRQn >= 0) {
    volatile uint32_t* reg = &NVIC->IP[((uint32_t)IRQn) >> 2UL];
    *reg = (*reg & ~(0xFFUL << shift)) | (byte << shift);
  } else if (nvic_has_shp_((int32_t)IRQn)) {
    volatile uint32_t* reg = &SCB->SHP[nvic_shp_index_((int32_t)IRQn)];
    *reg = (*reg & ~(0xFFUL << shift)) | (byte << shift);
  }
}

__STATIC_INLINE uint32_t NVIC_GetPriority(IRQn_Type IRQn) {
  const uint32_t shift = nvic_priority_shift_((int32_t)IRQn);
  uint32_t word;
  if ((int32_t)IRQn >= 0) {
    word = NVIC->IP[((uint32_t)IRQn) >> 2UL];
  } else if (nvic_has_shp_((int32_t)IRQn)) {
    word = SCB->SHP[nvic_shp_index_((int32_t)IRQn)];
  } else {
    return 0U; /* fixed priority (NMI, HardFault) */
  }
  return ((word >> shift) & 0xFFUL) >> (8U - __NVIC_PRIO_BITS);
}

/* Requests a system reset and waits for it; earlier writes are completed first. */
__NO_RETURN __STATIC_INLINE void NVIC_SystemReset(void) {
  __DSB();
  SCB->AIRCR = (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) | SCB_AIRCR_SYSRESETREQ_Msk;
  __DSB();
  for (;;) {
    __NOP();
  }
}

/* Starts SysTick on the processor clock with an interrupt every `ticks` cycles at the lowest
 * priority. Returns 1 (and changes nothing) when `ticks` does not fit the 24-bit reload. */
__STATIC_INLINE uint32_t SysTick_Config(uint32_t ticks) {
  if ((ticks - 1UL) > SysTick_LOAD_RELOAD_Msk) {
    return 1UL;
  }
  SysTick->LOAD = ticks - 1UL;
  NVIC_SetPriority(SysTick_IRQn, (1UL << __NVIC_PRIO_BITS) - 1UL);
  SysTick->VAL = 0UL;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0UL;
}

#ifdef __cplusplus
}
#endif

#endif /* NIVARA_CORTEX_M0PLUS_H */
